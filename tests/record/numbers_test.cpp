#include "record/atr.h"
#include "support/testdb.h"

namespace {

QString S(const char* AText) { return QString::fromUtf8(AText); }

// Amounts of the demo company's deal lines: computed exactly in decimals, and
// refused before anything is written where a column or a sum cannot hold them.
class NumbersTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        Login(S("velkor"), TestAdminPassword);
    }
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(S(ATable)); }
    TObjLink* Link(const char* AParent, const char* AChild) const
    {
        return O(AParent)->ChildList.GetByChiObjTable(S(AChild));
    }
    // A deal of the base currency (rate 1) or of another one.
    int Deal(bool ABase) const
    {
        return SelectValue(*Db, S("select min(D.DEAL_ID) from DEAL D join CURR C on C.CURR_ID = D.CURR_ID"
                                  " where C.CURR_BASE %1 1").arg(ABase ? "=" : "<>")).AsInteger();
    }
    // A new line of the deal with quantity and price typed as a person types them.
    std::unique_ptr<TAtr> NewLine(int ADeal, const QString& ACnt, const QString& APrice)
    {
        auto a = std::make_unique<TAtr>();
        a->SetObj(O("DEALPROD"));
        a->SetDefaultValues(Link("DEAL", "DEALPROD"), Variant(ADeal));
        a->GetByField(S("PROD_ID"))->SetValue(SelectValue(*Db, S("select min(PROD_ID) from PROD")));
        a->GetByField(S("DEALPROD_CNT"))->SetValue(Db->StrToVarByFldType(ACnt, ftNum183));
        a->GetByField(S("DEALPROD_PRICE"))->SetValue(Db->StrToVarByFldType(APrice, ftNum182));
        return a;
    }
    void Post(TAtr& AAtr) { Db->InTransaction([&] { AAtr.Post(); }); }
    // A payment of the deal, split onto one of its lines.
    std::unique_ptr<TAtr> Payment(int ADeal, int ALine, const Variant& ASum)
    {
        TAtr deal;
        deal.SetObj(O("DEALPAYM"));
        deal.SetDefaultValues(Link("DEAL", "DEALPAYM"), Variant(ADeal));
        deal.GetByField(S("DEALPAYM_SUM"))->SetValue(ASum);
        Post(deal);
        auto p = std::make_unique<TAtr>();
        p->SetObj(O("PRODPAYM"));
        p->SetDefaultValues(Link("DEALPAYM", "PRODPAYM"), Variant(deal.RecId()));
        p->GetByField(S("DEALPROD_ID"))->SetValue(Variant(ALine));
        p->GetByField(S("PRODPAYM_SUM"))->SetValue(ASum);
        return p;
    }
    int Lines() const { return SelectValue(*Db, S("select count(*) from DEALPROD")).AsInteger(); }
    QString Shown(const Variant& AValue, TFldType AType) { return Db->VarToStrByFldType(AValue, AType); }
};

TEST_F(NumbersTest, FormulasOverAmountsAreExactDecimals)
{
    struct Case { const char* cnt; const char* price; const char* sum; };
    for (const Case& c : std::initializer_list<Case>{
             {"3", "12345,67", "37037,01"},
             {"0,1", "0,3", "0,03"},
             {"1,005", "10,01", "10,06"},            // 10,06005: halves away from zero
             {"99999999999", "2300", "229999999997700"},
             {"-7,333", "3,33", "-24,42"}}) {
        const int deal = Deal(true);
        auto a = NewLine(deal, S(c.cnt), S(c.price));
        const Variant sum = a->GetByField(S("DEALPROD_SUM"))->Value();
        EXPECT_EQ(sum.Kind(), Variant::vkFixed) << c.cnt;
        EXPECT_EQ(Shown(sum, ftNum182), S(c.sum)) << c.cnt << " × " << c.price;
        EXPECT_EQ(Shown(a->GetByField(S("DEALPROD_PAY"))->Value(), ftNum182), S(c.sum)) << "rate 1";
        Post(*a);
        // stored and read back exactly, and the line opens again
        const QString where = S(" from DEALPROD where DEALPROD_ID = %1").arg(a->RecId());
        EXPECT_EQ(Shown(SelectValue(*Db, S("select DEALPROD_SUM") + where), ftNum182), S(c.sum));
        TAtr again;
        again.SetObj(O("DEALPROD"));
        again.SetRecId(a->RecId());
        EXPECT_EQ(Shown(again.GetByField(S("DEALPROD_SUM"))->Value(), ftNum182), S(c.sum));
    }
}

TEST_F(NumbersTest, AnAmountItsColumnCannotHoldIsRefusedNamingTheField)
{
    // in dollars the amount to pay is the sum × about 91: past what the column holds
    const int before = Lines();
    const int deal = Deal(false);
    auto a = NewLine(deal, S("99999999999"), S("2300"));
    const QString pay = O("DEALPROD")->GetFldByField(S("DEALPROD_PAY"))->Capt();
    EXPECT_FALSE(Shown(a->GetByField(S("DEALPROD_PAY"))->Value(), ftNum182).isEmpty()) << "shown, not raised";
    QString msg = RaisedMessage([&] { Post(*a); });
    EXPECT_TRUE(msg.contains(S("\"%1\"").arg(pay)) && msg.contains(S("922337203685477,58"))) << msg.toStdString();
    EXPECT_EQ(Lines(), before) << "nothing is written";

    // a quantity past the column, as a computation gives it
    auto big = NewLine(deal, S("1"), S("1"));
    big->GetByField(S("DEALPROD_CNT"))->SetValue(Variant(1e16));
    msg = RaisedMessage([&] { Post(*big); });
    EXPECT_TRUE(msg.contains(O("DEALPROD")->GetFldByField(S("DEALPROD_CNT"))->Capt())) << msg.toStdString();
    EXPECT_EQ(Lines(), before);

    // the deal goes on: a line that fits, then a payment for it
    auto fits = NewLine(deal, S("2"), S("2300"));
    Post(*fits);
    EXPECT_EQ(Lines(), before + 1);
    auto paym = Payment(deal, fits->RecId(), Db->StrToVarByFldType(S("100,10"), ftNum182));
    Post(*paym);
    EXPECT_EQ(Shown(SelectValue(*Db, S("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1").arg(fits->RecId())),
                    ftNum182),
              S("100,1"));
}

TEST_F(NumbersTest, APaymentThatWouldCarryASumPastItsColumnIsRefused)
{
    const int deal = Deal(true);
    auto line = NewLine(deal, S("1"), S("1"));
    Post(*line);
    const QString paid = S("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1").arg(line->RecId());
    auto pay = [&](const Variant& ASum) { return Payment(deal, line->RecId(), ASum); };
    // each payment fits its column; together they do not fit the sum
    const Variant half = Variant::FromScaled(std::numeric_limits<qint64>::max() / 10000 / 2 * 10000 / 100 * 100);
    auto first = pay(half);
    Post(*first);
    const int payments = SelectValue(*Db, S("select count(*) from PRODPAYM")).AsInteger();
    const Variant stored = SelectValue(*Db, paid);
    auto second = pay(half + Variant(2));
    const QString msg = RaisedMessage([&] { Post(*second); });
    EXPECT_TRUE(msg.contains(S("\"%1\"").arg(O("DEALPROD")->GetFldByField(S("DEALPROD_PAID"))->Capt())) &&
                msg.contains(S("\"%1\"").arg(O("DEALPROD")->Capt())))
        << msg.toStdString();
    EXPECT_EQ(SelectValue(*Db, S("select count(*) from PRODPAYM")).AsInteger(), payments);
    EXPECT_EQ(SelectValue(*Db, paid), stored);

    // changing the stored payment counts only the change
    TAtr edit;
    edit.SetObj(O("PRODPAYM"));
    edit.SetRecId(first->RecId());
    edit.GetByField(S("PRODPAYM_SUM"))->SetValue(half + Variant(1));
    Post(edit);
    EXPECT_EQ(SelectValue(*Db, paid), stored + Variant(1));
}

} // namespace
