#include "support/testdb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace {

struct InitRun {
    int code;
    QString out;
    QString err;
};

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
    const QByteArray before = Digest(path);
    const InitRun r = InitDb({"--admin-password", "x", path});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("уже существует")) << r.err.toStdString();
    EXPECT_EQ(Digest(path), before);

    QFile other(TestDir() + "/not-a-database.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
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
    EXPECT_FALSE(r.out.contains("Первый-1"));
    EXPECT_TRUE(login(a, "Первый-1"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIX_ADMIN_PASSWORD", "from-env");
    ASSERT_EQ(InitDb({b}, env).code, 0);
    EXPECT_TRUE(login(b, "from-env"));

    env.remove("QUORVIX_ADMIN_PASSWORD");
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

// The demo's second user gets the password of the environment, or else the
// first user's; neither is printed.
TEST(InitDb, DemoSecondPasswordFromEnvironmentOrTheFirstUsers)
{
    auto login = [](const QString& APath, const QString& APassword) { return CanLogin(APath, "ilyana", APassword); };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIX_DEMO_PASSWORD", "demo-env");
    const QString a = TestDir() + "/demo-a.fdb", b = TestDir() + "/demo-b.fdb";
    InitRun r = InitDb({"--demo", "--admin-password", "first-1", a}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("demo-env"));
    EXPECT_TRUE(login(a, "demo-env"));
    EXPECT_FALSE(login(a, "first-1"));

    env.remove("QUORVIX_DEMO_PASSWORD");
    r = InitDb({"--demo", "--admin-password", "first-1", b}, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("first-1"));
    EXPECT_TRUE(login(b, "first-1"));
}

TEST(InitDb, FailureLeavesNoFileBehind)
{
    const QString path = TestDir() + "/no-such-folder/base.fdb";
    EXPECT_NE(InitDb({"--admin-password", "x", path}).code, 0);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
