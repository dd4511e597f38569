// Rows of a CSV file added to the demo company as typed rows are (defaults,
// formulas, checks, rights, one unit of work): clients (text only) and deals
// (references to a client by its name and to a currency, a date, a formula for
// the owner). Rows per second over the whole import, the file's reading included.

#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"
#include "exchange/import.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The same password is given to the admin and to the demo user.
const QString Password = QStringLiteral("Bench-пароль-1");

// One temporary directory serves the whole run: demo database, CSV files and working copies.
QString BenchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// The demo database is created once and disconnected, so that each iteration can copy the closed
// file.
const QString& DemoPath()
{
    static const QString path = [] {
        const QString p = QDir(BenchDir()).filePath(QStringLiteral("import-demo.fdb"));
        TDB db;
        InstallCatalog(db);
        TNewDbOptions options;
        options.AdminPassword = Password;
        options.Demo = true;
        options.DemoPassword = Password;
        CreateNewDatabase(db, p, options);
        db.Disconnect();
        return p;
    }();
    return path;
}

// The CSV of ARows rows for the object, written once per size.
QString CsvFile(const QString& ATable, int ARows)
{
    // The name carries table and size, as in CLIENT-10000.csv, so a later request for the same
    // size reuses the file.
    const QString path = QDir(BenchDir()).filePath(QStringLiteral("%1-%2.csv").arg(ATable).arg(ARows));
    if (QFile::exists(path))
        return path;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The text starts with a UTF-8 byte order mark, uses semicolons between fields and ends each
    // line with CRLF.
    QByteArray text("\xEF\xBB\xBF");
    if (ATable == QLatin1String("CLIENT")) {
        text += "Наименование;Город;Телефон;ИНН\r\n";
        // For i = 5 the line reads ООО «Клиент № 5»;Город 5;+7 (495) 1000005;7700000005.
        for (int i = 0; i < ARows; ++i)
            text += QStringLiteral("ООО «Клиент № %1»;Город %2;+7 (495) %3;%4\r\n")
                        .arg(i).arg(i % 100).arg(1000000 + i).arg(7700000000LL + i).toUtf8();
    } else {
        const char* const clients[] = {"ООО «СМУ-17»", "ООО «Невастрой», Санкт-Петербург", "ООО «Мастерок»"};
        const char* const currs[] = {"Рубль", "Доллар США", "Евро"};
        text += "Номер;Дата;Клиент;Валюта;Примечание\r\n";
        // The note is quoted and holds a semicolon and doubled quotes; client and currency cycle
        // through three values and the date through 300 days, so i = 301 gives the second client
        // and 02.01.2024.
        for (int i = 0; i < ARows; ++i)
            text += QStringLiteral("Б-%1;%2;%3;%4;\"Примечание; с \"\"кавычками\"\"\"\r\n")
                        .arg(i).arg(QDate(2024, 1, 1).addDays(i % 300).toString(QStringLiteral("dd.MM.yyyy")))
                        .arg(QString::fromUtf8(clients[i % 3]), QString::fromUtf8(currs[i % 3])).toUtf8();
    }
    f.write(text);
    return path;
}

// Each iteration copies the demo database and connects with timing paused; only ImportFile is
// timed, after which the copy is closed and deleted while timing is paused again.
void BM_ImportCsv(benchmark::State& AState, const char* ATable)
{
    const int rows = static_cast<int>(AState.range(0));
    const QString file = CsvFile(QString::fromLatin1(ATable), rows);
    int64_t done = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        const QString copy = QDir(BenchDir()).filePath(QStringLiteral("import-copy.fdb"));
        QFile::remove(copy);
        QFile::copy(DemoPath(), copy);
        {
            TDB db;
            InstallCatalog(db);
            // The global DB points at this connection while it is open and is reset to null before
            // db goes out of scope.
            DB = &db;
            db.Settings.Database = copy;
            db.Connect();
            db.Load();
            if (!db.Login(Variant(QStringLiteral("velkor")), Variant(Password)))
                AState.SkipWithError("login refused");
            AState.ResumeTiming();
            try {
                // done adds up the count that ImportFile returns, over all iterations.
                done += ImportFile(db.ObjList->GetObjByTable(QString::fromLatin1(ATable)), file);
            } catch (const std::exception& e) {
                AState.SkipWithError(ExceptionText(e).toUtf8().constData());
            }
            AState.PauseTiming();
            db.Disconnect();
            DB = nullptr;
        }
        QFile::remove(copy);
        AState.ResumeTiming();
    }
    // kIsRate divides the row total by the measured time, which leaves out the paused setup.
    AState.counters["rows/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}

} // namespace

// One iteration per size, measured in wall-clock time.
BENCHMARK_CAPTURE(BM_ImportCsv, clients, "CLIENT")->Unit(benchmark::kSecond)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportCsv, deals, "DEAL")->Unit(benchmark::kSecond)->Arg(100000)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    // The demo database is built here, so its creation is not timed.
    DemoPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
