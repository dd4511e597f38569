#pragma once

#include "core/db.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <set>

// Readable failure output for the project's own types.
inline void PrintTo(const QString& AValue, std::ostream* AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}
inline void PrintTo(const Variant& AValue, std::ostream* AOut)
{
    *AOut << Variant::KindName(AValue.Kind()).toStdString() << '(' << AValue.AsString().toStdString() << ')';
}

// Password of the first user ("velkor") in every test database.
inline const QString TestAdminPassword = QStringLiteral("Prüf-1");
// Password of the demo company's second user in the demo test databases.
inline const QString TestDemoPassword = QStringLiteral("Demo-2");

// A new database file for one test: a copy of a template made by the project's
// own creator once per test run.
QString NewTestDbPath();
// The same with the demo company in it.
QString NewDemoDbPath();
// A folder for files of this test run; removed when the run ends.
QString TestDir();
// A copy of the demo database in the folder of the Firebird server that
// QUORVIX_TEST_SERVER names (host:/folder or host/port:/folder, a server on this
// machine), as the server's path of it; removed when the run ends. Empty when no
// server is given: the test skips.
QString NewServerDemoPath();
// A second workstation on the database of AFirst, with the same settings: many
// workstations allowed for both, its catalogue installed but not loaded, nobody
// logged in.
std::unique_ptr<TDB> OtherWorkstation(TDB& AFirst);

// Runs one statement in its own unit of work; the layouts the views keep are read anew.
void ExecSQL(TDB& ADB, const QString& AText);
// The first column of the first row of a select, null when there is no row.
Variant SelectValue(TDB& ADB, const QString& AText);
// The first column of every row of a select, as integers.
std::set<int> SelectKeys(TDB& ADB, const QString& AText);

// A test with its own database, connected and installed as the global DB, with
// its catalogue ready to load.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual QString NewDbPath() { return NewTestDbPath(); }

    std::unique_ptr<TDB> Db;
    QString Path;
};

// The same with the catalogue loaded.
class CatalogTest : public DbTest {
protected:
    void SetUp() override;
};

// A demo company's database, connected, installed as the global DB, its
// catalogue loaded; nobody logged in.
class DemoTest : public DbTest {
protected:
    void SetUp() override;
    QString NewDbPath() override { return NewDemoDbPath(); }
    void Login(const QString& ALogin, const QString& APassword);
};

// The demo company on the embedded engine (parameter false) or on the test run's
// server (true; skipped without one), velkor logged in, and another workstation
// beside it (Other) that works through plain statements; a unit of work it left
// open is rolled back at the end.
class TwoWorkstationsTest : public DemoTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override;
    void TearDown() override;
    QString NewDbPath() override { return GetParam() ? NewServerDemoPath() : NewDemoDbPath(); }

    std::unique_ptr<TDB> Other;
};

// A payment of deal ADeal with one product line, as any workstation writes it, on
// ADb's open unit of work.
void PayDealLine(TDB& ADb, int ADeal, int AProd, const char* ASum);

// Every row of the administration tables (users, groups, rights, the catalogue
// and its layouts) and the columns of every table, as one digest.
QString AdministrationDigest(TDB& ADB);

// Every table of the database is an object of the loaded catalogue that
// describes exactly its columns, with a link for each reference.
void ExpectEveryTableDescribed(TDB& ADB);

// The text of the exception a call raises, chain included; empty when it raises nothing.
QString RaisedText(const std::function<void()>& AWork);
// Only the outermost message of that exception; empty when it raises nothing.
QString RaisedMessage(const std::function<void()>& AWork);
