/*
 * Test fixture that starts the main window on a fresh copy of the demo database and gives tests
 * helpers to drive the configurator and check what it stored. SetUp registers the window kinds and
 * the card factory and passes the copy's path through the QUORVIX_DATABASE variable. Prepare edits
 * the copy over its own connection, so it has to be called before Start, which opens the form and
 * logs in. The other helpers read through Main and the program's DB. Lookups walk Main's window
 * list or the catalogue's object list, and the existence checks count rows in the Firebird system
 * tables.
 */
#pragma once

#include "db/demo.h"
#include "support/catpicture.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/schemadesc.h"
#include "ui/access/mdiacc.h"
#include "ui/card/usrcard.h"
#include "ui/config/cardfactory.h"
#include "ui/config/configcards.h"
#include "ui/config/depcard.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"
#include "ui/config/mdiconfig.h"
#include "ui/data/mdidata.h"
#include "ui/shell/mainform.h"
#include "ui/shell/msgdlg.h"
#include "uitest.h"

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <set>

// The program's main window on a copy of the demo database, logged in as the
// first user, with the configurator opened from its menu.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window and card factories are registered before any form is created, because the
        // main form and the configurator open their windows through them.
        InstallDataWindows();
        InstallAccessWindows();
        InstallConfigWindows();
        InstallConfigCardFactory();
        // DevMode is reset on both sides of each test, so developer-only buttons stay hidden
        // unless a test turns them on itself.
        DevMode = false;
        // A new copy path is taken for every test, so changes made by one test are never seen by
        // the next.
        Path = NewDemoDbPath();
        qputenv("QUORVIX_DATABASE", Path.toUtf8());
    }
    void TearDown() override
    {
        // The main form is destroyed before the variable is removed, so nothing the form still
        // does runs without its database path.
        ++ModalGeneration;
        Main.reset();
        qunsetenv("QUORVIX_DATABASE");
        DevMode = false;
    }

    // Changes the database copy before the program starts on it.
    void Prepare(const std::function<void(TDB&)>& AWork)
    {
        // Prepare uses a connection of its own, separate from the program's, and closes it before
        // returning.
        TDB db;
        db.Settings.Database = Path;
        db.Connect();
        AWork(db);
        db.Disconnect();
    }

    void Start()
    {
        Main = std::make_unique<TMainForm>();
        Main->show();
        // The login handler is registered before the wait, so the login dialog that opens during
        // start-up is answered with the test administrator's password.
        OnModal(QStringLiteral("Вход в систему"), [](QWidget* AW) {
            QLineEdit* pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
            ASSERT_TRUE(pas);
            Type(pas, TestAdminPassword);
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
        // A failed ASSERT only leaves this helper, so a test that calls Start keeps running unless
        // it checks HasFatalFailure; the wait allows up to 8000 ms.
        ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 8000));
    }

    // "Изменить" on the focused object, "Есть иерархия" unticked and "ОК"; returns
    // the error shown, after which the card is closed (empty when it saved).
    QString UntickHierarchy(TMDIConfig* AConf)
    {
        QString error;
        // The handlers are nested in the order the dialogs appear: the card, then an optional
        // message box. When a box appears, a third handler closes the card, which stays open after
        // a refused save. If the next modal is not a QMessageBox, nothing is recorded and error
        // stays empty.
        WhenModal([&](QWidget* AW) {
            for (QCheckBox* b : AW->findChildren<QCheckBox*>())
                if (b->text() == QStringLiteral("Есть иерархия") && b->isChecked())
                    b->click();
            WhenModal([&](QWidget* AE) {
                if (auto* box = qobject_cast<QMessageBox*>(AE)) {
                    error = box->text();
                    box->close();
                    WhenModal([](QWidget* ACard) { ACard->close(); });
                }
            });
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
        // The edit button is what opens the card, so every handler has to be registered before
        // this click.
        ToolButton(*AConf->WinTblObj, btEdit)->click();
        ++ModalGeneration;
        return error;
    }

    // Opens the configurator from "Настройки" → "Конфигуратор".
    TMDIConfig* OpenConfig()
    {
        Main->miConf->trigger();
        return Config();
    }
    TMDIConfig* Config() const
    {
        // Returns the first configurator window in Main's list, or nullptr when none is open.
        for (TMDI* m : *Main->MDIList)
            if (auto* c = dynamic_cast<TMDIConfig*>(m))
                return c;
        return nullptr;
    }
    TMDIData* DataWindow(const char* ATable) const
    {
        // The first window whose object has this table decides the result; if that window is not a
        // TMDIData, the dynamic_cast makes it nullptr.
        for (TMDI* m : *Main->MDIList)
            if (m->Obj && m->Obj->Table() == QLatin1String(ATable))
                return dynamic_cast<TMDIData*>(m);
        return nullptr;
    }
    QAction* DataItem(const QString& ACapt) const
    {
        for (QAction* a : Main->miData->actions())
            if (a->text() == ACapt)
                return a;
        return nullptr;
    }
    QStringList DataMenu() const
    {
        QStringList r;
        for (QAction* a : Main->miData->actions())
            r << a->text();
        return r;
    }

    TObj* O(const char* ATable) const { return DB->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    // The catalogue entry, or nullptr when the catalogue no longer holds it.
    TObj* FindObj(const char* ATable) const
    {
        for (TObj* o : *DB->ObjList)
            if (o->Table() == QLatin1String(ATable))
                return o;
        return nullptr;
    }
    static TFld* FindFld(TObj* AObj, const char* AField)
    {
        for (TFld* f : AObj->FldList)
            if (f->Field() == QLatin1String(AField))
                return f;
        return nullptr;
    }
    Variant Value(const QString& ASelect) const { return SelectValue(*DB, ASelect); }
    int Count(const QString& ASelect) const { return Value(ASelect).AsInteger(); }
    // Reads the first column of every row. Duplicate values collapse in the set, so the result is
    // compared as a set of keys and not as a row count.
    std::set<int> Keys(const QString& ASelect) const
    {
        std::set<int> r;
        auto q = DB->CreateIBSQLS();
        q->SetSQL(ASelect);
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.insert(q->Fields(0).AsInteger());
        return r;
    }
    static std::set<int> GridKeys(TWinTbl& ATbl)
    {
        // GotoEnd comes first so that every row is fetched before the keys are read; only the
        // primary key column of each row is taken.
        ATbl.GotoEnd();
        std::set<int> r;
        for (const TRow& row : ATbl.Rows)
            r.insert(row[static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)].AsInteger());
        return r;
    }
    static QToolButton* ToolButton(TWinTbl& ATbl, TBtnType AType)
    {
        return ATbl.WinToolBar->GetByBtnType(AType)->Button();
    }

    bool TableExists(const QString& ATable) const
    {
        // Names are spliced straight into the query and compared with the stored system names, so
        // they must be written the way they are stored, in upper case for unquoted identifiers.
        return Count(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '%1'").arg(ATable)) > 0;
    }
    bool ColumnExists(const QString& ATable, const QString& AColumn) const
    {
        return Count(QStringLiteral("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = '%1' "
                                    "and RDB$FIELD_NAME = '%2'").arg(ATable, AColumn)) > 0;
    }
    bool TriggerExists(const QString& ATrigger) const
    {
        return Count(QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = '%1'").arg(ATrigger)) > 0;
    }
    bool SequenceExists(const QString& ASequence) const
    {
        return Count(QStringLiteral("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = '%1'")
                         .arg(ASequence)) > 0;
    }
    // Every grid's column tree and every card's control tree is numbered 1 … 2N without gaps.
    void ExpectTreesWhole() const
    {
        // Each pair names a tree table and its owning key. Rows are grouped per grid or per card,
        // and each group is checked on its own.
        for (const auto& [table, owner] : {std::pair{"TBLTREE", "TBL_ID"}, std::pair{"CTRLTREE", "CARD_ID"}}) {
            auto q = DB->CreateIBSQLS();
            q->SetSQL(QStringLiteral("select %2, count(*), min(%1_LFT), max(%1_RGT), count(distinct %1_LFT) "
                                     "from %1 group by %2").arg(QLatin1String(table), QLatin1String(owner)));
            TCursorGuard guard(q.get());
            for (q->ExecQuery(); !q->Eof(); q->Next()) {
                // With n nodes, a whole nested-set numbering starts at 1, ends at 2n and has n
                // distinct left values. For example, 3 nodes need min LFT 1, max RGT 6 and 3
                // distinct LFTs.
                const int n = q->Fields(1).AsInteger();
                EXPECT_EQ(q->Fields(2).AsInteger(), 1) << table << ' ' << q->Fields(0).AsInteger();
                EXPECT_EQ(q->Fields(3).AsInteger(), 2 * n) << table << ' ' << q->Fields(0).AsInteger();
                EXPECT_EQ(q->Fields(4).AsInteger(), n) << table << ' ' << q->Fields(0).AsInteger();
            }
        }
    }

    // Focuses the object's row in the configurator's object grid.
    void FocusObj(TMDIConfig* AConf, const char* ATable)
    {
        AConf->WinTblObj->SetFocusRecId(O(ATable)->Id());
        // The assert confirms that the grid really focused the row; if the id is not found, the
        // current object stays as it was.
        ASSERT_EQ(AConf->WinTblObj->CurrentObj, O(ATable));
    }
    // Deletes the focused row with the grid's Delete button, answering "Да";
    // returns the error shown, empty when none.
    QString DeleteWithButton(TWinTbl& ATbl)
    {
        QString error;
        OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
            // an error, if any, comes up once the question is answered
            WhenModal([&](QWidget* AE) {
                // Only a box titled "Ошибка" counts as an error; any other modal that follows the
                // answer is left alone.
                if (auto* box = qobject_cast<QMessageBox*>(AE); box && AE->windowTitle() == QStringLiteral("Ошибка")) {
                    error = box->text();
                    box->close();
                }
            });
            static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click();
        });
        ToolButton(ATbl, btDel)->click();
        // Events are processed once more after the click, before the error text is read.
        QCoreApplication::processEvents();
        ++ModalGeneration;
        return error;
    }
    // The same where the grid refuses before it asks.
    QString RefusalOfDelete(TWinTbl& ATbl)
    {
        QString error;
        // Here the first modal is expected to be the error itself, without a confirmation before
        // it.
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            error = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        ToolButton(ATbl, btDel)->click();
        ++ModalGeneration;
        return error;
    }

    QString Path;
    std::unique_ptr<TMainForm> Main;
};
