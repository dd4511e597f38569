#include "support/testdb.h"

#include "catalog/obj.h"
#include "core/sessions.h"
#include "db/demo.h"
#include "sysdesc/sessionupgrade.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

namespace {

const QString Velkor = QStringLiteral("velkor");

int SessionRows(TDB& ADB, const QString& AWhere = QStringLiteral("1 = 1"))
{
    return SelectValue(ADB, QStringLiteral("select count(*) from QUORVIX$SESSION where ") + AWhere).AsInteger();
}

const TWorkSession* ByLogin(const std::vector<TWorkSession>& AList, const QString& ALogin)
{
    for (const TWorkSession& s : AList)
        if (s.Login == ALogin)
            return &s;
    return nullptr;
}

bool HasTable(TDB& ADB, const QString& ATable)
{
    return !SelectValue(ADB, QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = '%1'").arg(ATable))
                .IsNull();
}

// Two workstations on one demo database: this test's own connection and another.
class SessionsTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        Other = OtherWorkstation(*Db);
    }
    void TearDown() override
    {
        Other.reset();
        DemoTest::TearDown();
    }
    void LogInBoth()
    {
        Login(Velkor, TestAdminPassword);
        StartSession(*Db);
        ASSERT_TRUE(Other->Login(Variant(DemoUserLogin), Variant(TestDemoPassword)));
        StartSession(*Other);
    }
    std::unique_ptr<TDB> Other;
};

TEST_F(SessionsTest, EachLoginIsListedWithItsUserComputerAndTime)
{
    LogInBoth();
    const QString demoName = SelectValue(*Db, "select USR_NAME from USR where USR_LOGIN = 'ilyana'").AsString();
    for (TDB* seen : {Db.get(), Other.get()}) {
        const std::vector<TWorkSession> list = WorkingNow(*seen);
        ASSERT_EQ(list.size(), 2u);
        const TWorkSession* admin = ByLogin(list, Velkor);
        const TWorkSession* demo = ByLogin(list, DemoUserLogin);
        ASSERT_TRUE(admin && demo);
        EXPECT_EQ(admin->Name, QStringLiteral("Администратор"));
        EXPECT_EQ(demo->Name, demoName);
        EXPECT_EQ(admin->UsrId, Db->CurrentUserId);
        EXPECT_EQ(demo->UsrId, Other->CurrentUserId);
        EXPECT_EQ(admin->Own, seen == Db.get());
        EXPECT_EQ(demo->Own, seen == Other.get());
        EXPECT_NE(admin->Attachment, demo->Attachment);
        for (const TWorkSession* s : {admin, demo}) {
            EXPECT_EQ(s->Host, QSysInfo::machineHostName());
            EXPECT_TRUE(s->Since.isValid());
        }
    }
    // the rows name the attachments as the engine numbers them
    EXPECT_EQ(ByLogin(WorkingNow(*Db), Velkor)->Attachment, Db->ibdb->AttachmentId());
    EXPECT_EQ(SessionRows(*Db), 2);

    // a logout takes its row away; a workstation gone is no longer listed
    EndSession(*Other);
    EXPECT_EQ(SessionRows(*Db), 1);
    const std::vector<TWorkSession> after = WorkingNow(*Db);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(ByLogin(after, DemoUserLogin), nullptr);
    Other->Disconnect();
    ASSERT_EQ(WorkingNow(*Db).size(), 1u);
    EXPECT_TRUE(WorkingNow(*Db)[0].Own);
    EXPECT_NO_THROW(CheckWorkingAlone(*Db));
}

// Rows left by copies that ended without their logout (a crash, a lost network)
// go at the next login; the rows of attachments alive stay.
TEST_F(SessionsTest, LoginRemovesRowsOfAttachmentsThatAreGone)
{
    Login(Velkor, TestAdminPassword);
    StartSession(*Db);
    ExecSQL(*Db, "insert into QUORVIX$SESSION (SESS_ATT, USR_ID, SESS_SINCE, SESS_HOST)"
                 " values (987654321, 1, CURRENT_TIMESTAMP, 'gone')");
    // a second login on the same attachment keeps one row for it
    StartSession(*Db);
    EXPECT_EQ(SessionRows(*Db), 1);
    ExecSQL(*Db, "insert into QUORVIX$SESSION (SESS_ATT, USR_ID, SESS_SINCE, SESS_HOST)"
                 " values (987654322, 1, CURRENT_TIMESTAMP, 'gone')");
    ASSERT_TRUE(Other->Login(Variant(DemoUserLogin), Variant(TestDemoPassword)));
    StartSession(*Other);
    EXPECT_EQ(SessionRows(*Db, "SESS_HOST = 'gone'"), 0);
    EXPECT_EQ(SessionRows(*Db), 2);
    EXPECT_EQ(SessionRows(*Db, QStringLiteral("USR_ID = %1").arg(Db->CurrentUserId)), 1);
}

// Whatever is attached without a login of the program (isql, a backup, a copy at
// its login card) counts as working; the program's own background selects do not.
TEST_F(SessionsTest, ToolsCountAsWorkingHelpersOfThisProcessDoNot)
{
    Login(Velkor, TestAdminPassword);
    StartSession(*Db);
    Other->Disconnect();
    EXPECT_NO_THROW(CheckWorkingAlone(*Db));

    TIBDatabase helper;
    helper.DatabaseName = Db->Settings.Database;
    helper.Params = Db->ibdb->Params;
    helper.Helper = true;
    helper.Open();
    const qint64 helperId = helper.AttachmentId();
    EXPECT_TRUE(TIBDatabase::IsHelperAttachment(helperId));
    EXPECT_EQ(WorkingNow(*Db).size(), 1u);
    EXPECT_NO_THROW(CheckWorkingAlone(*Db));
    helper.Close();
    EXPECT_FALSE(TIBDatabase::IsHelperAttachment(helperId));

    TIBDatabase tool;
    tool.DatabaseName = Db->Settings.Database;
    tool.Params = Db->ibdb->Params;
    tool.Open();
    const std::vector<TWorkSession> list = WorkingNow(*Db);
    ASSERT_EQ(list.size(), 2u);
    const TWorkSession& t = list[0].Own ? list[1] : list[0];
    EXPECT_EQ(t.UsrId, 0);
    EXPECT_EQ(t.Attachment, tool.AttachmentId());
    EXPECT_TRUE(t.Login.isEmpty());
    const QString refusal = RaisedMessage([&] { CheckWorkingAlone(*Db); });
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Сейчас работают: подключение без входа в программу"))) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QStringLiteral("Администратор"))) << "the own session is no other";
}

TEST(WorkingNowText, NamesEachSession)
{
    TWorkSession a;
    a.UsrId = 2;
    a.Login = QStringLiteral("ilyana");
    a.Name = QStringLiteral("Ильяна");
    a.Host = QStringLiteral("ws2");
    a.Since = QDateTime(QDate(2026, 12, 14), QTime(9, 5));
    TWorkSession b;
    b.Process = QStringLiteral("/usr/bin/isql-fb");
    EXPECT_EQ(WorkingNowText({a, b}),
              QStringLiteral("Сейчас работают: Ильяна (ilyana), компьютер \"ws2\", с 14.12.2026 09:05; "
                             "подключение без входа в программу (/usr/bin/isql-fb)."));
}

// A logged-in administrator changes the schema only while she works alone; the
// whole unit of work is refused, rows written before the change included. The
// system's own changes at connection (nobody logged in) go on beside others.
TEST_F(SessionsTest, SchemaChangeIsRefusedWhileOthersWork)
{
    LogInBoth();
    const QString before = AdministrationDigest(*Db);
    const QString refusal = RaisedText([&] {
        Db->InTransaction([&] {
            auto q = Db->CreateIBSQLC();
            q->SetSQL("update USR set USR_NAME = 'Изменено' where USR_LOGIN = 'velkor'");
            q->ExecQuery();
            Db->CreateTable("NEWOBJ", "NEWOBJ_ID");
        });
    });
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Сейчас работают: ")) && refusal.contains(DemoUserLogin))
        << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QStringLiteral("(velkor)"))) << refusal.toStdString();
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_FALSE(HasTable(*Db, "NEWOBJ"));
    EXPECT_EQ(AdministrationDigest(*Db), before);

    // alone again, the same change goes through
    EndSession(*Other);
    Other->Disconnect();
    Db->InTransaction([&] { Db->CreateTable("NEWOBJ", "NEWOBJ_ID"); });
    EXPECT_TRUE(HasTable(*Db, "NEWOBJ"));

}

// Without the table (an older database not yet upgraded) and where the table
// takes no row, the login works on and the list names no users.
TEST_F(SessionsTest, LoginWorksWhereNoSessionCanBeRecorded)
{
    Db->RestartReadTransaction();
    Db->ClearStatementCache();
    ExecSQL(*Db, "drop table QUORVIX$SESSION");
    Login(Velkor, TestAdminPassword);
    EXPECT_NO_THROW(StartSession(*Db));
    const std::vector<TWorkSession> list = WorkingNow(*Db);
    ASSERT_EQ(list.size(), 2u);
    for (const TWorkSession& s : list)
        EXPECT_EQ(s.UsrId, 0);
    EXPECT_NE(list[0].Own, list[1].Own);
    EXPECT_NO_THROW(EndSession(*Db));

    // the next login's upgrade makes the table, while the other works on
    Db->CurrentUserId = 0;
    UpgradeSessionTable(*Db);
    ASSERT_TRUE(HasSessionTable(*Db));
    ASSERT_TRUE(Other->Login(Variant(DemoUserLogin), Variant(TestDemoPassword)));
    StartSession(*Other);
    EXPECT_EQ(SessionRows(*Db), 1);
    EndSession(*Other);

    // a database user without rights to the table
    TDB clerk;
    clerk.Settings = Db->Settings;
    clerk.Settings.UserName = QStringLiteral("CLERK");
    clerk.Connect();
    clerk.CurrentUserId = 1;
    EXPECT_NO_THROW(StartSession(clerk));
    EXPECT_FALSE(clerk.InTransaction());
    EXPECT_EQ(SessionRows(*Db), 0);
}

// Run as a child process: a copy of the program that logs in with the login given
// in the environment and works until its input closes.
TEST(Workstation, Hold)
{
    const QString path = qEnvironmentVariable("QUORVIX_TEST_WORKSTATION");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the other workstation of the server tests";
    TDB db;
    db.Settings.Database = path;
    db.Settings.ManyWorkstations = true;
    InstallCatalog(db);
    db.Connect();
    ASSERT_TRUE(db.Login(Variant(DemoUserLogin), Variant(TestDemoPassword)));
    StartSession(db);
    QFile out, in;
    out.open(stdout, QIODevice::WriteOnly);
    out.write("ready\n");
    out.flush();
    in.open(stdin, QIODevice::ReadOnly);
    in.readLine();
    EndSession(db);
    db.Disconnect();
}

// Another copy of the program, logged in on the database APath, while the object lives.
class TOtherProgram {
public:
    explicit TOtherProgram(const QString& APath)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVIX_TEST_WORKSTATION", APath);
        FProcess.setProcessEnvironment(env);
        FProcess.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Workstation.Hold"});
        QByteArray seen;
        if (FProcess.waitForStarted())
            while (!seen.contains("ready") && FProcess.waitForReadyRead(30000))
                seen += FProcess.readAllStandardOutput();
        FReady = seen.contains("ready");
        FOutput = seen;
    }
    ~TOtherProgram() { Stop(); }
    bool Ready() const { return FReady; }
    QByteArray Output() const { return FOutput; }
    int Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return FProcess.exitCode();
        FProcess.write("done\n");
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(30000))
            FProcess.kill();
        return FProcess.exitCode();
    }

private:
    QProcess FProcess;
    bool FReady = false;
    QByteArray FOutput;
};

// Through the server: two copies of the program work at once with the mode; a
// copy without it is refused; each sees the other in the list of who works, and
// the schema stays as it is while both work.
TEST(Server, TwoWorkstationsWorkAtOnce)
{
    const QString path = NewServerDemoPath();
    if (path.isEmpty())
        GTEST_SKIP() << "QUORVIX_TEST_SERVER is not set";
    TDB first;
    first.Settings.Database = path;
    first.Settings.ManyWorkstations = true;
    InstallCatalog(first);
    first.Connect();
    ASSERT_TRUE(first.Login(Variant(Velkor), Variant(TestAdminPassword)));
    StartSession(first);

    TOtherProgram other(path);
    ASSERT_TRUE(other.Ready()) << other.Output().toStdString();

    TDB single;
    single.Settings.Database = path;
    single.Settings.ManyWorkstations = false;
    EXPECT_EQ(RaisedMessage([&] { single.Connect(); }), QStringLiteral("Нельзя запускать еще одну копию программы."));
    EXPECT_FALSE(single.Connected());

    const std::vector<TWorkSession> list = WorkingNow(first);
    ASSERT_EQ(list.size(), 2u);
    const TWorkSession* admin = ByLogin(list, Velkor);
    const TWorkSession* demo = ByLogin(list, DemoUserLogin);
    ASSERT_TRUE(admin && demo);
    EXPECT_TRUE(admin->Own);
    EXPECT_FALSE(demo->Own);
    EXPECT_EQ(demo->Host, QSysInfo::machineHostName());

    const QString refusal = RaisedText([&] { first.InTransaction([&] { first.CreateTable("NEWOBJ", "NEWOBJ_ID"); }); });
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Сейчас работают: ")) && refusal.contains(DemoUserLogin))
        << refusal.toStdString();
    EXPECT_FALSE(HasTable(first, "NEWOBJ"));

    EXPECT_EQ(other.Stop(), 0);
    ASSERT_EQ(WorkingNow(first).size(), 1u);
    EXPECT_EQ(SessionRows(first), 1);
    first.InTransaction([&] { first.CreateTable("NEWOBJ", "NEWOBJ_ID"); });
    EXPECT_TRUE(HasTable(first, "NEWOBJ"));
    EndSession(first);
    first.Disconnect();
}

} // namespace
