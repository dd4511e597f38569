// A printout laid out and drawn into a PDF: a table of N rows of six columns
// (a grid's printout), narrowed to the page and continued on pages across;
// rows and pages per second. The document's two passes (counting the pages,
// then drawing) are both measured. No database: the rows are made here.

#include "benchapp.h"
#include "ui/print/printdoc.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

TPrintDoc MakeDoc(int ARows, TWideTable AWide)
{
    TPrintDoc doc;
    doc.Title = QStringLiteral("Сделки");
    doc.Footer = QStringLiteral("Сделки · бенчмарк");
    doc.Wide = AWide;
    doc.AddText(doc.Title, 14, true);
    TPrintTable t;
    t.AddColumn(QStringLiteral("Номер"), 80);
    t.AddColumn(QStringLiteral("Дата"), 90);
    t.AddColumn(QStringLiteral("Клиент>Наименование"), 260);
    t.AddColumn(QStringLiteral("Валюта"), 90);
    t.AddColumn(QStringLiteral("Сумма"), 110, true);
    t.AddColumn(QStringLiteral("Примечание"), 220);
    for (int i = 0; i < ARows; ++i)
        t.Rows.push_back({QStringLiteral("Д-%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("14.12.2026"),
                          QStringLiteral("ООО «Торговый дом Стройресурс» № %1").arg(i % 97), QStringLiteral("Рубль"),
                          QStringLiteral("%1,%2").arg(i * 37 % 100000).arg(i % 100, 2, 10, QLatin1Char('0')),
                          i % 3 ? QString() : QStringLiteral("Доставка на объект")});
    doc.AddTable(std::move(t));
    return doc;
}

void BM_PrintToPdf(benchmark::State& AState)
{
    const int rows = int(AState.range(0));
    const TWideTable wide = AState.range(1) ? TWideTable::wtNextPage : TWideTable::wtScale;
    const TPrintDoc doc = MakeDoc(rows, wide);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.pdf"));
    int pages = 0;
    for (auto _ : AState) {
        pages = PrintToPdf(doc, file);
        benchmark::DoNotOptimize(pages);
    }
    AState.counters["pages"] = pages;
    AState.counters["rows/s"] = benchmark::Counter(double(rows) * double(AState.iterations()), benchmark::Counter::kIsRate);
    AState.counters["pages/s"] = benchmark::Counter(double(pages) * double(AState.iterations()), benchmark::Counter::kIsRate);
    AState.counters["PDF KiB"] = double(QFile(file).size()) / 1024.0;
}
BENCHMARK(BM_PrintToPdf)
    ->ArgNames({"rows", "across"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QuietOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
