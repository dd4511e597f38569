/*
 * Opens and runs chart and pivot-table windows over the rows of a data grid window. A TChartWin
 * keeps its source grid, a TChartDefPanel for the settings, and either a QChartView or a
 * TPivotView. A change in the panel copies the settings into FDef and calls Recompute. Recompute
 * takes the grid's select, computes groups with ComputeChart, keeps the result in FData together
 * with the settings it used in FDataDef, and draws. Hovering over a bar, point or slice shows its
 * value; clicking it opens the rows behind it. Charts are saved in the database by name per
 * object, and InstallCharts fills the grid's chart menu with the new, saved and pivot entries.
 */
#include "ui/chart/chartwin.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "query/sql.h"
#include "ui/chart/chartpanel.h"
#include "ui/chart/drill.h"
#include "ui/chart/pivotview.h"
#include "ui/data/wintbl.h"
#include "ui/shell/msgdlg.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Round steps of a value axis: 1, 2 or 5 times a power of ten, about five of them.
std::vector<double> Ticks(double AMin, double AMax, bool AWhole)
{
    // The range always includes zero, so bars and the axis start from the baseline even when all
    // values are positive or all are negative.
    double lo = std::min(0.0, AMin);
    double hi = std::max(0.0, AMax);
    // When every value is zero the range is empty and log10 of zero would fail, so a unit range is
    // used. With AWhole false this gives step 0.2 and ticks 0 to 1; with AWhole true it gives 0
    // and 1.
    if (hi - lo <= 0)
        hi = lo + 1;
    // The starting step is the power of ten below a fifth of the range. It is then widened until
    // at most six steps cover the range. For 0..37: 7.4 gives step 1, then 37, 18.5 and 7.4 steps
    // are too many, so 10 is taken, and the ticks are 0, 10, 20, 30, 40.
    double step = std::pow(10.0, std::floor(std::log10((hi - lo) / 5)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if ((hi - lo) / (step * m) <= 6) {
            step *= m;
            break;
        }
    // Counts are whole numbers, so a step below one would give fractional ticks.
    if (AWhole)
        step = std::max(step, 1.0);
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    std::vector<double> r;
    // Adding half a step to the bound keeps rounding error from dropping the last tick. A
    // near-zero value left by repeated addition is written as exactly 0.
    for (double v = lo; v <= hi + step / 2; v += step)
        r.push_back(std::abs(v) < step / 1e6 ? 0.0 : v);
    return r;
}

// The groups' names on a category axis. Many groups: upright and shortened by
// ourselves (the axis would cut each to "…"), the whole name on hover. The axis
// takes each name once: a repeated one gets its number.
void SetCategories(QBarCategoryAxis* AAxis, const QStringList& ATexts)
{
    // Up to six names fit across the axis as they are. From seven on they are turned upright and
    // cut to 120 pixels.
    const bool many = ATexts.size() > 6;
    const QFontMetrics fm(AAxis->labelsFont());
    QStringList texts;
    for (const QString& t : ATexts) {
        QString text = many ? fm.elidedText(t, Qt::ElideRight, 120) : t;
        // A repeated name gets " (2)", " (3)" and so on until it is unique. When the names are
        // cut, the base is shortened to 100 pixels so the number still fits.
        for (int n = 2; texts.contains(text); ++n)
            text = (many ? fm.elidedText(t, Qt::ElideRight, 100) : t) + QStringLiteral(" (%1)").arg(n);
        texts << text;
    }
    if (many) {
        AAxis->setLabelsAngle(-90);
        AAxis->setTruncateLabels(false);
    }
    AAxis->append(texts);
}

} // namespace

// Walks up the parent chain and returns the first TMDI found, or null when none encloses the
// object.
TMDI* MDIOf(QObject* AObject)
{
    for (QObject* o = AObject; o; o = o->parent())
        if (auto* m = qobject_cast<TMDI*>(o))
            return m;
    return nullptr;
}

TChartWin* OpenChartWindow(TWinTbl* ASource, const TChartDef& ADef, bool APivot)
{
    TMDI* from = MDIOf(ASource);
    // The new window needs the grid's list of windows and form. A grid that is not inside such a
    // window is refused.
    if (!from || !from->List || !from->Form)
        RaisePos(QStringLiteral("Диаграмму можно открыть только из окна данных."));
    auto win = std::make_unique<TChartWin>(from->List->Owner, ASource, ADef, APivot);
    // The list takes ownership of the window, and the raw pointer is kept for the first
    // computation.
    auto* raw = static_cast<TChartWin*>(from->List->Adopt(std::move(win)));
    raw->Recompute();
    return raw;
}

// ---------------------------------------------------------------- TChartWin

TChartWin::TChartWin(QMdiArea* AOwner, TWinTbl* ASource, const TChartDef& ADef, bool APivot)
    : TMDI(AOwner), FSource(ASource), FDef(ADef), FPivot(APivot)
{
    // The chart describes the object of the source grid's table. That object is also used for
    // titles and for saved charts.
    TObj* obj = ASource->Tbl->GetObj();
    Obj = obj;
    MDIType = APivot ? mtPivot : mtChart;

    auto* box = new QHBoxLayout(Client());
    auto* left = new QVBoxLayout;
    Panel = new TChartDefPanel(obj, APivot, Client());
    // the picture or the table gets the room
    Panel->setMaximumWidth(340);
    // The panel is filled before OnChange is assigned below, so filling it does not trigger a
    // computation.
    Panel->SetDef(ADef);
    left->addWidget(Panel);
    btRefresh = new QPushButton(QStringLiteral("Обновить"), Client());
    left->addWidget(btRefresh);
    // Saving, deleting and picture export exist only for charts. Later code tests btSave and
    // btDelete before using them.
    if (!APivot) {
        btSave = new QPushButton(QStringLiteral("Сохранить…"), Client());
        btDelete = new QPushButton(QStringLiteral("Удалить"), Client());
        btPicture = new QPushButton(QStringLiteral("Сохранить как картинку…"), Client());
        left->addWidget(btSave);
        left->addWidget(btDelete);
        left->addWidget(btPicture);
    }
    lbState = new QLabel(Client());
    lbState->setWordWrap(true);
    left->addWidget(lbState);
    left->addStretch();
    box->addLayout(left);
    if (APivot) {
        PivotView = new TPivotView(Client());
        box->addWidget(PivotView, 1);
        // Drilling uses FDataDef, the settings the shown table was computed with, not the panel's
        // possibly newer ones.
        PivotView->OnDrill = [this](const Variant& AGroup, const std::optional<Variant>& ASeries) {
            if (!FSource)
                RaisePos(QStringLiteral("Окно данных, по строкам которого построена таблица, закрыто."));
            OpenGroupRows(FSource, FDataDef, AGroup, ASeries);
        };
    } else {
        View = new QChartView(Client());
        View->setRenderHint(QPainter::Antialiasing);
        View->setMinimumSize(480, 360);
        box->addWidget(View, 1);
    }

    // Every panel change recomputes at once, so the picture follows the settings.
    Panel->OnChange = [this] {
        FDef = Panel->Def();
        Recompute();
    };
    connect(btRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { Recompute(); }); });
    if (btSave) {
        connect(btSave, &QPushButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
        connect(btDelete, &QPushButton::clicked, this, [this] { Guarded([this] { DeleteSaved(); }); });
        connect(btPicture, &QPushButton::clicked, this, [this] { Guarded([this] { PictureClick(); }); });
    }
    // the grid's window closed: its filters are gone, what is shown stays
    connect(ASource, &QObject::destroyed, this, [this] {
        // Nothing is updated when the window's form is gone.
        if (!Form)
            return;
        lbState->setText(QStringLiteral("Окно данных закрыто: показаны последние данные."));
        // The panel and refresh are disabled because Recompute would raise without the source.
        // DrillDown still raises when clicked.
        Panel->setEnabled(false);
        btRefresh->setEnabled(false);
    });
    UpdateTitle();
    Form->resize(APivot ? 980 : 940, 560);
}

TChartWin::~TChartWin() = default;

bool TChartWin::RefersTo(const TObjSet& AObjs) const
{
    // Besides what TMDI checks, the window refers to an object when a field used by either the
    // current or the shown settings belongs to it or points at it.
    if (TMDI::RefersTo(AObjs))
        return true;
    std::vector<const TFld*> flds;
    // Both FDef and FDataDef are checked, because the panel may have changed since the data was
    // computed.
    for (const TChartDef* s : {&FDef, &FDataDef}) {
        auto group = [&](const TChartGroup& AGroup) {
            flds.insert(flds.end(), AGroup.Path.begin(), AGroup.Path.end());
            flds.push_back(AGroup.Fld);
        };
        group(s->Group);
        if (s->Series)
            group(*s->Series);
        for (const TChartMeasure& m : s->Measures) {
            flds.insert(flds.end(), m.Path.begin(), m.Path.end());
            flds.push_back(m.Fld);
            flds.push_back(m.MinusFld);
        }
    }
    // Empty entries, such as an unset subtracted field, are skipped.
    for (const TFld* f : flds)
        if (f && (AObjs.count(f->Obj()) || (f->FKObj() && AObjs.count(f->FKObj()))))
            return true;
    return false;
}

void TChartWin::UpdateTitle()
{
    const QString what = FPivot ? QStringLiteral("Сводная таблица") : QStringLiteral("Диаграмма");
    if (FDef.Name.isEmpty())
        Form->setWindowTitle(Format(QStringLiteral("%s: %s"), {what, Obj->Capt2()}));
    else
        Form->setWindowTitle(Format(QStringLiteral("%s: %s — %s"), {what, Obj->Capt2(), FDef.Name}));
    // Only a saved chart, one with a name, can be deleted.
    if (btDelete)
        btDelete->setEnabled(!FDef.Name.isEmpty());
    // the export of the pivot table is named after its window
    if (PivotView)
        PivotView->Title = FDef.Name.isEmpty() ? Format(QStringLiteral("Сводная таблица %s"), {Obj->Capt2()}) : FDef.Name;
}

// Raises when the source grid is closed. Otherwise it recomputes from the grid's current select,
// so its filters apply.
void TChartWin::Recompute()
{
    if (!FSource)
        RaisePos(QStringLiteral("Окно данных, по строкам которого построена диаграмма, закрыто: её нельзя пересчитать."));
    TSQL sql;
    FSource->BuildSelect(&sql);
    // The settings are copied first so FDataDef records exactly what produced FData.
    const TChartDef def = FDef;
    // The result is stored only after ComputeChart returns. If it throws, the data and settings
    // shown before stay as they were.
    TChartData data = ComputeChart(sql, def);
    FData = std::move(data);
    FDataDef = def;
    FComputed = true;
    lbState->setText(Format(QStringLiteral("Групп: %d"), {static_cast<int>(FData.Groups.size())}));
    Draw();
}

// Values are formatted after the first measure. Counts are whole numbers and averages use
// ftNum182. Any other kind follows the field's type, or ftNum182 when there is no field. A null
// value shows as a dash.
QString TChartWin::ValueText(const Variant& AValue) const
{
    if (AValue.IsNull())
        return QStringLiteral("—");
    const TChartMeasure m = FDataDef.Measures.empty() ? TChartMeasure{} : FDataDef.Measures.front();
    switch (m.Kind) {
    case TMeasureKind::mkCount: return NumberText(AValue, ftInt);
    case TMeasureKind::mkAvg: return NumberText(AValue, ftNum182);
    default: return NumberText(AValue, m.Fld ? m.Fld->FldType() : ftNum182);
    }
}

// The series name is added only when there is a second grouping and a series index. Pie slices
// pass -1.
QString TChartWin::PointText(int AGroup, int ASeries, const Variant& AValue) const
{
    QString r = FData.GroupTexts.value(AGroup);
    if (FDataDef.Series && ASeries >= 0)
        r += QStringLiteral(", ") + FData.SeriesTexts.value(ASeries);
    return r + QStringLiteral(": ") + ValueText(AValue);
}

// A missing cell, one without values, or a null first value counts as 0, with AHas set to false.
double TChartWin::CellValue(int AGroup, int ASeries, bool* AHas) const
{
    const TChartCell* c = FData.Cell(AGroup, ASeries);
    const bool has = c && !c->Values.empty() && !c->Values[0].IsNull();
    if (AHas)
        *AHas = has;
    return has ? c->Values[0].AsFloat() : 0.0;
}

void TChartWin::ShowHover(bool AState, const QString& AText)
{
    if (AState) {
        HoverText = AText;
        // The hovered text is kept in HoverText and shown at the mouse pointer over the chart
        // view.
        QToolTip::showText(QCursor::pos(), AText, View);
    } else {
        QToolTip::hideText();
    }
}

void TChartWin::Draw()
{
    // The pivot view draws its own table from the same data and settings.
    if (FPivot) {
        PivotView->SetData(FDataDef, FData);
        return;
    }
    auto* chart = new QChart;
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale());
    chart->setTitle(FDataDef.Name.isEmpty()
                        ? Format(QStringLiteral("%s — %s"), {FData.MeasureCapts.value(0), FDataDef.Group.Capt()})
                        : FDataDef.Name);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    switch (FDataDef.Kind) {
    case TChartKind::ckBars:
    case TChartKind::ckStackedBars: DrawBars(chart); break;
    case TChartKind::ckLines: DrawLines(chart); break;
    case TChartKind::ckPie: DrawPie(chart); break;
    }
    // The view does not delete the chart it had, so the old one is deleted once the new one is in
    // place.
    QChart* old = View->chart();
    View->setChart(chart);
    delete old;
}

void TChartWin::AddValueAxis(QChart* AChart, double AMin, double AMax, Qt::Alignment AAlign)
{
    // a category axis, so that its numbers are written as the grid writes them
    auto* axis = new QCategoryAxis;
    // The axis takes whole steps when the first measure counts, or when the kinds are unknown.
    const bool count = FData.Kinds.empty() || FData.Kinds.front() == TMeasureKind::mkCount;
    const std::vector<double> ticks = Ticks(AMin, AMax, count);
    // whole steps are written without decimals
    const bool whole = ticks.size() > 1 && ticks[1] - ticks[0] >= 1;
    axis->setMin(ticks.front());
    axis->setMax(ticks.back());
    // The start value matches the first tick, so the first label sits on it.
    axis->setStartValue(ticks.front());
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (double v : ticks)
        axis->append(whole ? NumberText(Variant(static_cast<qint64>(std::llround(v))), ftInt) : ValueText(Variant(v)), v);
    axis->setTitleText(FData.MeasureCapts.value(0));
    AChart->addAxis(axis, AAlign);
    // The axis is attached to every series already in the chart. It must therefore be added after
    // the series.
    for (QAbstractSeries* s : AChart->series())
        s->attachAxis(axis);
}

void TChartWin::DrawBars(QChart* AChart)
{
    const bool stacked = FDataDef.Kind == TChartKind::ckStackedBars;
    QAbstractBarSeries* series = stacked ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                         : static_cast<QAbstractBarSeries*>(new QBarSeries);
    const int groups = static_cast<int>(FData.Groups.size());
    double lo = 0, hi = 0;
    std::vector<double> pos(static_cast<size_t>(groups)), neg(static_cast<size_t>(groups));
    // One bar set is made per series value, named after the series or, without a second grouping,
    // after the measure.
    for (int s = 0; s < static_cast<int>(FData.SeriesValues.size()); ++s) {
        auto* set = new QBarSet(FDataDef.Series ? FData.SeriesTexts.value(s) : FData.MeasureCapts.value(0));
        for (int g = 0; g < groups; ++g) {
            const double v = CellValue(g, s);
            set->append(v);
            // Stacked bars pile positives up and negatives down, per group, so the range comes
            // from those sums. For values 3, -2 and 4 in one group, the range reaches 7 and -2.
            if (stacked) {
                (v >= 0 ? pos : neg)[static_cast<size_t>(g)] += v;
                hi = std::max(hi, pos[static_cast<size_t>(g)]);
                lo = std::min(lo, neg[static_cast<size_t>(g)]);
            } else {
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
        }
        // Each handler keeps its series index s. The hovered or clicked bar's index is the group
        // index.
        connect(set, &QBarSet::hovered, this, [this, s](bool AState, int AIndex) {
            Guarded([&] {
                const TChartCell* c = FData.Cell(AIndex, s);
                ShowHover(AState, PointText(AIndex, s, c ? c->Values[0] : Variant::Null()));
            });
        });
        connect(set, &QBarSet::clicked, this, [this, s](int AIndex) { Guarded([&] { DrillDown(AIndex, s); }); });
        series->append(set);
    }
    AChart->addSeries(series);
    auto* axisX = new QBarCategoryAxis;
    SetCategories(axisX, FData.GroupTexts);
    axisX->setTitleText(FDataDef.Group.Capt());
    AChart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    AddValueAxis(AChart, lo, hi, Qt::AlignLeft);
}

void TChartWin::DrawLines(QChart* AChart)
{
    const int groups = static_cast<int>(FData.Groups.size());
    double lo = 0, hi = 0;
    for (int s = 0; s < static_cast<int>(FData.SeriesValues.size()); ++s) {
        auto* line = new QLineSeries;
        line->setName(FDataDef.Series ? FData.SeriesTexts.value(s) : FData.MeasureCapts.value(0));
        line->setPointsVisible(true);
        // Each point's x is the group index, so the hover and click handlers round x back to a
        // group.
        for (int g = 0; g < groups; ++g) {
            bool has = false;
            const double v = CellValue(g, s, &has);
            // no rows: nothing counted or summed; no average, least or greatest at all
            const TMeasureKind k = FData.Kinds.empty() ? TMeasureKind::mkCount : FData.Kinds.front();
            // A group with no value is drawn as 0 for counts and sums. For averages, least and
            // greatest values it is skipped, leaving a gap between the points around it.
            if (!has && k != TMeasureKind::mkCount && k != TMeasureKind::mkSum)
                continue;
            line->append(g, v);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        connect(line, &QLineSeries::hovered, this, [this, s](const QPointF& APoint, bool AState) {
            Guarded([&] {
                const int g = qRound(APoint.x());
                const TChartCell* c = FData.Cell(g, s);
                ShowHover(AState, PointText(g, s, c ? c->Values[0] : Variant::Null()));
            });
        });
        connect(line, &QLineSeries::clicked, this,
                [this, s](const QPointF& APoint) { Guarded([&] { DrillDown(qRound(APoint.x()), s); }); });
        AChart->addSeries(line);
    }
    auto* axisX = new QBarCategoryAxis;
    SetCategories(axisX, FData.GroupTexts);
    axisX->setTitleText(FDataDef.Group.Capt());
    AChart->addAxis(axisX, Qt::AlignBottom);
    // Both axes are attached to every line.
    for (QAbstractSeries* s : AChart->series())
        s->attachAxis(axisX);
    AddValueAxis(AChart, lo, hi, Qt::AlignLeft);
}

void TChartWin::DrawPie(QChart* AChart)
{
    auto* pie = new QPieSeries;
    for (int g = 0; g < static_cast<int>(FData.Groups.size()); ++g) {
        // A slice holds the group's total over all series.
        const Variant v = FData.GroupTotal(g).at(0);
        // a slice is a share of a whole: groups without a positive value have none
        if (v.IsNull() || v.AsFloat() <= 0)
            continue;
        auto* slice = pie->append(FData.GroupTexts.value(g) + QStringLiteral(": ") + ValueText(v), v.AsFloat());
        // The group index is stored on the slice because the series' click signal passes only the
        // slice.
        slice->setProperty("group", g);
        connect(slice, &QPieSlice::hovered, this, [this, slice, g, v](bool AState) {
            slice->setExploded(AState);
            Guarded([&] { ShowHover(AState, PointText(g, -1, v)); });
        });
    }
    connect(pie, &QPieSeries::clicked, this,
            [this](QPieSlice* ASlice) { Guarded([&] { DrillDown(ASlice->property("group").toInt(), -1); }); });
    AChart->addSeries(pie);
    // the names of thin slices would cover each other: the legend and the hover name them
    for (QPieSlice* s : pie->slices())
        s->setLabelVisible(s->percentage() >= 0.03);
    AChart->legend()->setAlignment(Qt::AlignRight);
}

void TChartWin::DrillDown(int AGroup, int ASeries)
{
    // Indexes outside the groups, which can come from rounding a line point, are ignored.
    if (AGroup < 0 || AGroup >= static_cast<int>(FData.Groups.size()))
        return;
    // "Прочие" are many groups: no single filter lists them
    if (FData.HasOthers && AGroup == static_cast<int>(FData.Groups.size()) - 1)
        return;
    if (!FSource)
        RaisePos(QStringLiteral("Окно данных, по строкам которого построена диаграмма, закрыто."));
    std::optional<Variant> series;
    // A series value filters the rows only when there is a second grouping. Pie slices pass -1 and
    // filter by group alone.
    if (FDataDef.Series && ASeries >= 0)
        series = FData.SeriesValues.at(static_cast<size_t>(ASeries));
    OpenGroupRows(FSource, FDataDef, FData.Groups[static_cast<size_t>(AGroup)], series);
}

void TChartWin::SaveClick()
{
    bool ok = false;
    // The current name is offered. Cancelling leaves ok false and saves nothing.
    const QString name = QInputDialog::getText(Form, QStringLiteral("Сохранить диаграмму"), QStringLiteral("Название:"),
                                               QLineEdit::Normal, FDef.Name, &ok);
    if (ok)
        SaveNamed(name);
}

bool TChartWin::SaveNamed(const QString& AName)
{
    const QString name = AName.trimmed();
    if (name.isEmpty())
        RaisePos(QStringLiteral("Введите название диаграммы."));
    // Replacing another saved chart needs a yes. Saving under the current name overwrites without
    // asking. Returns false when the user says no.
    if (name != FDef.Name && SavedChartNames(*DB, Obj).contains(name)
        && !AskYesNo(Format(QStringLiteral("Диаграмма \"%s\" уже сохранена. Заменить её?"), {name}), nullptr))
        return false;
    TChartDef def = Panel->Def();
    def.Name = name;
    SaveChart(*DB, Obj, def);
    FDef = def;
    // Setting the def back into the panel makes the panel report the new name from Def.
    Panel->SetDef(def);
    UpdateTitle();
    return true;
}

void TChartWin::DeleteSaved()
{
    if (FDef.Name.isEmpty())
        return;
    if (!AskYesNo(Format(QStringLiteral("Удалить сохранённую диаграмму \"%s\"?"), {FDef.Name}), nullptr))
        return;
    DeleteChart(*DB, Obj, FDef.Name);
    FDef.Name.clear();
    // The name is cleared in the panel too, so a later change does not carry the deleted name.
    TChartDef def = Panel->Def();
    def.Name.clear();
    Panel->SetDef(def);
    UpdateTitle();
}

void TChartWin::PictureClick()
{
    // The chart's name, or "Диаграмма", is the default file name. The chosen extension decides the
    // format in SavePicture.
    const QString base = FDef.Name.isEmpty() ? QStringLiteral("Диаграмма") : FDef.Name;
    const QString file = QFileDialog::getSaveFileName(Form, QStringLiteral("Сохранить как картинку"), base + QStringLiteral(".png"),
                                                      QStringLiteral("Картинка PNG (*.png);;Рисунок SVG (*.svg)"));
    if (!file.isEmpty())
        SavePicture(file);
}

void TChartWin::SavePicture(const QString& AFile)
{
    // A pivot window has no chart view and writes no picture.
    if (!View)
        return;
    const QString ext = QFileInfo(AFile).suffix().toLower();
    if (ext != QLatin1String("png") && ext != QLatin1String("svg"))
        RaisePosFmt(QStringLiteral("Картинку можно сохранить в файл PNG или SVG: у файла \"%s\" другое расширение."), {AFile});
    // written beside and put in place at the end: a failure leaves no half a picture
    QSaveFile f(AFile);
    if (!f.open(QIODevice::WriteOnly))
        RaisePosFmt(QStringLiteral("Не удалось открыть файл \"%s\" для записи: %s"), {AFile, f.errorString()});
    bool ok = true;
    if (ext == QLatin1String("png")) {
        // PNG is a pixmap of the view as shown on screen.
        ok = View->grab().save(&f, "PNG");
    } else {
        // SVG records the view's painting as vector drawing, sized to the view and titled after
        // the window.
        QSvgGenerator svg;
        svg.setOutputDevice(&f);
        svg.setSize(View->size());
        svg.setViewBox(View->rect());
        svg.setTitle(Form->windowTitle());
        QPainter p;
        ok = p.begin(&svg);
        if (ok) {
            View->render(&p);
            ok = p.end();
        }
    }
    // commit puts the file in place only when every step succeeded. Otherwise the error names the
    // file.
    if (!ok || !f.commit())
        RaisePosFmt(QStringLiteral("Не удалось записать картинку в файл \"%s\": %s"), {AFile, f.errorString()});
}

// ---------------------------------------------------------------- the menu

void InstallCharts()
{
    // The hook is called with the grid window and its chart menu, and adds the entries for that
    // grid's object.
    FillChartMenu = [](TWinTbl* AWinTbl, QMenu* AMenu) {
        // The actions hold a guarded pointer, so after the grid is closed choosing one does
        // nothing.
        QPointer<TWinTbl> tbl = AWinTbl;
        TObj* obj = AWinTbl->Tbl->GetObj();
        AMenu->addAction(QStringLiteral("Новая диаграмма…"), AMenu, [tbl, obj] {
            Guarded([&] {
                if (tbl)
                    OpenChartWindow(tbl, TChartDefPanel::DefaultChartDef(obj), false);
            });
        });
        AMenu->addSeparator();
        // Saved charts are listed as they are at the time the menu is filled.
        for (const QString& name : SavedChartNames(*DB, obj))
            AMenu->addAction(name, AMenu, [tbl, obj, name] {
                Guarded([&] {
                    if (tbl)
                        OpenChartWindow(tbl, LoadChart(*DB, obj, name), false);
                });
            });
        AMenu->addSeparator();
        AMenu->addAction(QStringLiteral("Сводная таблица…"), AMenu, [tbl, obj] {
            Guarded([&] {
                if (tbl)
                    OpenChartWindow(tbl, TChartDefPanel::DefaultChartDef(obj), true);
            });
        });
    };
}
