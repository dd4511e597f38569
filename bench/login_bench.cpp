// What a login costs now that passwords are PBKDF2 digests: the digest alone at
// a few iteration counts, the check of TDB::Login (right and wrong password),
// the first login of a row that still holds an MD5 digest (check and rewrite),
// and the program's whole login on the demo company (connect, widen the
// password column if needed, load the catalogue, check the password). The
// iteration count of new digests (PasswordIterations) is chosen so that a login
// stays well under 150 ms.

#include "benchdb.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/password.h"
#include "sysdesc/pasupgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString& Password = BenchPassword;

const QString& DemoPath()
{
    static const QString path = NewBenchDemo(QStringLiteral("login.fdb"));
    return path;
}

void BM_PasswordDigest(benchmark::State& AState)
{
    const int iterations = static_cast<int>(AState.range(0));
    for (auto _ : AState)
        benchmark::DoNotOptimize(PasswordDigest(Password, iterations));
    AState.counters["iterations"] = iterations;
}

// The connected database, nobody logged in.
struct TConnected {
    TConnected()
    {
        InstallCatalog(Db);
        Db.Settings.Database = DemoPath();
        Db.Connect();
        DB = &Db;
    }
    ~TConnected() { DB = nullptr; }
    TDB Db;
};

void BM_LoginCheck(benchmark::State& AState)
{
    TConnected c;
    const bool right = AState.range(0) != 0;
    for (auto _ : AState)
        if (c.Db.Login(Variant(QStringLiteral("velkor")), Variant(right ? Password : Password + u'x')) != right)
            AState.SkipWithError("unexpected result");
}

void BM_LoginRewritesMD5(benchmark::State& AState)
{
    TConnected c;
    for (auto _ : AState) {
        AState.PauseTiming();
        c.Db.InTransaction([&] {
            auto q = c.Db.CreateIBSQLC();
            q->SetSQL(QStringLiteral("update USR set USR_PAS = :P where USR_LOGIN = 'velkor'"));
            q->ParamByName(QStringLiteral("P")).SetAsString(TDB::MD5Hex(Password));
            q->ExecQuery();
        });
        AState.ResumeTiming();
        if (!c.Db.Login(Variant(QStringLiteral("velkor")), Variant(Password)))
            AState.SkipWithError("login refused");
    }
}

// As the main window logs in, but for the login card.
void BM_LoginWhole(benchmark::State& AState)
{
    for (auto _ : AState) {
        TDB db;
        InstallCatalog(db);
        DB = &db;
        db.Settings.Database = DemoPath();
        db.Connect();
        UpgradePasswordColumn(db);
        db.Load();
        if (!db.Login(Variant(QStringLiteral("velkor")), Variant(Password)))
            AState.SkipWithError("login refused");
        DB = nullptr;
    }
}

} // namespace

BENCHMARK(BM_PasswordDigest)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(PasswordIterations)->Arg(100000)->Iterations(10);
BENCHMARK(BM_LoginCheck)->Unit(benchmark::kMillisecond)->ArgName("right")->Arg(1)->Arg(0)->Iterations(10);
BENCHMARK(BM_LoginRewritesMD5)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoginWhole)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    DemoPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
