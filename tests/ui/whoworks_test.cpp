#include "configtest.h"

#include "core/sessions.h"
#include "ui/config/detdesigner.h"
#include "ui/shell/whoworks.h"

#include <QTreeWidget>

#include <QHeaderView>
#include <QLabel>
#include <QSysInfo>
#include <QTableWidget>

namespace {

// The main window, logged in as the administrator, and another workstation on
// the same database where the demo's second user has logged in.
class WhoWorksTest : public ConfigTest {
protected:
    void StartWithOther()
    {
        Start();
        Other = OtherWorkstation(*Main->Db);
        ASSERT_TRUE(Other->Login(Variant(DemoUserLogin), Variant(TestDemoPassword)));
        StartSession(*Other);
    }
    void TearDown() override
    {
        Other.reset();
        ConfigTest::TearDown();
    }
    void StopOther()
    {
        EndSession(*Other);
        Other->Disconnect();
    }
    // The row of the grid whose login cell holds ALogin; -1 when none.
    static int RowOf(QTableWidget* AGrid, const QString& ALogin)
    {
        for (int r = 0; r < AGrid->rowCount(); ++r)
            if (AGrid->item(r, 0)->text() == ALogin)
                return r;
        return -1;
    }
    std::unique_ptr<TDB> Other;
};

TEST_F(WhoWorksTest, ListsEveryoneWorkingAndMarksTheOwnSession)
{
    StartWithOther();
    ASSERT_TRUE(Main->miWhoWorks->isVisible());
    Main->miWhoWorks->trigger();
    auto* form = Main->findChild<TWhoWorksForm*>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Кто работает"));
    QTableWidget* grid = form->Grid;
    QStringList heads;
    for (int c = 0; c < grid->columnCount(); ++c)
        heads << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(heads, (QStringList{"Логин", "Имя", "С какого времени", "Компьютер"}));
    ASSERT_EQ(grid->rowCount(), 2);
    const int own = RowOf(grid, "velkor"), other = RowOf(grid, DemoUserLogin);
    ASSERT_GE(own, 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(grid->item(own, 1)->text(), QStringLiteral("Администратор — вы"));
    EXPECT_TRUE(grid->item(own, 0)->font().bold());
    EXPECT_FALSE(grid->item(other, 0)->font().bold());
    EXPECT_EQ(grid->item(other, 1)->text(),
              SelectValue(*Main->Db, "select USR_NAME from USR where USR_LOGIN = 'ilyana'").AsString());
    for (int r : {own, other}) {
        EXPECT_FALSE(grid->item(r, 2)->text().isEmpty());
        EXPECT_EQ(grid->item(r, 3)->text(), QSysInfo::machineHostName());
    }
    EXPECT_EQ(form->Total->text(), QStringLiteral("Подключений: 2"));
    // the list in the window is the rows the workstations wrote
    EXPECT_EQ(SelectValue(*Main->Db, "select count(*) from QUORVIX$SESSION").AsInteger(), 2);
    SaveShot(form, "whoworks.png");

    // the other logs out: "Обновить" reads the list anew
    StopOther();
    QTest::mouseClick(form->btnRefresh, Qt::LeftButton);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("velkor"));
    EXPECT_EQ(form->Total->text(), QStringLiteral("Подключений: 1"));

    // logging out closes the window and takes the own row away
    QPointer<TWhoWorksForm> kept = form;
    Main->Logout();
    ASSERT_TRUE(WaitFor([&] { return kept.isNull() || !kept->isVisible(); }));
    EXPECT_FALSE(Main->miWhoWorks->isVisible());
    TDB look;
    look.Settings = Main->Db->Settings;
    look.Connect();
    EXPECT_EQ(SelectValue(look, "select count(*) from QUORVIX$SESSION").AsInteger(), 0);
}

// While another works the configurator asks before it opens: "Нет" opens
// nothing; "Да" opens it for its designers, and a schema change saved there is
// refused with the list, changing nothing. Alone again, the change goes through.
TEST_F(WhoWorksTest, TheConfiguratorChangesNoSchemaWhileOthersWork)
{
    StartWithOther();
    QString asked;
    OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
        asked = static_cast<QMessageBox*>(AQ)->text();
        static_cast<QMessageBox*>(AQ)->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(OpenConfig(), nullptr);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Сейчас работают: ")) && asked.contains(DemoUserLogin))
        << asked.toStdString();
    EXPECT_FALSE(asked.contains(QStringLiteral("(velkor)"))) << asked.toStdString();

    OnModal(QStringLiteral("Подтверждение"),
            [](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click(); });
    TMDIConfig* conf = OpenConfig();
    ASSERT_TRUE(conf);
    FocusObj(conf, "CLIENT");
    const int fldId = FindFld(O("CLIENT"), "CLIENT_PHONE")->Id();
    conf->WinTblFld->SetFocusRecId(fldId);
    ASSERT_EQ(conf->WinTblFld->CurrentFld->Field(), QStringLiteral("CLIENT_PHONE"));
    const QString before = AdministrationDigest(*Main->Db);
    const QString error = DeleteWithButton(*conf->WinTblFld);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Сейчас работают: ")) && error.contains(DemoUserLogin))
        << error.toStdString();
    EXPECT_TRUE(ColumnExists("CLIENT", "CLIENT_PHONE"));
    EXPECT_EQ(AdministrationDigest(*Main->Db), before);
    EXPECT_NE(FindFld(O("CLIENT"), "CLIENT_PHONE"), nullptr);

    // a designer saves meanwhile: the deal's detail book loses a page
    FocusObj(conf, "DEAL");
    const int book = Count(QStringLiteral("select t.DETBOOK_ID from DETBOOK t join OBJ o on o.OBJ_ID = t.OBJ_ID"
                                          " where o.OBJ_TABLE = 'DEAL' and t.DETBOOK_SID = 'Default'"));
    conf->WinTblDetBook->SetFocusRecId(book);
    const QString pages = QStringLiteral("select count(*) from DETDEP where DETBOOK_ID = %1").arg(book);
    const int had = Count(pages);
    ASSERT_GT(had, 0);
    QTreeWidget* vt = conf->DetCheckList->vt;
    for (int i = 0; i < vt->topLevelItemCount(); ++i)
        if (vt->topLevelItem(i)->checkState(0) == Qt::Checked) {
            vt->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            break;
        }
    conf->DetCheckList->Save();
    EXPECT_EQ(Count(pages), had - 1);
    FocusObj(conf, "CLIENT");
    conf->WinTblFld->SetFocusRecId(fldId);
    ASSERT_EQ(conf->WinTblFld->CurrentFld->Field(), QStringLiteral("CLIENT_PHONE"));

    StopOther();
    EXPECT_EQ(DeleteWithButton(*conf->WinTblFld), QString());
    EXPECT_FALSE(ColumnExists("CLIENT", "CLIENT_PHONE"));
    EXPECT_EQ(FindFld(O("CLIENT"), "CLIENT_PHONE"), nullptr);
}

// Alone, the configurator opens at once, as ever.
TEST_F(WhoWorksTest, TheConfiguratorOpensAtOnceWhenNobodyElseWorks)
{
    Start();
    EXPECT_NE(OpenConfig(), nullptr);
}

// The access window opens while others work, without a question.
TEST_F(WhoWorksTest, TheAccessWindowOpensWhileOthersWork)
{
    StartWithOther();
    Main->miAcc->trigger();
    bool open = false;
    for (TMDI* m : *Main->MDIList)
        open = open || m->MDIType == mtAcc;
    EXPECT_TRUE(open);
}

// Through the server: "Кто работает" lists this workstation and another copy.
TEST_F(WhoWorksTest, ServerListsBothWorkstations)
{
    const QString path = NewServerDemoPath();
    if (path.isEmpty())
        GTEST_SKIP() << "QUORVIX_TEST_SERVER is not set";
    Path = path;
    qputenv("QUORVIX_DATABASE", Path.toUtf8());
    qputenv("QUORVIX_WORKSTATIONS", "many");
    struct Unset {
        ~Unset() { qunsetenv("QUORVIX_WORKSTATIONS"); }
    } unset;
    StartWithOther();
    Main->miWhoWorks->trigger();
    auto* form = Main->findChild<TWhoWorksForm*>();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->Grid->rowCount(), 2);
    EXPECT_GE(RowOf(form->Grid, "velkor"), 0);
    EXPECT_GE(RowOf(form->Grid, DemoUserLogin), 0);

    // the configurator, asked to open, says who works; "Нет" opens nothing
    QString asked;
    OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
        asked = static_cast<QMessageBox*>(AQ)->text();
        static_cast<QMessageBox*>(AQ)->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(OpenConfig(), nullptr);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Сейчас работают: ")) && asked.contains(DemoUserLogin))
        << asked.toStdString();
    StopOther();
    QTest::mouseClick(form->btnRefresh, Qt::LeftButton);
    EXPECT_EQ(form->Grid->rowCount(), 1);
}

} // namespace
