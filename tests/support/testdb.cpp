/*
 * Builds test databases by copying template files that the program's own creator makes once per
 * run, and sets up the fixtures that use them, plus small query and exception helpers. The
 * templates are function-local statics, so the first test that needs one pays for creating it, and
 * each copy gets a fresh numbered name in the run's temporary folder. DbTest connects and installs
 * the global DB; CatalogTest and DemoTest also load it; TwoWorkstationsTest adds a login and a
 * second TDB on the same file.
 */
#include "support/testdb.h"

#include "catalog/obj.h"
#include "db/newdb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

QTemporaryDir& RunDir()
{
    // Created on first call; the XXXXXX part becomes random characters, and QTemporaryDir removes
    // the folder and its files when it is destroyed at program exit.
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("quorvix-test-XXXXXX")));
    return dir;
}

QString MakeTemplate(const QString& AName, bool ADemo)
{
    const QString p = QDir(RunDir().path()).filePath(AName);
    TDB db;
    TNewDbOptions options;
    options.AdminPassword = TestAdminPassword;
    options.Demo = ADemo;
    options.DemoPassword = TestDemoPassword;
    CreateNewDatabase(db, p, options);
    // Disconnecting closes the new file before anyone copies it.
    db.Disconnect();
    return p;
}

QString TemplatePath()
{
    // Made only once per process, on the first call.
    static const QString path = MakeTemplate(QStringLiteral("template.fdb"), false);
    return path;
}

QString DemoTemplatePath()
{
    static const QString path = MakeTemplate(QStringLiteral("demo.fdb"), true);
    return path;
}

QString CopyOf(const QString& ATemplate)
{
    static int counter = 0;
    // The counter is never reset, so copies in one run are db1.fdb, db2.fdb and so on; QFile::copy
    // does not overwrite an existing file.
    const QString p = QDir(RunDir().path()).filePath(QStringLiteral("db%1.fdb").arg(++counter));
    if (!QFile::copy(ATemplate, p))
        throw std::runtime_error("cannot copy the template database");
    // Gives the owner read and write on the copy.
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    return p;
}

QStringList Strings(TDB& ADB, const QString& AText)
{
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(AText);
    QStringList r;
    for (q->ExecQuery(); !q->Eof(); q->Next())
        r.append(q->Fields(0).AsString());
    return r;
}

} // namespace

QString TestDir()
{
    return RunDir().path();
}

QString NewTestDbPath()
{
    return CopyOf(TemplatePath());
}

QString NewDemoDbPath()
{
    return CopyOf(DemoTemplatePath());
}

QString NewServerDemoPath()
{
    // The place is split at its first colon: "localhost:/srv/fb" gives the folder "/srv/fb", and
    // the returned path "localhost:/srv/fb/quorvix-test-<pid>-1.fdb".
    const QString place = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    const qsizetype colon = place.indexOf(u':');
    if (colon < 0)
        return QString();
    // the copies are the server's files: they go when the run ends, after every attachment
    static struct Copies {
        QStringList Files;
        ~Copies()
        {
            for (const QString& f : Files)
                QFile::remove(f);
        }
    } copies;
    static int counter = 0;
    // The process id keeps runs that share the server's folder apart; the counter keeps apart the
    // copies within one run.
    const QString name = QStringLiteral("quorvix-test-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(++counter);
    const QString local = QDir(place.mid(colon + 1)).filePath(name);
    // A leftover of the same name is removed first, since QFile::copy does not overwrite.
    QFile::remove(local);
    if (!QFile::copy(DemoTemplatePath(), local))
        throw std::runtime_error("cannot copy the demo database into the server's folder");
    QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner);
    copies.Files.append(local);
    return place.left(colon + 1) + local;
}

std::unique_ptr<TDB> OtherWorkstation(TDB& AFirst)
{
    // the first one was alone when it connected; the rule is checked only then
    AFirst.Settings.ManyWorkstations = true;
    auto other = std::make_unique<TDB>();
    // Copied after the flag is set, so the second workstation gets it too, along with the same
    // database path.
    other->Settings = AFirst.Settings;
    InstallCatalog(*other);
    other->Connect();
    return other;
}

void ExecSQL(TDB& ADB, const QString& AText)
{
    ADB.InTransaction([&] {
        // tests write layout rows directly, where the program goes through its
        // designers: the layouts kept for the login are read anew
        ADB.LayoutsChanged();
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
    // NewDbPath is virtual and called here rather than in a constructor, so each fixture's
    // override chooses the template.
    Path = NewDbPath();
    Db = std::make_unique<TDB>();
    Db->Settings.Database = Path;
    InstallCatalog(*Db);
    Db->Connect();
    // The global is set last, after the connection succeeded.
    DB = Db.get();
}

void CatalogTest::SetUp()
{
    DbTest::SetUp();
    Db->Load();
}

void DemoTest::SetUp()
{
    DbTest::SetUp();
    Db->Load();
}

void DemoTest::Login(const QString& ALogin, const QString& APassword)
{
    ASSERT_TRUE(Db->Login(Variant(ALogin), Variant(APassword))) << ALogin.toStdString();
}

void TwoWorkstationsTest::SetUp()
{
    // GTEST_SKIP in SetUp skips the test before any server copy is made.
    if (GetParam() && qEnvironmentVariableIsEmpty("QUORVIX_TEST_SERVER"))
        GTEST_SKIP() << "QUORVIX_TEST_SERVER is not set";
    DemoTest::SetUp();
    Login(QStringLiteral("velkor"), TestAdminPassword);
    Other = OtherWorkstation(*Db);
}

void TwoWorkstationsTest::TearDown()
{
    if (Other && Other->InTransaction())
        Other->RollbackTransaction();
    Other.reset();
    DemoTest::TearDown();
}

void PayDealLine(TDB& ADb, int ADeal, int AProd, const char* ASum)
{
    // One generator value serves as the payment key in both rows; the product line takes its own
    // id from PRODPAYM_ID inside the statement. ASum is spliced in as SQL text, e.g. "12.50".
    const int paym = ADb.GetGenId(QStringLiteral("DEALPAYM_ID"));
    for (const QString& sql :
         {QStringLiteral("insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM)"
                         " values (%1, %2, current_date, %3)").arg(paym).arg(ADeal).arg(QLatin1String(ASum)),
          QStringLiteral("insert into PRODPAYM (PRODPAYM_ID, DEALPAYM_ID, DEALPROD_ID, PRODPAYM_SUM)"
                         " values (gen_id(PRODPAYM_ID, 1), %1, %2, %3)").arg(paym).arg(AProd).arg(QLatin1String(ASum))}) {
        auto q = ADb.CreateIBSQLC();
        q->SetSQL(sql);
        q->ExecQuery();
    }
}

void ExpectEveryTableDescribed(TDB& ADB)
{
    // the program's own service tables (QUORVIX$…) are no business objects
    const QStringList tables = Strings(ADB, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS"
                                            " where coalesce(RDB$SYSTEM_FLAG, 0) = 0"
                                            " and RDB$RELATION_NAME not starting with 'QUORVIX$' order by 1");
    // An ASSERT here returns only from this function.
    ASSERT_FALSE(tables.isEmpty());
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        TObj* obj = ADB.ObjList->GetObjByTable(table);
        QSet<QString> columns;
        for (const QString& c : Strings(ADB, QStringLiteral("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS"
                                                            " where RDB$RELATION_NAME = '%1'").arg(table)))
            columns.insert(c);
        QSet<QString> described;
        for (const TFld* f : obj->FldList) {
            EXPECT_EQ(f->Obj(), obj);
            if (f->Virt()) {
                EXPECT_FALSE(columns.contains(f->Field())) << "virtual field is a column: " << f->Field().toStdString();
                continue;
            }
            described.insert(f->Field());
            if (f->FldType() == ftFK) {
                int links = 0;
                for (const TObjLink* l : obj->ParentList)
                    links += l->ChildFld() == f;
                EXPECT_EQ(links, 1) << f->Field().toStdString();
                ASSERT_NE(f->FKObj(), nullptr) << f->Field().toStdString();
                EXPECT_EQ(f->FKObj(), obj->ParentList.GetByFld(f)->ParentObj());
                EXPECT_NE(f->FKRule(), fkNone);
            }
        }
        EXPECT_EQ(described, columns);
        ASSERT_NE(obj->PKFld, nullptr);
        // For example, table USRGRP must have the key USRGRP_ID.
        EXPECT_EQ(obj->PKFld->Field(), table + "_ID");
    }
    // every object is a table, and every link sits in both of its lists
    EXPECT_EQ(ADB.ObjList->Count(), tables.size());
    for (const TObj* o : *ADB.ObjList)
        for (TObjLink* l : o->ChildList) {
            EXPECT_EQ(l->ParentObj(), o);
            // An index of 0 or more means the link also sits in the parent list of the object that
            // owns its child field.
            EXPECT_GE(l->ChildFld()->Obj()->ParentList.IndexOf(l), 0);
        }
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
    // The global is cleared before the database it points at is destroyed.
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

QString AdministrationDigest(TDB& ADB)
{
    QString r;
    // Each value is followed by '|' and each row by a newline, so a value moving between columns
    // changes the text. Every table's whole content goes into one string before hashing.
    for (const char* t : {"USR", "USRGRP", "UOA", "UUA", "UGA", "OBJ", "FLD", "DEP", "TBL", "TBLTREE", "CARD",
                          "CTRLTREE", "DETBOOK", "DETDEP", "FLTR", "FLTRTREE"}) {
        auto q = ADB.CreateIBSQLS();
        q->SetSQL(QStringLiteral("select * from %1 order by 1").arg(QLatin1String(t)));
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            for (int i = 0; i < q->FieldCount(); ++i)
                r += q->Fields(i).AsString() + QLatin1Char('|');
            r += QLatin1Char('\n');
        }
    }
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(QStringLiteral("select trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS"
                             " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1"));
    TCursorGuard guard(q.get());
    for (q->ExecQuery(); !q->Eof(); q->Next())
        r += q->Fields(0).AsString() + QLatin1Char('\n');
    // The SHA-1 hex digits are ASCII, so Latin-1 is enough to read them.
    return QString::fromLatin1(QCryptographicHash::hash(r.toUtf8(), QCryptographicHash::Sha1).toHex());
}

std::set<int> SelectKeys(TDB& ADB, const QString& AText)
{
    std::set<int> r;
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(AText);
    TCursorGuard guard(q.get());
    for (q->ExecQuery(); !q->Eof(); q->Next())
        r.insert(q->Fields(0).AsInteger());
    return r;
}
