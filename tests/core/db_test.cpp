#include "support/testdb.h"

#include "core/password.h"
#include "db/newdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

class UnitOfWorkTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ExecSQL(*Db, "create table UNIT (UNIT_ID integer not null primary key, UNIT_NAME varchar(20))");
    }
    int Count() { return SelectValue(*Db, "select count(*) from UNIT").AsInteger(); }
    void Insert(int AId)
    {
        auto q = Db->CreateIBSQLC();
        q->SetSQL("insert into UNIT (UNIT_ID) values (:ID)");
        q->ParamByName("ID").SetAsInteger(AId);
        q->ExecQuery();
    }
};

TEST_F(UnitOfWorkTest, ReadTransactionSeesOnlyCommittedRows)
{
    Db->StartTransaction();
    Insert(1);
    EXPECT_EQ(Count(), 0);
    Db->CommitTransaction();
    EXPECT_EQ(Count(), 1);

    Db->StartTransaction();
    Insert(2);
    Db->RollbackTransaction();
    EXPECT_EQ(Count(), 1);
}

TEST_F(UnitOfWorkTest, FailingStatementRollsBackTheWholeUnitAndKeepsItsError)
{
    try {
        Db->InTransaction([&] {
            Insert(10);
            Insert(11);
            Insert(10);   // duplicate key
        });
        FAIL() << "no error";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains("PRIMARY") || e.Message().contains("primary")) << e.Message().toStdString();
    }
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(Count(), 0);
    // the connection stays usable
    Db->InTransaction([&] { Insert(10); });
    EXPECT_EQ(Count(), 1);
}

TEST_F(UnitOfWorkTest, UnitsOfWorkDoNotNest)
{
    Db->StartTransaction();
    EXPECT_THROW(Db->StartTransaction(), EIBError);
    Db->RollbackTransaction();
    EXPECT_THROW(Db->InTransaction([&] { Db->InTransaction([] {}); }), EIBError);
    EXPECT_FALSE(Db->InTransaction());
}

TEST_F(DbTest, GenIdNeverRepeatsAcrossRollback)
{
    ExecSQL(*Db, "create sequence SEQ_T");
    const int a = Db->GetGenId("SEQ_T");
    Db->StartTransaction();
    const int b = Db->GetGenId("SEQ_T");
    Db->RollbackTransaction();
    const int c = Db->GetGenId("SEQ_T");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_THROW(Db->GetGenId("NO_SUCH_SEQ"), EIBError);
    // a name that is no plain identifier never reaches the statement
    try {
        Db->GetGenId("SEQ_T, 1) from RDB$DATABASE union select 1");
        FAIL() << "no error";
    } catch (const ExceptionPos& e) {
        EXPECT_TRUE(e.Message().startsWith("Недопустимое имя \"SEQ_T, 1)")) << e.Message().toStdString();
    }
    EXPECT_EQ(Db->GetGenId("SEQ_T"), 4);
}

TEST_F(DbTest, LoginChecksLoginAndDigest)
{
    EXPECT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    EXPECT_GT(Db->CurrentUserId, 0);
    EXPECT_EQ(Db->CurrentUserName, QStringLiteral("Администратор"));

    EXPECT_FALSE(Db->Login(Variant("velkor"), Variant("wrong")));
    EXPECT_EQ(Db->CurrentUserId, 0);
    EXPECT_TRUE(Db->CurrentUserName.isEmpty());
    EXPECT_FALSE(Db->Login(Variant("VELKOR' or '1'='1"), Variant(TestAdminPassword)));
    EXPECT_FALSE(Db->Login(Variant::Null(), Variant::Null()));
}

TEST(MD5Hex, DigestOfTheUtf8Text)
{
    struct Case { QString text; const char* want; };
    const Case cases[] = {
        // ASCII texts keep the digests that databases already hold
        {QString(), "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"??????", "DF64DC2EB4A0B85091DD31EB4923EAAC"},
        {QStringLiteral("пароль"), "E242F36F4F95F12966DA8FA2EFD59992"},
        {QStringLiteral("секрет"), "2C22D5C2ED37EA03DB53FF931E7A9CF6"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "2A02EAC39D716A70ECF37579185927B6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDB::MD5Hex(c.text), QString::fromLatin1(c.want)) << c.text.toStdString();
    EXPECT_NE(TDB::MD5Hex(QStringLiteral("я")), TDB::MD5Hex("?"));
}

class LoginTest : public DbTest {
protected:
    void AddUser(const QString& ALogin, const QString& ADigest)
    {
        Db->InTransaction([&] {
            auto q = Db->CreateIBSQLC();
            q->SetSQL("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID)"
                      " values (gen_id(USR_ID, 1), :LOGIN, :PAS, :LOGIN, 1)");
            q->ParamByName("LOGIN").SetAsString(ALogin);
            q->ParamByName("PAS").SetAsString(ADigest);
            q->ExecQuery();
        });
    }
    QString StoredDigest(const QString& ALogin)
    {
        return SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_LOGIN = '%1'").arg(ALogin)).AsString();
    }
};

// Letters outside ASCII count: two Cyrillic passwords of one length are two passwords.
TEST_F(LoginTest, CyrillicPasswordsOfOneLengthDiffer)
{
    AddUser("olga", TDB::MD5Hex(QStringLiteral("секрет")));
    EXPECT_FALSE(Db->Login(Variant("olga"), Variant(QStringLiteral("пароль"))));
    EXPECT_FALSE(Db->Login(Variant("olga"), Variant("??????")));
    EXPECT_TRUE(Db->Login(Variant("olga"), Variant(QStringLiteral("секрет"))));
    EXPECT_EQ(Db->CurrentUserName, "olga");
    // the MD5 digest gave way to a salted one of the same password
    EXPECT_TRUE(IsPasswordDigest(StoredDigest("olga")));
    EXPECT_FALSE(Db->Login(Variant("olga"), Variant(QStringLiteral("пароль"))));
    EXPECT_TRUE(Db->Login(Variant("olga"), Variant(QStringLiteral("секрет"))));
}

// Rows of earlier versions hold MD5 digests: of the UTF-8 text, or older still
// of "??????" for "секрет". Each logs in once with its password, and that login
// stores a salted digest; the next login leaves it as it is.
TEST_F(LoginTest, OldDigestLogsInOnceAndIsRewritten)
{
    struct Case { const char* login; QString stored; QString password; QString wrong; };
    const Case cases[] = {
        // (the old form cannot tell "секрет" from "пароль": the wrong one is of another length)
        {"olga", TDB::MD5Hex("??????"), QStringLiteral("секрет"), QStringLiteral("секре")},
        {"ivan", TDB::MD5Hex("plain-1"), QStringLiteral("plain-1"), QStringLiteral("plain-Ж")},
        {"nina", TDB::MD5Hex(QStringLiteral("Ёлка-3")), QStringLiteral("Ёлка-3"), QStringLiteral("Елка-3")},
        // the column compared without regard to case
        {"oleg", TDB::MD5Hex("low-4").toLower(), QStringLiteral("low-4"), QStringLiteral("LOW-4")},
    };
    for (const Case& c : cases)
        AddUser(c.login, c.stored);
    AddUser("petr", TDB::MD5Hex("??????"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_FALSE(Db->Login(Variant(c.login), Variant(c.wrong)));
        EXPECT_EQ(StoredDigest(c.login), c.stored);
        EXPECT_TRUE(Db->Login(Variant(c.login), Variant(c.password)));
        EXPECT_EQ(Db->CurrentUserName, c.login);
        EXPECT_FALSE(Db->InTransaction());
        const QString stored = StoredDigest(c.login);
        EXPECT_TRUE(IsPasswordDigest(stored)) << stored.toStdString();
        EXPECT_EQ(PasswordDigestIterations(stored), PasswordIterations);
        EXPECT_TRUE(CheckPassword(c.password, stored));
        EXPECT_FALSE(Db->Login(Variant(c.login), Variant(c.wrong)));
        // once only: the next login finds the new digest and keeps it
        EXPECT_TRUE(Db->Login(Variant(c.login), Variant(c.password)));
        EXPECT_EQ(StoredDigest(c.login), stored);
    }
    // "??????" no longer opens the rewritten row; the other row with that old
    // digest is not touched
    EXPECT_FALSE(Db->Login(Variant("olga"), Variant("??????")));
    EXPECT_EQ(StoredDigest("petr"), TDB::MD5Hex("??????"));
    EXPECT_NE(StoredDigest("petr"), StoredDigest("olga"));
}

// A digest made with fewer iterations than new ones get is replaced at the next
// login; nothing else that the column may hold opens a login.
TEST_F(LoginTest, WeakerOrForeignStoredTextsAreHandledSafely)
{
    const QString weak = PasswordDigest("weak-1", 1000);
    AddUser("vera", weak);
    EXPECT_TRUE(Db->Login(Variant("vera"), Variant("weak-1")));
    EXPECT_EQ(PasswordDigestIterations(StoredDigest("vera")), PasswordIterations);
    EXPECT_TRUE(Db->Login(Variant("vera"), Variant("weak-1")));

    // a clear text, an empty text, a broken digest: no password matches them
    AddUser("clear", "open-sesame");
    AddUser("empty", "");
    AddUser("broken", "pbkdf2-sha256$0$AAAA$AAAA");
    for (const char* login : {"clear", "empty", "broken"}) {
        EXPECT_FALSE(Db->Login(Variant(login), Variant("open-sesame"))) << login;
        EXPECT_FALSE(Db->Login(Variant(login), Variant(""))) << login;
    }
    EXPECT_EQ(StoredDigest("clear"), "open-sesame");
}

// The check and the rewrite are one unit of work: when it cannot be committed,
// the row keeps its old digest for the next attempt and the user logged in
// before stays the current one.
TEST_F(LoginTest, FailedRewriteLeavesRowAndUserAsTheyWere)
{
    const QString old = TDB::MD5Hex("??????");
    AddUser("olga", old);
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    const int velkor = Db->CurrentUserId;
    Db->BeforeCommit = [] { throw ExceptionPos("commit refused"); };
    EXPECT_EQ(RaisedMessage([&] { Db->Login(Variant("olga"), Variant(QStringLiteral("секрет"))); }), "commit refused");
    Db->BeforeCommit = nullptr;
    EXPECT_EQ(Db->CurrentUserId, velkor);
    EXPECT_EQ(Db->CurrentUserName, QStringLiteral("Администратор"));
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(StoredDigest("olga"), old);
    EXPECT_TRUE(Db->Login(Variant("olga"), Variant(QStringLiteral("секрет"))));
    EXPECT_TRUE(IsPasswordDigest(StoredDigest("olga")));
}

TEST_F(DbTest, SecondConnectionInTheSameProcessIsRefused)
{
    TDB second;
    second.Settings.Database = Path;
    try {
        second.Connect();
        FAIL() << "no error";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нельзя запускать еще одну копию программы."));
        EXPECT_FALSE(e.Inner);
    }
    EXPECT_FALSE(second.Connected());
    EXPECT_FALSE(second.ibdb->Connected());
    // the first connection is untouched, and counts itself only
    EXPECT_EQ(Db->ibdb->AttachedUserNames().size(), 1);
    EXPECT_EQ(SelectValue(*Db, "select count(*) from USR").AsInteger(), 1);
}

// With many workstations allowed, a second attachment works beside the first and
// sees what the first commits; the rule holds again for a copy without the setting.
TEST_F(DbTest, ManyWorkstationsAttachTogether)
{
    Db->Disconnect();
    Db->Settings.ManyWorkstations = true;
    Db->Connect();
    TDB second;
    second.Settings.Database = Path;
    second.Settings.ManyWorkstations = true;
    second.Connect();
    EXPECT_EQ(Db->ibdb->AttachedUserNames().size(), 2);
    ExecSQL(*Db, "update USR set USR_NAME = 'Первая' where USR_ID = 1");
    EXPECT_EQ(SelectValue(second, "select USR_NAME from USR where USR_ID = 1").AsString(), "Первая");

    TDB third;
    third.Settings.Database = Path;
    EXPECT_EQ(RaisedMessage([&] { third.Connect(); }), QStringLiteral("Нельзя запускать еще одну копию программы."));
    EXPECT_FALSE(third.Connected());
}

// Run as a child process: holds the database given in the environment until its input closes.
TEST(SingleUser, HoldDatabase)
{
    const QString path = qEnvironmentVariable("QUORVIX_TEST_HOLD");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the holder process of SingleUser.SecondProcessIsRefused";
    TDB db;
    db.Settings.Database = path;
    db.Connect();
    QFile out, in;
    out.open(stdout, QIODevice::WriteOnly);
    out.write("ready\n");
    out.flush();
    in.open(stdin, QIODevice::ReadOnly);
    in.readLine();
}

TEST(SingleUser, SecondProcessIsRefused)
{
    const QString path = NewTestDbPath();
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIX_TEST_HOLD", path);
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SingleUser.HoldDatabase"});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray seen;
    while (!seen.contains("ready") && holder.waitForReadyRead(30000))
        seen += holder.readAllStandardOutput();
    ASSERT_TRUE(seen.contains("ready")) << seen.toStdString();

    TDB db;
    db.Settings.Database = path;
    try {
        db.Connect();
        FAIL() << "no error";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нельзя запускать еще одну копию программы."));
    }
    EXPECT_FALSE(db.Connected());

    holder.write("done\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    // once the other copy has gone, the database is free again
    db.Connect();
    EXPECT_TRUE(db.Connected());
}

TEST(Connect, MissingFileFailsWithTheClientsMessage)
{
    TDB db;
    db.Settings.Database = TestDir() + "/missing.fdb";
    try {
        db.Connect();
        FAIL() << "no error";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.Message().contains("missing.fdb")) << e.Message().toStdString();
    }
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(QFile::exists(TestDir() + "/missing.fdb"));
}

// A message of the client longer than 4 KiB keeps its end, where the cause is.
TEST(Connect, LongClientMessageKeptWhole)
{
    QString path = TestDir();
    while (path.toUtf8().size() < 6000)
        path += "/" + QString(100, QChar(0x0436));
    path += "/missing.fdb";
    TDB db;
    db.Settings.Database = path;
    try {
        db.Connect();
        FAIL() << "no error";
    } catch (const EIBError& e) {
        const QString m = e.Message();
        EXPECT_GT(m.toUtf8().size(), 6000);
        const qsizetype at = m.indexOf(path + "\"");
        ASSERT_GE(at, 0) << m.toStdString();
        EXPECT_TRUE(m.mid(at).contains("Error while trying to open file")) << m.right(200).toStdString();
    }
    EXPECT_FALSE(db.Connected());
}

// Databases made before the mark existed have none and open as before; one that
// carries it is refused and left closed.
TEST_F(DbTest, DatabaseMarkedIncompleteIsRefused)
{
    ExecSQL(*Db, "create sequence " + IncompleteMark);
    Db->Disconnect();
    EXPECT_EQ(RaisedMessage([&] { Db->Connect(); }),
              QStringLiteral("База данных \"%1\" создана не до конца: её создание было прервано. "
                             "Удалите её и создайте заново.").arg(Path));
    EXPECT_FALSE(Db->Connected());
    EXPECT_FALSE(Db->ibdb->Connected());
}

TEST_F(DbTest, DisconnectAndConnectAgain)
{
    Db->Loaded = true;
    Db->Disconnect();
    EXPECT_FALSE(Db->Connected());
    Db->Connect();
    EXPECT_TRUE(Db->Connected());
    EXPECT_TRUE(Db->Loaded);
    EXPECT_EQ(Db->GetGenId("USR_ID"), 2);
}

} // namespace

namespace {

// Through a Firebird server: set QUORVIX_TEST_SERVER to a folder the server may
// write, as host:folder (for example localhost:/var/lib/firebird/3.0/data).
TEST(Server, HostPathWorksThroughAServer)
{
    const QString place = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    if (place.isEmpty())
        GTEST_SKIP() << "QUORVIX_TEST_SERVER is not set";
    const QString path = place + QStringLiteral("/quorvix-test-%1.fdb").arg(QCoreApplication::applicationPid());
    TDB db;
    TNewDbOptions options;
    options.AdminPassword = TestAdminPassword;
    CreateNewDatabase(db, path, options);
    struct Drop {
        TDB& D;
        ~Drop()
        {
            try {
                if (!D.Connected())
                    D.Connect();
                D.ibdb->DropDatabase();
            } catch (...) {
            }
        }
    } drop{db};
    db.Disconnect();
    db.Connect();
    EXPECT_EQ(db.ibdb->AttachedUserNames().size(), 1);
    EXPECT_TRUE(db.Login(Variant("velkor"), Variant(TestAdminPassword)));

    TDB second;
    second.Settings.Database = path;
    try {
        second.Connect();
        ADD_FAILURE() << "a second copy connected";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нельзя запускать еще одну копию программы."));
    }
    EXPECT_FALSE(second.Connected());

    TDB wrong;
    wrong.Settings.Database = path;
    wrong.Settings.Password = QStringLiteral("not-the-password");
    EXPECT_THROW(wrong.Connect(), EIBError);
}

// A database on a server cannot be renamed into place: a stopped creation drops
// what it made, and one it could not drop keeps the incomplete mark.
TEST(Server, StoppedCreationThroughAServerLeavesNothing)
{
    const QString place = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    if (place.isEmpty())
        GTEST_SKIP() << "QUORVIX_TEST_SERVER is not set";
    const QString path = place + QStringLiteral("/quorvix-stop-%1.fdb").arg(QCoreApplication::applicationPid());
    TNewDbOptions options;
    options.AdminPassword = TestAdminPassword;
    int calls = 0;
    options.Check = [&] {
        if (++calls == 3)
            RaisePos("остановлено");
    };
    TDB db;
    EXPECT_EQ(RaisedMessage([&] { CreateNewDatabase(db, path, options); }), "остановлено");
    EXPECT_FALSE(db.Connected());
    EXPECT_THROW(db.Connect(), EIBError);

    options.Check = nullptr;
    CreateNewDatabase(db, path, options);
    EXPECT_TRUE(db.Login(Variant("velkor"), Variant(TestAdminPassword)));
    ExecSQL(db, "create sequence " + IncompleteMark);
    db.Disconnect();
    EXPECT_TRUE(RaisedMessage([&] { db.Connect(); }).contains("создана не до конца"));
    db.ibdb->Open();
    db.ibdb->DropDatabase();
}

} // namespace
