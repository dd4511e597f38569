/*
 * Tests ComputeChart and the saved-chart functions on the demo database by setting each chart
 * beside a plain select written by hand. ChartTest logs users in and builds the select of a grid
 * the way that user would open it, with layout, access and an optional filter. From that select it
 * either computes the chart or lists the grid's keys. The hand-written selects are limited to
 * those keys, so both sides see the same rows. The tests cover groupings by value and by period,
 * series, measures and totals, top-N with the others group, drill-down filters, saving per user,
 * and refusing bad saved texts and charts that cannot be computed.
 */
#include "chart/chart.h"
#include "catalog/obj.h"
#include "core/db.h"
#include "query/filter.h"
#include "query/sql.h"
#include "support/testdb.h"
#include "sysdesc/chartupgrade.h"
#include "sysdesc/loginupgrade.h"
#include "views/tbl.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The demo company's deals and their products, charted as a grid of them selects
// its rows: the user's layout, rights and access.
class ChartTest : public DemoTest {
protected:
    TObj* Obj(const char* ATable) { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    TFld* Fld(const char* ATable, const char* AField)
    {
        return Obj(ATable)->FldList.GetFldByField(QString::fromLatin1(AField));
    }
    void As(const QString& ALogin)
    {
        // The login "velkor" uses the admin password; every other demo login uses the shared demo
        // password.
        Login(ALogin, ALogin == QLatin1String("velkor") ? TestAdminPassword : TestDemoPassword);
    }
    int UserId(const char* ALogin)
    {
        return SelectValue(*Db, QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin))).AsInteger();
    }
    // A login as the program makes it: connected anew, what the database lacks
    // added, the catalogue read again. The catalogue's objects are new ones.
    void NewLogin(const QString& ALogin)
    {
        // The grid layout goes first because it was loaded for catalogue objects that Clear
        // discards; callers must also fetch every TObj and TFld again after this call.
        FTbl.reset();
        Db->CurrentUserId = 0;
        Db->Clear();
        Db->Disconnect();
        Db->Connect();
        // Runs between Connect and Load, so the catalogue that Load reads already has whatever the
        // upgrade added, such as the chart table a later test expects back.
        UpgradeForLogin(*Db);
        Db->Load();
        As(ALogin);
    }
    // Ilyana stops seeing the deals of the root group's users: then she sees her
    // own deals and their products only.
    void HideOthersDealsFromIlyana()
    {
        // Removes every UGA row tied to her UOA entries; the first test then checks that her grid
        // lists exactly the products of her own deals.
        ExecSQL(*Db, QStringLiteral("delete from UGA where UOA_ID in (select UOA_ID from UOA where USR_ID = %1)")
                         .arg(UserId("ilyana")));
    }

    // The select of the object's grid as the user opens it, with AFilter added.
    void GridSelect(TSQL& ASQL, TObj* AObj, TFilter* AFilter = nullptr)
    {
        // A fresh layout on each call; FTbl keeps it alive while ASQL uses it, until the next call
        // or a new login replaces it.
        FTbl = std::make_unique<TTbl>();
        // A failed ASSERT here returns only from this helper and leaves ASQL unfilled; the failure
        // is still recorded for the test.
        ASSERT_TRUE(FTbl->LoadByUser(AObj, nullptr, Db->CurrentUserId, true));
        AObj->ReadAcc();
        ASQL.SetObj(AObj);
        ASQL.AddTbl(FTbl.get());
        if (AFilter)
            ASQL.AddFilter(AFilter);
    }
    static TObj* RootObj(const TChartDef& AChart)
    {
        // The root is the object the chart's rows come from: the owner of the first path field, or
        // of the group field when there is no path. For example, path {DEALPROD.DEAL_ID} with
        // group DEAL.CLIENT_ID gives DEALPROD.
        return AChart.Group.Path.empty() ? AChart.Group.Fld->Obj() : AChart.Group.Path.front()->Obj();
    }
    TChartData Compute(const TChartDef& AChart)
    {
        TSQL sql;
        GridSelect(sql, RootObj(AChart));
        return ComputeChart(sql, AChart);
    }
    // The keys of the rows a grid of the object lists, with AFilter.
    std::set<int> GridKeys(TObj* AObj, TFilter* AFilter = nullptr)
    {
        TSQL sql;
        GridSelect(sql, AObj, AFilter);
        auto q = Db->CreateIBSQLS();
        q->SetSQL(sql.GetSelectSQL());
        sql.SetParams(q.get());
        TCursorGuard guard(q.get());
        std::set<int> keys;
        // PKSQLFldIndex is the position of the root's key among the select's columns, so each row
        // yields one key.
        for (q->ExecQuery(); !q->Eof(); q->Next())
            keys.insert(q->Fields(sql.PKSQLFldIndex).AsInteger());
        return keys;
    }
    // Every row of a plain select, each as its values.
    std::vector<std::vector<Variant>> Rows(const QString& AText)
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL(AText);
        TCursorGuard guard(q.get());
        std::vector<std::vector<Variant>> rows;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            std::vector<Variant> row;
            for (int i = 0; i < q->FieldCount(); ++i)
                row.push_back(q->Fields(i).AsVariant());
            rows.push_back(std::move(row));
        }
        return rows;
    }
    static QString KeyList(const std::set<int>& AKeys)
    {
        QStringList l;
        for (int k : AKeys)
            l.append(QString::number(k));
        // An empty set gives "0" so that an "in (…)" clause built from it stays valid SQL; {3, 7}
        // gives "3,7".
        return l.isEmpty() ? QStringLiteral("0") : l.join(QLatin1Char(','));
    }
    // An average is compared as a number: the chart divides the exact sum.
    static void ExpectSame(const Variant& AGot, const Variant& AWant, TMeasureKind AKind, const std::string& AWhere)
    {
        // A wanted average is compared within 1e-9 because the chart and the plain select may
        // round the quotient differently; a null average, like every other kind, must match
        // exactly.
        if (AKind == TMeasureKind::mkAvg && !AWant.IsNullOrEmpty()) {
            ASSERT_FALSE(AGot.IsNullOrEmpty()) << AWhere;
            EXPECT_NEAR(AGot.AsFloat(), AWant.AsFloat(), 1e-9) << AWhere;
        } else
            EXPECT_EQ(AGot, AWant) << AWhere;
    }

    std::unique_ptr<TTbl> FTbl;
};

// The products of deals joined as a plain select reads them, and the aggregates
// of the measures below, in their order.
const QString DealProdFrom = QStringLiteral(
    " from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID join CLIENT C on C.CLIENT_ID = D.CLIENT_ID"
    " join CURR U on U.CURR_ID = D.CURR_ID");
// Six columns in the order of the first test's measures: the row count; a sum; an average as a
// double quotient, whose nullif gives null instead of dividing by zero when no price is known; a
// minimum; a maximum; and the two-field measure, the sum of PAY minus PAID with missing values
// taken as 0.
const QString DealProdAggregates = QStringLiteral(
    "count(*), sum(P.DEALPROD_SUM), cast(sum(P.DEALPROD_PRICE) as double precision) / nullif(count(P.DEALPROD_PRICE), 0),"
    " min(P.DEALPROD_CNT), max(P.DEALPROD_PAY), sum(coalesce(P.DEALPROD_PAY, 0) - coalesce(P.DEALPROD_PAID, 0))");

// One grouping to check. Path and SeriesPath lead from DEALPROD to the tables of Group and Series;
// Column and SeriesColumn name the same fields by the aliases of DealProdFrom.
struct TGroupCase {
    const char* Name;
    std::vector<const char*> Path;   // reference fields of DEALPROD, DEAL, … in turn, as "TABLE.FIELD"
    const char* Group;               // "TABLE.FIELD"
    const char* Column;              // the same in the plain select
    std::vector<const char*> SeriesPath;
    const char* Series;              // none: no second grouping
    const char* SeriesColumn;
};

// Every value grouping, by velkor, who sees every row, and by ilyana, who sees
// the products of her own deals only: the chart's groups, series and measures
// are those of a plain group by over the rows her grid lists, and so are the
// totals.
TEST_F(ChartTest, GroupsAndMeasuresEqualAPlainGroupByOverTheRowsTheUserSees)
{
    const auto field = [this](const char* AName) {
        const QString s = QString::fromLatin1(AName);
        // Splits at the first dot: "DEAL.CLIENT_ID" becomes Fld("DEAL", "CLIENT_ID").
        return Fld(s.section(QLatin1Char('.'), 0, 0).toLatin1().constData(), s.section(QLatin1Char('.'), 1).toLatin1().constData());
    };
    const std::vector<TGroupCase> cases{
        {"product", {}, "DEALPROD.PROD_ID", "P.PROD_ID", {}, nullptr, nullptr},
        {"deal's client", {"DEALPROD.DEAL_ID"}, "DEAL.CLIENT_ID", "D.CLIENT_ID", {}, nullptr, nullptr},
        {"client's group", {"DEALPROD.DEAL_ID", "DEAL.CLIENT_ID"}, "CLIENT.CLIENTGRP_ID", "C.CLIENTGRP_ID", {}, nullptr, nullptr},
        {"logical: base currency", {"DEALPROD.DEAL_ID", "DEAL.CURR_ID"}, "CURR.CURR_BASE", "U.CURR_BASE", {}, nullptr, nullptr},
        {"product by owner", {}, "DEALPROD.PROD_ID", "P.PROD_ID", {"DEALPROD.DEAL_ID"}, "DEAL.USR_ID", "D.USR_ID"},
        {"currency by base", {"DEALPROD.DEAL_ID"}, "DEAL.CURR_ID", "D.CURR_ID", {"DEALPROD.DEAL_ID", "DEAL.CURR_ID"}, "CURR.CURR_BASE", "U.CURR_BASE"},
    };
    const int ilyana = UserId("ilyana");
    HideOthersDealsFromIlyana();
    for (const char* user : {"velkor", "ilyana"}) {
        As(QString::fromLatin1(user));
        const std::set<int> visible = GridKeys(Obj("DEALPROD"));
        if (QLatin1String(user) == QLatin1String("ilyana")) {
            // Her grid must list exactly the product lines of her own deals, and fewer than all of
            // them; otherwise the check could not tell the two users' rights apart.
            EXPECT_EQ(visible, SelectKeys(*Db, QStringLiteral("select P.DEALPROD_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID"
                                                              " where D.USR_ID = %1").arg(ilyana)));
            ASSERT_LT(visible.size(), SelectKeys(*Db, QStringLiteral("select DEALPROD_ID from DEALPROD")).size());
        }
        ASSERT_FALSE(visible.empty());
        // Every plain select below is limited to the keys this user's grid lists.
        const QString where = QStringLiteral(" where P.DEALPROD_ID in (%1)").arg(KeyList(visible));
        for (const TGroupCase& c : cases) {
            const std::string name = std::string(user) + ": " + c.Name;
            TChartDef chart;
            for (const char* f : c.Path)
                chart.Group.Path.push_back(field(f));
            chart.Group.Fld = field(c.Group);
            if (c.Series) {
                chart.Series = TChartGroup{};
                for (const char* f : c.SeriesPath)
                    chart.Series->Path.push_back(field(f));
                chart.Series->Fld = field(c.Series);
            }
            // The default TChartMeasure is compared with count(*); the last measure takes two
            // fields and is compared with the sum of PAY minus PAID.
            chart.Measures = {TChartMeasure{},
                             TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_SUM")},
                             TChartMeasure{TMeasureKind::mkAvg, {}, Fld("DEALPROD", "DEALPROD_PRICE")},
                             TChartMeasure{TMeasureKind::mkMin, {}, Fld("DEALPROD", "DEALPROD_CNT")},
                             TChartMeasure{TMeasureKind::mkMax, {}, Fld("DEALPROD", "DEALPROD_PAY")},
                             TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_PAY"), Fld("DEALPROD", "DEALPROD_PAID")}};
            const TChartData data = Compute(chart);

            const QString keys = c.Series ? QStringLiteral("%1, %2").arg(QLatin1String(c.Column), QLatin1String(c.SeriesColumn))
                                          : QString::fromLatin1(c.Column);
            // With a series, keys reads "P.PROD_ID, D.USR_ID", so the group by takes both columns
            // and each row starts with them.
            const auto plain = Rows(QStringLiteral("select %1, %2%3%4 group by %1").arg(keys, DealProdAggregates, DealProdFrom, where));
            // Index of the first aggregate column in a row of plain, after its one or two key
            // columns.
            const int first = c.Series ? 2 : 1;
            std::map<QString, const std::vector<Variant>*> want;
            // Rows are keyed "group|series" by their text, with nothing after the bar when there
            // is no series; each cell's key is built the same way below.
            for (const auto& row : plain)
                want[row[0].AsString() + QLatin1Char('|') + (c.Series ? row[1].AsString() : QString())] = &row;
            ASSERT_EQ(data.Cells.size(), want.size()) << name;
            // No TopN is given here, so no others group may appear.
            EXPECT_FALSE(data.HasOthers) << name;
            for (const TChartCell& cell : data.Cells) {
                const QString key = cell.Group.AsString() + QLatin1Char('|') + (c.Series ? cell.Series.AsString() : QString());
                ASSERT_TRUE(want.count(key)) << name << " " << key.toStdString();
                // GroupIndex must point at the cell's own value in Groups.
                EXPECT_EQ(data.Groups[size_t(cell.GroupIndex)], cell.Group) << name;
                for (size_t m = 0; m < chart.Measures.size(); ++m)
                    ExpectSame(cell.Values[m], (*want[key])[size_t(first) + m], chart.Measures[m].Kind,
                               name + " " + key.toStdString() + " measure " + std::to_string(m));
            }
            // the totals of all rows, not of the cells
            const auto all = Rows(QStringLiteral("select %1%2%3").arg(DealProdAggregates, DealProdFrom, where)).front();
            // Compared with one ungrouped select, so averages, minima and maxima are those of all
            // rows, not values combined from the cells.
            const std::vector<Variant> total = data.Total();
            for (size_t m = 0; m < chart.Measures.size(); ++m)
                ExpectSame(total[m], all[m], chart.Measures[m].Kind, name + " total " + std::to_string(m));
            // a series' total: its rows over every group
            for (size_t s = 0; c.Series && s < data.SeriesValues.size(); ++s) {
                // A null series value is matched with "is null", because "= null" never holds in
                // SQL.
                const QString seriesWhere = data.SeriesValues[s].IsNullOrEmpty()
                                                ? QStringLiteral(" and %1 is null").arg(QLatin1String(c.SeriesColumn))
                                                : QStringLiteral(" and %1 = %2").arg(QLatin1String(c.SeriesColumn), data.SeriesValues[s].AsString());
                const auto rows = Rows(QStringLiteral("select %1%2%3%4").arg(DealProdAggregates, DealProdFrom, where, seriesWhere)).front();
                const std::vector<Variant> got = data.SeriesTotal(int(s));
                for (size_t m = 0; m < chart.Measures.size(); ++m)
                    ExpectSame(got[m], rows[m], chart.Measures[m].Kind, name + " series " + std::to_string(s));
            }
            // references are listed by their text, logical values no before yes
            if (chart.Group.Fld->FldType() == ftFK) {
                QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
                // A reference group's texts must not descend under Russian collation; a pair is
                // skipped when its later group is null, because that group's place is not checked.
                for (int g = 1; g < data.GroupTexts.size(); ++g)
                    if (!data.Groups[size_t(g)].IsNullOrEmpty())
                        EXPECT_LE(collator.compare(data.GroupTexts[g - 1], data.GroupTexts[g]), 0) << name;
            } else {
                // Otherwise the field is logical, and both of its values must appear, no before
                // yes.
                EXPECT_EQ(data.GroupTexts, (QStringList{QStringLiteral("нет"), QStringLiteral("да")})) << name;
            }
        }
    }
}

// A grid narrowed by its search text and a filter of its own charts only the rows
// it lists: the search's parameter and the filter's are bound in the grouped select.
TEST_F(ChartTest, TheGridsSearchAndFiltersNarrowTheChart)
{
    As(QStringLiteral("velkor"));
    // the client with the most product lines, and a part of the name of his first product, in capitals
    const Variant someClient = SelectValue(*Db, QStringLiteral("select first 1 D.CLIENT_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID"
                                                               " group by 1 order by count(*) desc"));
    const QString name = SelectValue(*Db, QStringLiteral("select first 1 R.PROD_NAME from DEALPROD P join PROD R on R.PROD_ID = P.PROD_ID"
                                                         " join DEAL D on D.DEAL_ID = P.DEAL_ID where D.CLIENT_ID = %1 order by P.DEALPROD_ID")
                                                .arg(someClient.AsInteger())).AsString();
    // Five letters in capitals: the ASSERT below requires that the grid still finds rows for this
    // text.
    const QString search = name.left(5).toUpper();
    TChartDef byClient;
    byClient.Group = {{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "CLIENT_ID"), TGroupKind::gkValue};
    // The drill-down filter of a chart by client, used here as an ordinary grid filter that keeps
    // that client's product lines only.
    const auto filter = GroupFilter(byClient, someClient);

    TChartDef chart;
    chart.Group = {{}, Fld("DEALPROD", "PROD_ID"), TGroupKind::gkValue};
    chart.Measures = {TChartMeasure{}, TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_PAY")}};
    for (const bool filtered : {false, true}) {
        // Both the key list and the chart start from this same grid select, built anew on each
        // TSQL.
        const auto grid = [&](TSQL& ASQL) {
            GridSelect(ASQL, Obj("DEALPROD"), filtered ? filter.get() : nullptr);
            ASQL.SetSearch(search);
        };
        TSQL rows;
        grid(rows);
        std::set<int> keys;
        {
            auto q = Db->CreateIBSQLS();
            q->SetSQL(rows.GetSelectSQL());
            rows.SetParams(q.get());
            TCursorGuard guard(q.get());
            for (q->ExecQuery(); !q->Eof(); q->Next())
                keys.insert(q->Fields(rows.PKSQLFldIndex).AsInteger());
        }
        ASSERT_FALSE(keys.empty()) << search.toStdString() << " " << filtered;
        // The search must narrow the grid; otherwise the comparison could not show that its
        // parameter reached the chart's select.
        ASSERT_LT(keys.size(), SelectKeys(*Db, QStringLiteral("select DEALPROD_ID from DEALPROD")).size());
        TSQL sql;
        grid(sql);
        const TChartData data = ComputeChart(sql, chart);
        // The expected groups come from the grid's own keys, so the chart matches only if it
        // applies both the search and the filter.
        const auto want = Rows(QStringLiteral("select PROD_ID, count(*), sum(DEALPROD_PAY) from DEALPROD where DEALPROD_ID in (%1) group by 1")
                                   .arg(KeyList(keys)));
        ASSERT_EQ(data.Groups.size(), want.size()) << filtered;
        for (const auto& row : want) {
            const auto it = std::find(data.Groups.begin(), data.Groups.end(), row[0]);
            ASSERT_NE(it, data.Groups.end());
            // Without a series every cell sits in series 0.
            const TChartCell* cell = data.Cell(int(it - data.Groups.begin()), 0);
            EXPECT_EQ(cell->Values[0], row[1]) << filtered;
            EXPECT_EQ(cell->Values[1], row[2]) << filtered;
        }
    }
}

// Deals on the edges of weeks, quarters and years: every period puts each day
// where the calendar does (weeks from Monday), in order, named in Russian.
TEST_F(ChartTest, DatesGroupByEveryPeriodAtItsEdges)
{
    As(QStringLiteral("velkor"));
    // Any existing client and currency will do; the new deals only need valid references.
    const int client = SelectValue(*Db, QStringLiteral("select min(CLIENT_ID) from CLIENT")).AsInteger();
    const int curr = SelectValue(*Db, QStringLiteral("select min(CURR_ID) from CURR")).AsInteger();
    // Sunday 30.12.2029, Monday 31.12.2029, Tuesday 01.01.2030, Sunday 31.03.2030, Monday 01.04.2030
    const QDate edges[] = {{2029, 12, 30}, {2029, 12, 31}, {2030, 1, 1}, {2030, 3, 31}, {2030, 4, 1}};
    int n = 0;
    // The deals are numbered К-1 to К-5 and owned by the logged-in user.
    for (const QDate& d : edges)
        ExecSQL(*Db, QStringLiteral("insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID)"
                                    " values (gen_id(DEAL_ID, 1), 'К-%1', '%2', %3, %4, %5)")
                         .arg(++n).arg(d.toString(Qt::ISODate)).arg(client).arg(curr).arg(Db->CurrentUserId));

    // the first day of each period, as the calendar has it
    const auto start = [](TGroupKind AKind, const QDate& ADay) {
        switch (AKind) {
        case TGroupKind::gkDay: return ADay;
        // Qt numbers Monday 1 to Sunday 7, so Sunday 30.12.2029 goes back 6 days to Monday
        // 24.12.2029.
        case TGroupKind::gkWeek: return ADay.addDays(1 - ADay.dayOfWeek());
        case TGroupKind::gkMonth: return QDate(ADay.year(), ADay.month(), 1);
        // For month 5, (4 / 3) * 3 + 1 = 4, so the quarter starts in April.
        case TGroupKind::gkQuarter: return QDate(ADay.year(), (ADay.month() - 1) / 3 * 3 + 1, 1);
        case TGroupKind::gkYear: return QDate(ADay.year(), 1, 1);
        case TGroupKind::gkValue: break;
        }
        return QDate();
    };
    std::vector<QDate> days;
    // Every deal, the demo ones included, because velkor's grid lists them all and the chart
    // counts them.
    for (const auto& row : Rows(QStringLiteral("select DEAL_DATE from DEAL")))
        days.push_back(row[0].AsDate());

    struct Case {
        TGroupKind Kind;
        QDate Edge;        // one of the edges above…
        const char* Text;  // …and the text of its period
        int EdgeDeals;     // the deals of the edges in that period
    };
    for (const Case& c : std::initializer_list<Case>{
             {TGroupKind::gkDay, {2029, 12, 30}, "30.12.2029", 1},
             {TGroupKind::gkWeek, {2029, 12, 30}, "неделя с 24.12.2029", 1},
             {TGroupKind::gkWeek, {2030, 1, 1}, "неделя с 31.12.2029", 2},
             {TGroupKind::gkWeek, {2030, 3, 31}, "неделя с 25.03.2030", 1},
             {TGroupKind::gkWeek, {2030, 4, 1}, "неделя с 01.04.2030", 1},
             {TGroupKind::gkMonth, {2030, 3, 31}, "март 2030", 1},
             {TGroupKind::gkMonth, {2029, 12, 30}, "декабрь 2029", 2},
             {TGroupKind::gkQuarter, {2030, 3, 31}, "I кв. 2030", 2},
             {TGroupKind::gkQuarter, {2030, 4, 1}, "II кв. 2030", 1},
             {TGroupKind::gkQuarter, {2029, 12, 31}, "IV кв. 2029", 2},
             {TGroupKind::gkYear, {2030, 1, 1}, "2030", 3},
             {TGroupKind::gkYear, {2029, 12, 31}, "2029", 2},
         }) {
        TChartDef chart;
        chart.Group = {{}, Fld("DEAL", "DEAL_DATE"), c.Kind};
        // No measure is given; the first value is still compared with a count of deals below.
        const TChartData data = Compute(chart);
        const std::string name = c.Text;
        // The std::map keeps period starts in ascending order, and the chart's groups must follow
        // that order.
        std::map<QDate, qint64> want;
        for (const QDate& d : days)
            ++want[start(c.Kind, d)];
        ASSERT_EQ(data.Groups.size(), want.size()) << name;
        size_t g = 0;
        for (const auto& [from, count] : want) {   // in the order of the days
            EXPECT_EQ(data.Groups[g].AsDate(), from) << name;
            EXPECT_EQ(data.Cell(int(g), 0)->Values[0], Variant(count)) << name << " " << from.toString(Qt::ISODate).toStdString();
            ++g;
        }
        const QDate edge = start(c.Kind, c.Edge);
        const auto it = std::find_if(data.Groups.begin(), data.Groups.end(), [&](const Variant& v) { return v.AsDate() == edge; });
        ASSERT_NE(it, data.Groups.end()) << name;
        const int index = int(it - data.Groups.begin());
        // Checks the Russian text of the edge's period; for example, the week holding 01.01.2030
        // starts on Monday 31.12.2029.
        EXPECT_EQ(data.GroupTexts[index], QString::fromUtf8(c.Text));
        int edgeDeals = 0;
        // Counts how many of the five edges fall in that period, which checks the table itself:
        // 31.12.2029 and 01.01.2030 share a week, so that case expects 2.
        for (const QDate& d : edges)
            edgeDeals += start(c.Kind, d) == edge;
        EXPECT_EQ(edgeDeals, c.EdgeDeals) << name << ": the case itself";
    }
}

// The largest groups by the first measure are kept, the others put together as
// "Прочие" per series, so that every total still counts every row; sorted by
// the measure the kept groups come largest first.
TEST_F(ChartTest, OthersHoldTheRestAndTheTotalsStayThoseOfAllRows)
{
    As(QStringLiteral("velkor"));
    TChartDef chart;
    chart.Group.Fld = Fld("DEALPROD", "PROD_ID");
    chart.Series = TChartGroup{{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "USR_ID"), TGroupKind::gkValue};
    // The first measure decides which groups are kept, so it is the sum of PAY, the same sum used
    // to pick top below.
    chart.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_PAY")},
                     TChartMeasure{},
                     TChartMeasure{TMeasureKind::mkAvg, {}, Fld("DEALPROD", "DEALPROD_PRICE")},
                     TChartMeasure{TMeasureKind::mkMin, {}, Fld("DEALPROD", "DEALPROD_CNT")},
                     TChartMeasure{TMeasureKind::mkMax, {}, Fld("DEALPROD", "DEALPROD_CNT")}};
    // The same measures as plain aggregates, in the same order.
    const QString aggregates = QStringLiteral(
        "sum(P.DEALPROD_PAY), count(*), cast(sum(P.DEALPROD_PRICE) as double precision) / nullif(count(P.DEALPROD_PRICE), 0),"
        " min(P.DEALPROD_CNT), max(P.DEALPROD_CNT)");
    const QString from = QStringLiteral(" from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID");
    std::set<int> top;
    // The three products with the largest sum of PAY over every row: the set the chart must keep
    // in either sort mode.
    for (const auto& row : Rows(QStringLiteral("select first 3 PROD_ID from DEALPROD group by 1 order by sum(DEALPROD_PAY) desc")))
        top.insert(row[0].AsInteger());
    // The rows of every other product, which the others group must hold.
    const QString rest = QStringLiteral(" where P.PROD_ID not in (%1)").arg(KeyList(top));

    for (const bool byMeasure : {false, true}) {
        chart.TopN = 3;
        chart.SortByMeasure = byMeasure;
        const TChartData data = Compute(chart);
        const std::string name = byMeasure ? "by the measure" : "by the value";
        ASSERT_EQ(data.Groups.size(), 4u) << name;
        ASSERT_TRUE(data.HasOthers);
        EXPECT_EQ(data.GroupTexts.last(), OthersText);
        // The others group has no value of its own; HasOthers and its text tell it apart.
        EXPECT_TRUE(data.Groups.back().IsNullOrEmpty());
        std::set<int> kept;
        for (int g = 0; g < 3; ++g)
            kept.insert(data.Groups[size_t(g)].AsInteger());
        EXPECT_EQ(kept, top) << name;
        // Kept groups sorted by the measure must not rise from one to the next; sorted by value,
        // their order is not checked here.
        if (byMeasure)
            for (int g = 1; g < 3; ++g)
                EXPECT_GE(data.GroupTotal(g - 1)[0].AsFloat(), data.GroupTotal(g)[0].AsFloat()) << name;

        // "Прочие" per series and in all: the rows of the other products
        for (size_t s = 0; s < data.SeriesValues.size(); ++s) {
            // The others cell of series s sits at group index 3, after the three kept groups.
            const TChartCell* cell = data.Cell(3, int(s));
            const auto want = Rows(QStringLiteral("select %1%2%3 and D.USR_ID = %4").arg(aggregates, from, rest, data.SeriesValues[s].AsString())).front();
            // want[1] is the count; a series with no rows among the other products gets no cell at
            // all, so Cell returns null.
            if (want[1].AsInteger() == 0) {
                EXPECT_EQ(cell, nullptr);
                continue;
            }
            ASSERT_NE(cell, nullptr) << name;
            EXPECT_TRUE(cell->Others);
            for (size_t m = 0; m < chart.Measures.size(); ++m)
                ExpectSame(cell->Values[m], want[m], chart.Measures[m].Kind, name + " others, series " + std::to_string(s));
        }
        const auto others = Rows(QStringLiteral("select %1%2%3").arg(aggregates, from, rest)).front();
        const auto all = Rows(QStringLiteral("select %1%2").arg(aggregates, from)).front();
        for (size_t m = 0; m < chart.Measures.size(); ++m) {
            // The others group's total and the chart's total must be those of the rows themselves,
            // which differs from combining cell values for averages.
            ExpectSame(data.GroupTotal(3)[m], others[m], chart.Measures[m].Kind, name + " others " + std::to_string(m));
            ExpectSame(data.Total()[m], all[m], chart.Measures[m].Kind, name + " total " + std::to_string(m));
        }
    }

    // as many groups as there are, or fewer: nothing is put together
    chart.TopN = int(SelectValue(*Db, QStringLiteral("select count(distinct PROD_ID) from DEALPROD")).AsInteger());
    EXPECT_FALSE(Compute(chart).HasOthers);
}

// A group none of whose rows has a value of the measure comes after the groups
// that have one, both sorted by the measure and when the largest are kept.
TEST_F(ChartTest, AGroupWithoutAValueOfTheMeasureComesLast)
{
    As(QStringLiteral("velkor"));
    // The product whose lines sum the highest price, so it would come first if its price were
    // known.
    const Variant largest = SelectValue(*Db, QStringLiteral("select first 1 P.PROD_ID from DEALPROD P join PROD R on R.PROD_ID = P.PROD_ID"
                                                            " group by 1 order by sum(R.PROD_PRICE) desc"));
    // a price may be unknown where the schema allows it
    Db->RestartReadTransaction();
    ExecSQL(*Db, QStringLiteral("alter table PROD alter PROD_PRICE drop not null"));
    Db->RestartReadTransaction();
    // Its price becomes null, so the sum along the DEALPROD.PROD_ID path over its lines is null
    // too.
    ExecSQL(*Db, QStringLiteral("update PROD set PROD_PRICE = null where PROD_ID = %1").arg(largest.AsInteger()));
    TChartDef chart;
    chart.Group.Fld = Fld("DEALPROD", "PROD_ID");
    // Measured along a path: each product line reads the price of its product.
    chart.Measures = {TChartMeasure{TMeasureKind::mkSum, {Fld("DEALPROD", "PROD_ID")}, Fld("PROD", "PROD_PRICE")}};
    chart.SortByMeasure = true;
    const TChartData sorted = Compute(chart);
    ASSERT_GT(sorted.Groups.size(), 3u);
    // Though it is the largest, its empty sum puts it after every group that has a value.
    EXPECT_EQ(sorted.Groups.back(), largest);
    EXPECT_TRUE(sorted.Cell(int(sorted.Groups.size()) - 1, 0)->Values[0].IsNullOrEmpty());
    EXPECT_FALSE(sorted.Cell(0, 0)->Values[0].IsNullOrEmpty());

    chart.TopN = 3;
    const TChartData top = Compute(chart);
    ASSERT_EQ(top.Groups.size(), 4u);
    // With TopN, the null group must not take a kept place, and the kept groups are the first
    // three of the sorted chart.
    for (int g = 0; g < 3; ++g)
        EXPECT_NE(top.Groups[size_t(g)], largest) << g;
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(top.Groups[size_t(g)], sorted.Groups[size_t(g)]) << g;
}

// The drill-down's filter added to a grid of the object lists exactly the rows
// of that group (and series), as many as the chart counted.
TEST_F(ChartTest, DrillDownFilterListsExactlyTheRowsOfTheGroup)
{
    As(QStringLiteral("velkor"));
    struct Case {
        const char* Name;
        TChartDef Chart;
        // the plain select of the keys of one group (and series)
        std::function<QString(const Variant& AGroup, const Variant& ASeries)> Keys;
    };
    // Builds the condition for one value, using "is null" when the group or series value is empty.
    const auto isNull = [](const char* AColumn, const Variant& AValue) {
        return AValue.IsNullOrEmpty() ? QStringLiteral("%1 is null").arg(QLatin1String(AColumn))
                                      : QStringLiteral("%1 = %2").arg(QLatin1String(AColumn), AValue.AsString());
    };
    // The half-open range a period group covers: a month adds one month to its first day, a week
    // seven days. For example, 01.03.2030 gives '2030-03-01' to '2030-04-01'.
    const auto period = [](const Variant& AFrom, int AMonths, int ADays) {
        const QDate from = AFrom.AsDate();
        return QStringLiteral("D.DEAL_DATE >= '%1' and D.DEAL_DATE < '%2'")
            .arg(from.toString(Qt::ISODate), from.addMonths(AMonths).addDays(ADays).toString(Qt::ISODate));
    };
    const QString prodKeys = QStringLiteral("select P.DEALPROD_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID where ");
    const QString dealKeys = QStringLiteral("select D.DEAL_ID from DEAL D where ");
    TChartDef byClient, byMonth, byWeek, byNote, byProdAndOwner, byBase;
    byClient.Group = {{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "CLIENT_ID"), TGroupKind::gkValue};
    byMonth.Group = {{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "DEAL_DATE"), TGroupKind::gkMonth};
    byWeek.Group = {{}, Fld("DEAL", "DEAL_DATE"), TGroupKind::gkWeek};
    byNote.Group = {{}, Fld("DEAL", "DEAL_NOTE"), TGroupKind::gkValue};
    byProdAndOwner.Group = {{}, Fld("DEALPROD", "PROD_ID"), TGroupKind::gkValue};
    byProdAndOwner.Series = TChartGroup{{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "USR_ID"), TGroupKind::gkValue};
    byBase.Group = {{Fld("DEALPROD", "DEAL_ID"), Fld("DEAL", "CURR_ID")}, Fld("CURR", "CURR_BASE"), TGroupKind::gkValue};
    const std::vector<Case> cases{
        {"logical along a path", byBase,
         [&](const Variant& g, const Variant&) {
             return QStringLiteral("select P.DEALPROD_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID"
                                   " join CURR U on U.CURR_ID = D.CURR_ID where ") + isNull("U.CURR_BASE", g);
         }},
        {"client along a path", byClient, [&](const Variant& g, const Variant&) { return prodKeys + isNull("D.CLIENT_ID", g); }},
        {"month along a path", byMonth, [&](const Variant& g, const Variant&) { return prodKeys + period(g, 1, 0); }},
        {"week", byWeek, [&](const Variant& g, const Variant&) { return dealKeys + period(g, 0, 7); }},
        {"note, empty included", byNote,
         [&](const Variant& g, const Variant&) {
             // Null and empty notes form one group, so the plain condition treats both as the
             // empty string.
             return g.IsNullOrEmpty() ? dealKeys + QStringLiteral("coalesce(D.DEAL_NOTE, '') = ''")
                                      : dealKeys + QStringLiteral("D.DEAL_NOTE = '%1'").arg(g.AsString());
         }},
        {"product and owner", byProdAndOwner,
         [&](const Variant& g, const Variant& s) { return prodKeys + isNull("P.PROD_ID", g) + " and " + isNull("D.USR_ID", s); }},
    };
    for (const Case& c : cases) {
        const TChartData data = Compute(c.Chart);
        ASSERT_GT(data.Cells.size(), 1u) << c.Name;
        bool emptyGroup = false;
        std::set<int> seen;
        for (const TChartCell& cell : data.Cells) {
            const std::string name = std::string(c.Name) + " " + data.GroupTexts[cell.GroupIndex].toStdString();
            emptyGroup |= cell.Group.IsNullOrEmpty();
            // The series value is passed only when the chart has a series; otherwise std::nullopt
            // is passed.
            const auto filter = GroupFilter(c.Chart, cell.Group, c.Chart.Series ? std::optional<Variant>(cell.Series) : std::nullopt);
            const std::set<int> keys = GridKeys(RootObj(c.Chart), filter.get());
            EXPECT_EQ(keys, SelectKeys(*Db, c.Keys(cell.Group, cell.Series))) << name;
            // The chart's first value, a count, must equal the number of rows the filter lets
            // through.
            EXPECT_EQ(Variant(qint64(keys.size())), cell.Values[0]) << name;
            // Groups must not overlap: a key already seen in an earlier group fails the check.
            for (int k : keys)
                EXPECT_TRUE(seen.insert(k).second) << name << ": a row in two groups";
        }
        // Together, the groups must cover every row of the unfiltered grid.
        EXPECT_EQ(seen, GridKeys(RootObj(c.Chart))) << c.Name;
        if (QLatin1String(c.Name).startsWith(QLatin1String("note")))
            EXPECT_TRUE(emptyGroup) << "the demo has deals without a note";
    }
}

// A saved chart comes back after a new login to the user who saved it, as it was;
// another user neither lists nor opens it, and keeps charts of the same name of
// her own. Saving again under the name replaces it; deleting removes it.
TEST_F(ChartTest, SavedChartsComeBackAfterANewLoginToTheirUserOnly)
{
    // built anew after each login: the catalogue's objects are new ones
    const auto saved = [this](int ATopN) {
        TChartDef chart;
        chart.Name = QStringLiteral("Оплата по месяцам и валютам");
        chart.Kind = TChartKind::ckStackedBars;
        chart.Group = {{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "DEAL_DATE"), TGroupKind::gkQuarter};
        chart.Series = TChartGroup{{Fld("DEALPROD", "DEAL_ID"), Fld("DEAL", "CURR_ID")}, Fld("CURR", "CURR_BASE"), TGroupKind::gkValue};
        chart.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_PAY"), Fld("DEALPROD", "DEALPROD_PAID")},
                         TChartMeasure{TMeasureKind::mkAvg, {Fld("DEALPROD", "PROD_ID")}, Fld("PROD", "PROD_PRICE")}};
        chart.SortByMeasure = true;
        chart.TopN = ATopN;
        return chart;
    };
    As(QStringLiteral("velkor"));
    // The names each user has before anything is saved, his as velkor and hers after a fresh
    // login, kept to compare with later.
    const QStringList before = SavedChartNames(*Db, Obj("DEALPROD"));
    const QStringList herBefore = [&] {
        NewLogin(QStringLiteral("ilyana"));
        return SavedChartNames(*Db, Obj("DEALPROD"));
    }();
    NewLogin(QStringLiteral("velkor"));
    // Saved twice under one name with different TopN; only the second, with TopN 7, may remain.
    SaveChart(*Db, Obj("DEALPROD"), saved(5));
    SaveChart(*Db, Obj("DEALPROD"), saved(7));   // the same name: replaced
    const auto another = [&] {
        TChartDef chart = saved(0);
        chart.Name = QStringLiteral("Ещё одна");
        chart.Kind = TChartKind::ckPie;
        chart.Series.reset();
        return chart;
    };
    SaveChart(*Db, Obj("DEALPROD"), another());

    NewLogin(QStringLiteral("velkor"));
    // Built after the new login, so its fields belong to the current catalogue, like those of the
    // chart LoadChart returns.
    const TChartDef other = another();
    // Both lists are sorted, so the check does not depend on the order SavedChartNames returns.
    QStringList want = before + QStringList{saved(0).Name, other.Name};
    want.sort();
    QStringList names = SavedChartNames(*Db, Obj("DEALPROD"));
    names.sort();
    EXPECT_EQ(names, want);
    // saved(0) only supplies the name; what loads must equal the TopN 7 version.
    EXPECT_EQ(LoadChart(*Db, Obj("DEALPROD"), saved(0).Name), saved(7));
    EXPECT_EQ(LoadChart(*Db, Obj("DEALPROD"), other.Name), other);
    EXPECT_FALSE(SavedChartNames(*Db, Obj("DEAL")).contains(other.Name)) << "charts are per object";

    NewLogin(QStringLiteral("ilyana"));
    // His saves are not in her list, and his chart cannot be loaded by name from her login.
    EXPECT_EQ(SavedChartNames(*Db, Obj("DEALPROD")), herBefore);
    EXPECT_EQ(RaisedMessage([&] { LoadChart(*Db, Obj("DEALPROD"), other.Name); }),
              QStringLiteral("Диаграмма \"Ещё одна\" не найдена."));
    TChartDef hers = saved(2);
    hers.Kind = TChartKind::ckLines;
    // Her chart has the same name as his; saving and deleting it must leave his untouched, as
    // checked after the next login.
    SaveChart(*Db, Obj("DEALPROD"), hers);
    EXPECT_EQ(LoadChart(*Db, Obj("DEALPROD"), hers.Name), hers);
    DeleteChart(*Db, Obj("DEALPROD"), hers.Name);
    EXPECT_EQ(SavedChartNames(*Db, Obj("DEALPROD")), herBefore);

    NewLogin(QStringLiteral("velkor"));
    EXPECT_EQ(LoadChart(*Db, Obj("DEALPROD"), saved(0).Name), saved(7)) << "hers went, his stays";

    // a name is needed and must fit; nothing is stored otherwise
    for (const QString& bad : {QStringLiteral("  "), QString(101, QLatin1Char('я'))}) {
        TChartDef chart = saved(0);
        chart.Name = bad;
        EXPECT_FALSE(RaisedMessage([&] { SaveChart(*Db, Obj("DEALPROD"), chart); }).isEmpty());
    }
    // The count is the one after velkor's two saves, so neither bad name was stored.
    EXPECT_EQ(SavedChartNames(*Db, Obj("DEALPROD")).size(), want.size());
}

// A saved text that names a field the catalogue no longer has, or that is not
// a chart at all, is refused with a Russian message instead of drawing nonsense.
TEST_F(ChartTest, ASavedTextNamingAFieldThatIsGoneIsRefused)
{
    As(QStringLiteral("velkor"));
    TChartDef chart;
    chart.Name = QStringLiteral("Проверка");
    chart.Group = {{Fld("DEALPROD", "DEAL_ID")}, Fld("DEAL", "CLIENT_ID"), TGroupKind::gkValue};
    chart.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_SUM")}};
    const QString good = ChartDefToText(chart);
    // The text keeps everything but the name: the chart read back equals the original with Name
    // cleared.
    EXPECT_EQ(ChartDefFromText(Obj("DEALPROD"), good), [&] { TChartDef s = chart; s.Name.clear(); return s; }());
    // An id past the largest in FLD, so it names no field.
    const QString gone = QString::number(SelectValue(*Db, QStringLiteral("select max(FLD_ID) + 1000 from FLD")).AsInteger());
    // Swaps a field id wherever the text writes it after a colon or in brackets; the EXPECT_NE
    // checks that the id occurred at all.
    const auto replace = [&](int AId, const QString& AWith) {
        QString t = good;
        t.replace(QStringLiteral(":%1").arg(AId), QStringLiteral(":%1").arg(AWith));
        t.replace(QStringLiteral("[%1]").arg(AId), QStringLiteral("[%1]").arg(AWith));
        EXPECT_NE(t, good);
        return t;
    };
    TChartDef foreign = chart;
    foreign.Series = TChartGroup{{}, Fld("CLIENT", "CLIENT_CITY"), TGroupKind::gkValue};
    const QString message = QStringLiteral("Сохранённая диаграмма ссылается на поля, которых больше нет, или записана неверно: постройте её заново.");
    for (const QString& bad : {
             replace(Fld("DEAL", "CLIENT_ID")->Id(), gone),         // the grouping field
             replace(Fld("DEALPROD", "DEAL_ID")->Id(), gone),       // a field of its path
             replace(Fld("DEALPROD", "DEALPROD_SUM")->Id(), gone),  // the measure's field
             // fields that exist but do not lead from the product of a deal
             replace(Fld("DEALPROD", "DEALPROD_SUM")->Id(), QString::number(Fld("PROD", "PROD_PRICE")->Id())),
             replace(Fld("DEAL", "CLIENT_ID")->Id(), QString::number(Fld("CLIENT", "CLIENTGRP_ID")->Id())),
             replace(Fld("DEALPROD", "DEAL_ID")->Id(), QString::number(Fld("DEAL", "CURR_ID")->Id())),
             QString(good).replace(QStringLiteral("\"value\""), QStringLiteral("\"decade\"")),
             ChartDefToText(foreign),                               // a series of another object
             QStringLiteral("{\"kind\":\"bars\""),
             QStringLiteral("[]"),
         }) {
        // Written straight into the table, with quotes doubled for the SQL literal, so LoadChart
        // must parse the bad text itself; each round overwrites the row of the round before.
        ExecSQL(*Db, QStringLiteral("update or insert into QUORVIX$CHART (USR_ID, OBJ_ID, CHART_NAME, CHART_DEF)"
                                    " values (%1, %2, 'Проверка', '%3') matching (USR_ID, OBJ_ID, CHART_NAME)")
                         .arg(Db->CurrentUserId).arg(Obj("DEALPROD")->Id()).arg(QString(bad).replace(QLatin1Char('\''), QStringLiteral("''"))));
        EXPECT_EQ(RaisedMessage([&] { LoadChart(*Db, Obj("DEALPROD"), chart.Name); }), message) << bad.toStdString();
    }
    // fields that lead from another object than the one asked for
    EXPECT_EQ(RaisedMessage([&] { ChartDefFromText(Obj("DEAL"), good); }), message);
}

// A database made before charts were saved gets their table at the login; until
// then its charts are simply not listed, and saving one says why.
TEST_F(ChartTest, ADatabaseWithoutTheChartTableGetsItAtTheLogin)
{
    As(QStringLiteral("velkor"));
    Db->RestartReadTransaction();
    // Dropped between restarts of the read transaction, which leaves a database as it was before
    // charts were saved.
    ExecSQL(*Db, QStringLiteral("drop table QUORVIX$CHART"));
    Db->RestartReadTransaction();
    ASSERT_FALSE(HasChartTable(*Db));
    EXPECT_EQ(SavedChartNames(*Db, Obj("DEAL")), QStringList());
    TChartDef chart;
    chart.Name = QStringLiteral("Сделки по клиентам");
    chart.Group.Fld = Fld("DEAL", "CLIENT_ID");
    EXPECT_EQ(RaisedMessage([&] { SaveChart(*Db, Obj("DEAL"), chart); }),
              QStringLiteral("В этой базе данных диаграммы не сохраняются."));

    NewLogin(QStringLiteral("velkor"));
    EXPECT_TRUE(HasChartTable(*Db));
    // Fetched again because NewLogin replaced the catalogue's objects.
    chart.Group.Fld = Fld("DEAL", "CLIENT_ID");
    SaveChart(*Db, Obj("DEAL"), chart);
    NewLogin(QStringLiteral("velkor"));
    EXPECT_EQ(SavedChartNames(*Db, Obj("DEAL")), QStringList{chart.Name});
}

// What cannot be computed is refused with a Russian message before any select.
TEST_F(ChartTest, AChartThatCannotBeComputedIsRefusedInRussian)
{
    As(QStringLiteral("velkor"));
    struct Case {
        const char* Name;
        TChartGroup Group;
        TChartMeasure Measure;
        const char* Message;
    };
    const TChartGroup client{{}, Fld("DEAL", "CLIENT_ID"), TGroupKind::gkValue};
    for (const Case& c : std::initializer_list<Case>{
             {"no field", {}, {}, "Не выбрано поле, по которому группировать."},
             {"periods of a reference", {{}, Fld("DEAL", "CLIENT_ID"), TGroupKind::gkMonth}, {},
              "Поле \"Клиент\" не является датой: его нельзя группировать по периодам."},
             {"sum of a text", client, {TMeasureKind::mkSum, {}, Fld("DEAL", "DEAL_NUM")},
              "Показатель \"Сумма: Номер\" можно считать только по числовому полю."},
             {"average of nothing", client, {TMeasureKind::mkAvg, {}, nullptr}, "Показатель \"Среднее\" можно считать только по числовому полю."},
         }) {
        TChartDef chart;
        chart.Group = c.Group;
        // A single measure; it is the default one in the first two cases, so there only the group
        // is at fault.
        chart.Measures = {c.Measure};
        TSQL sql;
        GridSelect(sql, Obj("DEAL"));
        EXPECT_EQ(RaisedMessage([&] { ComputeChart(sql, chart); }), QString::fromUtf8(c.Message)) << c.Name;
    }
}

} // namespace
