#include "chart/chart.h"
#include "catalog/obj.h"
#include "core/db.h"
#include "query/sql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class ChartTest : public DemoTest {
protected:
    TObj* Obj(const char* ATable) { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    TFld* Fld(const char* ATable, const char* AField)
    {
        return Obj(ATable)->FldList.GetFldByField(QString::fromLatin1(AField));
    }
    TChartData Compute(const TChartSpec& ASpec)
    {
        TSQL sql;
        sql.SetObj(ASpec.Group.Path.empty() ? ASpec.Group.Fld->Obj() : ASpec.Group.Path.front()->Obj());
        return ComputeChart(sql, ASpec);
    }
};

// The grouped select counts and sums what a plain group by does.
TEST_F(ChartTest, MonthsOfDealProductsEqualAPlainGroupBy)
{
    Login(QStringLiteral("velkor"), TestAdminPassword);
    TChartSpec spec;
    spec.Group.Path = {Fld("DEALPROD", "DEAL_ID")};
    spec.Group.Fld = Fld("DEAL", "DEAL_DATE");
    spec.Group.Kind = TGroupKind::gkMonth;
    spec.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_SUM")}, TChartMeasure{}};
    const TChartData data = Compute(spec);
    ASSERT_FALSE(data.Groups.empty());
    for (size_t g = 0; g < data.Groups.size(); ++g) {
        const QDate from = data.Groups[g].AsDate();
        EXPECT_EQ(from.day(), 1);
        const QString where = QStringLiteral(" from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID where D.DEAL_DATE >= '%1' and D.DEAL_DATE < '%2'")
                                  .arg(from.toString(Qt::ISODate), from.addMonths(1).toString(Qt::ISODate));
        const TChartCell* cell = data.Cell(static_cast<int>(g), 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Values[0], SelectValue(*Db, QStringLiteral("select sum(P.DEALPROD_SUM)") + where)) << data.GroupTexts[int(g)].toStdString();
        EXPECT_EQ(cell->Values[1], SelectValue(*Db, QStringLiteral("select count(*)") + where));
    }
    EXPECT_EQ(data.Total()[1], SelectValue(*Db, QStringLiteral("select count(*) from DEALPROD")));
}

// What is still to pay per client: a difference of two columns, missing values as 0.
TEST_F(ChartTest, UnpaidByClientIsTheDifferenceOfTwoColumns)
{
    Login(QStringLiteral("velkor"), TestAdminPassword);
    TChartSpec spec;
    spec.Group.Path = {Fld("DEALPROD", "DEAL_ID")};
    spec.Group.Fld = Fld("DEAL", "CLIENT_ID");
    spec.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, Fld("DEALPROD", "DEALPROD_PAY"), Fld("DEALPROD", "DEALPROD_PAID")}};
    const TChartData data = Compute(spec);
    ASSERT_FALSE(data.Groups.empty());
    for (size_t g = 0; g < data.Groups.size(); ++g)
        EXPECT_EQ(data.Cell(int(g), 0)->Values[0],
                  SelectValue(*Db, QStringLiteral("select sum(coalesce(P.DEALPROD_PAY, 0) - coalesce(P.DEALPROD_PAID, 0)) from DEALPROD P "
                                                  "join DEAL D on D.DEAL_ID = P.DEAL_ID where D.CLIENT_ID = %1").arg(data.Groups[g].AsInteger())))
            << data.GroupTexts[int(g)].toStdString();
}

TEST_F(ChartTest, ClientsBeyondTheTopAreOthersAndSavedChartsComeBack)
{
    Login(QStringLiteral("velkor"), TestAdminPassword);
    TChartSpec spec;
    spec.Name = QStringLiteral("Сделки по клиентам");
    spec.Group.Fld = Fld("DEAL", "CLIENT_ID");
    spec.TopN = 3;
    const TChartData data = Compute(spec);
    ASSERT_EQ(data.Groups.size(), 4u);
    EXPECT_TRUE(data.HasOthers);
    EXPECT_EQ(data.GroupTexts.last(), OthersText);
    EXPECT_EQ(data.Total()[0], SelectValue(*Db, QStringLiteral("select count(*) from DEAL")));
    SaveChart(*Db, Obj("DEAL"), spec);
    EXPECT_EQ(SavedChartNames(*Db, Obj("DEAL")), QStringList{spec.Name});
    EXPECT_EQ(LoadChart(*Db, Obj("DEAL"), spec.Name), spec);
}

} // namespace
