/*
 * Shows chart data as a pivot table and exports it. TPivotModel turns one TChartDef and its
 * computed TChartData into a flat grid: a row per group plus a totals row, and columns that repeat
 * the measures once per series, followed by total columns. TPivotView puts the model in a
 * read-only table under a toolbar. It reads rows back through Caption, Text and Value to build the
 * clipboard text and the export file, and it hands the group and series of a double-clicked or
 * Enter-pressed cell to OnDrill.
 */
#include "ui/chart/pivotview.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "exchange/export.h"
#include "ui/data/gridexport.h"
#include "ui/data/keyedview.h"
#include "ui/shell/msgdlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString TotalText = QStringLiteral("Итого");

} // namespace

// ---------------------------------------------------------------- TPivotModel

TPivotModel::TPivotModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TPivotModel::SetData(const TChartDef& ADef, TChartData AData)
{
    // The reset tells every attached view to drop its old rows and columns, so the definition and
    // data can change shape entirely between calls.
    beginResetModel();
    FDef = ADef;
    FData = std::move(AData);
    endResetModel();
}

int TPivotModel::rowCount(const QModelIndex& AParent) const
{
    // no rows, no totals either
    if (AParent.isValid() || FData.Kinds.empty() || FData.Groups.empty())
        return 0;
    // The extra row is the totals row, whose index equals the number of groups. IsTotalRow checks
    // for exactly that index.
    return static_cast<int>(FData.Groups.size()) + 1;
}

int TPivotModel::columnCount(const QModelIndex& AParent) const
{
    if (AParent.isValid() || FData.Kinds.empty())
        return 0;
    // without a second grouping a totals column would repeat the measures
    return 1 + SeriesColumns() + (FDef.Series ? MeasureCount() : 0);
}

Variant TPivotModel::Value(int ARow, int ACol) const
{
    if (ACol == 0)
        return Variant(IsTotalRow(ARow) ? TotalText : FData.GroupTexts.value(ARow));
    // Columns run measure-fastest within each series. With 2 measures, column 5 is measure (5-1)%2
    // = 0 of series (5-1)/2 = 2. In a total column, only m is used.
    const int m = (ACol - 1) % MeasureCount();
    const bool totalCol = IsTotalColumn(ACol);
    const int series = (ACol - 1) / MeasureCount();
    std::vector<Variant> values;
    if (IsTotalRow(ARow))
        values = totalCol ? FData.Total() : FData.SeriesTotal(series);
    else if (totalCol)
        values = FData.GroupTotal(ARow);
    else if (const TChartCell* c = FData.Cell(ARow, series))
        values = c->Values;
    // A missing cell, or a totals vector shorter than the measure list, yields null, which Text
    // shows as empty.
    return m < static_cast<int>(values.size()) ? values[static_cast<size_t>(m)] : Variant::Null();
}

TFldType TPivotModel::ColumnType(int ACol) const
{
    if (ACol == 0)
        return ftString;
    const int m = (ACol - 1) % MeasureCount();
    // Counts and averages get a fixed format whatever field they were taken from. Other measures
    // take their field's number type when it has one, and fall back to ftNum184.
    switch (FData.Kinds[static_cast<size_t>(m)]) {
    case TMeasureKind::mkCount: return ftInt;
    case TMeasureKind::mkAvg: return ftNum182;
    default: break;
    }
    const TChartMeasure* measure = m < static_cast<int>(FDef.Measures.size()) ? &FDef.Measures[static_cast<size_t>(m)] : nullptr;
    if (measure && measure->Fld && IsNumberType(measure->Fld->FldType()))
        return measure->Fld->FldType();
    return ftNum184;
}

QString TPivotModel::Text(int ARow, int ACol) const
{
    const Variant v = Value(ARow, ACol);
    return ACol == 0 ? v.AsString() : NumberText(v, ColumnType(ACol));
}

QString TPivotModel::Caption(int ACol) const
{
    if (ACol == 0)
        return FDef.Group.Capt();
    const int m = (ACol - 1) % MeasureCount();
    const QString measure = FData.MeasureCapts.value(m);
    if (!FDef.Series)
        return measure;
    const QString series = IsTotalColumn(ACol) ? TotalText : FData.SeriesTexts.value((ACol - 1) / MeasureCount());
    // With a single measure, the series name alone heads the column. Otherwise it reads "series:
    // measure", which headerData may split onto two lines.
    return MeasureCount() == 1 ? series : Format(QStringLiteral("%s: %s"), {series, measure});
}

QVariant TPivotModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    const int row = AIndex.row(), col = AIndex.column();
    switch (ARole) {
    case Qt::DisplayRole: return Text(row, col);
    case Qt::TextAlignmentRole:
        return col == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
        // Totals are bold. The "Прочие" row is plain except in its total column, and its group
        // caption is italic.
        if (IsTotalRow(row) || IsTotalColumn(col) || IsOthersRow(row)) {
            QFont f;
            f.setBold(!IsOthersRow(row) || IsTotalColumn(col));
            f.setItalic(IsOthersRow(row) && col == 0);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        if (col > 0 && !Text(row, col).isEmpty())
            return Format(QStringLiteral("%s\n%s: %s"), {Text(row, 0), Caption(col), Text(row, col)});
        return {};
    default: return {};
    }
}

QVariant TPivotModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    if (ARole == Qt::DisplayRole) {
        // two lines where a series heads several measures: narrower columns
        if (FDef.Series && MeasureCount() > 1 && ASection > 0)
            return Caption(ASection).replace(QStringLiteral(": "), QStringLiteral("\n"));
        return Caption(ASection);
    }
    if (ARole == Qt::TextAlignmentRole)
        return ASection == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool TPivotModel::CellGroup(int ARow, int ACol, Variant& AGroup, std::optional<Variant>& ASeries) const
{
    // The >= check also excludes the totals row. The "Прочие" row and total columns stand for no
    // single value, so they give nothing to drill into.
    if (ARow < 0 || ARow >= static_cast<int>(FData.Groups.size()) || IsOthersRow(ARow) || IsTotalColumn(ACol))
        return false;
    AGroup = FData.Groups[static_cast<size_t>(ARow)];
    ASeries.reset();
    // the group's own column: all its series
    if (FDef.Series && ACol > 0)
        ASeries = FData.SeriesValues[static_cast<size_t>((ACol - 1) / MeasureCount())];
    return true;
}

// ---------------------------------------------------------------- TPivotView

TPivotView::TPivotView(QWidget* AParent) : QWidget(AParent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    box->addWidget(bar);

    auto* view = new TKeyedView<QTableView>(this);
    FView = view;
    FView->setObjectName(QStringLiteral("PivotGrid"));
    FModel = new TPivotModel(this);
    FView->setModel(FModel);
    FView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setWordWrap(false);
    FView->verticalHeader()->hide();
    FView->horizontalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The copy and export actions are added both to the toolbar and to the table, so they also
    // make up the table's right-click menu.
    FView->setContextMenuPolicy(Qt::ActionsContextMenu);
    box->addWidget(FView);

    CopyAction = new QAction(QStringLiteral("Копировать"), this);
    CopyAction->setShortcut(QKeySequence::Copy);
    // Ctrl+C fires only while focus is inside this widget, so it does not take over the shortcut
    // in other windows.
    CopyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(CopyAction, &QAction::triggered, this, [this] { Guarded([this] { CopyClick(); }); });
    ExportAction = new QAction(QStringLiteral("Экспорт…"), this);
    connect(ExportAction, &QAction::triggered, this, [this] { Guarded([this] { ExportClick(); }); });
    bar->addAction(CopyAction);
    bar->addAction(ExportAction);
    FView->addAction(CopyAction);
    FView->addAction(ExportAction);

    connect(FView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& AIndex) { Guarded([&] { Drill(AIndex); }); });
    view->OnKeyDown = [this](QKeyEvent* AEvent) {
        // Other keys pass through untouched. Only Return and Enter are taken over and trigger a
        // drill.
        if (AEvent->key() != Qt::Key_Return && AEvent->key() != Qt::Key_Enter)
            return;
        AEvent->accept();
        Guarded([this] { Drill(FView->currentIndex()); });
    };
}

void TPivotView::SetData(const TChartDef& ADef, TChartData AData)
{
    FModel->SetData(ADef, std::move(AData));
    FView->resizeColumnsToContents();
    // The model reports zero rows when there are no measures or no groups, so both actions are
    // disabled for an empty table.
    CopyAction->setEnabled(FModel->rowCount() > 0);
    ExportAction->setEnabled(FModel->rowCount() > 0);
}

void TPivotView::Drill(const QModelIndex& AIndex)
{
    Variant group;
    std::optional<Variant> series;
    // Nothing happens without a handler, or on a cell that CellGroup rejects (totals or "Прочие").
    if (!OnDrill || !AIndex.isValid() || !FModel->CellGroup(AIndex.row(), AIndex.column(), group, series))
        return;
    OnDrill(group, series);
}

QString TPivotView::TabText() const
{
    // tabs and line breaks inside a text would break the table apart
    const auto clean = [](QString AText) {
        return AText.replace(u'\t', u' ').replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
    };
    QStringList lines;
    QStringList cells;
    for (int c = 0; c < FModel->columnCount(); ++c)
        cells << clean(FModel->Caption(c));
    lines << cells.join(u'\t');
    for (int r = 0; r < FModel->rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < FModel->columnCount(); ++c)
            cells << (c == 0 ? clean(FModel->Text(r, c)) : UngroupedNumber(FModel->Text(r, c)));
        lines << cells.join(u'\t');
    }
    // The trailing newline ends the last row like every other row.
    return lines.join(u'\n') + u'\n';
}

void TPivotView::CopyClick() const
{
    if (FModel->rowCount() == 0)
        return;
    QApplication::clipboard()->setText(TabText());
}

void TPivotView::ExportTo(const QString& AFileName) const
{
    if (FModel->rowCount() == 0)
        RaisePos(QStringLiteral("Сводная таблица пуста: выгружать нечего."));
    std::vector<TExportColumn> cols;
    for (int c = 0; c < FModel->columnCount(); ++c) {
        const TFldType type = FModel->ColumnType(c);
        // Each column is at least its type's default width, and wider for a long caption, up to
        // 60. Example: a 20-character caption gives 22, unless the type's default is larger.
        const double width = std::max(DefaultExportWidth(type), std::min(60.0, FModel->Caption(c).size() + 2.0));
        cols.push_back({FModel->Caption(c), type, c, width});
    }
    std::vector<std::vector<Variant>> rows;
    for (int r = 0; r < FModel->rowCount(); ++r) {
        std::vector<Variant> row;
        for (int c = 0; c < FModel->columnCount(); ++c)
            row.push_back(FModel->Value(r, c));
        rows.push_back(std::move(row));
    }
    ExportTable(rows, cols, AFileName, Title.isEmpty() ? FModel->Def().Name : Title);
}

void TPivotView::ExportClick()
{
    if (FModel->rowCount() == 0)
        return;
    const QString file = AskExportFile(this, Title.isEmpty() ? QStringLiteral("Сводная таблица") : Title);
    // An empty name means the file dialog was cancelled.
    if (!file.isEmpty())
        ExportTo(file);
}
