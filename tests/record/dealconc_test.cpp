#include "support/testdb.h"

#include "catalog/obj.h"
#include "record/atr.h"
#include "record/dealsplit.h"

#include <QList>

#include <vector>

namespace {

// Two workstations on one demo company: this one (the global DB, velkor logged
// in) and another attachment that works through plain statements. On the
// embedded engine, and on the test server when one is given.
class DealConcurrencyTest : public TwoWorkstationsTest {
protected:
    void SetUp() override
    {
        TwoWorkstationsTest::SetUp();
        if (IsSkipped())
            return;
        Deal = SelectValue(*Db, "select first 1 DEAL_ID from DEALPROD group by DEAL_ID having count(*) >= 2 order by 1")
                   .AsInteger();
        ASSERT_GT(Deal, 0);
        auto q = Db->CreateIBSQLS();
        q->SetSQL(QStringLiteral("select first 2 DEALPROD_ID from DEALPROD where DEAL_ID = %1 order by 1").arg(Deal));
        for (q->ExecQuery(); !q->Eof(); q->Next())
            Prods.push_back(q->Fields(0).AsInteger());
    }

    void PayLine(TDB& ADb, int AProd, const char* ASum) const { PayDealLine(ADb, Deal, AProd, ASum); }
    // Whether the work fails with a lock conflict of the engine.
    static bool LockConflict(const std::function<void()>& AWork)
    {
        try {
            AWork();
        } catch (const EIBError& e) {
            return EngineErrorKind(e) == TEngineErrorKind::eekLockConflict;
        }
        return false;
    }
    qint64 Paid(int AProd) const
    {
        return SelectValue(*Db, QStringLiteral("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1").arg(AProd))
            .AsScaled();
    }
    // Products anywhere in the database whose trigger-kept sum is not that of their rows.
    int WrongSums() const
    {
        return SelectValue(*Db, "select count(*) from DEALPROD dp where"
                                " dp.DEALPROD_PAID <> (select coalesce(sum(PRODPAYM_SUM), 0) from PRODPAYM p"
                                "                      where p.DEALPROD_ID = dp.DEALPROD_ID)"
                                " or dp.DEALPROD_SHPD <> (select coalesce(sum(PRODSHIP_CNT), 0) from PRODSHIP s"
                                "                         where s.DEALPROD_ID = dp.DEALPROD_ID)")
            .AsInteger();
    }

    int Deal = 0;
    std::vector<int> Prods;
};

// Two workstations add payments to the same deal's products at once: the one
// that comes second to a product being paid is refused at once (it never waits,
// nothing of its unit stays), and its retry after the first commits is summed on
// top; different products, or a unit that writes after the other's commit, go
// through side by side. Every trigger-kept sum equals the sum of its rows.
TEST_P(DealConcurrencyTest, SumsKeptByTriggersStayRightWhenTwoWorkstationsPayAtOnce)
{
    ASSERT_EQ(Prods.size(), 2u);
    ASSERT_EQ(WrongSums(), 0) << "the demo's sums are right to begin with";
    struct Case {
        const char* Name;
        int OtherProd;        // index into Prods: which product the other pays
        bool OtherWritesLate; // the other's unit starts at once but writes only after this one's commit
        bool Refused;         // the other's first try meets this one's open unit
    };
    const Case cases[] = {
        {"same product, both writing", 0, false, true},
        {"other product of the deal", 1, false, false},
        {"same product, other writes after the commit", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 before0 = Paid(Prods[0]);
        const qint64 before1 = Paid(Prods[1]);
        Db->StartTransaction();
        PayLine(*Db, Prods[0], "10");
        Other->StartTransaction();
        if (!c.OtherWritesLate) {
            EXPECT_EQ(LockConflict([&] { PayLine(*Other, Prods[size_t(c.OtherProd)], "20.5"); }), c.Refused);
            if (c.Refused)
                Other->RollbackTransaction();
        }
        Db->CommitTransaction();
        if (!Other->InTransaction())
            Other->StartTransaction();   // the retry
        if (c.Refused || c.OtherWritesLate)
            PayLine(*Other, Prods[size_t(c.OtherProd)], "20.5");
        Other->CommitTransaction();

        const qint64 ten = Variant::Fixed(10).AsScaled(), other = Variant::Fixed(20.5).AsScaled();
        EXPECT_EQ(Paid(Prods[0]), before0 + ten + (c.OtherProd == 0 ? other : 0));
        EXPECT_EQ(Paid(Prods[1]), before1 + (c.OtherProd == 1 ? other : 0));
        EXPECT_EQ(WrongSums(), 0);
    }
}

// A payment split while another workstation pays the same products: refused
// with the lock-conflict message and nothing written; the retry splits what is
// left after the other's payment, never the same rest twice.
TEST_P(DealConcurrencyTest, APaymentSplitsOnlyWhatIsLeftWithTheProductsLocked)
{
    ASSERT_EQ(Prods.size(), 2u);
    // 30 and 60 still to pay
    for (size_t i = 0; i < 2; ++i)
        ExecSQL(*Db, QStringLiteral("update DEALPROD set DEALPROD_PAY = DEALPROD_PAID + %1 where DEALPROD_ID = %2")
                         .arg(i == 0 ? 30 : 60).arg(Prods[i]));
    TObj* paymObj = Db->ObjList->GetObjByTable(QStringLiteral("DEALPAYM"));
    TObjLink* link = Db->ObjList->GetObjByTable(QStringLiteral("DEAL"))->ChildList.GetBySId(QStringLiteral("DealPaym"));
    ASSERT_TRUE(link);
    paymObj->ReadAcc();
    const qint64 shown = Variant::Fixed(90).AsScaled();
    const QList<int> ids{Prods[0], Prods[1]};
    const int paymsBefore = SelectValue(*Db, "select count(*) from DEALPAYM").AsInteger();
    const int linesBefore = SelectValue(*Db, "select count(*) from PRODPAYM").AsInteger();
    const qint64 paid0 = Paid(Prods[0]), paid1 = Paid(Prods[1]);
    // This workstation's payment of 45, as the payment card posts it.
    auto pay = [&](qint64 AShown) {
        TDealProdSumList shares;
        Db->InTransaction([&] {
            TAtr paym;
            paym.SetObj(paymObj);
            paym.SetDefaultValues(link, Variant(Deal));
            paym.GetByField(QStringLiteral("DEALPAYM_SUM"))->SetValue(Variant::Fixed(45));
            paym.Post();
            PostDealPaymSplit(paymObj, paym.RecId(), Variant::Fixed(45).AsScaled(), ids, AShown, shares);
        });
        std::vector<qint64> r;
        for (const TDealProdSum* s : shares)
            r.push_back(s->DealProdPaid);
        return r;
    };

    // the other pays the first product in full and holds its unit open
    Other->StartTransaction();
    PayLine(*Other, Prods[0], "30");
    const QString refused = RaisedText([&] { pay(shown); });
    EXPECT_TRUE(refused.contains(Db->ObjList->GetObjByTable(QStringLiteral("DEALPROD"))->Capt())) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("другой пользователь"))) << refused.toStdString();
    EXPECT_EQ(SelectValue(*Db, "select count(*) from DEALPAYM").AsInteger(), paymsBefore) << "nothing written";
    EXPECT_EQ(SelectValue(*Db, "select count(*) from PRODPAYM").AsInteger(), linesBefore);
    Other->CommitTransaction();

    // the retry: 45 against the 60 left on the second product only
    const Variant f45 = Variant::Fixed(45);
    EXPECT_EQ(pay(shown), (std::vector<qint64>{0, f45.AsScaled()}));
    EXPECT_EQ(Paid(Prods[0]), paid0 + Variant::Fixed(30).AsScaled());
    EXPECT_EQ(Paid(Prods[1]), paid1 + f45.AsScaled());

    // now 15 are left: 45 more is an overpayment the person was not asked about
    const QString changed = RaisedMessage([&] { pay(shown); });
    EXPECT_EQ(changed, QStringLiteral("Остаток к оплате отмеченных продуктов изменился: другой пользователь внёс по ним "
                                      "платёж. Теперь осталось %1. Проверьте сумму и сохраните платёж снова.")
                           .arg(QLocale().toString(15.0, 'f', 2)));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from DEALPAYM").AsInteger(), paymsBefore + 2);
    // asked against that rest, it is paid: an advance on the second product
    EXPECT_EQ(pay(Variant::Fixed(15).AsScaled()), (std::vector<qint64>{0, f45.AsScaled()}));
    EXPECT_EQ(WrongSums(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DealConcurrencyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) { return AInfo.param ? "Server" : "Embedded"; });

} // namespace
