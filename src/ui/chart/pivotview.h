#pragma once

#include "chart/chart.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTableWidget;

// A pivot table: the groups as rows, the series (columns) × measures as columns,
// with totals.
class TPivotView : public QWidget {
    Q_OBJECT
public:
    explicit TPivotView(QWidget* AParent = nullptr);

    void SetData(const TChartSpec& ASpec, TChartData AData);
    // The whole table as tab-separated text with its headers.
    QString TabText() const;

    // A cell of one group (and series) was chosen: double click or Enter.
    std::function<void(const Variant& AGroup, const std::optional<Variant>& ASeries)> OnDrill;

    QTableWidget* Table = nullptr;

private:
    TChartSpec FSpec;
    TChartData FData;
};
