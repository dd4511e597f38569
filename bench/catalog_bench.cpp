// Loading a large catalogue: 1 000 objects of 20 fields each, with links,
// formula fields and value templates, against three plain selects of OBJ, FLD
// and DEP on the same database; and what a whole login costs (connect, load
// the catalogue, check the password) in time and in statements, for that
// catalogue and for the demo company's.

#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"
#include "support/synthcat.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Objects = 1000;
constexpr int FieldsPerObject = 20;
const QString Password = QStringLiteral("bench");

QString BenchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

QString NewDatabase(const QString& AName, bool ADemo, bool ASynthetic)
{
    const QString path = QDir(BenchDir()).filePath(AName);
    TDB db;
    InstallCatalog(db);
    TNewDbOptions options;
    options.AdminPassword = Password;
    options.Demo = ADemo;
    options.DemoPassword = Password;
    CreateNewDatabase(db, path, options);
    if (ASynthetic)
        AddSyntheticCatalogue(db, Objects, FieldsPerObject, false);
    db.Disconnect();
    return path;
}

const QString& SyntheticPath()
{
    static const QString path = NewDatabase(QStringLiteral("catalog.fdb"), false, true);
    return path;
}

const QString& DemoPath()
{
    static const QString path = NewDatabase(QStringLiteral("demo.fdb"), true, false);
    return path;
}

// The synthetic database, connected, as the program's DB.
TDB* BenchDb()
{
    static TDB* db = [] {
        auto* d = new TDB;
        InstallCatalog(*d);
        d->Settings.Database = SyntheticPath();
        d->Connect();
        return d;
    }();
    DB = db;
    return db;
}

void BM_CatalogueLoad(benchmark::State& AState)
{
    TDB* db = BenchDb();
    qint64 statements = 0;
    for (auto _ : AState) {
        const qint64 before = db->ibdb->ExecCount();
        db->Load();
        statements = db->ibdb->ExecCount() - before;
        if (db->ObjList->Count() < Objects)
            AState.SkipWithError("catalogue incomplete");
    }
    AState.counters["objects"] = db->ObjList->Count();
    AState.counters["statements"] = static_cast<double>(statements);
}

void BM_ThreePlainSelects(benchmark::State& AState)
{
    TDB* db = BenchDb();
    auto q = db->CreateIBSQLS();
    for (auto _ : AState) {
        long long cells = 0;
        for (const char* t : {"select * from OBJ", "select * from FLD", "select * from DEP"}) {
            q->SetSQL(QString::fromLatin1(t));
            for (q->ExecQuery(); !q->Eof(); q->Next())
                for (int i = 0; i < q->FieldCount(); ++i) {
                    Variant v = q->Fields(i).AsVariant();
                    benchmark::DoNotOptimize(v);
                    ++cells;
                }
            q->Close();
        }
        benchmark::DoNotOptimize(cells);
    }
}

// A login as the program makes it after starting: a new connection object,
// connect, load the catalogue, check the first user's password.
void Login(benchmark::State& AState, const QString& APath)
{
    // one copy of the program per database: the shared connection steps aside
    TDB* shared = BenchDb();
    shared->Disconnect();
    qint64 statements = 0;
    int objects = 0;
    for (auto _ : AState) {
        TDB db;
        InstallCatalog(db);
        DB = &db;
        db.Settings.Database = APath;
        db.Connect();
        db.Load();
        if (!db.Login(Variant(QStringLiteral("velkor")), Variant(Password)))
            AState.SkipWithError("login refused");
        statements = db.ibdb->ExecCount();
        objects = db.ObjList->Count();
        DB = nullptr;
    }
    AState.counters["objects"] = objects;
    AState.counters["statements"] = static_cast<double>(statements);
    shared->Connect();
    DB = shared;
}

void BM_LoginDemo(benchmark::State& AState)
{
    Login(AState, DemoPath());
}

void BM_LoginSynthetic(benchmark::State& AState)
{
    Login(AState, SyntheticPath());
}

} // namespace

BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThreePlainSelects)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoginDemo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoginSynthetic)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchDb();
    DemoPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
