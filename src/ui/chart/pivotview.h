#pragma once

#include "chart/chart.h"
#include "core/types.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QTableView;

// The cells of a pivot table: a row per group ("Прочие" last) and a totals row;
// the first column the group's text, then a column per series and measure (per
// measure alone without a second grouping), then, with a second grouping, the
// totals over the series per measure. Totals are the engine's: the average of
// all rows, not of the cells.
class TPivotModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPivotModel(QObject* AParent);

    void SetData(const TChartDef& ADef, TChartData AData);
    const TChartDef& Def() const { return FDef; }
    const TChartData& ChartData() const { return FData; }

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

    // What a cell holds: the group's text, or the value of a measure (null where no row had one).
    Variant Value(int ARow, int ACol) const;
    // The cell's text as shown: numbers as the grid shows them.
    QString Text(int ARow, int ACol) const;
    // The column's caption (single line).
    QString Caption(int ACol) const;
    // How a column's values are written: the group's column as text, counts as
    // whole numbers, averages with two decimals, the rest as their field.
    TFldType ColumnType(int ACol) const;

    bool IsTotalRow(int ARow) const { return ARow == static_cast<int>(FData.Groups.size()); }
    bool IsOthersRow(int ARow) const { return FData.HasOthers && ARow == static_cast<int>(FData.Groups.size()) - 1; }
    bool IsTotalColumn(int ACol) const { return FDef.Series && ACol > SeriesColumns(); }
    // The group (and series) a cell stands for; false for totals and "Прочие".
    bool CellGroup(int ARow, int ACol, Variant& AGroup, std::optional<Variant>& ASeries) const;

private:
    int MeasureCount() const { return static_cast<int>(FData.Kinds.size()); }
    int SeriesColumns() const { return static_cast<int>(FData.SeriesValues.size()) * MeasureCount(); }

    TChartDef FDef;
    TChartData FData;
};

// A pivot table of an object's rows, with its "Копировать" (Ctrl+C: the whole
// table as tab-separated text) and "Экспорт…" (XLSX or CSV, numbers as numbers).
// A double click or Enter on a group's cell asks to open its rows (OnDrill).
class TPivotView : public QWidget {
    Q_OBJECT
public:
    explicit TPivotView(QWidget* AParent = nullptr);

    void SetData(const TChartDef& ADef, TChartData AData);
    // The whole table, header line first, cells apart by tabs and numbers without
    // their groups, so that a spreadsheet reads them back as numbers.
    QString TabText() const;
    // Writes the table to AFileName, XLSX or CSV by its extension; raises on a failure.
    void ExportTo(const QString& AFileName) const;
    void CopyClick() const;
    // Asks for the file, then exports.
    void ExportClick();

    // The rows of one group (and, with a second grouping, of one series).
    std::function<void(const Variant& AGroup, const std::optional<Variant>& ASeries)> OnDrill;
    // The sheet's and the file's name.
    QString Title;

    QTableView* View() const { return FView; }
    TPivotModel* Model() const { return FModel; }
    QAction* CopyAction = nullptr;
    QAction* ExportAction = nullptr;

private:
    void Drill(const QModelIndex& AIndex);

    QTableView* FView = nullptr;
    TPivotModel* FModel = nullptr;
};
