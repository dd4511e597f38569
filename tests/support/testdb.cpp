#include "support/testdb.h"

#include "catalog/obj.h"
#include "db/newdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir& RunDir()
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("quorvix-test-XXXXXX")));
    return dir;
}

QString TemplatePath()
{
    static const QString path = [] {
        const QString p = QDir(RunDir().path()).filePath(QStringLiteral("template.fdb"));
        TDB db;
        TNewDbOptions options;
        options.AdminPassword = TestAdminPassword;
        CreateNewDatabase(db, p, options);
        db.Disconnect();
        return p;
    }();
    return path;
}

} // namespace

QString TestDir()
{
    return RunDir().path();
}

QString NewTestDbPath()
{
    static int counter = 0;
    const QString p = QDir(RunDir().path()).filePath(QStringLiteral("db%1.fdb").arg(++counter));
    if (!QFile::copy(TemplatePath(), p))
        throw std::runtime_error("cannot copy the template database");
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    return p;
}

void ExecSQL(TDB& ADB, const QString& AText)
{
    ADB.InTransaction([&] {
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    });
}

Variant SelectValue(TDB& ADB, const QString& AText)
{
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(AText);
    q->ExecQuery();
    return q->Eof() ? Variant::Null() : q->Fields(0).AsVariant();
}

void DbTest::SetUp()
{
    Path = NewTestDbPath();
    Db = std::make_unique<TDB>();
    Db->Settings.Database = Path;
    InstallCatalog(*Db);
    Db->Connect();
    DB = Db.get();
}

void CatalogTest::SetUp()
{
    DbTest::SetUp();
    Db->Load();
}

QString RaisedText(const std::function<void()>& AWork)
{
    try {
        AWork();
    } catch (const std::exception& e) {
        return ExceptionText(e);
    }
    return QString();
}

void DbTest::TearDown()
{
    DB = nullptr;
    Db.reset();
}

QString RaisedMessage(const std::function<void()>& AWork)
{
    try {
        AWork();
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    }
    return QString();
}
