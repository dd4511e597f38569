/*
 * Tests database creation, both through the real initialisation program run as a child process and
 * through CreateNewDatabase called in this process. The program must refuse files that already
 * exist. It takes the first user's password from an argument, from the environment, or generates
 * and prints one, and it treats the demo's second user the same way. A creation is built at a
 * temporary path and takes the final name only at its end, so an exception raised at any check
 * point, a catchable signal or a failing path leaves nothing at the final path. After SIGKILL,
 * only the marked temporary file stays.
 */
#include "support/testdb.h"

#include "db/newdb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDeadlineTimer>

#include <csignal>
#include <sys/types.h>

namespace {

struct InitRun {
    int code;
    QString out;
    QString err;
};

// Runs the program found beside the test executable with the given environment, and waits at most
// 120000 ms for it to end.
InitRun InitDb(const QStringList& AArgs, const QProcessEnvironment& AEnv = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(AEnv);
    p.start(QCoreApplication::applicationDirPath() + "/quorvix-initdb", AArgs);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QByteArray Digest(const QString& APath)
{
    QFile f(APath);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The password that quorvix-initdb printed for ALogin; empty when it printed none.
QString PrintedPassword(const QString& AOut, const QString& ALogin)
{
    // Finds the first occurrence of the marker. The password runs from the end of the marker to
    // the next newline, or to the end of the output; for example "…: abc\n" gives "abc".
    const QString marker = "Пароль пользователя " + ALogin + ": ";
    const qsizetype at = AOut.indexOf(marker);
    if (at < 0)
        return QString();
    const qsizetype end = AOut.indexOf(u'\n', at);
    // The length end - at - marker.size() counts only the characters between the marker and the
    // newline. Trimming drops a trailing "\r" or spaces.
    return AOut.mid(at + marker.size(), end < 0 ? -1 : end - at - marker.size()).trimmed();
}

bool CanLogin(const QString& APath, const char* ALogin, const QString& APassword)
{
    TDB db;
    db.Settings.Database = APath;
    db.Connect();
    return db.Login(Variant(ALogin), Variant(APassword));
}

TEST(InitDb, RefusesAnExistingFileAndLeavesItAlone)
{
    const QString path = NewTestDbPath();
    // NewTestDbPath gives a file that already exists. Its hash, taken before and after the run,
    // proves the refused run did not touch it.
    const QByteArray before = Digest(path);
    const InitRun r = InitDb({"--admin-password", "x", path});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("уже существует")) << r.err.toStdString();
    EXPECT_EQ(Digest(path), before);

    QFile other(TestDir() + "/not-a-database.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    // Without a password option the refusal still holds, and the text file keeps its content.
    EXPECT_NE(InitDb({other.fileName()}).code, 0);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "keep me");
}

TEST(InitDb, FirstPasswordFromArgumentEnvironmentOrGenerated)
{
    auto login = [](const QString& APath, const QString& APassword) { return CanLogin(APath, "velkor", APassword); };
    const QString a = TestDir() + "/a.fdb", b = TestDir() + "/b.fdb", c = TestDir() + "/c.fdb";
    InitRun r = InitDb({"--admin-password", "Первый-1", a});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A password given as an argument must never be echoed to the output.
    EXPECT_FALSE(r.out.contains("Первый-1"));
    EXPECT_TRUE(login(a, "Первый-1"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIX_ADMIN_PASSWORD", "from-env");
    ASSERT_EQ(InitDb({b}, env).code, 0);
    EXPECT_TRUE(login(b, "from-env"));

    env.remove("QUORVIX_ADMIN_PASSWORD");
    // With neither the argument nor the environment variable set, a password of at least 12
    // characters is generated and printed after the marker. An empty password must not log in.
    r = InitDb({c}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString marker = "Пароль пользователя velkor: ";
    const qsizetype at = r.out.indexOf(marker);
    ASSERT_GE(at, 0) << r.out.toStdString();
    const QString generated = r.out.mid(at + marker.size()).trimmed();
    EXPECT_GE(generated.size(), 12);
    EXPECT_TRUE(login(c, generated));
    EXPECT_FALSE(login(c, ""));
}

// The demo's second user gets the password of the environment, not printed,
// or else a random one of her own, printed once beside the first user's.
TEST(InitDb, DemoSecondPasswordFromEnvironmentOrGenerated)
{
    auto login = [](const QString& APath, const QString& APassword) { return CanLogin(APath, "ilyana", APassword); };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIX_DEMO_PASSWORD", "demo-env");
    const QString a = TestDir() + "/demo-a.fdb", b = TestDir() + "/demo-b.fdb";
    // The demo password from the environment goes to the second user only. The first user's
    // password must not open the second user's account.
    InitRun r = InitDb({"--demo", "--admin-password", "first-1", a}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("demo-env"));
    EXPECT_TRUE(login(a, "demo-env"));
    EXPECT_FALSE(login(a, "first-1"));

    env.remove("QUORVIX_DEMO_PASSWORD");
    env.remove("QUORVIX_ADMIN_PASSWORD");
    r = InitDb({"--demo", "--admin-password", "first-1", b}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("first-1"));
    const QString own = PrintedPassword(r.out, "ilyana");
    EXPECT_GE(own.size(), 12) << r.out.toStdString();
    // The generated password appears exactly once in the output.
    EXPECT_EQ(r.out.count(own), 1);
    EXPECT_FALSE(login(b, "first-1"));
    EXPECT_TRUE(login(b, own));

    // both generated: two passwords, each printed once
    const QString c = TestDir() + "/demo-c.fdb";
    // With no password given at all, both users get generated passwords, and the two must differ.
    r = InitDb({"--demo", c}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString first = PrintedPassword(r.out, "velkor"), second = PrintedPassword(r.out, "ilyana");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(login(c, second));
    EXPECT_FALSE(login(c, first));
    EXPECT_TRUE(CanLogin(c, "velkor", first));
}

// A creation stopped before any of its commits, or before the finished file
// takes its name, leaves nothing: the final path stays free and the next
// creation there succeeds.
TEST(InitDb, StoppedCreationLeavesNothingAndTheNextOneSucceeds)
{
    const QString path = TestDir() + "/stopped.fdb";
    // Creation works at this temporary path; the final path appears only at the rename.
    const QString building = NewDbTempPath(path);
    struct Run { int calls; QString message; };
    // AAt: the call of the check that runs AAct (0: none)
    auto create = [&](bool ADemo, int AAt, const std::function<void()>& AAct) {
        TDB db;
        TNewDbOptions options;
        options.AdminPassword = TestAdminPassword;
        options.Demo = ADemo;
        options.DemoPassword = TestDemoPassword;
        int calls = 0;
        options.Check = [&] {
            if (++calls == AAt)
                AAct();
        };
        const QString message = RaisedMessage([&] { CreateNewDatabase(db, path, options); });
        EXPECT_EQ(db.Connected(), message.isEmpty());
        EXPECT_EQ(db.Settings.Database, path);
        return Run{calls, message};
    };
    auto stop = [] { RaisePos("остановлено"); };
    // how many checks a whole creation without the demo company passes
    const Run whole = create(false, 0, {});
    ASSERT_EQ(whole.message, "");
    EXPECT_FALSE(QFile::exists(building));
    EXPECT_TRUE(CanLogin(path, "velkor", TestAdminPassword));
    ASSERT_TRUE(QFile::remove(path));
    // the demo company's units come after the first user's
    const int firstUser = whole.calls - 2;
    struct Point { bool demo; int at; const char* where; };
    const Point points[] = {
        {false, 1, "the incomplete mark"},
        {false, 2, "the system tables"},
        {false, firstUser / 2, "the catalogue"},
        {true, firstUser + 6, "the demo company"},
        {false, whole.calls - 1, "the last unit"},
        {false, whole.calls, "the rename"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.where);
        const Run r = create(p.demo, p.at, stop);
        // The count equal to p.at shows that the creation stopped right at the check that raised.
        EXPECT_EQ(r.calls, p.at);
        EXPECT_EQ(r.message, QStringLiteral("остановлено"));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(building));
    }
    const Run next = create(true, 0, {});
    EXPECT_EQ(next.message, "");
    // A demo creation passes more than 6 checks beyond a plain one.
    EXPECT_GT(next.calls, whole.calls + 6);
    EXPECT_TRUE(CanLogin(path, "ilyana", TestDemoPassword));
    ASSERT_TRUE(QFile::remove(path));

    // a file that appears at the final path meanwhile is never overwritten
    const Run raced = create(false, whole.calls, [&] {
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("keep me");
    });
    EXPECT_TRUE(raced.message.contains("уже существует")) << raced.message.toStdString();
    EXPECT_FALSE(QFile::exists(building));
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "keep me");
}

// The real program, stopped by a signal while it builds a database with the
// demo company: the Firebird client's own handlers must not get there first.
TEST(InitDb, SignalledCreationLeavesNothingAtTheFinalPath)
{
    const QString path = TestDir() + "/signalled.fdb";
    const QString building = NewDbTempPath(path);
    const QStringList args{"--demo", "--admin-password", TestAdminPassword, path};
    // a database without the demo company is this large: past it, the demo is being added
    const qint64 plainSize = QFileInfo(NewTestDbPath()).size();
    ASSERT_GT(plainSize, 0);
    // Starts a creation and sends ASignal once the file being built has AAtSize bytes.
    auto interrupt = [&](int ASignal, qint64 AAtSize) {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + "/quorvix-initdb", args);
        EXPECT_TRUE(p.waitForStarted());
        QDeadlineTimer deadline(120000);
        // Polls in 2 ms steps until the temporary file reaches the size, the process ends or the
        // deadline passes. A file that does not exist yet reports size 0.
        while (QFileInfo(building).size() < AAtSize && p.state() == QProcess::Running && !deadline.hasExpired())
            p.waitForFinished(2);
        // The signal is sent only while the program still runs. It must print its interruption
        // message and still end as killed by the signal.
        if (p.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(p.processId()), ASignal);
        EXPECT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "the creation ended before the signal";
        return QString::fromUtf8(p.readAllStandardError());
    };
    struct Point { int signal; qint64 size; const char* where; };
    const Point points[] = {
        {SIGTERM, 1, "just made"},
        {SIGINT, plainSize / 2, "the catalogue"},
        {SIGTERM, plainSize + 1, "the demo company"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.where);
        const QString err = interrupt(p.signal, p.size);
        EXPECT_TRUE(err.contains("Создание базы данных прервано.")) << err.toStdString();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(building));
    }

    // SIGKILL cannot be caught: the file being built stays, under its own name,
    // marked incomplete, and neither the program nor the next creation takes it
    interrupt(SIGKILL, plainSize / 2);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(QFile::exists(building));
    // Connecting to the leftover file is refused with a message naming it, and the connection
    // stays closed.
    TDB db;
    db.Settings.Database = building;
    EXPECT_EQ(RaisedMessage([&] { db.Connect(); }),
              QStringLiteral("База данных \"%1\" создана не до конца: её создание было прервано. "
                             "Удалите её и создайте заново.").arg(building));
    EXPECT_FALSE(db.Connected());
    // A rerun finds the leftover temporary file and refuses, naming that path.
    InitRun r = InitDb(args);
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Файл \"%1\" уже существует").arg(building))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(QFile::remove(building));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Supplying the demo password through the environment lets the test log in as the second user
    // afterwards.
    env.insert("QUORVIX_DEMO_PASSWORD", TestDemoPassword);
    r = InitDb(args, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(building));
    EXPECT_TRUE(CanLogin(path, "ilyana", TestDemoPassword));
}

TEST(InitDb, FailureLeavesNoFileBehind)
{
    // The folder does not exist, so creation fails and nothing appears at the path.
    const QString path = TestDir() + "/no-such-folder/base.fdb";
    EXPECT_NE(InitDb({"--admin-password", "x", path}).code, 0);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
