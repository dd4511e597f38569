#include "ui/chart/pivotview.h"

#include "core/format.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString ValueText(const Variant& AValue, TMeasureKind AKind)
{
    if (AValue.IsNull())
        return {};
    if (AKind == TMeasureKind::mkCount)
        return NumberText(AValue, ftInt);
    return NumberText(AValue, ftNum182);
}

} // namespace

TPivotView::TPivotView(QWidget* AParent) : QWidget(AParent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    Table = new QTableWidget(this);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    box->addWidget(Table);
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int ARow, int ACol) {
        const int measures = static_cast<int>(FData.Kinds.size());
        const int series = static_cast<int>(FData.SeriesValues.size());
        if (!OnDrill || measures == 0 || ARow >= static_cast<int>(FData.Groups.size()) || ACol >= series * measures)
            return;
        if (FData.HasOthers && ARow == static_cast<int>(FData.Groups.size()) - 1)
            return;
        const int s = ACol / measures;
        OnDrill(FData.Groups[static_cast<size_t>(ARow)],
                FSpec.Series ? std::optional<Variant>(FData.SeriesValues[static_cast<size_t>(s)]) : std::nullopt);
    });
}

void TPivotView::SetData(const TChartSpec& ASpec, TChartData AData)
{
    FSpec = ASpec;
    FData = std::move(AData);
    const int measures = static_cast<int>(FData.Kinds.size());
    const int series = static_cast<int>(FData.SeriesValues.size());
    const int groups = static_cast<int>(FData.Groups.size());
    Table->clear();
    Table->setRowCount(groups + 1);
    Table->setColumnCount(series * measures + measures);
    QStringList cols;
    for (int s = 0; s < series; ++s)
        for (int m = 0; m < measures; ++m)
            cols << (FSpec.Series ? FData.SeriesTexts[s] + QStringLiteral(": ") + FData.MeasureCapts[m] : FData.MeasureCapts[m]);
    for (int m = 0; m < measures; ++m)
        cols << (measures > 1 ? QStringLiteral("Итого: ") + FData.MeasureCapts[m] : QStringLiteral("Итого"));
    Table->setHorizontalHeaderLabels(cols);
    QStringList rows = FData.GroupTexts;
    rows << QStringLiteral("Итого");
    Table->setVerticalHeaderLabels(rows);
    auto put = [&](int ARow, int ACol, const Variant& AValue, TMeasureKind AKind) {
        auto* item = new QTableWidgetItem(ValueText(AValue, AKind));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Table->setItem(ARow, ACol, item);
    };
    for (int g = 0; g < groups; ++g) {
        for (int s = 0; s < series; ++s)
            if (const TChartCell* c = FData.Cell(g, s))
                for (int m = 0; m < measures; ++m)
                    put(g, s * measures + m, c->Values[m], FData.Kinds[m]);
        const std::vector<Variant> t = FData.GroupTotal(g);
        for (int m = 0; m < measures; ++m)
            put(g, series * measures + m, t[m], FData.Kinds[m]);
    }
    for (int s = 0; s < series; ++s) {
        const std::vector<Variant> t = FData.SeriesTotal(s);
        for (int m = 0; m < measures; ++m)
            put(groups, s * measures + m, t[m], FData.Kinds[m]);
    }
    const std::vector<Variant> t = FData.Total();
    for (int m = 0; m < measures; ++m)
        put(groups, series * measures + m, t[m], FData.Kinds[m]);
    Table->resizeColumnsToContents();
}

QString TPivotView::TabText() const
{
    QStringList lines;
    QStringList head{QString()};
    for (int c = 0; c < Table->columnCount(); ++c)
        head << Table->horizontalHeaderItem(c)->text();
    lines << head.join(u'\t');
    for (int r = 0; r < Table->rowCount(); ++r) {
        QStringList row{Table->verticalHeaderItem(r)->text()};
        for (int c = 0; c < Table->columnCount(); ++c)
            row << (Table->item(r, c) ? Table->item(r, c)->text() : QString());
        lines << row.join(u'\t');
    }
    return lines.join(u'\n');
}
