/*
 * Computes grouped chart data for an object's select. It checks the grouping and measures, asks
 * the select for one grouped statement with aggregates for each measure, and folds the fetched
 * rows into groups and an optional series. The top N groups by the first measure are kept, the
 * rest are merged into one others group, and groups and series are ordered for display. Totals
 * over any set of cells are made by re-adding their accumulators, and GroupFilter turns a group
 * and series value back into a filter for the rows behind them.
 */
#include "chart/chart.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "query/filter.h"
#include "query/sql.h"
#include "record/atr.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <map>

namespace {

// Only ftInt and the ftNum18x types count; any other type makes CheckMeasure refuse a field
// measure.
bool IsNumberFld(const TFld* AFld)
{
    const TFldType t = AFld->FldType();
    return t == ftInt || t == ftNum182 || t == ftNum183 || t == ftNum184;
}

QString PathCapt(const std::vector<TFld*>& APath, const TFld* AFld)
{
    QStringList parts;
    for (const TFld* f : APath)
        parts.append(f->Capt());
    if (AFld)
        parts.append(AFld->Capt());
    // Path fields come first, then the field: path Client, City and field Name give "Client → City
    // → Name".
    return parts.join(QStringLiteral(" → "));
}

TSQLBucket BucketOf(TGroupKind AKind)
{
    switch (AKind) {
    case TGroupKind::gkDay: return TSQLBucket::sbDay;
    case TGroupKind::gkWeek: return TSQLBucket::sbWeek;
    case TGroupKind::gkMonth: return TSQLBucket::sbMonth;
    case TGroupKind::gkQuarter: return TSQLBucket::sbQuarter;
    case TGroupKind::gkYear: return TSQLBucket::sbYear;
    case TGroupKind::gkValue: break;
    }
    return TSQLBucket::sbValue;
}

// The select column of a field along a path, added to the select when missing.
int ColumnOf(TSQL& ASelect, const std::vector<TFld*>& APath, TFld* AFld)
{
    TFldList path;
    for (TFld* f : APath)
        path.Add(f);
    // AddFldPath takes the path as a TFldList, so the vector is copied into one; the join it
    // returns is what SQLFldIndexOf needs to find the column.
    const TJoin* join = ASelect.AddFldPath(AFld, path, true, false);
    return ASelect.SQLFldIndexOf(AFld, join);
}

void CheckGroup(const TChartGroup& AGroup)
{
    // A missing field is reported before the secrecy and date checks would use it.
    if (!AGroup.Fld)
        RaisePos(QStringLiteral("Не выбрано поле, по которому группировать."));
    if (AGroup.Fld->Secret())
        RaisePosFmt(QStringLiteral("По полю \"%s\" группировать нельзя."), {AGroup.Fld->Capt()});
    // Period grouping needs a date field; value grouping accepts any field that is not secret.
    if (AGroup.Kind != TGroupKind::gkValue && AGroup.Fld->FldType() != ftDate)
        RaisePosFmt(QStringLiteral("Поле \"%s\" не является датой: его нельзя группировать по периодам."), {AGroup.Fld->Capt()});
}

void CheckMeasure(const TChartMeasure& AMeasure)
{
    // A count needs no field, so it passes whatever Fld holds.
    if (AMeasure.Kind == TMeasureKind::mkCount)
        return;
    if (!AMeasure.Fld || !IsNumberFld(AMeasure.Fld) || (AMeasure.MinusFld && !IsNumberFld(AMeasure.MinusFld)))
        RaisePosFmt(QStringLiteral("Показатель \"%s\" можно считать только по числовому полю."), {AMeasure.Capt()});
    // The subtracted field must be on the same object, since ComputeChart reaches it through the
    // measure's one Path.
    if (AMeasure.MinusFld && AMeasure.MinusFld->Obj() != AMeasure.Fld->Obj())
        RaisePosFmt(QStringLiteral("Показатель \"%s\": вычитаемое поле должно быть полем того же объекта."), {AMeasure.Capt()});
}

// Values compared for the order of groups: dates and numbers by value, references by their text.
bool ValueLess(const Variant& A, const Variant& B)
{
    // Empty values go after all others and count as equal to each other.
    if (A.IsNullOrEmpty() || B.IsNullOrEmpty())
        return !A.IsNullOrEmpty() && B.IsNullOrEmpty();   // none last
    const std::partial_ordering o = A <=> B;
    // When <=> reports unordered, the string forms decide.
    if (o == std::partial_ordering::unordered)
        return A.AsString() < B.AsString();
    return o == std::partial_ordering::less;
}

} // namespace

// ---------------------------------------------------------------- texts

QString TChartGroup::Capt() const
{
    static const char* const periods[] = {nullptr, "по дням", "по неделям", "по месяцам", "по кварталам", "по годам"};
    const QString base = PathCapt(Path, Fld);
    if (Kind == TGroupKind::gkValue)
        return base;
    return Format(QStringLiteral("%s (%s)"), {base, QString::fromUtf8(periods[static_cast<int>(Kind)])});
}

QString TChartMeasure::Capt() const
{
    static const char* const names[] = {"Количество", "Сумма", "Среднее", "Минимум", "Максимум"};
    const QString name = QString::fromUtf8(names[static_cast<int>(Kind)]);
    if (Kind == TMeasureKind::mkCount || !Fld)
        return name;
    const QString what = PathCapt(Path, Fld);
    // Only the minuend's caption carries the path; the subtracted field shows its own caption
    // alone.
    if (MinusFld)
        return Format(QStringLiteral("%s: %s − %s"), {name, what, MinusFld->Capt()});
    return Format(QStringLiteral("%s: %s"), {name, what});
}

QString GroupValueText(const TChartGroup& AGroup, const Variant& AValue)
{
    if (AValue.IsNullOrEmpty())
        return EmptyGroupText;
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // A period group's value is read as the period's first day, as AddCondition does too.
    if (AGroup.Kind != TGroupKind::gkValue) {
        const QDate d = AValue.AsDate();
        switch (AGroup.Kind) {
        case TGroupKind::gkDay: return d.toString(QStringLiteral("dd.MM.yyyy"));
        case TGroupKind::gkWeek: return QStringLiteral("неделя с ") + d.toString(QStringLiteral("dd.MM.yyyy"));
        case TGroupKind::gkMonth: return ru.standaloneMonthName(d.month()) + QStringLiteral(" ") + QString::number(d.year());
        case TGroupKind::gkQuarter: {
            static const char* const q[] = {"I", "II", "III", "IV"};
            // (month − 1) / 3 maps May to 1, the second quarter, and months 1 to 3 to I.
            return Format(QStringLiteral("%s кв. %d"), {QString::fromLatin1(q[(d.month() - 1) / 3]), d.year()});
        }
        case TGroupKind::gkYear: return QString::number(d.year());
        case TGroupKind::gkValue: break;
        }
    }
    const TFld* f = AGroup.Fld;
    switch (f->FldType()) {
    case ftFK: {
        // A reference shows the referenced record's text, or "№" and the key when that text is
        // empty.
        const QString text = RecTextOf(f->FKObj(), AValue);
        return text.isEmpty() ? Format(QStringLiteral("№ %s"), {AValue.AsString()}) : text;
    }
    case ftBoolean: return AValue.AsBoolean() ? QStringLiteral("да") : QStringLiteral("нет");
    case ftDate: return AValue.AsDate().toString(QStringLiteral("dd.MM.yyyy"));
    default: break;
    }
    if (IsNumberType(f->FldType()))
        return NumberText(AValue, f->FldType());
    return AValue.AsString();
}

// ---------------------------------------------------------------- sums

void TMeasureAccum::Add(const TMeasureAccum& AOther)
{
    // Empty sums are skipped, so a cell without values keeps an empty sum instead of becoming
    // zero, while Count and Rows always add.
    if (!AOther.Sum.IsNullOrEmpty())
        Sum = Sum.IsNullOrEmpty() ? AOther.Sum : Sum + AOther.Sum;
    Count += AOther.Count;
    Rows += AOther.Rows;
    // Min and Max keep only non-empty values, compared through ValueLess.
    if (!AOther.Min.IsNullOrEmpty() && (Min.IsNullOrEmpty() || ValueLess(AOther.Min, Min)))
        Min = AOther.Min;
    if (!AOther.Max.IsNullOrEmpty() && (Max.IsNullOrEmpty() || ValueLess(Max, AOther.Max)))
        Max = AOther.Max;
}

Variant TMeasureAccum::Value(TMeasureKind AKind) const
{
    switch (AKind) {
    case TMeasureKind::mkCount: return Variant(Rows);
    case TMeasureKind::mkSum: return Sum;
    // A sum of 30 over 4 values gives 7.5; with no counted values or no sum the result is null,
    // not a division by zero.
    case TMeasureKind::mkAvg: return Count == 0 || Sum.IsNullOrEmpty() ? Variant::Null() : Variant(Sum.AsFloat() / double(Count));
    case TMeasureKind::mkMin: return Min;
    case TMeasureKind::mkMax: return Max;
    }
    return Variant::Null();
}

const TChartCell* TChartData::Cell(int AGroup, int ASeries) const
{
    // Linear search; a missing pair means no fetched row fell into that group and series.
    for (const TChartCell& c : Cells)
        if (c.GroupIndex == AGroup && c.SeriesIndex == ASeries)
            return &c;
    return nullptr;
}

// Totals re-add raw accumulators instead of cell Values, so cells with 10 over 2 and 20 over 3
// average 30 / 5 = 6, not the mean of 5 and 6.67.
std::vector<Variant> TChartData::TotalOf(const std::function<bool(int AGroup, int ASeries)>& AWhich) const
{
    std::vector<TMeasureAccum> sum(Kinds.size());
    for (const TChartCell& c : Cells)
        if (AWhich(c.GroupIndex, c.SeriesIndex))
            for (size_t m = 0; m < sum.size(); ++m)
                sum[m].Add(c.Accums[m]);
    std::vector<Variant> values;
    for (size_t m = 0; m < sum.size(); ++m)
        values.push_back(sum[m].Value(Kinds[m]));
    return values;
}

std::vector<Variant> TChartData::GroupTotal(int AGroup) const
{
    return TotalOf([AGroup](int g, int) { return g == AGroup; });
}

std::vector<Variant> TChartData::SeriesTotal(int ASeries) const
{
    return TotalOf([ASeries](int, int s) { return s == ASeries; });
}

std::vector<Variant> TChartData::Total() const
{
    return TotalOf([](int, int) { return true; });
}

// ---------------------------------------------------------------- the grouped select

TChartData ComputeChart(TSQL& ASelect, const TChartDef& ADef)
{
    // All checks run before ColumnOf adds anything, so an invalid definition leaves the select
    // untouched.
    CheckGroup(ADef.Group);
    if (ADef.Series)
        CheckGroup(*ADef.Series);
    std::vector<TChartMeasure> measures = ADef.Measures;
    // A definition without measures gets one default measure, so measures.front() below exists.
    if (measures.empty())
        measures.push_back(TChartMeasure{});
    for (const TChartMeasure& m : measures)
        CheckMeasure(m);

    // Group column first, then the series column; the fetch loop reads the fields in exactly this
    // order.
    std::vector<TSQLGroupCol> groups{{ColumnOf(ASelect, ADef.Group.Path, ADef.Group.Fld), BucketOf(ADef.Group.Kind)}};
    if (ADef.Series)
        groups.push_back({ColumnOf(ASelect, ADef.Series->Path, ADef.Series->Fld), BucketOf(ADef.Series->Kind)});
    // per measure: the rows, then for a field its sum, number of values, least and greatest
    std::vector<TSQLAggregateCol> aggregates;
    for (const TChartMeasure& m : measures) {
        // Field measures also get the row count, since TMeasureAccum needs Rows; the subtracted
        // column goes along with each of the four aggregates.
        aggregates.push_back({TSQLAggregate::saCount, -1});
        if (m.Kind == TMeasureKind::mkCount)
            continue;
        const int col = ColumnOf(ASelect, m.Path, m.Fld);
        const int minus = m.MinusFld ? ColumnOf(ASelect, m.Path, m.MinusFld) : -1;
        for (TSQLAggregate a : {TSQLAggregate::saSum, TSQLAggregate::saCountOf, TSQLAggregate::saMin, TSQLAggregate::saMax})
            aggregates.push_back({a, col, minus});
    }
    const QString text = ASelect.GetGroupSQL(groups, aggregates);
    ShowDebMsgFmt(QStringLiteral("Запрос диаграммы объекта \"%s\"\r\r%s"), {ASelect.Obj()->Capt(), text});

    struct TRowCell {
        Variant Group, Series;
        std::vector<TMeasureAccum> Accums;
    };
    std::vector<TRowCell> fetched;
    {
        auto q = DB->CreateIBSQLS();
        q->SetSQL(text);
        ASelect.SetParams(q.get());
        // The statement and its guard live only in this block; all later work uses the copied
        // rows.
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            TRowCell r;
            int col = 0;
            r.Group = q->Fields(col++).AsVariant();
            r.Series = ADef.Series ? q->Fields(col++).AsVariant() : Variant::Null();
            for (const TChartMeasure& m : measures) {
                TMeasureAccum a;
                a.Rows = q->Fields(col++).AsVariant().AsFloat();
                if (m.Kind != TMeasureKind::mkCount) {
                    a.Sum = q->Fields(col++).AsVariant();
                    a.Count = static_cast<qint64>(q->Fields(col++).AsVariant().AsFloat());
                    a.Min = q->Fields(col++).AsVariant();
                    a.Max = q->Fields(col++).AsVariant();
                } else {
                    // A count measure has no field, so its value count is its row count.
                    a.Count = a.Rows;
                }
                r.Accums.push_back(a);
            }
            fetched.push_back(std::move(r));
        }
    }

    TChartData data;
    for (const TChartMeasure& m : measures) {
        data.Kinds.push_back(m.Kind);
        data.MeasureCapts.append(m.Capt());
    }

    // the groups with the first measure over all their series
    struct TGroupTotal {
        Variant Value;
        TMeasureAccum Accum;
        QString Text;
        bool HasText = false;
    };
    std::vector<TGroupTotal> totals;
    for (const TRowCell& r : fetched) {
        // A group arrives in one row per series value; those rows are merged here by Variant
        // equality.
        auto it = std::find_if(totals.begin(), totals.end(), [&](const TGroupTotal& t) { return t.Value == r.Group; });
        if (it == totals.end()) {
            totals.push_back({r.Group, {}, {}, false});
            it = totals.end() - 1;
        }
        // Only the first measure feeds these totals, because it alone decides the top N and the
        // measure order.
        it->Accum.Add(r.Accums.front());
    }
    const TMeasureKind first = measures.front().Kind;
    const auto measureLess = [&](const TGroupTotal& A, const TGroupTotal& B) {
        // largest first; groups without a value last (reversing ValueLess would put them first)
        const Variant a = A.Accum.Value(first), b = B.Accum.Value(first);
        if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
            return !a.IsNullOrEmpty() && b.IsNullOrEmpty();
        return ValueLess(b, a);
    };
    std::vector<TGroupTotal> others;
    // With TopN 5 and 8 groups, the 5 largest by the first measure stay and 3 go to others; TopN 0
    // or less keeps every group.
    if (ADef.TopN > 0 && static_cast<int>(totals.size()) > ADef.TopN) {
        std::stable_sort(totals.begin(), totals.end(), measureLess);
        others.assign(totals.begin() + ADef.TopN, totals.end());
        totals.resize(static_cast<size_t>(ADef.TopN));
    }
    // Reference values are ordered by their text; other value groups and all period groups are
    // ordered by value.
    const bool textOrder = ADef.Group.Kind == TGroupKind::gkValue && ADef.Group.Fld->FldType() == ftFK;
    // Texts are built only for the kept groups, and before the text sort that needs them.
    for (TGroupTotal& t : totals)
        t.Text = GroupValueText(ADef.Group, t.Value);
    if (ADef.SortByMeasure)
        std::stable_sort(totals.begin(), totals.end(), measureLess);
    else if (textOrder) {
        QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
        std::stable_sort(totals.begin(), totals.end(), [&](const TGroupTotal& A, const TGroupTotal& B) {
            // The empty group goes last whatever its text.
            if (A.Value.IsNullOrEmpty() != B.Value.IsNullOrEmpty())
                return B.Value.IsNullOrEmpty();
            return collator.compare(A.Text, B.Text) < 0;
        });
    } else
        std::stable_sort(totals.begin(), totals.end(),
                         [](const TGroupTotal& A, const TGroupTotal& B) { return ValueLess(A.Value, B.Value); });
    for (const TGroupTotal& t : totals) {
        data.Groups.push_back(t.Value);
        data.GroupTexts.append(t.Text);
    }
    data.HasOthers = !others.empty();
    // The others entry is null like an empty group, so only the cells' Others flag tells them
    // apart.
    if (data.HasOthers) {
        data.Groups.push_back(Variant::Null());
        data.GroupTexts.append(OthersText);
    }

    // the series by their value (references by their text)
    if (ADef.Series) {
        std::vector<std::pair<Variant, QString>> series;
        // Values are collected in first-seen order, which stable_sort keeps for values that
        // compare equal.
        for (const TRowCell& r : fetched)
            if (std::none_of(series.begin(), series.end(), [&](const auto& s) { return s.first == r.Series; }))
                series.push_back({r.Series, GroupValueText(*ADef.Series, r.Series)});
        const bool seriesText = ADef.Series->Kind == TGroupKind::gkValue && ADef.Series->Fld->FldType() == ftFK;
        QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
        std::stable_sort(series.begin(), series.end(), [&](const auto& A, const auto& B) {
            if (A.first.IsNullOrEmpty() != B.first.IsNullOrEmpty())
                return B.first.IsNullOrEmpty();
            return seriesText ? collator.compare(A.second, B.second) < 0 : ValueLess(A.first, B.first);
        });
        for (const auto& s : series) {
            data.SeriesValues.push_back(s.first);
            data.SeriesTexts.append(s.second);
        }
    } else {
        // Without a series there is one series at index 0, captioned with the first measure.
        data.SeriesValues.push_back(Variant::Null());
        data.SeriesTexts.append(measures.front().Capt());
    }

    // Every fetched series value was added above, so the fallback to 0 is reached only when there
    // is no series.
    const auto seriesIndex = [&](const Variant& AValue) {
        for (size_t i = 0; i < data.SeriesValues.size(); ++i)
            if (data.SeriesValues[i] == AValue)
                return static_cast<int>(i);
        return 0;
    };
    // One past the kept groups, matching the others entry appended to data.Groups.
    const int othersIndex = static_cast<int>(totals.size());
    for (const TRowCell& r : fetched) {
        int g = -1;
        for (size_t i = 0; i < totals.size(); ++i)
            if (totals[i].Value == r.Group) {
                g = static_cast<int>(i);
                break;
            }
        // Groups cut by the top N all land in the single others cell of their series.
        const bool other = g < 0;
        if (other)
            g = othersIndex;
        const int s = ADef.Series ? seriesIndex(r.Series) : 0;
        TChartCell* cell = nullptr;
        for (TChartCell& c : data.Cells)
            if (c.GroupIndex == g && c.SeriesIndex == s)
                cell = &c;
        if (!cell) {
            data.Cells.push_back(TChartCell{});
            cell = &data.Cells.back();
            cell->GroupIndex = g;
            cell->SeriesIndex = s;
            cell->Others = other;
            cell->Group = other ? Variant::Null() : r.Group;
            cell->Series = r.Series;
            cell->Accums.resize(measures.size());
        }
        for (size_t m = 0; m < measures.size(); ++m)
            cell->Accums[m].Add(r.Accums[m]);
    }
    // Values are computed after all rows are merged, since averages and minima depend on every
    // contributing row.
    for (TChartCell& c : data.Cells) {
        c.Values.clear();
        for (size_t m = 0; m < measures.size(); ++m)
            c.Values.push_back(c.Accums[m].Value(measures[m].Kind));
    }
    return data;
}

// ---------------------------------------------------------------- drill-down

namespace {

void AddCondition(TFilterTree* AAnd, const TChartGroup& AGroup, const Variant& AValue)
{
    // Each condition is a node under the AND node on the group's field, with the group's path
    // copied onto it so that the filter reaches the field the same way the chart did.
    const auto node = [&](bool ANo, TFilterTreeType AType, const Variant& AArg) {
        TFilterTree* n = AAnd->AddSomeFilterTree(Variant::Null(), AGroup.Fld, ANo, AType, AArg);
        for (TFld* f : AGroup.Path)
            n->Path.Add(f);
        n->SetHasPath(!AGroup.Path.empty());
    };
    // The empty group is selected by an emptiness test, not by equality with null.
    if (AValue.IsNullOrEmpty()) {
        node(false, fttEmpty, Variant::Null());
        return;
    }
    if (AGroup.Kind == TGroupKind::gkValue) {
        node(false, fttEqual, AValue);
        return;
    }
    // The period runs from its first day to its last: a month ends the day before the next month
    // starts, and a week covers 7 days.
    const QDate from = AValue.AsDate();
    QDate to;
    switch (AGroup.Kind) {
    case TGroupKind::gkDay: to = from; break;
    case TGroupKind::gkWeek: to = from.addDays(6); break;
    case TGroupKind::gkMonth: to = from.addMonths(1).addDays(-1); break;
    case TGroupKind::gkQuarter: to = from.addMonths(3).addDays(-1); break;
    case TGroupKind::gkYear: to = from.addYears(1).addDays(-1); break;
    case TGroupKind::gkValue: break;
    }
    // from <= date <= to, as "not before" and "not after"
    node(true, fttLess, Variant(from));
    node(true, fttGreater, Variant(to));
}

} // namespace

std::unique_ptr<TFilter> GroupFilter(const TChartDef& ADef, const Variant& AGroup, const std::optional<Variant>& ASeries)
{
    auto filter = std::make_unique<TFilter>();
    // Conditions are ANDed, so a cell's filter keeps only rows matching both its group and its
    // series.
    filter->RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
    AddCondition(filter->RootFilterTree.get(), ADef.Group, AGroup);
    // Without ASeries the filter covers the whole group across all series.
    if (ADef.Series && ASeries)
        AddCondition(filter->RootFilterTree.get(), *ADef.Series, *ASeries);
    return filter;
}
