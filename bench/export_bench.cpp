// Export of the demo company's deal grid (number, date, client's name and city,
// currency, owner, note: texts, a date and joins) to XLSX and CSV with 100 000
// and 1 000 000 deals: rows per second, and the growth of the process's peak
// memory during the export, which should not grow with the rows (libxlsxwriter
// in constant-memory mode, CSV written as fetched); and the same select only
// fetched, the database's share of the time. Embedded engine.

#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"
#include "core/exceptionpos.h"
#include "core/ibsql.h"
#include "exchange/export.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const QString AdminPassword = QStringLiteral("bench");

struct TBench {
    QTemporaryDir Dir;
    std::unique_ptr<TDB> Db;
    int Rows = 0;
};

TBench& Bench()
{
    static TBench b;
    return b;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double StatusKiB(const char* AName)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(AName) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// The peak is counted again from now (Linux: "5" to clear_refs).
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Deals up to ACount, in one statement on the server; the colons mark the block's
// variables, not parameters.
void FillDeals(int ACount)
{
    TDB& db = *Bench().Db;
    if (Bench().Rows >= ACount)
        return;
    db.InTransaction([&] {
        auto q = db.CreateIBSQLC();
        q->ParamCheck = false;
        q->SetSQL(QStringList{
            QStringLiteral("execute block as"),
            QStringLiteral("  declare i integer = %1;").arg(Bench().Rows),
            QStringLiteral("  declare c integer; declare r integer; declare u integer;"),
            QStringLiteral("begin"),
            QStringLiteral("  select min(CLIENT_ID) from CLIENT into :c;"),
            QStringLiteral("  select min(CURR_ID) from CURR into :r;"),
            QStringLiteral("  select min(USR_ID) from USR into :u;"),
            QStringLiteral("  while (i < %1) do").arg(ACount),
            QStringLiteral("  begin"),
            QStringLiteral("    insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID, DEAL_NOTE)"),
            QStringLiteral("    values (gen_id(DEAL_ID, 1), 'Б-' || (:i + 1), dateadd(mod(:i, 3650) day to date '2015-01-01'),"),
            QStringLiteral("            :c + mod(:i, 20), :r, :u, 'Сделка; \"срочно\" № ' || :i);"),
            QStringLiteral("    i = i + 1;"),
            QStringLiteral("  end"),
            QStringLiteral("end"),
        }.join(QStringLiteral("\r\n")));
        q->ExecQuery();
    });
    Bench().Rows = ACount;
}

void PrepareDb()
{
    TBench& b = Bench();
    const QString path = b.Dir.filePath(QStringLiteral("export.fdb"));
    {
        TDB maker;
        TNewDbOptions options;
        options.AdminPassword = AdminPassword;
        options.Demo = true;
        options.DemoPassword = QStringLiteral("bench-2");
        CreateNewDatabase(maker, path, options);
    }
    b.Db = std::make_unique<TDB>();
    InstallCatalog(*b.Db);
    DB = b.Db.get();
    b.Db->Settings.Database = path;
    b.Db->Connect();
    b.Db->Load();
    if (!b.Db->Login(Variant("velkor"), Variant(AdminPassword)))
        throw std::runtime_error("login failed");
    // the demo's own deals go first, so that the counts are exact
    b.Db->InTransaction([&] {
        for (const char* sql : {"delete from PRODSHIP", "delete from DEALSHIP", "delete from PRODPAYM", "delete from DEALPAYM",
                                "delete from DEALPROD", "delete from DEAL"}) {
            auto q = b.Db->CreateIBSQLC();
            q->SetSQL(QString::fromLatin1(sql));
            q->ExecQuery();
        }
    });
}

void BM_Export(benchmark::State& AState, bool AXlsx)
{
    const int rows = static_cast<int>(AState.range(0));
    FillDeals(rows);
    const QString file = Bench().Dir.filePath(AXlsx ? QStringLiteral("deals.xlsx") : QStringLiteral("deals.csv"));
    TObj* deal = Bench().Db->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    double growth = 0, size = 0;
    for (auto _ : AState) {
        TGridExport grid(deal);
        ResetPeak();
        const double before = StatusKiB("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const qint64 written = grid.Export(file);
        AState.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (written != rows)
            AState.SkipWithError("not every row was written");
        growth = std::max(growth, (StatusKiB("VmHWM") - before) / 1024);
        size = QFileInfo(file).size() / 1048576.0;
        QFile::remove(file);
    }
    AState.SetItemsProcessed(AState.iterations() * rows);
    AState.counters["peak_growth_MiB"] = growth;
    AState.counters["file_MiB"] = size;
}

// The same select fetched and its values read, nothing written: the database's share.
void BM_SelectOnly(benchmark::State& AState)
{
    const int rows = static_cast<int>(AState.range(0));
    FillDeals(rows);
    TObj* deal = Bench().Db->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    for (auto _ : AState) {
        TGridExport grid(deal);
        std::unique_ptr<TIBSQL> q = Bench().Db->CreateIBSQLS();
        grid.Prepare(q.get());
        const auto t0 = std::chrono::steady_clock::now();
        TCursorGuard guard(q.get());
        q->ExecQuery();
        qint64 n = 0;
        for (; !q->Eof(); q->Next(), ++n)
            for (const TExportColumn& c : grid.Columns())
                benchmark::DoNotOptimize(q->Fields(c.ColNum).AsVariant());
        AState.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (n != rows)
            AState.SkipWithError("not every row was fetched");
    }
    AState.SetItemsProcessed(AState.iterations() * rows);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    try {
        PrepareDb();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionText(e)));
        return 1;
    }
    // the smaller table first: the rows are added, never taken away
    for (const int rows : {100000, 1000000}) {
        benchmark::RegisterBenchmark("Export/XLSX", BM_Export, true)->Arg(rows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Export/CSV", BM_Export, false)->Arg(rows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("SelectOnly", BM_SelectOnly)->Arg(rows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench().Db.reset();
    DB = nullptr;
    return 0;
}
