/*
 * Builds the form where a chart or pivot is defined: the field that groups rows (reached directly
 * or through up to two references), an optional series field, the measure or measures, a field to
 * subtract, and the chart kind, order and group limit. Candidate fields are gathered once by Walk
 * into FGroups and FNumbers, and the combos list them in that order. SetDef loads a TChartDef into
 * the controls and Def reads one back. IndexOf appends a definition's field when it is not among
 * the candidates. FFilling keeps OnChange silent while the code itself sets controls.
 */
#include "ui/chart/chartpanel.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "ui/shell/msgdlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace {

bool IsNumber(const TFld* AFld)
{
    // Integer and the three fixed-point kinds count as measurable numbers.
    const TFldType t = AFld->FldType();
    return t == ftInt || t == ftNum182 || t == ftNum183 || t == ftNum184;
}

bool IsGroupable(const TFld* AFld)
{
    // A reference is only groupable when its target object is known; dates, booleans and strings
    // always are.
    const TFldType t = AFld->FldType();
    return (t == ftFK && AFld->FKObj()) || t == ftDate || t == ftBoolean || t == ftString;
}

// Depth of the reference paths offered: the object's fields, those of the rows
// it refers to and of the rows those refer to.
constexpr int MaxDepth = 2;

// Visits every field except secret and primary-key ones, all fields of this object first, then
// recurses into each reference with a known target. The depth test follows the visits, so with
// MaxDepth 2 fields are visited at path lengths 0, 1 and 2. For example, for a path [Customer,
// City], City's fields are visited but its references are not followed.
void Walk(TObj* AObj, std::vector<TFld*>& APath, const std::function<void(const std::vector<TFld*>&, TFld*)>& AVisit)
{
    std::vector<TFld*> refs;
    for (TFld* f : AObj->FldList) {
        if (f->Secret() || f->FldType() == ftPK)
            continue;
        AVisit(APath, f);
        if (f->FldType() == ftFK && f->FKObj())
            refs.push_back(f);
    }
    if (static_cast<int>(APath.size()) >= MaxDepth)
        return;
    for (TFld* f : refs) {
        APath.push_back(f);
        Walk(f->FKObj(), APath, AVisit);
        APath.pop_back();
    }
}

// Combo index i of a period box stands for TGroupKind value i + 1, as SetDef and Def convert it,
// so this order must follow the enum after gkValue.
const char* const GroupKindNames[] = {"по дням", "по неделям", "по месяцам", "по кварталам", "по годам"};

// The kind is forced to gkValue so the combo text names only the path and field, without a period.
QString PathText(const TChartGroup& AGroup)
{
    TChartGroup g = AGroup;
    g.Kind = TGroupKind::gkValue;
    return g.Capt();
}

} // namespace

std::vector<TChartGroup> TChartDefPanel::GroupCandidates(TObj* AObj)
{
    std::vector<TChartGroup> r;
    std::vector<TFld*> path;
    Walk(AObj, path, [&](const std::vector<TFld*>& APath, TFld* AFld) {
        if (IsGroupable(AFld))
            r.push_back(TChartGroup{APath, AFld, AFld->FldType() == ftDate ? TGroupKind::gkMonth : TGroupKind::gkValue});
    });
    return r;
}

std::vector<TChartGroup> TChartDefPanel::NumberCandidates(TObj* AObj)
{
    std::vector<TChartGroup> r;
    std::vector<TFld*> path;
    Walk(AObj, path, [&](const std::vector<TFld*>& APath, TFld* AFld) {
        if (IsNumber(AFld))
            r.push_back(TChartGroup{APath, AFld, TGroupKind::gkValue});
    });
    return r;
}

// The group is the first own field (empty path), preferring a reference, then a date, a boolean
// and a string. If no own field fits, the first candidate at any depth is taken. With no
// candidates, Group keeps no field and Def later raises.
TChartDef TChartDefPanel::DefaultChartDef(TObj* AObj)
{
    TChartDef def;
    def.Measures = {TChartMeasure{}};
    // a first look: the largest groups, the rest together
    def.TopN = 10;
    const std::vector<TChartGroup> groups = GroupCandidates(AObj);
    for (TFldType want : {ftFK, ftDate, ftBoolean, ftString}) {
        for (const TChartGroup& g : groups)
            if (g.Path.empty() && g.Fld->FldType() == want) {
                def.Group = g;
                return def;
            }
    }
    if (!groups.empty())
        def.Group = groups.front();
    return def;
}

TChartDefPanel::TChartDefPanel(TObj* AObj, bool APivot, QWidget* AParent)
    : QWidget(AParent), FObj(AObj), FPivot(APivot)
{
    // Both lists are filled before the combos, so a combo index equals the list index.
    FGroups = GroupCandidates(AObj);
    FNumbers = NumberCandidates(AObj);

    auto* form = new QFormLayout(this);
    auto addRow = [&](const QString& ACapt, QWidget* AW) {
        auto* l = new QLabel(ACapt, this);
        l->setBuddy(AW);
        form->addRow(l, AW);
    };
    auto periods = [&](QComboBox* ACb) {
        for (const char* n : GroupKindNames)
            ACb->addItem(QString::fromUtf8(n));
    };

    cbGroup = new QComboBox(this);
    for (const TChartGroup& g : FGroups)
        cbGroup->addItem(PathText(g));
    addRow(APivot ? QStringLiteral("Строки") : QStringLiteral("Группировать по"), cbGroup);
    cbGroupKind = new QComboBox(this);
    periods(cbGroupKind);
    addRow(QStringLiteral("Период"), cbGroupKind);

    cbSeries = new QComboBox(this);
    // The leading placeholder shifts cbSeries by one: index s means FGroups[s - 1], and 0 means no
    // series.
    cbSeries->addItem(QStringLiteral("(нет)"));
    for (const TChartGroup& g : FGroups)
        cbSeries->addItem(PathText(g));
    addRow(APivot ? QStringLiteral("Колонки") : QStringLiteral("Серии"), cbSeries);
    cbSeriesKind = new QComboBox(this);
    periods(cbSeriesKind);
    addRow(APivot ? QStringLiteral("Период колонок") : QStringLiteral("Период серий"), cbSeriesKind);

    cbMeasure = new QComboBox(this);
    for (const char* n : {"Количество", "Сумма", "Среднее", "Минимум", "Максимум"})
        cbMeasure->addItem(QString::fromUtf8(n));
    addRow(QStringLiteral("Показатель"), cbMeasure);
    cbMeasureFld = new QComboBox(this);
    for (const TChartGroup& g : FNumbers)
        cbMeasureFld->addItem(PathText(g));
    addRow(QStringLiteral("Поле"), cbMeasureFld);
    cbMinusFld = new QComboBox(this);
    addRow(QStringLiteral("За вычетом"), cbMinusFld);

    // A pivot gets a measure list with add and remove buttons and no chart kind combo. A chart
    // gets the kind combo instead, so later code tests lbMeasures and cbKind before using them.
    if (APivot) {
        lbMeasures = new QListWidget(this);
        lbMeasures->setMaximumHeight(90);
        addRow(QStringLiteral("Показатели"), lbMeasures);
        auto* buttons = new QHBoxLayout;
        btAddMeasure = new QPushButton(QStringLiteral("Добавить"), this);
        btDelMeasure = new QPushButton(QStringLiteral("Убрать"), this);
        buttons->addWidget(btAddMeasure);
        buttons->addWidget(btDelMeasure);
        form->addRow(QString(), buttons);
        connect(btAddMeasure, &QPushButton::clicked, this, [this] {
            Guarded([this] {
                // CurrentMeasure may raise when no numeric field exists. The measure is added to
                // FMeasures and to the list together, keeping their rows aligned for removal by
                // row.
                const TChartMeasure m = CurrentMeasure();
                FMeasures.push_back(m);
                lbMeasures->addItem(m.Capt());
                Changed();
            });
        });
        connect(btDelMeasure, &QPushButton::clicked, this, [this] {
            Guarded([this] {
                const int row = lbMeasures->currentRow();
                // With nothing selected currentRow is -1 and nothing is removed.
                if (row < 0)
                    return;
                FMeasures.erase(FMeasures.begin() + row);
                delete lbMeasures->takeItem(row);
                Changed();
            });
        });
    } else {
        cbKind = new QComboBox(this);
        for (const char* n : {"Столбцы", "Столбцы с накоплением", "Линии", "Круговая"})
            cbKind->addItem(QString::fromUtf8(n));
        addRow(QStringLiteral("Вид"), cbKind);
    }

    cbOrder = new QComboBox(this);
    cbOrder->addItems({QStringLiteral("по значению"), QStringLiteral("по показателю")});
    addRow(QStringLiteral("Порядок"), cbOrder);
    seTopN = new QSpinBox(this);
    seTopN->setRange(0, 1000);
    seTopN->setSpecialValueText(QStringLiteral("все"));
    addRow(QStringLiteral("Групп до «Прочих»"), seTopN);

    // This loop runs after every combo, cbKind included, has been created, so each of them gets
    // the narrow size policy.
    for (QComboBox* cb : findChildren<QComboBox*>()) {
        // long paths must not widen the panel beyond its place
        cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        cb->setMinimumContentsLength(14);
    }
    for (QComboBox* cb : {cbGroup, cbGroupKind, cbSeries, cbSeriesKind, cbMeasure, cbMinusFld, cbOrder})
        connect(cb, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    // The subtraction choices depend on the measure field, so they are rebuilt before Changed
    // reports the change.
    connect(cbMeasureFld, &QComboBox::currentIndexChanged, this, [this] {
        Guarded([this] { FillMinus(); });
        Changed();
    });
    if (cbKind)
        connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    connect(seTopN, &QSpinBox::valueChanged, this, [this] { Changed(); });

    // The subtraction list must match the first measure field before SetDef selects in it. SetDef
    // holds FFilling, so building the panel fires no OnChange.
    FillMinus();
    SetDef(DefaultChartDef(AObj));
}

// Returns the index of the path and field pair, appending it when it is absent. FGroups backs both
// cbGroup and cbSeries, so a new group goes into both combos, which keeps their indexes aligned. A
// new number only grows cbMeasureFld.
int TChartDefPanel::IndexOf(std::vector<TChartGroup>& AList, QComboBox* ACombo, const std::vector<TFld*>& APath, TFld* AFld)
{
    for (size_t i = 0; i < AList.size(); ++i)
        if (AList[i].Path == APath && AList[i].Fld == AFld)
            return static_cast<int>(i);
    AList.push_back(TChartGroup{APath, AFld, TGroupKind::gkValue});
    const QString text = PathText(AList.back());
    ACombo->addItem(text);
    if (ACombo == cbGroup)
        cbSeries->addItem(text);
    else if (ACombo == cbSeries)
        cbGroup->addItem(text);
    return static_cast<int>(AList.size()) - 1;
}

void TChartDefPanel::FillMinus()
{
    // FFilling is saved and restored rather than cleared, because SetDef calls this while it is
    // already filling.
    const bool was = FFilling;
    FFilling = true;
    // The current choice is kept by field pointer and selected again if it is still among the
    // rebuilt fields.
    TFld* keep = cbMinusFld->currentIndex() > 0 ? FMinus[static_cast<size_t>(cbMinusFld->currentIndex() - 1)] : nullptr;
    cbMinusFld->clear();
    FMinus.clear();
    cbMinusFld->addItem(QStringLiteral("(нет)"));
    const int i = cbMeasureFld->currentIndex();
    if (i >= 0) {
        TFld* fld = FNumbers[static_cast<size_t>(i)].Fld;
        // The candidates are the other visible numeric fields of the object that owns the measure
        // field, which is the referenced object when the path is not empty.
        for (TFld* f : fld->Obj()->FldList)
            if (f != fld && IsNumber(f) && !f->Secret()) {
                FMinus.push_back(f);
                cbMinusFld->addItem(f->Capt());
                if (f == keep)
                    cbMinusFld->setCurrentIndex(cbMinusFld->count() - 1);
            }
    }
    FFilling = was;
}

void TChartDefPanel::EnableControls()
{
    const int g = cbGroup->currentIndex();
    cbGroupKind->setEnabled(g >= 0 && FGroups[static_cast<size_t>(g)].Fld->FldType() == ftDate);
    const int s = cbSeries->currentIndex();
    // A series period applies only to a date series; s - 1 undoes the placeholder offset.
    cbSeriesKind->setEnabled(s > 0 && FGroups[static_cast<size_t>(s - 1)].Fld->FldType() == ftDate);
    const bool count = cbMeasure->currentIndex() == 0;
    cbMeasureFld->setEnabled(!count && !FNumbers.empty());
    cbMinusFld->setEnabled(!count && !FNumbers.empty());
}

void TChartDefPanel::Changed()
{
    EnableControls();
    // The controls' enabled state is updated even while filling; only the notification waits.
    if (!FFilling && OnChange)
        Guarded([this] { OnChange(); });
}

TChartMeasure TChartDefPanel::CurrentMeasure() const
{
    TChartMeasure m;
    // cbMeasure lists the measures in TMeasureKind order, with the count at index 0, which needs
    // no field.
    m.Kind = static_cast<TMeasureKind>(cbMeasure->currentIndex());
    if (m.Kind == TMeasureKind::mkCount)
        return m;
    const int i = cbMeasureFld->currentIndex();
    // This is reached only for a non-count measure when the object has no numeric field.
    if (i < 0)
        RaisePos(QStringLiteral("У объекта нет числовых полей: можно считать только количество."), cbMeasure);
    m.Path = FNumbers[static_cast<size_t>(i)].Path;
    m.Fld = FNumbers[static_cast<size_t>(i)].Fld;
    if (cbMinusFld->currentIndex() > 0)
        m.MinusFld = FMinus[static_cast<size_t>(cbMinusFld->currentIndex() - 1)];
    return m;
}

void TChartDefPanel::SetDef(const TChartDef& ADef)
{
    // Filling order matters: the group and series are set first (IndexOf may grow both combos),
    // then the measure field, then FillMinus, and only then the subtraction field is chosen.
    FFilling = true;
    FName = ADef.Name;
    if (ADef.Group.Fld) {
        cbGroup->setCurrentIndex(IndexOf(FGroups, cbGroup, ADef.Group.Path, ADef.Group.Fld));
        if (ADef.Group.Kind != TGroupKind::gkValue)
            cbGroupKind->setCurrentIndex(static_cast<int>(ADef.Group.Kind) - 1);
        else
            cbGroupKind->setCurrentIndex(static_cast<int>(TGroupKind::gkMonth) - 1);
    }
    if (ADef.Series && ADef.Series->Fld) {
        cbSeries->setCurrentIndex(IndexOf(FGroups, cbSeries, ADef.Series->Path, ADef.Series->Fld) + 1);
        if (ADef.Series->Kind != TGroupKind::gkValue)
            cbSeriesKind->setCurrentIndex(static_cast<int>(ADef.Series->Kind) - 1);
    } else {
        cbSeries->setCurrentIndex(0);
        cbSeriesKind->setCurrentIndex(static_cast<int>(TGroupKind::gkMonth) - 1);
    }
    // An empty measure list is read as one default measure.
    const TChartMeasure first = ADef.Measures.empty() ? TChartMeasure{} : ADef.Measures.front();
    cbMeasure->setCurrentIndex(static_cast<int>(first.Kind));
    // A measure without a field (a count) leaves the field and subtraction combos as they were.
    if (first.Fld) {
        cbMeasureFld->setCurrentIndex(IndexOf(FNumbers, cbMeasureFld, first.Path, first.Fld));
        FillMinus();
        cbMinusFld->setCurrentIndex(0);
        for (size_t i = 0; i < FMinus.size(); ++i)
            if (FMinus[i] == first.MinusFld)
                cbMinusFld->setCurrentIndex(static_cast<int>(i) + 1);
    }
    if (lbMeasures) {
        // Only a pivot keeps the full measure list; a chart uses the first measure alone.
        FMeasures = ADef.Measures;
        lbMeasures->clear();
        for (const TChartMeasure& m : FMeasures)
            lbMeasures->addItem(m.Capt());
    }
    if (cbKind)
        cbKind->setCurrentIndex(static_cast<int>(ADef.Kind));
    cbOrder->setCurrentIndex(ADef.SortByMeasure ? 1 : 0);
    seTopN->setValue(ADef.TopN);
    EnableControls();
    FFilling = false;
}

TChartDef TChartDefPanel::Def() const
{
    TChartDef def;
    def.Name = FName;
    const int g = cbGroup->currentIndex();
    if (g < 0)
        RaisePosFmt(QStringLiteral("У объекта \"%s\" нет полей, по которым можно группировать."), {FObj->Capt()});
    def.Group = FGroups[static_cast<size_t>(g)];
    // For example, period index 2 gives kind 3. Fields that are not dates always group by value,
    // whatever the period box shows.
    def.Group.Kind = def.Group.Fld->FldType() == ftDate ? static_cast<TGroupKind>(cbGroupKind->currentIndex() + 1)
                                                          : TGroupKind::gkValue;
    if (const int s = cbSeries->currentIndex(); s > 0) {
        TChartGroup series = FGroups[static_cast<size_t>(s - 1)];
        series.Kind = series.Fld->FldType() == ftDate ? static_cast<TGroupKind>(cbSeriesKind->currentIndex() + 1)
                                                      : TGroupKind::gkValue;
        def.Series = series;
    }
    // A pivot with listed measures uses the list. With the list empty, or in a chart, the single
    // measure comes from the combos, which may raise.
    if (FPivot && !FMeasures.empty())
        def.Measures = FMeasures;
    else
        def.Measures = {CurrentMeasure()};
    if (cbKind)
        def.Kind = static_cast<TChartKind>(cbKind->currentIndex());
    def.SortByMeasure = cbOrder->currentIndex() == 1;
    // A value of 0, shown with the special text, is stored as 0.
    def.TopN = seTopN->value();
    return def;
}
