#include "mainwintest.h"

#include "core/password.h"
#include "ui/card/paschange.h"
#include "ui/card/usrcard.h"
#include "ui/data/mdidata.h"
#include "ui/shell/msgdlg.h"

#include <QDir>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

class PasswordWindowTest : public MainWindowTest {
protected:
    QString Stored(const char* ALogin) const
    {
        return Value(QStringLiteral("select USR_PAS from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin))).AsString();
    }
    QAction* PasChangeItem() const
    {
        for (QAction* a : Main->menuBar()->actions())
            if (a->menu() && a->text() == QStringLiteral("Файл"))
                for (QAction* i : a->menu()->actions())
                    if (i->text() == QStringLiteral("Сменить пароль…"))
                        return i;
        return nullptr;
    }
    // Fills the password change and presses "ОК"; returns the error shown (AError:
    // one is awaited), empty when none.
    static QString Answer(QWidget* AW, const QString& ACurrent, const QString& ANew, const QString& ARepeat,
                          bool AError = true)
    {
        QString error;
        for (const auto& [label, text] : {std::pair{QStringLiteral("Текущий пароль:"), ACurrent},
                                          std::pair{QStringLiteral("Новый пароль:"), ANew},
                                          std::pair{QStringLiteral("Повторите новый пароль:"), ARepeat}}) {
            QLineEdit* e = ByLabel<QLineEdit>(AW, label);
            EXPECT_TRUE(e) << label.toStdString();
            if (!e)
                return QStringLiteral("no edit");
            EXPECT_EQ(e->echoMode(), QLineEdit::Password);
            e->clear();
            Type(e, text);
        }
        if (AError)
            OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
                error = static_cast<QMessageBox*>(AE)->text();
                AE->close();
            });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        EXPECT_TRUE(WaitFor([&] { return !AError || !error.isEmpty(); }));
        return error;
    }
};

// Every user changes her own password from the main window, typing the current
// one first; a refusal writes nothing and keeps the window open; the next login
// takes the new password only.
TEST_F(PasswordWindowTest, OwnPasswordChangeFromTheMainWindow)
{
    Start();
    ASSERT_TRUE(PasChangeItem());
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    ASSERT_TRUE(PasChangeItem()->isVisible());
    const QString before = Stored("ilyana"), velkors = Stored("velkor");
    const QString fresh = QStringLiteral("Новый-пароль-Ильяны");

    bool closed = false;
    OnModal(QStringLiteral("Смена пароля: Ильяна Воронцова"), [&](QWidget* AW) {
        SaveShot(AW, "password-change.png");
        struct Case { QString current, fresh, repeat, error; };
        const Case refused[] = {
            {QStringLiteral("не тот"), fresh, fresh, QStringLiteral("Текущий пароль введён неверно.")},
            // velkor's password is no key to her row
            {TestAdminPassword, fresh, fresh, QStringLiteral("Текущий пароль введён неверно.")},
            {TestDemoPassword, fresh, fresh + u'!', QStringLiteral("Новый пароль и его повтор не совпадают.")},
            {TestDemoPassword, QString(), QString(), QStringLiteral("Новый пароль не может быть пустым.")},
        };
        for (const Case& c : refused) {
            EXPECT_EQ(Answer(AW, c.current, c.fresh, c.repeat), c.error);
            EXPECT_TRUE(AW->isVisible());
            EXPECT_EQ(Stored("ilyana"), before);
        }
        EXPECT_EQ(Answer(AW, TestDemoPassword, fresh, fresh, false), QString());
        closed = !AW->isVisible();
    });
    PasChangeItem()->trigger();
    EXPECT_TRUE(closed);
    const QString after = Stored("ilyana");
    EXPECT_NE(after, before);
    EXPECT_TRUE(IsPasswordDigest(after));
    EXPECT_TRUE(CheckPassword(fresh, after));
    EXPECT_EQ(Stored("velkor"), velkors) << "only her own row is written";
    EXPECT_EQ(Value("select USR_NAME from USR where USR_LOGIN = 'ilyana'"), Variant(QStringLiteral("Ильяна Воронцова")));

    // the next login: the old password is refused, the new one works
    OnModal(QStringLiteral("Вход в систему"), [&](QWidget* AW) {
        OnModal(QStringLiteral("Ошибка"), [](QWidget* AE) { AE->close(); });
        EnterPassword(AW, QStringLiteral("ilyana"), TestDemoPassword);
        OnModal(QStringLiteral("Вход в систему"), [&](QWidget* AW2) { EnterPassword(AW2, QStringLiteral("ilyana"), fresh); }, 500);
    });
    Main->miLogin->trigger();
    ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 5000));
    EXPECT_EQ(DB->CurrentUserName, QStringLiteral("Ильяна Воронцова"));
    EXPECT_EQ(Stored("ilyana"), after) << "a current digest is not written again";

    // the item is there for the administrator too, and gone when nobody is logged in
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_TRUE(PasChangeItem()->isVisible());
    Main->Logout();
    Main->DoneLogin();
    EXPECT_FALSE(PasChangeItem()->isVisible());
}

// The password column shows in no grid, picker or filter card, for the
// administrator as for ilyana: the users' grid has no such column, its filter
// card does not take a value there, and the owner picker of a deal lists users
// without it.
TEST_F(PasswordWindowTest, PasswordShowsInNoGridPickerOrFilterCard)
{
    // the users' stored grid layouts name the password as their last column, as
    // one made by an earlier version could
    const QString tbls = QStringLiteral("select TBL_ID from TBL where OBJ_ID = (select OBJ_ID from OBJ where OBJ_TABLE = 'USR')");
    {
        TDB db;
        db.Settings.Database = Path;
        db.Connect();
        const int pas = SelectValue(db, "select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                                        " where O.OBJ_TABLE = 'USR' and F.FLD_FIELD = 'USR_PAS'").AsInteger();
        auto q = db.CreateIBSQLS();
        q->SetSQL(tbls);
        QList<int> ids;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            ids << q->Fields(0).AsInteger();
        q->Close();
        ASSERT_FALSE(ids.isEmpty());
        for (int tbl : ids) {
            const int rgt = SelectValue(db, QStringLiteral("select TBLTREE_RGT from TBLTREE where TBL_ID = %1 and TBLTREE_LFT = 1")
                                                .arg(tbl)).AsInteger();
            ExecSQL(db, QStringLiteral("update TBLTREE set TBLTREE_RGT = %1 where TBL_ID = %2 and TBLTREE_LFT = 1").arg(rgt + 2).arg(tbl));
            ExecSQL(db, QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT)"
                                       " values (gen_id(TBLTREE_ID, 1), %1, %2, %3, %4)").arg(tbl).arg(pas).arg(rgt).arg(rgt + 1));
        }
        db.Disconnect();
    }
    Start();
    for (const auto& [login, password] : {std::pair{QStringLiteral("velkor"), TestAdminPassword},
                                          std::pair{QStringLiteral("ilyana"), TestDemoPassword}}) {
        SCOPED_TRACE(login.toStdString());
        LogInAs(login, password);
        QWidget host;
        host.resize(900, 500);
        new QVBoxLayout(&host);
        TWinData data(nullptr, &host);
        data.InitByUser(O("USR"), nullptr, DB->CurrentUserId, true);
        host.show();
        TWinTbl& t = *data.WinTbl;
        bool named = false;
        for (const TTblTree* c : t.Tbl->TblTree->TblTreeList)
            named = named || c->Fld()->Secret();
        EXPECT_TRUE(named) << "the layout names the password";
        const Variant opened = [&] {
            try {
                data.Open();
                return Variant(1);
            } catch (const ExceptionPos& e) {
                // a user without the right to the users' rows is refused the grid, which is as safe
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("У вас нет доступа"))) << e.Message().toStdString();
                return Variant(0);
            }
        }();
        for (int i = 0; i < t.ColumnCount(); ++i)
            EXPECT_NE(t.Column(i)->Fld()->Field(), QStringLiteral("USR_PAS"));
        auto* grid = host.findChild<TTblView*>();
        ASSERT_TRUE(grid);
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            EXPECT_NE(grid->model()->headerData(i, Qt::Horizontal).toString(), QStringLiteral("Пароль"));
        if (login == QLatin1String("velkor")) {
            EXPECT_EQ(opened, Variant(1));
            EXPECT_GE(t.Count(), 1);
        }
        for (int r = 0; opened.AsInteger() && r < t.Count(); ++r)
            for (int c = 0; c < t.ColumnCount(); ++c)
                EXPECT_FALSE(t.CellText(r, c).startsWith(QStringLiteral("pbkdf2")));

        // the filter card: the user card's password edit is there, and takes nothing
        bool seen = false;
        OnModal(O("USR")->Capt(), [&](QWidget* AW) {
            QLineEdit* pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
            seen = pas;
            if (pas)
                EXPECT_TRUE(pas->isReadOnly() || !pas->isEnabled());
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
        const QString filterError = RaisedMessage([&] { t.FilterClick(); });
        EXPECT_TRUE(seen);
        EXPECT_FALSE(filterError.contains(QStringLiteral("Пароль"))) << filterError.toStdString();
        if (opened.AsInteger())
            EXPECT_TRUE(filterError.isEmpty()) << filterError.toStdString();
        // a filter with the password forced into it is refused by the grid's statement
        t.Filter->RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
        t.Filter->RootFilterTree->AddSomeFilterTree(Variant(0), O("USR")->GetFldByField("USR_PAS"), false,
                                                    fttContaining, Variant("6E6FDF"));
        EXPECT_TRUE(RaisedMessage([&] { t.Reopen(); }).startsWith(QStringLiteral("У вас нет доступа к полю \"Пароль\"")));
        t.Filter->Clear();

        // the picker of users, as a deal's owner is chosen
        TWinSelVal picker(nullptr, &host);
        picker.Init(O("USR"), QString(), QStringLiteral("Выбор пользователя"));
        QStringList headers;
        OnModal(QStringLiteral("Выбор пользователя"), [&](QWidget* AW) {
            auto* view = AW->findChild<TTblView*>();
            for (int i = 0; view && i < view->model()->columnCount(); ++i)
                headers << view->model()->headerData(i, Qt::Horizontal).toString();
            SaveShot(AW, login == QLatin1String("velkor") ? "user-picker-velkor.png" : "user-picker-ilyana.png");
            ButtonOf(AW, QStringLiteral("Отмена"))->click();
        });
        Guarded([&] { picker.Execute(); });
        EXPECT_FALSE(headers.isEmpty());
        EXPECT_FALSE(headers.contains(QStringLiteral("Пароль"))) << headers.join('|').toStdString();
        Main->Logout();
        Main->DoneLogin();
    }
}

// Her own user card, where she may open it, asks no current password: it does
// not change hers, and says where to; the administrator sets his there.
TEST_F(PasswordWindowTest, OwnUserCardSendsAManagerToThePasswordChange)
{
    Start();
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    const int ilyana = DB->CurrentUserId;
    // every right on the users' rows, short of being an administrator
    ExecSQL(*DB, QStringLiteral("update UOA set NOOWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                     .arg(DB->AccToCode(aFull).AsInteger()).arg(ilyana).arg(O("USR")->Id()));
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    const QString before = Stored("ilyana");
    {
        TWinCardUsr card(nullptr, &anchor, O("USR"), nullptr);
        card.Init();
        card.SetRecId(ilyana);
        auto* pas = qobject_cast<QLineEdit*>(card.WinAtr->GetWinCtrlTreeByField("USR_PAS")->WinControl.data());
        pas->clear();
        Type(pas, QStringLiteral("без-текущего"));
        EXPECT_EQ(RaisedMessage([&] { card.Save(); }),
                  QStringLiteral("Свой пароль меняется в меню \"Файл\" → \"Сменить пароль…\": там сначала вводится текущий."));
    }
    EXPECT_EQ(Stored("ilyana"), before);
    EXPECT_FALSE(DB->InTransaction());

    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinCardUsr card(nullptr, &anchor, O("USR"), nullptr);
    card.Init();
    card.SetRecId(DB->CurrentUserId);
    auto* pas = qobject_cast<QLineEdit*>(card.WinAtr->GetWinCtrlTreeByField("USR_PAS")->WinControl.data());
    pas->clear();
    Type(pas, QStringLiteral("Его-новый-1"));
    EXPECT_EQ(RaisedText([&] { card.Save(); }), QString());
    EXPECT_TRUE(CheckPassword(QStringLiteral("Его-новый-1"), Stored("velkor")));
}

// The user card: the password edit masks, shows neither the digest nor its
// length; a picture of it for a person to look at.
TEST_F(PasswordWindowTest, UserCardPicture)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    TWinCardUsr card(nullptr, &anchor, O("USR"), nullptr);
    card.Init();
    card.SetRecId(Value("select USR_ID from USR where USR_LOGIN = 'ilyana'").AsInteger());
    auto* pas = qobject_cast<QLineEdit*>(card.WinAtr->GetWinCtrlTreeByField("USR_PAS")->WinControl.data());
    ASSERT_TRUE(pas);
    EXPECT_EQ(pas->echoMode(), QLineEdit::Password);
    // some stars, whether a password is stored or not
    EXPECT_GE(pas->text().size(), 1);
    EXPECT_LE(pas->text().size(), 6);
    EXPECT_TRUE(card.WinAtr->Atr->GetByField("USR_PAS")->Value().IsNullOrEmpty()) << "the digest is never read";
    EXPECT_FALSE(card.WinAtr->Modified());
    card.Form->show();
    SaveShot(card.Form, "user-card.png");
}

} // namespace
