#include "support/testdb.h"

#include "catalog/obj.h"
#include "query/sql.h"
#include "record/atr.h"
#include "record/recacc.h"

#include <set>

namespace {

// The demo company: the lines of a deal (products, payments, shipments and
// their product lines) take their access from the deal. Ilyana may change her
// own deals and only read velkor's.
class DealLinesTest : public DemoTest {
protected:
    struct TLines {
        int Deal = 0;
        int Prod = 0;       // DEALPROD
        int Paym = 0;       // DEALPAYM with product lines
        int ProdPaym = 0;   // PRODPAYM of that payment
        int Ship = 0;       // DEALSHIP with product lines
        int ProdShip = 0;   // PRODSHIP of that shipment
    };

    // A deal of that user with a paid and shipped product line.
    TLines LinesOf(const char* ALogin)
    {
        TLines r;
        r.Deal = SelectValue(*Db, QStringLiteral(
            "select first 1 d.DEAL_ID from DEAL d join USR u on u.USR_ID = d.USR_ID where u.USR_LOGIN = '%1'"
            " and exists (select 1 from DEALPAYM p join PRODPAYM pp on pp.DEALPAYM_ID = p.DEALPAYM_ID"
            "             where p.DEAL_ID = d.DEAL_ID)"
            " and exists (select 1 from DEALSHIP s join PRODSHIP ps on ps.DEALSHIP_ID = s.DEALSHIP_ID"
            "             where s.DEAL_ID = d.DEAL_ID)"
            " order by d.DEAL_ID").arg(QLatin1String(ALogin))).AsInteger();
        EXPECT_GT(r.Deal, 0) << ALogin;
        auto first = [&](const QString& ASelect) { return SelectValue(*Db, ASelect.arg(r.Deal)).AsInteger(); };
        r.Prod = first(QStringLiteral("select first 1 DEALPROD_ID from DEALPROD where DEAL_ID = %1 order by 1"));
        r.ProdPaym = first(QStringLiteral("select first 1 pp.PRODPAYM_ID from PRODPAYM pp join DEALPAYM p"
                                          " on p.DEALPAYM_ID = pp.DEALPAYM_ID where p.DEAL_ID = %1 order by 1"));
        r.Paym = first(QStringLiteral("select first 1 p.DEALPAYM_ID from DEALPAYM p join PRODPAYM pp"
                                      " on p.DEALPAYM_ID = pp.DEALPAYM_ID where p.DEAL_ID = %1 order by 1"));
        r.ProdShip = first(QStringLiteral("select first 1 ps.PRODSHIP_ID from PRODSHIP ps join DEALSHIP s"
                                          " on s.DEALSHIP_ID = ps.DEALSHIP_ID where s.DEAL_ID = %1 order by 1"));
        r.Ship = first(QStringLiteral("select first 1 s.DEALSHIP_ID from DEALSHIP s join PRODSHIP ps"
                                      " on s.DEALSHIP_ID = ps.DEALSHIP_ID where s.DEAL_ID = %1 order by 1"));
        return r;
    }

    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    int UserId(const char* ALogin)
    {
        return SelectValue(*Db, QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin)))
            .AsInteger();
    }
    Variant Stored(const char* ATable, const char* AField, int AId)
    {
        return SelectValue(*Db, QStringLiteral("select %1 from %2 where %2_ID = %3")
                                    .arg(QLatin1String(AField), QLatin1String(ATable))
                                    .arg(AId));
    }
    bool Exists(const char* ATable, int AId)
    {
        return !SelectValue(*Db, QStringLiteral("select 1 from %1 where %1_ID = %2").arg(QLatin1String(ATable)).arg(AId))
                    .IsNull();
    }
    int Rows(const QString& ATable)
    {
        return SelectValue(*Db, QStringLiteral("select count(*) from %1").arg(ATable)).AsInteger();
    }

    // Changes one value of a row as its card does; the refusal's text, empty when it went through.
    QString Change(const char* ATable, int AId, const char* AField, const Variant& AValue)
    {
        TAtr atr;
        atr.SetObj(O(ATable));
        atr.GetByField(QString::fromLatin1(AField))->ForCard = true;
        return RaisedMessage([&] {
            atr.SetRecId(AId);
            atr.GetByField(QString::fromLatin1(AField))->SetValue(AValue);
            Db->InTransaction([&] { atr.Post(); });
        });
    }
    QString Delete(const char* ATable, int AId)
    {
        return RaisedMessage([&] { Db->InTransaction([&] { DeleteRec(O(ATable), Variant(AId)); }); });
    }
    // Adds a product line under a deal as the deal card's products page does.
    QString AddProd(int ADeal)
    {
        TObj* prod = O("DEALPROD");
        TObjLink* link = O("DEAL")->ChildList.GetBySId(QStringLiteral("DealProd"));
        TAtr atr;
        atr.SetObj(prod);
        return RaisedMessage([&] {
            atr.SetDefaultValues(link, Variant(ADeal));
            atr.GetByField(QStringLiteral("PROD_ID"))->SetValue(SelectValue(*Db, "select first 1 PROD_ID from PROD"));
            atr.GetByField(QStringLiteral("DEALPROD_CNT"))->SetValue(Variant(3));
            Db->InTransaction([&] { atr.Post(); });
        });
    }
    // The keys a user's select of an object lists, as every grid and picker builds it.
    std::set<int> Listed(const char* ATable)
    {
        TObj* obj = O(ATable);
        TSQL sql;
        sql.SetObj(obj);
        sql.AddFld(obj->PKFld);
        auto q = Db->CreateIBSQLS();
        q->SetSQL(sql.GetSelectSQL());
        std::set<int> r;
        const int pk = sql.SQLFldList.Count() - 1;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.insert(q->Fields(pk).AsInteger());
        return r;
    }
    std::set<int> Keys(const QString& ASelect) { return SelectKeys(*Db, ASelect); }
};

const QString NoEdit = QStringLiteral("У вас нет доступа изменять эту запись.");
const QString NoDelete = QStringLiteral("У вас нет доступа удалить эту запись.");
const QString NoAdd = QStringLiteral("У вас нет доступа добавлять здесь записи.");

// The demo marks exactly the links from a deal to its lines and from its
// payments and shipments to theirs.
TEST_F(DealLinesTest, TheDemoMarksTheLinesOfADeal)
{
    QStringList marked;
    for (TObj* o : *Db->ObjList)
        for (TObjLink* l : o->ChildList)
            if (l->AccMaster())
                marked << l->SId();
    marked.sort();
    EXPECT_EQ(marked, (QStringList{"DealPaym", "DealProd", "DealShip", "Paym-ProdPaym", "Ship-ProdShip"}));
}

// Ilyana may read velkor's deal but not change it: no line of it may be changed,
// deleted or added, at the record layer, whatever her own rights on the lines say.
TEST_F(DealLinesTest, IlyanaCannotChangeTheLinesOfVelkorsDeal)
{
    const TLines v = LinesOf("velkor");
    Login(QStringLiteral("ilyana"), TestDemoPassword);
    struct Case { const char* table; int id; const char* field; Variant value; };
    const Case changes[] = {
        {"DEALPROD", v.Prod, "DEALPROD_PRICE", Variant::FromScaled(100)},
        {"DEALPAYM", v.Paym, "DEALPAYM_NOTE", Variant(QStringLiteral("подделка"))},
        {"PRODPAYM", v.ProdPaym, "PRODPAYM_SUM", Variant::FromScaled(100)},
        {"DEALSHIP", v.Ship, "DEALSHIP_NOTE", Variant(QStringLiteral("подделка"))},
        {"PRODSHIP", v.ProdShip, "PRODSHIP_CNT", Variant(1)},
    };
    for (const Case& c : changes) {
        const Variant before = Stored(c.table, c.field, c.id);
        EXPECT_EQ(Change(c.table, c.id, c.field, c.value), NoEdit) << c.table;
        EXPECT_EQ(Stored(c.table, c.field, c.id), before) << c.table;
    }
    struct Del { const char* table; int id; };
    for (const Del& d : {Del{"DEALPROD", v.Prod}, Del{"DEALPAYM", v.Paym}, Del{"PRODPAYM", v.ProdPaym},
                         Del{"DEALSHIP", v.Ship}, Del{"PRODSHIP", v.ProdShip}}) {
        EXPECT_EQ(Delete(d.table, d.id), NoDelete) << d.table;
        EXPECT_TRUE(Exists(d.table, d.id)) << d.table;
    }
    const int prods = Rows(QStringLiteral("DEALPROD"));
    EXPECT_EQ(AddProd(v.Deal), NoAdd);
    EXPECT_EQ(Rows(QStringLiteral("DEALPROD")), prods);
    // her own rights on the lines are full: the deal alone refuses
    EXPECT_TRUE(CanAccRec(O("DEAL"), Variant(v.Deal), aReadCard));
    Db->InTransaction([&] {
        EXPECT_FALSE(CanAccRec(O("DEALPROD"), Variant(v.Prod), aEdit));
        EXPECT_TRUE(CanAccRec(O("DEALPROD"), Variant(v.Prod), aReadCard));
    });
}

// The same changes on her own deal go through, and velkor's own work for him.
TEST_F(DealLinesTest, OwnersChangeTheLinesOfTheirDeals)
{
    for (const char* login : {"ilyana", "velkor"}) {
        const TLines own = LinesOf(login);
        Login(QString::fromLatin1(login), QLatin1String(login) == QLatin1String("velkor") ? TestAdminPassword
                                                                                          : TestDemoPassword);
        EXPECT_EQ(Change("DEALPROD", own.Prod, "DEALPROD_PRICE", Variant::FromScaled(100)), QString()) << login;
        EXPECT_EQ(Stored("DEALPROD", "DEALPROD_PRICE", own.Prod), Variant::FromScaled(100)) << login;
        EXPECT_EQ(Change("PRODPAYM", own.ProdPaym, "PRODPAYM_SUM", Variant::FromScaled(100)), QString()) << login;
        EXPECT_EQ(Change("PRODSHIP", own.ProdShip, "PRODSHIP_CNT", Variant(1)), QString()) << login;
        EXPECT_EQ(Change("DEALSHIP", own.Ship, "DEALSHIP_NOTE", Variant(QStringLiteral("ТН 1"))), QString()) << login;
        const int prods = Rows(QStringLiteral("DEALPROD"));
        EXPECT_EQ(AddProd(own.Deal), QString()) << login;
        EXPECT_EQ(Rows(QStringLiteral("DEALPROD")), prods + 1) << login;
        EXPECT_EQ(Delete("PRODPAYM", own.ProdPaym), QString()) << login;
        EXPECT_EQ(Delete("DEALPAYM", own.Paym), QString()) << login;
        EXPECT_FALSE(Exists("DEALPAYM", own.Paym)) << login;
    }
}

// A line moved under a deal she may only read is refused like a change of it.
TEST_F(DealLinesTest, ALineCannotBeMovedUnderADealSheMayNotChange)
{
    const TLines v = LinesOf("velkor");
    const TLines own = LinesOf("ilyana");
    Login(QStringLiteral("ilyana"), TestDemoPassword);
    EXPECT_EQ(Change("DEALPAYM", own.Paym, "DEAL_ID", Variant(v.Deal)), NoEdit);
    EXPECT_EQ(Stored("DEALPAYM", "DEAL_ID", own.Paym), Variant(own.Deal));
}

// Lines are listed only where their deal is: with the deals of others hidden
// from her, every list of lines, down the chain payment line → payment → deal,
// holds the lines of her own deals only.
TEST_F(DealLinesTest, LinesAreListedOnlyWhereTheirDealIs)
{
    Login(QStringLiteral("ilyana"), TestDemoPassword);
    const QString everyDeal = QStringLiteral("select DEAL_ID from DEAL");
    const QString herDeals = QStringLiteral("select d.DEAL_ID from DEAL d join USR u on u.USR_ID = d.USR_ID"
                                            " where u.USR_LOGIN = 'ilyana'");
    struct Case { const char* table; const char* lines; };
    const Case cases[] = {
        {"DEAL", "select DEAL_ID from DEAL where DEAL_ID in (%1)"},
        {"DEALPROD", "select DEALPROD_ID from DEALPROD where DEAL_ID in (%1)"},
        {"DEALPAYM", "select DEALPAYM_ID from DEALPAYM where DEAL_ID in (%1)"},
        {"DEALSHIP", "select DEALSHIP_ID from DEALSHIP where DEAL_ID in (%1)"},
        {"PRODPAYM", "select pp.PRODPAYM_ID from PRODPAYM pp join DEALPAYM p on p.DEALPAYM_ID = pp.DEALPAYM_ID"
                     " where p.DEAL_ID in (%1)"},
        {"PRODSHIP", "select ps.PRODSHIP_ID from PRODSHIP ps join DEALSHIP s on s.DEALSHIP_ID = ps.DEALSHIP_ID"
                     " where s.DEAL_ID in (%1)"},
    };
    // velkor's deals are readable to her through her group's entry
    for (const Case& c : cases)
        EXPECT_EQ(Listed(c.table), Keys(QString::fromLatin1(c.lines).arg(everyDeal))) << c.table;
    ExecSQL(*Db, QStringLiteral("delete from UGA where UOA_ID in (select UOA_ID from UOA where USR_ID = %1)")
                     .arg(UserId("ilyana")));
    for (const Case& c : cases) {
        const std::set<int> want = Keys(QString::fromLatin1(c.lines).arg(herDeals));
        EXPECT_FALSE(want.empty()) << c.table;
        EXPECT_EQ(Listed(c.table), want) << c.table;
    }
}

// A new deal is its author's; another owner only for one who may edit others' deals.
TEST_F(DealLinesTest, ANewDealBelongsToItsAuthor)
{
    const int velkor = UserId("velkor");
    const int ilyana = UserId("ilyana");
    auto addDeal = [&](const Variant& AOwner, int& AId) {
        TAtr atr;
        atr.SetObj(O("DEAL"));
        return RaisedMessage([&] {
            atr.SetDefaultValues();
            atr.GetByField(QStringLiteral("DEAL_NUM"))->SetValue(Variant(QStringLiteral("Н-1")));
            atr.GetByField(QStringLiteral("CLIENT_ID"))->SetValue(SelectValue(*Db, "select first 1 CLIENT_ID from CLIENT"));
            atr.GetByField(QStringLiteral("CURR_ID"))->SetValue(SelectValue(*Db, "select first 1 CURR_ID from CURR"));
            atr.GetByField(QStringLiteral("USR_ID"))->SetValue(AOwner);
            Db->InTransaction([&] { atr.Post(); });
            AId = atr.RecId();
        });
    };
    Login(QStringLiteral("ilyana"), TestDemoPassword);
    const int deals = Rows(QStringLiteral("DEAL"));
    int id = 0;
    EXPECT_EQ(addDeal(Variant(velkor), id),
              QStringLiteral("У вас нет доступа назначать владельцем записи другого пользователя."));
    EXPECT_EQ(Rows(QStringLiteral("DEAL")), deals);
    EXPECT_EQ(addDeal(Variant::Null(), id), QString());
    EXPECT_EQ(Stored("DEAL", "USR_ID", id), Variant(ilyana));
    // nor may she hand her deal over to him
    EXPECT_EQ(Change("DEAL", id, "USR_ID", Variant(velkor)),
              QStringLiteral("У вас нет доступа назначать владельцем записи другого пользователя."));
    EXPECT_EQ(Stored("DEAL", "USR_ID", id), Variant(ilyana));

    Login(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_EQ(addDeal(Variant(ilyana), id), QString());
    EXPECT_EQ(Stored("DEAL", "USR_ID", id), Variant(ilyana));
    EXPECT_EQ(Rows(QStringLiteral("DEAL")), deals + 2);
}

} // namespace
