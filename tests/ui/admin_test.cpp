#include "configtest.h"

#include "catalog/uoa.h"
#include "sysdesc/catdelete.h"
#include "ui/access/usrobjacc.h"

#include <QDir>
#include <QMenuBar>
#include <QListView>
#include <QTreeView>

namespace {

const QString NotAdmin = QStringLiteral("У вас нет доступа изменять настройки системы: это может только администратор.");

// The program on the demo database as its manager and as its administrator:
// what only an administrator may do, through the main window.
class AdminWindowTest : public ConfigTest {
protected:
    void StartAs(const QString& ALogin)
    {
        Main = std::make_unique<TMainForm>();
        Main->show();
        AnswerLogin(ALogin);
        ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 8000));
    }
    // "Файл" → "Авторизация" as another user.
    void LogInAgainAs(const QString& ALogin)
    {
        AnswerLogin(ALogin);
        Main->miLogin->trigger();
        ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 8000));
    }
    void AnswerLogin(const QString& ALogin)
    {
        const QString password = ALogin == QLatin1String("velkor") ? TestAdminPassword : TestDemoPassword;
        OnModal(QStringLiteral("Вход в систему"), [=](QWidget* AW) {
            QLineEdit* login = ByLabel<QLineEdit>(AW, QStringLiteral("Логин"));
            QLineEdit* pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
            ASSERT_TRUE(login && pas);
            login->selectAll();
            Type(login, ALogin);
            Type(pas, password);
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
    }
    QString Snapshot() const { return AdministrationDigest(*DB); }
    int UserId(const char* ALogin) const
    {
        return Count(QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin)));
    }
    // The error a menu command shows; empty when it shows none.
    QString ErrorOf(const std::function<void()>& AAct, const QString& AShot = QString())
    {
        QString error;
        WhenModal([&, AShot](QWidget* AE) {
            if (auto* box = qobject_cast<QMessageBox*>(AE); box && AE->windowTitle() == QStringLiteral("Ошибка")) {
                error = box->text();
                if (!AShot.isEmpty())
                    box->grab().save(AShot);
                box->close();
            }
        });
        AAct();
        QCoreApplication::processEvents();
        WaitFor([&] { return !error.isEmpty(); }, 500);
        ++ModalGeneration;
        return error;
    }
    TMDIAcc* Acc() const
    {
        for (TMDI* m : *Main->MDIList)
            if (m->MDIType == mtAcc)
                return static_cast<TMDIAcc*>(m);
        return nullptr;
    }
    TWinUsrObjAcc& Ed() const { return *Acc()->WinUsrObjAcc; }
    TGrpUsrNode* FindUsr(int AId) const
    {
        std::function<TGrpUsrNode*(TGrpUsrNode*)> find = [&](TGrpUsrNode* ANode) -> TGrpUsrNode* {
            if (ANode->NodeType == guntUsr && ANode->Id == Variant(AId))
                return ANode;
            for (TGrpUsrNode* c : *ANode)
                if (TGrpUsrNode* f = find(c))
                    return f;
            return nullptr;
        };
        return find(Acc()->WinTreeGrpUsr->RootGrpUsrItem.get());
    }
    void ChooseUsr(int AUsrId)
    {
        Acc()->WinTreeGrpUsr->vt->setCurrentIndex(Acc()->WinTreeGrpUsr->IndexOf(FindUsr(AUsrId)));
    }
    void ChooseObj(TObj* AObj) { Acc()->WinObjAcc->vt->setCurrentIndex(Acc()->WinObjAcc->IndexOf(AObj)); }
    // A click on a mark, as the keyboard gives it: space on the focused node.
    void Click(TNodeClass* ANode)
    {
        Ed().vt->setCurrentIndex(Ed().IndexOf(ANode));
        QTest::keyClick(Ed().vt, Qt::Key_Space);
    }
    // Opens the user card of the user AId from the users' data window; AWork gets the card.
    void OnUserCard(int AId, const std::function<void(QWidget*)>& AWork)
    {
        DataItem(O("USR")->Capt2() + QStringLiteral(" (Спр.)"))->trigger();
        TMDIData* users = DataWindow("USR");
        ASSERT_TRUE(users);
        users->WinData->SetFocusedTblRecId(Variant(AId));
        ASSERT_EQ(users->WinData->FocusedTblRecId(), Variant(AId));
        OnModal(O("USR")->Capt(), AWork);
        ToolButton(*users->WinData->WinTbl, btEdit)->click();
        ++ModalGeneration;
    }
    static QCheckBox* AdminBox(QWidget* ACard)
    {
        for (QCheckBox* b : ACard->findChildren<QCheckBox*>())
            if (b->text() == QStringLiteral("Администратор"))
                return b;
        return nullptr;
    }
    static QString Shot(const char* AName) { return QDir::temp().filePath(QStringLiteral("quorvix-admin-%1.png").arg(QLatin1String(AName))); }
};

// ilyana finds no administration in the menus; a command that reaches it
// anyway is refused, and so is every write of the access window and of the
// configurator opened past the menus: nothing is written.
TEST_F(AdminWindowTest, IlyanaCannotAdministerThroughTheMainWindow)
{
    StartAs(QStringLiteral("ilyana"));
    EXPECT_FALSE(Main->miSetup->menuAction()->isVisible());
    EXPECT_FALSE(Main->miConf->isVisible());
    EXPECT_FALSE(Main->miAcc->isVisible());
    EXPECT_FALSE(Main->miDevMode->isVisible());
    EXPECT_FALSE(Main->miDevMode->isEnabled());
    Main->grab().save(Shot("ilyana-main"));
    const QString before = Snapshot();
    const int ships = Count(QStringLiteral("select count(*) from PRODSHIP"));

    // the commands themselves, reached past the hidden menus (a shortcut, a stale menu)
    EXPECT_EQ(ErrorOf([&] { Q_EMIT Main->miAcc->triggered(false); }), NotAdmin);
    EXPECT_FALSE(Acc());
    EXPECT_EQ(ErrorOf([&] { Q_EMIT Main->miConf->triggered(false); }), NotAdmin);
    EXPECT_FALSE(Config());
    EXPECT_EQ(ErrorOf([&] {
                  Main->miDevMode->setChecked(true);
                  Q_EMIT Main->miDevMode->triggered(true);
              }),
              NotAdmin);
    EXPECT_FALSE(DevMode);
    EXPECT_FALSE(Main->miDevMode->isChecked());

    // the access window, as if it had been left open: her own rights on deals
    Main->MDIList->Show(mtAcc, nullptr);
    ASSERT_TRUE(Acc());
    const int ilyana = UserId("ilyana");
    ChooseUsr(ilyana);
    ChooseObj(O("DEAL"));
    ASSERT_EQ(Ed().UsrId(), Variant(ilyana));
    Click(Ed().NoOwnFullNode);
    Click(Ed().AddNode);
    EXPECT_TRUE(Ed().Modified());
    Acc()->Form->grab().save(Shot("ilyana-access"));
    EXPECT_EQ(ErrorOf([&] { ChooseUsr(UserId("velkor")); }, Shot("ilyana-refusal")), NotAdmin);
    EXPECT_EQ(Snapshot(), before);
    Ed().SetModified(false);
    // a detailed level taken away deletes its row by itself, with no access record changed
    const int ugaRows = Count(QStringLiteral("select count(*) from UGA"));
    ASSERT_GT(ugaRows, 0);
    TNodeClass* everyone = Ed().NodeOfGrpUsr(Acc()->WinTreeGrpUsr->RootGrpUsrItem.get());
    ASSERT_TRUE(everyone && !everyone->RecId.IsNull());
    Click(everyone);
    ASSERT_TRUE(Ed().pmGrp->isVisible());
    for (QAction* a : Ed().pmGrp->actions())
        if (a->text() == DB->AccToName(aNoAcc))
            a->trigger();
    Ed().pmGrp->hide();
    EXPECT_EQ(ErrorOf([&] { ChooseObj(O("CLIENT")); }), NotAdmin);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from UGA")), ugaRows);
    EXPECT_EQ(Snapshot(), before);
    Ed().SetModified(false);
    Acc()->Form->close();

    // the configurator, the same way: "Отгрузка продукта" deleted with its shipments
    Main->MDIList->Show(mtConfig, nullptr);
    TMDIConfig* conf = Config();
    ASSERT_TRUE(conf);
    FocusObj(conf, "PRODSHIP");
    EXPECT_EQ(DeleteWithButton(*conf->WinTblObj), NotAdmin);
    EXPECT_TRUE(TableExists(QStringLiteral("PRODSHIP")));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from PRODSHIP")), ships);
    EXPECT_TRUE(FindObj("PRODSHIP"));
    EXPECT_EQ(Snapshot(), before);
}

// velkor has the administration: the menus, the access window's saves, the
// flag on the user card; the last administrator's flag stays.
TEST_F(AdminWindowTest, VelkorAdministersAndStaysTheLastAdministrator)
{
    StartAs(QStringLiteral("velkor"));
    EXPECT_TRUE(Main->miSetup->menuAction()->isVisible());
    EXPECT_TRUE(Main->miConf->isVisible());
    EXPECT_TRUE(Main->miAcc->isVisible());
    EXPECT_TRUE(Main->miDevMode->isEnabled());
    const int ilyana = UserId("ilyana"), velkor = UserId("velkor");

    Main->miAcc->trigger();
    ASSERT_TRUE(Acc());
    ChooseUsr(ilyana);
    ChooseObj(O("DEAL"));
    Click(Ed().NoOwnFullNode);
    EXPECT_EQ(ErrorOf([&] { ChooseUsr(velkor); }), QString());
    EXPECT_EQ(Value(QStringLiteral("select NOOWNACC_ID from UOA where USR_ID = %1 and OBJ_ID = %2")
                        .arg(ilyana)
                        .arg(O("DEAL")->Id())),
              DB->AccToCode(aFull));
    Acc()->Form->close();

    // his own flag cannot be taken while he is the only administrator
    const QString before = Snapshot();
    QString error;
    OnUserCard(velkor, [&](QWidget* ACard) {
        QCheckBox* box = AdminBox(ACard);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->checkState(), Qt::Checked);
        box->click();
        WhenModal([&](QWidget* AE) {
            if (auto* m = qobject_cast<QMessageBox*>(AE)) {
                error = m->text();
                m->close();
                // the card stays open with the change: closed, the change given up
                WhenModal([](QWidget* ACardAgain) {
                    WhenModal([](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click(); });
                    ACardAgain->close();
                });
            }
        });
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    ASSERT_TRUE(WaitFor([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, QStringLiteral("Нельзя снять флаг \"Администратор\" с последнего администратора."));
    ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(Snapshot(), before);

    // ilyana's flag is ticked on her card
    bool shown = false;
    OnUserCard(ilyana, [&](QWidget* ACard) {
        QCheckBox* box = AdminBox(ACard);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->checkState(), Qt::Unchecked);
        box->click();
        ACard->grab().save(Shot("user-card"));
        shown = true;
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    ASSERT_TRUE(WaitFor([&] { return shown && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(Value(QStringLiteral("select USR_ADMIN from USR where USR_ID = %1").arg(ilyana)), Variant(1));
}

// The developer mode an administrator left on ends when someone else logs in:
// the meta objects leave the data menu with it.
TEST_F(AdminWindowTest, DeveloperModeEndsWhenAManagerLogsIn)
{
    StartAs(QStringLiteral("velkor"));
    const QString meta = O("OBJ")->Capt2();
    EXPECT_FALSE(DataMenu().contains(meta));
    Main->miDevMode->trigger();
    EXPECT_TRUE(DevMode);
    EXPECT_TRUE(DataMenu().contains(meta));

    LogInAgainAs(QStringLiteral("ilyana"));
    EXPECT_FALSE(DevMode);
    EXPECT_FALSE(Main->miDevMode->isChecked());
    EXPECT_FALSE(DataMenu().contains(meta));
    EXPECT_FALSE(Main->miSetup->menuAction()->isVisible());

    LogInAgainAs(QStringLiteral("velkor"));
    EXPECT_TRUE(Main->miSetup->menuAction()->isVisible());
    EXPECT_TRUE(Main->miConf->isVisible() && Main->miAcc->isVisible() && Main->miDevMode->isEnabled());
}

// A database of the version before: the login upgrades it, and velkor, who
// could give rights, is its administrator.
TEST_F(AdminWindowTest, TheFirstLoginGivesAnOlderDatabaseItsAdministrator)
{
    Prepare([](TDB& ADb) {
        const int fld = SelectValue(ADb, QStringLiteral("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                                                        " where O.OBJ_TABLE = 'USR' and F.FLD_FIELD = 'USR_ADMIN'"))
                            .AsInteger();
        ADb.InTransaction([&] {
            DeleteFldLayoutNodes(ADb, fld);
            auto q = ADb.CreateIBSQLC();
            q->SetSQL(QStringLiteral("delete from FLD where FLD_ID = %1").arg(fld));
            q->ExecQuery();
        });
        ADb.RestartReadTransaction();
        ADb.InTransaction([&] { ADb.DropField(QStringLiteral("USR"), QStringLiteral("USR_ADMIN")); });
    });
    StartAs(QStringLiteral("ilyana"));
    EXPECT_TRUE(ColumnExists(QStringLiteral("USR"), QStringLiteral("USR_ADMIN")));
    EXPECT_TRUE(FindFld(O("USR"), "USR_ADMIN"));
    EXPECT_EQ(Value(QStringLiteral("select list(USR_LOGIN) from USR where USR_ADMIN = 1")), Variant(QStringLiteral("velkor")));
    EXPECT_FALSE(Main->miSetup->menuAction()->isVisible());
    LogInAgainAs(QStringLiteral("velkor"));
    EXPECT_TRUE(Main->miSetup->menuAction()->isVisible());
}

} // namespace
