/*
 * Fixture for the main window tests. SetUp installs the data windows and the card factory, takes a
 * new demo database path and points the program at it through an environment variable. Start
 * creates and shows the form, and the form's timer then brings up the login card. The helpers
 * answer that card, find menu items, data windows and toolbar buttons, read values and grid keys,
 * and pick rows in pickers. Most of them read through the global DB, so they need a login first.
 */
#pragma once

#include "ui/card/wincard.h"
#include "ui/data/mdidata.h"
#include "ui/data/wintreegrp.h"
#include "ui/shell/mainform.h"
#include "uitest.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>

// The program's main window on a copy of the demo database, as a person starts it.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallDataWindows();
        InstallCardFactory();
        DevMode = false;
        Path = NewDemoDbPath();
        qputenv("QUORVIX_DATABASE", Path.toUtf8());
    }
    // The form is destroyed before the variable is unset, and DevMode is reset so that a test
    // which toggled it leaves nothing behind.
    void TearDown() override
    {
        Main.reset();
        qunsetenv("QUORVIX_DATABASE");
        DevMode = false;
    }
    void Start()
    {
        Main = std::make_unique<TMainForm>();
        Main->show();
    }
    // Answers the login card: the password typed, then "ОК".
    static void EnterPassword(QWidget* ACard, const QString& ALogin, const QString& APassword)
    {
        QLineEdit* login = ByLabel<QLineEdit>(ACard, QStringLiteral("Логин"));
        QLineEdit* pas = ByLabel<QLineEdit>(ACard, QStringLiteral("Пароль"));
        ASSERT_TRUE(login && pas);
        login->selectAll();
        Type(login, ALogin);
        pas->selectAll();
        Type(pas, APassword);
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    }
    void LogInAs(const QString& ALogin, const QString& APassword)
    {
        OnModal(QStringLiteral("Вход в систему"), [=](QWidget* AW) { EnterPassword(AW, ALogin, APassword); });
        // While the timer is running it brings up the login card itself; otherwise the login menu
        // item opens it. Either way the queued handler answers the card.
        if (Main->tmr->isActive()) {
            ASSERT_TRUE(WaitFor([&] { return !Main->tmr->isActive(); }, 5000));
        } else {
            Main->miLogin->trigger();
        }
        ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 5000));
    }
    QAction* DataItem(const QString& ACapt) const
    {
        for (QAction* a : Main->miData->actions())
            if (a->text() == ACapt)
                return a;
        return nullptr;
    }
    TMDIData* DataWindow(const char* ATable) const
    {
        for (TMDI* m : *Main->MDIList)
            if (m->Obj && m->Obj->Table() == QLatin1String(ATable))
                return dynamic_cast<TMDIData*>(m);
        return nullptr;
    }
    TObj* O(const char* ATable) const { return DB->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    Variant Value(const QString& ASelect) const { return SelectValue(*DB, ASelect); }
    int Count(const QString& ATable) const
    {
        return Value(QStringLiteral("select count(*) from %1").arg(ATable)).AsInteger();
    }
    QToolButton* ToolButton(TWinTbl& ATbl, TBtnType AType) const
    {
        return ATbl.WinToolBar->GetByBtnType(AType)->Button();
    }
    std::vector<int> GridKeys(TWinTbl& ATbl) const
    {
        // GotoEnd comes before Rows is read, so Rows covers the grid to its end.
        ATbl.GotoEnd();
        std::vector<int> r;
        for (const TRow& row : ATbl.Rows)
            r.push_back(row[static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)].AsInteger());
        return r;
    }
    // Chooses the first row of the picker with that title.
    static void PickFirst(QWidget* AW)
    {
        auto* grid = AW->findChild<TTblView*>();
        // with groups: the first group that has rows
        if (auto* tree = AW->findChild<TTreeGrpView*>()) {
            tree->expandAll();
            for (QModelIndex i = tree->model()->index(0, 0); i.isValid() && grid->model()->rowCount() == 0;
                 i = tree->indexBelow(i))
                tree->setCurrentIndex(i);
        }
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    }

    QString Path;
    std::unique_ptr<TMainForm> Main;
};
