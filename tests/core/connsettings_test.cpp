/*
 * Tests TConnSettings::Load. With no settings file it gives base.fdb beside the executable and
 * user SYSDBA; a [database] section in a file beside the program overrides these, and environment
 * variables override the file. Each test first asserts that no file is there, then writes the
 * file, loads it and removes it, so that a leftover file does not change the outcome.
 */
#include "support/testdb.h"

#include "core/settings.h"

#include <QDir>
#include <QFile>

// These tests write quorvix.ini beside their program: the binary has a folder of
// its own, so that no other test program starting meanwhile reads their file.
namespace {

TEST(ConnSettings, FileBesideTheProgramAndEnvironment)
{
    const QString ini = TConnSettings::ExecutableDir() + "/quorvix.ini";
    ASSERT_FALSE(QFile::exists(ini)) << "a settings file is in the way";
    TConnSettings s = TConnSettings::Load();
    EXPECT_EQ(s.Database, TConnSettings::ExecutableDir() + "/base.fdb");
    EXPECT_EQ(s.UserName, "SYSDBA");

    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_FALSE(s.ManyWorkstations);
    f.write("[database]\npath=server:/srv/firma.fdb\nuser=KASSA\nworkstations=Many\n");
    f.close();
    s = TConnSettings::Load();
    EXPECT_EQ(s.Database, "server:/srv/firma.fdb");
    EXPECT_EQ(s.UserName, "KASSA");
    EXPECT_TRUE(s.ManyWorkstations);
    // QUORVIX_WORKSTATIONS set to one wins over the file's Many.
    qputenv("QUORVIX_WORKSTATIONS", "one");
    EXPECT_FALSE(TConnSettings::Load().ManyWorkstations);
    qunsetenv("QUORVIX_WORKSTATIONS");

    qputenv("QUORVIX_DATABASE", "/data/other.fdb");
    qputenv("QUORVIX_DB_PASSWORD", "s3cret");
    // No variable overrides the user, so UserName still comes from the file.
    s = TConnSettings::Load();
    qunsetenv("QUORVIX_DATABASE");
    qunsetenv("QUORVIX_DB_PASSWORD");
    QFile::remove(ini);
    EXPECT_EQ(s.Database, "/data/other.fdb");
    EXPECT_EQ(s.UserName, "KASSA");
    EXPECT_EQ(s.Password, "s3cret");
}

// Values are read as written: what QSettings would take as a list, a comment,
// quotes or escapes is part of the value.
TEST(ConnSettings, ValuesReadAsWritten)
{
    const QString ini = TConnSettings::ExecutableDir() + "/quorvix.ini";
    ASSERT_FALSE(QFile::exists(ini)) << "a settings file is in the way";
    const QString defaultPath = TConnSettings::Load().Database;
    struct Case { const char* file; const char* path; const char* user; const char* password; };
    const Case cases[] = {
        {"[database]\npath=/data/Фирма, ООО/base.fdb\nuser=KASSA\npassword=a,b;c\n",
         "/data/Фирма, ООО/base.fdb", "KASSA", "a,b;c"},
        {"[database]\r\npath = server:/srv/Склад; учёт.fdb \r\npassword= \"q\"uote\\n%41 \r\n",
         "server:/srv/Склад; учёт.fdb", "SYSDBA", "\"q\"uote\\n%41"},
        {"\xEF\xBB\xBF; path=/commented.fdb\n# user=NOBODY\n[other]\npath=/other.fdb\n[database]\nuser=Пётр, кассир\n"
         "password=пароль=с=равенством\n[more]\nuser=LATER\n",
         nullptr, "Пётр, кассир", "пароль=с=равенством"},
        {"[database]\npassword=\n", nullptr, "SYSDBA", ""},
    };
    // A null path means the file sets none, so the default from a load without a file is expected.
    // Case two shows that spaces around the value are trimmed while quotes and backslashes stay.
    // Case three shows that a UTF-8 byte order mark and lines starting with ; or # are ignored,
    // and that keys in other sections do not count.
    for (const Case& c : cases) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.file);
        f.close();
        const TConnSettings s = TConnSettings::Load();
        QFile::remove(ini);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(s.Database, c.path ? QString::fromUtf8(c.path) : defaultPath);
        EXPECT_EQ(s.UserName, QString::fromUtf8(c.user));
        EXPECT_EQ(s.Password, QString::fromUtf8(c.password));
    }
}

TEST(ConnSettings, UnreadableFileIsReportedNotSkipped)
{
    const QString ini = TConnSettings::ExecutableDir() + "/quorvix.ini";
    ASSERT_FALSE(QFile::exists(ini)) << "a settings file is in the way";
    // a folder in the file's place cannot be read as one
    ASSERT_TRUE(QDir().mkdir(ini));
    // Load raises instead of falling back to defaults. The folder is removed before the check so
    // that it does not block later tests.
    const QString message = RaisedMessage([] { TConnSettings::Load(); });
    QDir().rmdir(ini);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось прочитать файл настроек \"%1\"").arg(ini)))
        << message.toStdString();
}

} // namespace
