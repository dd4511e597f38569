#pragma once

#include "core/variant.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDB;
class TFilter;
class TFld;
class TObj;
class TSQL;

// How the values of a grouping field are put together: as they are (a reference
// by the row it names, a logical field, any other value), or a date by its day,
// week (from Monday), month, quarter or year.
enum class TGroupKind { gkValue, gkDay, gkWeek, gkMonth, gkQuarter, gkYear };

// What the rows are grouped by: a field of the object, or of a row it refers to
// along a path of reference fields, as a grid's column is.
struct TChartGroup {
    std::vector<TFld*> Path;   // the reference fields leading to Fld's object; empty for the object's own field
    TFld* Fld = nullptr;
    TGroupKind Kind = TGroupKind::gkValue;

    // "Клиент", "Дата (по месяцам)"; the path's captions before it: "Клиент → Группа".
    QString Capt() const;
    bool operator==(const TChartGroup&) const = default;
};

enum class TMeasureKind { mkCount, mkSum, mkAvg, mkMin, mkMax };

// What is computed per group: the number of rows, or the sum, the average, the
// least or the greatest of a number field (formula fields included).
struct TChartMeasure {
    TMeasureKind Kind = TMeasureKind::mkCount;
    std::vector<TFld*> Path;
    TFld* Fld = nullptr;       // none for mkCount
    TFld* MinusFld = nullptr;  // a number field of Fld's object to take away: "what is still to pay" (missing values count as 0)

    // "Количество", "Сумма: К оплате", "Среднее: Цена", "Сумма: К оплате − Оплачено"
    QString Capt() const;
    bool operator==(const TChartMeasure&) const = default;
};

enum class TChartKind { ckBars, ckStackedBars, ckLines, ckPie };

// A chart or a pivot table of an object's rows.
struct TChartDef {
    QString Name;
    TChartKind Kind = TChartKind::ckBars;
    TChartGroup Group;
    std::optional<TChartGroup> Series;   // a second grouping: the chart's series, the pivot table's columns
    std::vector<TChartMeasure> Measures; // a chart shows the first; a pivot table all; none counts the rows
    bool SortByMeasure = false;          // the groups by the first measure, largest first; otherwise by their value
    int TopN = 0;                        // 0: every group; else the TopN largest by the first measure, the rest as "Прочие"

    bool operator==(const TChartDef&) const = default;
};

// The text a group's value is shown by: a reference by its object's value
// template, a date by its period ("14.12.2026", "неделя с 14.12.2026",
// "декабрь 2026", "IV кв. 2026", "2026"), a logical field "да"/"нет", numbers as
// the grid shows them; null as "(пусто)".
QString GroupValueText(const TChartGroup& AGroup, const Variant& AValue);
inline const QString OthersText = QStringLiteral("Прочие");
inline const QString EmptyGroupText = QStringLiteral("(пусто)");

// What one measure of a cell is made of, so that cells put together ("Прочие",
// totals) stay right: the sum and the number of values, the least and the
// greatest, the number of rows.
struct TMeasureAccum {
    Variant Sum = Variant::Null();
    qint64 Count = 0;
    Variant Min = Variant::Null();
    Variant Max = Variant::Null();
    qint64 Rows = 0;

    void Add(const TMeasureAccum& AOther);
    Variant Value(TMeasureKind AKind) const;
};

// One group (and series) of a computed chart.
struct TChartCell {
    Variant Group = Variant::Null();   // a key, the first day of a period, 0/1, a value; null for none and for "Прочие"
    Variant Series = Variant::Null();
    bool Others = false;               // the groups beyond TopN, together
    int GroupIndex = -1;               // into TChartData::Groups
    int SeriesIndex = 0;               // into TChartData::SeriesValues
    std::vector<TMeasureAccum> Accums; // one per measure
    std::vector<Variant> Values;       // one per measure; null where no row had a value
};

// The computed chart: its groups and series in the order shown, and one cell per
// group and series that has rows.
struct TChartData {
    std::vector<Variant> Groups;        // values, in order; "Прочие" last (null, with HasOthers)
    QStringList GroupTexts;
    bool HasOthers = false;
    std::vector<Variant> SeriesValues;  // in order of their values; one null entry without a second grouping
    QStringList SeriesTexts;
    std::vector<TChartCell> Cells;
    std::vector<TMeasureKind> Kinds;    // per measure
    QStringList MeasureCapts;

    // The cell of that group (index into Groups) and series (index into
    // SeriesValues); nullptr when it has no rows.
    const TChartCell* Cell(int AGroup, int ASeries) const;
    // Totals over the series of a group, over the groups of a series, and of all,
    // computed as the measure demands (a sum of sums, the average of all values,
    // the least of the least).
    std::vector<Variant> GroupTotal(int AGroup) const;
    std::vector<Variant> SeriesTotal(int ASeries) const;
    std::vector<Variant> Total() const;

private:
    std::vector<Variant> TotalOf(const std::function<bool(int AGroup, int ASeries)>& AWhich) const;
};

// Computes the chart with one grouped select over ASelect: a grid's select with
// its object, group, filters, search and access (TWinTbl::BuildSelect, or a
// TSQL with SetObj and the filters). The rows are never fetched: the database
// groups them. ASelect gains the columns the chart needs.
TChartData ComputeChart(TSQL& ASelect, const TChartDef& ADef);

// A condition that keeps the rows of one group (and, with a second grouping,
// one series) of the chart: for opening the data window on them. Not for
// "Прочие". Its root is an "and" node; add it to a grid's filters.
std::unique_ptr<TFilter> GroupFilter(const TChartDef& ADef, const Variant& AGroup,
                                     const std::optional<Variant>& ASeries = std::nullopt);

// Charts saved per user and object (the table QUORVIX$CHART), by name.
QString ChartDefToText(const TChartDef& ADef);
// Raises when the text names fields the catalogue no longer has.
TChartDef ChartDefFromText(TObj* AObj, const QString& AText);
QStringList SavedChartNames(TDB& ADB, TObj* AObj);
// Replaces a chart of the same name; in a unit of work of its own.
void SaveChart(TDB& ADB, TObj* AObj, const TChartDef& ADef);
TChartDef LoadChart(TDB& ADB, TObj* AObj, const QString& AName);
void DeleteChart(TDB& ADB, TObj* AObj, const QString& AName);
