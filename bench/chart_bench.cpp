// A chart of a table's rows grouped by month: computed by the database with one
// grouped select (ComputeChart), against fetching the same rows through the
// grid's select and grouping them in the program; over a million rows and over
// ten. The ratios are printed at the end. On the embedded engine by default;
// through a server when QUORVIX_TEST_SERVER names one (scripts/fbserver.sh).
//
// The database is made once by the project's own creator and kept in the
// temporary folder between runs.

#include "catalog/obj.h"
#include "chart/chart.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "db/demo.h"
#include "db/newdb.h"
#include "query/sql.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/schemadesc.h"
#include "views/tbl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Change when the made database must be made again.
const char* const CacheVersion = "2";

constexpr int BigRows = 1000000;
constexpr int SmallRows = 10;

const char* const AdminLogin = "velkor";
const QString AdminPassword = QStringLiteral("bench");

// Flags for the key column: not null, system, and read-only both when a row is added and when it
// is edited.
constexpr unsigned KeyFlags = schema::cfNotNull | schema::cfSys | schema::cfRoAdd | schema::cfRoEdt;

// Sales rows: a name, an amount and a day of ten years.
schema::TTableDesc SaleTable(const char* ATable, const char* ACapt, const char* ACapt2, const char* AKey,
                             const char* AName, const char* ANum, const char* ADate)
{
    // The column names come in as arguments so that one description serves both tables. FillRows
    // and FldOf rebuild the names as the table plus "_ID", "_NAME", "_NUM" or "_DATE", so the
    // arguments must keep that pattern.
    return {ATable, ACapt, ACapt2, schema::tfNone, "%s", {AName}, {
        {AKey, ftPK, 0, KeyFlags, "Код", nullptr, nullptr, {}},
        {AName, ftString, 100, schema::cfNotNull, "Наименование", nullptr, nullptr, {}},
        {ANum, ftNum182, 0, schema::cfNotNull | schema::cfDef0, "Сумма", nullptr, nullptr, {}},
        {ADate, ftDate, 0, schema::cfNone, "Дата", nullptr, nullptr, {}},
    }};
}

// Built once. MakeBenchDb hands the same list to CreateBusinessTables and then to DescribeTables.
const QList<schema::TTableDesc>& BenchTables()
{
    static const QList<schema::TTableDesc> tables = {
        SaleTable("CHARTBIG", "Продажа", "Продажи", "CHARTBIG_ID", "CHARTBIG_NAME", "CHARTBIG_NUM", "CHARTBIG_DATE"),
        SaleTable("CHARTSMALL", "Малая продажа", "Малые продажи", "CHARTSMALL_ID", "CHARTSMALL_NAME", "CHARTSMALL_NUM",
                  "CHARTSMALL_DATE"),
    };
    return tables;
}

// Returns -1 when the select gives no row, so an unknown login reaches GrantAll as -1 rather than
// failing here.
int SelectInt(TDB& ADB, const QString& AText)
{
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(AText);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return q->Eof() ? -1 : q->Fields(0).AsInteger();
}

// The rows in one statement on the server; the colons mark the block's variable.
void FillRows(TDB& ADB, const QString& ATable, int ACount)
{
    auto q = ADB.CreateIBSQLC();
    q->ParamCheck = false;
    q->SetSQL(QStringList{
        QStringLiteral("execute block as"),
        QStringLiteral("  declare i integer = 0;"),
        QStringLiteral("begin"),
        QStringLiteral("  while (i < %1) do").arg(ACount),
        QStringLiteral("  begin"),
        QStringLiteral("    insert into %1 (%1_ID, %1_NAME, %1_NUM, %1_DATE)").arg(ATable),
        QStringLiteral("    values (gen_id(%1_ID, 1), 'Продажа № ' || (:i + 1), (mod(:i * 7919, 100000) + 1) * 0.25,").arg(ATable),
        // 367 and 3650 have no common divisor: every day of ten years as often, the first ten rows in ten months
        QStringLiteral("            dateadd(mod(:i * 367, 3650) day to date '2015-01-01'));"),
        QStringLiteral("    i = i + 1;"),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    });
    // The whole loop is one statement, so it commits or rolls back with the caller's transaction.
    q->ExecQuery();
}

// The tables are created, described in the catalogue, granted to the administrator and then
// filled. Each step runs in its own transaction, and the small table is filled before the
// million-row one.
void MakeBenchDb(const QString& APath)
{
    TDB db;
    TNewDbOptions options;
    options.AdminPassword = AdminPassword;
    CreateNewDatabase(db, APath, options);
    CreateBusinessTables(db, BenchTables());
    DescribeTables(db, BenchTables());
    db.InTransaction([&] {
        GrantAll(db, SelectInt(db, QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(AdminLogin)));
    });
    db.InTransaction([&] { FillRows(db, QStringLiteral("CHARTSMALL"), SmallRows); });
    db.InTransaction([&] { FillRows(db, QStringLiteral("CHARTBIG"), BigRows); });
    db.Disconnect();
}

// The version is part of the name: with "2" the file is quorvix-chart-bench-2.fdb in the temporary
// folder. Raising the version makes a new file and leaves the old one where it is.
QString CachedDbPath()
{
    return QDir::temp().filePath(QStringLiteral("quorvix-chart-bench-%1.fdb").arg(QLatin1String(CacheVersion)));
}

// State shared by every benchmark. PrepareDb fills it, and Big and Small stay null until it has
// logged in.
struct TBench {
    std::unique_ptr<TDB> Db;
    TObj* Big = nullptr;
    TObj* Small = nullptr;
    QString ServerCopy;   // the copy a server reads; removed at the end
};

TBench& Bench()
{
    static TBench b;
    return b;
}

TObj* ObjOf(bool ABig)
{
    return ABig ? Bench().Big : Bench().Small;
}

// A worked example: CHARTBIG with "_DATE" looks up CHARTBIG_DATE, the name SaleTable was given.
TFld* FldOf(TObj* AObj, const char* ASuffix)
{
    return AObj->FldList.GetFldByField(AObj->Table() + QLatin1String(ASuffix));
}

// The sum of the amounts by month.
TChartDef MonthChart(TObj* AObj)
{
    TChartDef chart;
    // One group per calendar month of the date column, and one measure, the sum of the amounts.
    // ByDatabase reads that measure at index 0.
    chart.Group = {{}, FldOf(AObj, "_DATE"), TGroupKind::gkMonth};
    chart.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, FldOf(AObj, "_NUM")}};
    return chart;
}

// The grid's select of the object as the user opens it.
struct TGridSelect {
    // Tbl is declared before SQL, so it is built first and destroyed last. The address given to
    // AddTbl therefore stays valid for SQL's whole life.
    explicit TGridSelect(TObj* AObj)
    {
        Tbl.LoadByUser(AObj, nullptr, DB->CurrentUserId, true);
        AObj->ReadAcc();
        SQL.SetObj(AObj);
        SQL.AddTbl(&Tbl);
    }
    TTbl Tbl;
    TSQL SQL;
};

struct TMonth {
    // Kept as integers so that CheckSame can compare sums exactly. A worked example: 0.25 is
    // stored as 2500.
    qint64 Sum = 0;   // ten-thousandths
    qint64 Rows = 0;
};
using TMonths = std::map<QDate, TMonth>;

TMonths ByDatabase(TObj* AObj)
{
    TGridSelect select(AObj);
    const TChartData data = ComputeChart(select.SQL, MonthChart(AObj));
    TMonths months;
    for (const TChartCell& c : data.Cells)
        months[c.Group.AsDate()] = {c.Values[0].AsScaled(), c.Accums[0].Rows};
    return months;
}

// What the program would do without the database's group by: every row of the
// grid's select read, its month found and its amount added.
TMonths ByProgram(TObj* AObj)
{
    TGridSelect select(AObj);
    // Only the date and amount columns of the object's own table count (the first join), not
    // columns of joined tables. If either is missing from the select the index is negative and the
    // benchmark throws.
    const int date = select.SQL.SQLFldIndexOf(FldOf(AObj, "_DATE"), select.SQL.JoinList.First());
    const int num = select.SQL.SQLFldIndexOf(FldOf(AObj, "_NUM"), select.SQL.JoinList.First());
    if (date < 0 || num < 0)
        throw std::runtime_error("the grid does not show the date and the amount");
    auto q = DB->CreateIBSQLS();
    q->SetSQL(select.SQL.GetSelectSQL());
    select.SQL.SetParams(q.get());
    TCursorGuard guard(q.get());
    TMonths months;
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const Variant d = q->Fields(date).AsVariant();
        const QDate day = d.AsDate();
        // A row is filed under the first of its month, so 2015-03-17 goes to 2015-03-01. A row
        // with no date is gathered under a null QDate instead of being dropped.
        TMonth& m = months[d.IsNullOrEmpty() ? QDate() : QDate(day.year(), day.month(), 1)];
        m.Sum += q->Fields(num).AsVariant().AsScaled();
        ++m.Rows;
    }
    return months;
}

void BM_Chart(benchmark::State& AState, bool ABig, bool AByDatabase)
{
    TObj* obj = ObjOf(ABig);
    qint64 groups = 0;
    for (auto _ : AState) {
        // Each iteration builds a new TGridSelect, so the timed part includes loading the user's
        // table settings and writing the select.
        const TMonths months = AByDatabase ? ByDatabase(obj) : ByProgram(obj);
        groups = qint64(months.size());
        benchmark::DoNotOptimize(groups);
    }
    // This is the group count of the last iteration: 120 for the big table (ten years of months)
    // and 10 for the small one.
    AState.counters["groups"] = double(groups);
}

// Both ways must give the same chart, or the figures compare nothing.
void CheckSame()
{
    for (const bool big : {false, true}) {
        const TMonths a = ByDatabase(ObjOf(big)), b = ByProgram(ObjOf(big));
        bool same = a.size() == b.size();
        // Both maps are ordered by date, so walking them side by side compares month with month.
        // The size check that runs first keeps j from passing b.end().
        for (auto i = a.begin(), j = b.begin(); same && i != a.end(); ++i, ++j)
            same = i->first == j->first && i->second.Sum == j->second.Sum && i->second.Rows == j->second.Rows;
        if (!same)
            throw std::runtime_error("the database and the program group the rows differently");
    }
}

void PrepareDb()
{
    const QString path = CachedDbPath();
    // An existing file is reused as it is. A new one is made under ".part" and renamed only after
    // it is complete, so an interrupted make never leaves a file that a later run would take for
    // finished.
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "Making %s (1 000 000 rows, once)...\n", qPrintable(path));
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        try {
            MakeBenchDb(part);
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        if (!QFile::rename(part, path))
            throw std::runtime_error("cannot move the made database into place");
    }
    TBench& b = Bench();
    b.Db = std::make_unique<TDB>();
    b.Db->Settings.Database = path;
    // Through a server (QUORVIX_TEST_SERVER, host/port:/folder, as the tests take
    // it) every fetched row crosses the connection: a copy in the server's folder.
    const QString server = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    // A worked example: "host/port:/srv/db" splits at its first colon into the folder "/srv/db"
    // and the prefix "host/port:". The database then becomes
    // "host/port:/srv/db/quorvix-chart-bench.fdb". A value with no colon, or one that starts with
    // a colon, keeps the local file.
    if (const qsizetype colon = server.indexOf(u':'); colon > 0) {
        b.ServerCopy = QDir(server.mid(colon + 1)).filePath(QStringLiteral("quorvix-chart-bench.fdb"));
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(b.ServerCopy);
        if (!QFile::copy(path, b.ServerCopy))
            throw std::runtime_error("cannot copy the database into the server's folder");
        QFile::setPermissions(b.ServerCopy, QFile::ReadOwner | QFile::WriteOwner);
        b.Db->Settings.Database = server.left(colon + 1) + b.ServerCopy;
    }
    std::printf("Database: %s\n", qPrintable(b.Db->Settings.Database));
    InstallCatalog(*b.Db);
    // DB must point at this connection before Connect and Load. TGridSelect and ByProgram reach
    // the connection through DB.
    DB = b.Db.get();
    b.Db->Connect();
    b.Db->Load();
    if (!b.Db->Login(Variant(QString::fromLatin1(AdminLogin)), Variant(AdminPassword)))
        throw std::runtime_error("the benchmark user cannot log in");
    b.Big = b.Db->ObjList->GetObjByTable(QStringLiteral("CHARTBIG"));
    b.Small = b.Db->ObjList->GetObjByTable(QStringLiteral("CHARTSMALL"));
    if (!b.Big || !b.Small)
        throw std::runtime_error("the benchmark tables are not in the catalogue");
    // This catches a cached file made with other row counts. Such a file is never remade on its
    // own, so it has to be removed by hand.
    if (SelectInt(*b.Db, QStringLiteral("select count(*) from CHARTBIG")) != BigRows ||
        SelectInt(*b.Db, QStringLiteral("select count(*) from CHARTSMALL")) != SmallRows)
        throw std::runtime_error("the cached database has the wrong row counts; remove it");
    // CheckSame runs before any benchmark is registered, so if the two ways disagree, main prints
    // the message and returns 1.
    CheckSame();
}

// Keeps one run per registered name. A plain run is kept as it is. With repetitions, the median,
// reported after the single repetitions, replaces them.
class TKeepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& ARuns) override
    {
        for (const Run& r : ARuns)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                Runs[r.run_name.function_name] = r;
        ConsoleReporter::ReportRuns(ARuns);
    }
    std::map<std::string, Run> Runs;
};

void PrintSummary(TKeepReporter& AReporter)
{
    auto& runs = AReporter.Runs;
    // The comparison is skipped when either run is absent, for example because a filter left it
    // out or it ended in an error (errored runs are never stored).
    auto ratio = [&](const char* AWhat, const char* AUpper, const char* ALower) {
        if (!runs.count(AUpper) || !runs.count(ALower))
            return;
        const auto& u = runs[AUpper];
        const auto& l = runs[ALower];
        std::printf("  %s: wall %.2f / %.2f ms = %.3f; processor %.2f / %.2f ms = %.3f\n", AWhat, u.GetAdjustedRealTime(),
                    l.GetAdjustedRealTime(), u.GetAdjustedRealTime() / l.GetAdjustedRealTime(), u.GetAdjustedCPUTime(),
                    l.GetAdjustedCPUTime(), u.GetAdjustedCPUTime() / l.GetAdjustedCPUTime());
    };
    std::printf("\nSummary (processor: this program's thread, which runs the embedded engine too, but not a server)\n");
    ratio("1 000 000 rows by month, fetched and grouped by the program / grouped by the database",
          "Chart/Program/1000000rows", "Chart/Database/1000000rows");
    ratio("10 rows by month, fetched and grouped by the program / grouped by the database", "Chart/Program/10rows",
          "Chart/Database/10rows");
    // The database's grouping alone, compared across the two table sizes.
    ratio("grouped by the database, 1 000 000 rows / 10 rows", "Chart/Database/1000000rows", "Chart/Database/10rows");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    try {
        // The database is prepared before the benchmarks are registered, so a failure exits with 1
        // and nothing runs.
        PrepareDb();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionText(e)));
        return 1;
    }
    auto add = [](const char* AName, bool ABig, bool AByDatabase) {
        return benchmark::RegisterBenchmark(AName, BM_Chart, ABig, AByDatabase)->Unit(benchmark::kMillisecond);
    };
    // The short runs get many iterations and five repetitions, so the median counts. The
    // million-row runs get few, since each reads the whole table.
    add("Chart/Database/10rows", false, true)->Iterations(50)->Repetitions(5);
    add("Chart/Program/10rows", false, false)->Iterations(50)->Repetitions(5);
    add("Chart/Database/1000000rows", true, true)->Iterations(3)->Repetitions(3);
    add("Chart/Program/1000000rows", true, false)->Iterations(2)->Repetitions(3);

    TKeepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    // The server copy is removed only after the connection object that used it has been destroyed
    // and DB no longer points at it.
    Bench().Db.reset();
    DB = nullptr;
    if (!Bench().ServerCopy.isEmpty())
        QFile::remove(Bench().ServerCopy);
    return 0;
}
