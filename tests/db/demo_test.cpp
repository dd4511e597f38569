/*
 * Tests a demo database, loaded by the DemoTest fixture, from its metadata down to its data and
 * rights. The tests cover links, summing fields, formulas, group trees, window layouts and access
 * rows, then data counts and triggers that keep the paid and shipped sums in step. They also check
 * formula defaults on new rows, rights per logged-in user, and the saved charts. DemoDbTest adds
 * helpers for single-value SQL, object lookup and switching users. DealGrid works out each deal's
 * allowed actions through the same access check a grid uses, and Deals builds the expected map
 * from the DEAL table's owners, so tests compare the two. Results depend on which user logged in
 * last.
 */
#include "support/testdb.h"

#include "chart/chart.h"
#include "db/demo.h"
#include "query/sql.h"
#include "record/atr.h"
#include "record/recacc.h"
#include "tree/tree.h"
#include "views/card.h"
#include "views/detbook.h"
#include "views/tbl.h"

#include <QDate>
#include <QMap>

namespace {

class DemoDbTest : public DemoTest {
protected:
    // Runs a query that yields one value and reads it as an integer; tests use it for counts, ids
    // and min/max lookups, and guard ids they go on to use with ASSERT_GT(…, 0).
    int Int(const QString& AText) { return SelectValue(*Db, AText).AsInteger(); }
    // Finds the described object for a table name; callers dereference the result directly.
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(ATable); }
    int UserId(const QString& ALogin)
    {
        // The login is spliced into the SQL as a quoted literal.
        return Int(QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(ALogin));
    }
    // These switch the current user; DealGrid, CanAcc, Post and the chart computations that follow
    // act as whoever logged in last.
    void LoginSecond() { Login(DemoUserLogin, TestDemoPassword); }
    void LoginFirst() { Login("velkor", TestAdminPassword); }

    // Deal → what the logged-in user may do with it, as a grid of deals sees it:
    // R read its card, E change it, D delete it.
    QMap<int, QString> DealGrid()
    {
        TObj* deal = O("DEAL");
        // Access is re-read on each call, since tests call DealGrid after switching users and
        // after deleting rights rows.
        deal->ReadAcc();
        TSQL sql;
        sql.SetObj(deal);
        sql.AddFld(deal->PKFld);
        // The key column was added last, so its index is the last one in the field list.
        const int key = sql.SQLFldList.Count() - 1;
        auto q = Db->CreateIBSQLS();
        q->SetSQL(sql.GetSelectSQL());
        sql.SetParams(q.get());
        TCursorGuard guard(q.get());
        // A negative index means the query has no such column; CanAcc then gets a null for that
        // owner or rights value.
        auto column = [&](int AIndex) { return AIndex < 0 ? Variant::Null() : q->Fields(AIndex).AsVariant(); };
        QMap<int, QString> rows;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            QString actions;
            // Letters are appended in the order R, E, D, so a deal with every right reads "RED"
            // and a read-only one reads "R".
            for (const auto& [acc, letter] : std::initializer_list<std::pair<TAcc, char>>{
                     {aReadCard, 'R'}, {aEdit, 'E'}, {aFull, 'D'}})
                if (deal->CanAcc(column(sql.OwnSQLFldIndex), column(sql.GrpAccSQLFldIndex),
                                 column(sql.UsrAccSQLFldIndex), acc))
                    actions += QLatin1Char(letter);
            // Keyed by deal id, so the map can be compared whole with what Deals builds.
            rows.insert(q->Fields(key).AsInteger(), actions);
        }
        return rows;
    }

    // Deal → the given actions for the deals of the owners listed, from the table itself.
    QMap<int, QString> Deals(const QMap<int, QString>& AActionsByOwner)
    {
        // Deals whose owner is not in the map are left out. For example, Deals({{ilyana, "RED"}})
        // expects the grid to return none of velkor's deals at all, not just empty letters.
        QMap<int, QString> rows;
        auto q = Db->CreateIBSQLS();
        q->SetSQL(QStringLiteral("select DEAL_ID, USR_ID from DEAL"));
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            if (AActionsByOwner.contains(q->Fields(1).AsInteger()))
                rows.insert(q->Fields(0).AsInteger(), AActionsByOwner.value(q->Fields(1).AsInteger()));
        return rows;
    }
};

// Collects the field names at the leaves of a column tree, depth first, so a grid's column order
// can be compared without its group headers.
QStringList Leaves(const TTblTree* ANode)
{
    if (ANode->TblTreeList.IsEmpty())
        return {ANode->Fld()->Field()};
    QStringList r;
    for (const TTblTree* c : ANode->TblTreeList)
        r += Leaves(c);
    return r;
}

// Collects the string ids of links in list order; comparisons with it are order-sensitive.
QStringList LinkSIds(const TObjLinkList& ALinks)
{
    QStringList r;
    for (const TObjLink* l : ALinks)
        r.append(l->SId());
    return r;
}

TEST_F(DemoDbTest, LoadsDescribedCompletelyWithLayoutsRightsAndData)
{
    // Every table must have a description before the object lookups below can be dereferenced.
    ExpectEveryTableDescribed(*Db);

    // the links the deal windows look for, and what the summing fields sum
    struct Link { const char* parent; const char* sid; const char* child; };
    for (const Link& l : std::initializer_list<Link>{{"DEAL", "DealProd", "DEALPROD"}, {"DEAL", "DealPaym", "DEALPAYM"},
                                                     {"DEAL", "DealShip", "DEALSHIP"},
                                                     {"DEALPAYM", "Paym-ProdPaym", "PRODPAYM"},
                                                     {"DEALSHIP", "Ship-ProdShip", "PRODSHIP"}}) {
        // Asserted rather than expected, because the next lines dereference the link.
        TObjLink* link = O(l.parent)->ChildList.GetBySId(l.sid);
        ASSERT_NE(link, nullptr) << l.sid;
        EXPECT_EQ(link->ChildFld()->Obj(), O(l.child)) << l.sid;
        EXPECT_TRUE(link->Det() && link->MainDep()) << l.sid;
    }
    struct Agr { const char* field; const char* child; const char* summed; };
    for (const Agr& a : std::initializer_list<Agr>{{"DEALPROD_PAID", "PRODPAYM", "PRODPAYM_SUM"},
                                                   {"DEALPROD_SHPD", "PRODSHIP", "PRODSHIP_CNT"}}) {
        TFld* f = O("DEALPROD")->GetFldByField(a.field);
        // Each summing field must sum over a link whose child field is the child's DEALPROD_ID,
        // and over the named column of that child.
        ASSERT_NE(f->AgrObjLink(), nullptr) << a.field;
        EXPECT_EQ(f->AgrObjLink()->ChildFld(), O(a.child)->GetFldByField("DEALPROD_ID")) << a.field;
        EXPECT_EQ(f->AgrFld(), O(a.child)->GetFldByField(a.summed)) << a.field;
    }
    struct Formula { const char* table; const char* field; const char* text; };
    for (const Formula& f : std::initializer_list<Formula>{
             {"DEAL", "DEAL_DATE", "Текущая дата"},
             {"DEAL", "USR_ID", "Текущий пользователь"},
             {"DEALPROD", "DEALPROD_PRICE", "Продукт>Цена"},
             {"DEALPROD", "DEALPROD_SUM", "Количество * Цена"},
             {"DEALPROD", "DEALPROD_PAY", "Сумма * Курс валюты(Сделка>Валюта;Сделка>Дата)"},
             {"DEALPROD", "DEALPROD_SHIP", "Количество"}})
        EXPECT_EQ(O(f.table)->GetFldByField(f.field)->Formula->Text(), QString::fromUtf8(f.text)) << f.field;
    // The owner field that access checks read for deals is USR_ID, which is what makes a deal
    // "hers" or "his" in the rights tests.
    EXPECT_EQ(O("DEAL")->GetAccFld(), O("DEAL")->GetFldByField("USR_ID"));

    // clients hang in a group tree whose root is code 1; both trees keep contiguous numbers
    EXPECT_EQ(O("CLIENT")->GetObjTreeLink()->ParentObj(), O("CLIENTGRP"));
    // The client group tree is numbered as nested sets, with the group of code 1 as the root,
    // starting at left number 1.
    EXPECT_EQ(Int("select CLIENTGRP_LFT from CLIENTGRP where CLIENTGRP_ID = 1"), 1);
    for (const char* t : {"CLIENTGRP", "USRGRP"}) {
        TTree tree;
        tree.Load(O(t));
        // With n nodes the numbers run from 1 to 2n, so the root's right number is 2n; for the 7
        // client groups checked below, that gives 14.
        EXPECT_EQ(tree.RootTreeItem->Rgt(), 2 * Int(QStringLiteral("select count(*) from %1").arg(t))) << t;
        // If the distinct lefts plus distinct rights also total 2n, then no two nodes share a left
        // number or share a right number.
        EXPECT_EQ(Int(QStringLiteral("select count(distinct %1_LFT) + count(distinct %1_RGT) from %1").arg(t)),
                  tree.RootTreeItem->Rgt()) << t;
    }
    EXPECT_EQ(Int("select count(*) from CLIENTGRP"), 7);

    // references read as their templates
    EXPECT_EQ(O("CLIENT")->GetValueById(1),
              SelectValue(*Db, "select CLIENT_NAME || ', ' || CLIENT_CITY from CLIENT where CLIENT_ID = 1").AsString());
    EXPECT_EQ(O("DEALPROD")->GetValueById(1),
              SelectValue(*Db, "select R.PROD_NAME from DEALPROD P join PROD R on R.PROD_ID = P.PROD_ID"
                               " where P.DEALPROD_ID = 1").AsString());

    // layouts: every business object has a grid and a card; the deal's card shows its three pages
    const int velkor = UserId("velkor");
    for (const char* t : {"CLIENTGRP", "CLIENT", "PROD", "DEAL", "DEALPROD", "DEALPAYM", "PRODPAYM", "DEALSHIP",
                          "PRODSHIP", "FIRM"}) {
        TTbl tbl;
        // A null link loads the object's standalone grid for velkor.
        EXPECT_TRUE(tbl.LoadByUser(O(t), nullptr, velkor, false)) << t;
        TCard card;
        EXPECT_TRUE(card.LoadByUser(O(t), velkor, false)) << t;
    }
    struct Book { const char* table; QStringList links; };
    for (const Book& b : std::initializer_list<Book>{{"DEAL", {"DealProd", "DealPaym", "DealShip"}},
                                                     {"DEALPAYM", {"Paym-ProdPaym"}},
                                                     {"DEALSHIP", {"Ship-ProdShip"}},
                                                     {"DEALPROD", {"Prod-ProdPaym", "Prod-ProdShip"}}}) {
        TDetBook book;
        ASSERT_TRUE(book.LoadByUser(O(b.table), velkor)) << b.table;
        // The detail pages must come in exactly this order.
        EXPECT_EQ(LinkSIds(book.ObjLinkList), b.links) << b.table;
        for (TObjLink* l : book.ObjLinkList) {
            TTbl tbl;
            // Each detail grid must load for the link it hangs on.
            EXPECT_TRUE(tbl.LoadByUser(l->ChildFld()->Obj(), l, velkor, false)) << l->SId().toStdString();
        }
    }
    TCard dealCard;
    ASSERT_TRUE(dealCard.LoadByUser(O("DEAL"), velkor, true));
    EXPECT_GE(dealCard.HeightDet(), 300);
    TTbl prods;
    ASSERT_TRUE(prods.LoadByUser(O("DEALPROD"), O("DEAL")->ChildList.GetBySId("DealProd"), velkor, true));
    // The deal's product grid must show these columns in this order, whatever headers group them.
    EXPECT_EQ(Leaves(prods.TblTree.get()),
              QStringList({"PROD_NAME", "DEALPROD_CNT", "DEALPROD_PRICE", "DEALPROD_SUM", "DEALPROD_PAY",
                           "DEALPROD_PAID", "DEALPROD_SHIP", "DEALPROD_SHPD"}));

    // the first user may do everything with every object under access rules
    EXPECT_EQ(Int(QStringLiteral("select count(*) from OBJ O where O.OBJ_META = 0 and not exists (select * from UOA A"
                                 " where A.OBJ_ID = O.OBJ_ID and A.USR_ID = %1 and A.NOOWNACC_ID = %2"
                                 " and A.OWNACC_ID = %2 and A.UOA_ADD = 1 and A.UOA_TREE = 1)")
                      .arg(velkor).arg(Db->AccToCode(aFull).AsInteger())),
              0);

    // the second user reads the company's own details and changes nothing of them
    EXPECT_EQ(Int(QStringLiteral("select count(*) from UOA A join OBJ O on O.OBJ_ID = A.OBJ_ID where O.OBJ_TABLE = 'FIRM'"
                                 " and A.USR_ID = %1 and A.NOOWNACC_ID = %2 and A.UOA_ADD = 0")
                      .arg(UserId(DemoUserLogin)).arg(Db->AccToCode(aReadCard).AsInteger())),
              1);

    // the firm's data: a few hundred rows, deals of both users in three currencies, in every state
    struct Count { const char* what; const char* sql; int min; int max; };
    // Each count must fall within [min, max]; a range of 0 to 0 says no such row may exist, and 1
    // to 200 only says at least one exists.
    for (const Count& c : std::initializer_list<Count>{
             {"clients", "select count(*) from CLIENT", 40, 40},
             {"products", "select count(*) from PROD", 30, 40},
             {"deals", "select count(*) from DEAL", 60, 60},
             {"deal products", "select count(*) from DEALPROD", 100, 200},
             {"currencies", "select count(distinct CURR_ID) from DEAL", 3, 3},
             {"owners", "select count(distinct USR_ID) from DEAL", 2, 2},
             {"base currency", "select count(*) from CURR where CURR_BASE = 1", 1, 1},
             {"paid", "select count(*) from DEALPROD where DEALPROD_PAID = DEALPROD_PAY", 1, 200},
             {"paid in part", "select count(*) from DEALPROD where DEALPROD_PAID > 0 and DEALPROD_PAID < DEALPROD_PAY",
              1, 200},
             {"unpaid", "select count(*) from DEALPROD where DEALPROD_PAID = 0", 1, 200},
             {"shipped", "select count(*) from DEALPROD where DEALPROD_SHPD = DEALPROD_SHIP", 1, 200},
             {"shipped in part",
              "select count(*) from DEALPROD where DEALPROD_SHPD > 0 and DEALPROD_SHPD < DEALPROD_SHIP", 1, 200},
             {"payments split wrongly",
              "select count(*) from DEALPAYM P where P.DEALPAYM_SUM <>"
              " (select sum(S.PRODPAYM_SUM) from PRODPAYM S where S.DEALPAYM_ID = P.DEALPAYM_ID)", 0, 0},
             {"overpaid or overshipped",
              "select count(*) from DEALPROD where DEALPROD_PAID > DEALPROD_PAY or DEALPROD_SHPD > DEALPROD_SHIP", 0, 0},
             // the company's own details, which its invoices print
             {"own details", "select count(*) from FIRM where FIRM_NAME > '' and FIRM_INN > '' and FIRM_ACC > ''", 1, 1},
         }) {
        // The label is streamed with each failure so the failing count can be told apart.
        const int n = Int(c.sql);
        EXPECT_GE(n, c.min) << c.what;
        EXPECT_LE(n, c.max) << c.what;
    }
}

// The amounts paid and shipped are the sums of the product-payment and
// product-shipment rows, whatever happens to those rows.
TEST_F(DemoDbTest, PaidAndShippedStayTheSumsOfTheirRows)
{
    // coalesce makes a product with no payment or shipment rows count as a mismatch unless its
    // paid or shipped amount is 0.
    auto mismatches = [&] {
        return Int("select count(*) from DEALPROD P where"
                   " P.DEALPROD_PAID <> coalesce((select sum(S.PRODPAYM_SUM) from PRODPAYM S"
                   "                              where S.DEALPROD_ID = P.DEALPROD_ID), 0)"
                   " or P.DEALPROD_SHPD <> coalesce((select sum(S.PRODSHIP_CNT) from PRODSHIP S"
                   "                                 where S.DEALPROD_ID = P.DEALPROD_ID), 0)");
    };
    // The invariant must hold on the loaded data before any edits are made.
    ASSERT_EQ(mismatches(), 0);

    // a deal with a payment, a shipment and two products
    const int deal = Int("select min(D.DEAL_ID) from DEAL D where"
                         " exists (select * from DEALPAYM Y where Y.DEAL_ID = D.DEAL_ID)"
                         " and exists (select * from DEALSHIP S where S.DEAL_ID = D.DEAL_ID)"
                         " and (select count(*) from DEALPROD P where P.DEAL_ID = D.DEAL_ID) >= 2");
    // The cases below need such a deal; min() finds none when no deal qualifies.
    ASSERT_GT(deal, 0);
    // a and b are the lowest and highest product ids of the deal, and they differ because the deal
    // has at least two products.
    const int a = Int(QStringLiteral("select min(DEALPROD_ID) from DEALPROD where DEAL_ID = %1").arg(deal));
    const int b = Int(QStringLiteral("select max(DEALPROD_ID) from DEALPROD where DEAL_ID = %1").arg(deal));
    const int paym = Int(QStringLiteral("select min(DEALPAYM_ID) from DEALPAYM where DEAL_ID = %1").arg(deal));
    const int ship = Int(QStringLiteral("select min(DEALSHIP_ID) from DEALSHIP where DEAL_ID = %1").arg(deal));
    // paid and shipped of a product, in ten-thousandths
    auto amounts = [&](int AProd) {
        // Amounts are compared in ten-thousandths, so 10.5 reads as 105000 and a count of 2 as
        // 20000.
        return std::pair{SelectValue(*Db, QStringLiteral("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1")
                                              .arg(AProd)).AsScaled(),
                         SelectValue(*Db, QStringLiteral("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = %1")
                                              .arg(AProd)).AsScaled()};
    };
    // The largest id is the row the previous case inserted, since gen_id adds 1 each time.
    const QString lastPaym = "(select max(PRODPAYM_ID) from PRODPAYM)";
    const QString lastShip = "(select max(PRODSHIP_ID) from PRODSHIP)";
    struct Case {
        QString what;
        QString sql;
        qint64 paidA, shippedA, paidB, shippedB;   // changes, in ten-thousandths
    };
    // The cases run in order and each acts on the row left by the one before. For payments, a
    // starts at +10.5 (105000); setting the sum to 4 gives 4 − 10.5 = −65000; moving the row
    // shifts 40000 from a to b; moving it back with a sum of 7 gives a +70000 and b −40000;
    // deleting it gives −70000. Shipments go 2 → +20000, then a −20000 and b +30000, then b
    // −30000.
    const Case cases[] = {
        {"a payment row added",
         QStringLiteral("insert into PRODPAYM (PRODPAYM_ID, DEALPAYM_ID, DEALPROD_ID, PRODPAYM_SUM)"
                        " values (gen_id(PRODPAYM_ID, 1), %1, %2, 10.5)").arg(paym).arg(a),
         105000, 0, 0, 0},
        {"its sum changed", "update PRODPAYM set PRODPAYM_SUM = 4 where PRODPAYM_ID = " + lastPaym, -65000, 0, 0, 0},
        {"moved to the other product",
         QStringLiteral("update PRODPAYM set DEALPROD_ID = %1 where PRODPAYM_ID = ").arg(b) + lastPaym,
         -40000, 0, 40000, 0},
        {"moved back with a new sum",
         QStringLiteral("update PRODPAYM set DEALPROD_ID = %1, PRODPAYM_SUM = 7 where PRODPAYM_ID = ").arg(a) + lastPaym,
         70000, 0, -40000, 0},
        {"the payment row deleted", "delete from PRODPAYM where PRODPAYM_ID = " + lastPaym, -70000, 0, 0, 0},
        {"a shipment row added",
         QStringLiteral("insert into PRODSHIP (PRODSHIP_ID, DEALSHIP_ID, DEALPROD_ID, PRODSHIP_CNT)"
                        " values (gen_id(PRODSHIP_ID, 1), %1, %2, 2)").arg(ship).arg(a),
         0, 20000, 0, 0},
        {"moved to the other product with a new quantity",
         QStringLiteral("update PRODSHIP set DEALPROD_ID = %1, PRODSHIP_CNT = 3 where PRODSHIP_ID = ").arg(b) + lastShip,
         0, -20000, 0, 30000},
        {"the shipment row deleted", "delete from PRODSHIP where PRODSHIP_ID = " + lastShip, 0, 0, 0, -30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        // Amounts are read before each statement so that each case's expected change is a delta
        // from the current state.
        const auto [paidA, shippedA] = amounts(a);
        const auto [paidB, shippedB] = amounts(b);
        ExecSQL(*Db, c.sql);
        EXPECT_EQ(amounts(a), std::pair(paidA + c.paidA, shippedA + c.shippedA));
        EXPECT_EQ(amounts(b), std::pair(paidB + c.paidB, shippedB + c.shippedB));
        EXPECT_EQ(mismatches(), 0);
    }

    // a paid product cannot go on its own
    const int paidProd = Int(QStringLiteral("select min(DEALPROD_ID) from DEALPROD where DEAL_ID = %1"
                                            " and DEALPROD_PAID > 0").arg(deal));
    ASSERT_GT(paidProd, 0);
    const auto before = amounts(paidProd);
    // RaisedText yields the message of a raised error, so a non-empty text means the delete was
    // refused.
    EXPECT_FALSE(RaisedText([&] {
        ExecSQL(*Db, QStringLiteral("delete from DEALPROD where DEALPROD_ID = %1").arg(paidProd));
    }).isEmpty());
    // The refused delete must leave the product's amounts untouched.
    EXPECT_EQ(amounts(paidProd), before);

    // a whole payment or shipment goes with its rows
    ExecSQL(*Db, QStringLiteral("delete from DEALPAYM where DEALPAYM_ID = %1").arg(paym));
    ExecSQL(*Db, QStringLiteral("delete from DEALSHIP where DEALSHIP_ID = %1").arg(ship));
    EXPECT_EQ(mismatches(), 0);
    // The paid amount of paidProd drops only if the deleted payment had a row for it; the test
    // relies on that.
    EXPECT_LT(amounts(paidProd).first, before.first);

    // and a deal with its products, payments and shipments
    const int settled = Int(QStringLiteral("select min(D.DEAL_ID) from DEAL D where D.DEAL_ID <> %1"
                                           " and exists (select * from DEALPAYM Y where Y.DEAL_ID = D.DEAL_ID)"
                                           " and exists (select * from DEALSHIP S where S.DEAL_ID = D.DEAL_ID)")
                                .arg(deal));
    ASSERT_GT(settled, 0);
    for (const int d : {deal, settled}) {
        // Deleting a deal must take its products, payments and shipments with it.
        ExecSQL(*Db, QStringLiteral("delete from DEAL where DEAL_ID = %1").arg(d));
        for (const char* t : {"DEALPROD", "DEALPAYM", "DEALSHIP"})
            EXPECT_EQ(Int(QStringLiteral("select count(*) from %1 where DEAL_ID = %2").arg(t).arg(d)), 0) << t;
    }
    // No product-payment row may outlive its product.
    EXPECT_EQ(Int("select count(*) from PRODPAYM R where not exists (select * from DEALPROD P"
                  " where P.DEALPROD_ID = R.DEALPROD_ID)"), 0);
    EXPECT_EQ(mismatches(), 0);
}

// A new deal takes today and its author; a new product of a deal takes the list
// price and computes its amount to pay in the base currency at the rate of the deal's day.
TEST_F(DemoDbTest, NewDealAndProductComputeTheirFormulas)
{
    // Logged in as the second user, so the current-user default of USR_ID is her id.
    LoginSecond();
    TAtr deal;
    deal.SetObj(O("DEAL"));
    deal.SetDefaultValues();
    EXPECT_EQ(deal.GetByField("DEAL_DATE")->Value(), Variant(QDate::currentDate()));
    EXPECT_EQ(deal.GetByField("USR_ID")->Value(), Variant(UserId(DemoUserLogin)));

    TObjLink* link = O("DEAL")->ChildList.GetBySId("DealProd");
    const int prod = Int("select min(PROD_ID) from PROD");
    const qint64 list =
        SelectValue(*Db, QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1").arg(prod)).AsScaled();
    // Currency ids 1 to 3 are taken to be the three currencies the deals use.
    for (int curr = 1; curr <= 3; ++curr) {
        SCOPED_TRACE(curr);
        // her latest deal in that currency (lines go only under a deal she may
        // change), and the rate of its day
        const int id = Int(QStringLiteral("select first 1 DEAL_ID from DEAL where CURR_ID = %1 and USR_ID = %2"
                                          " order by DEAL_DATE desc, DEAL_ID desc").arg(curr).arg(UserId(DemoUserLogin)));
        ASSERT_GT(id, 0);
        // The base currency has a rate of 1; any other uses its latest rate dated on or before the
        // deal's day.
        const bool base = Int(QStringLiteral("select CURR_BASE from CURR where CURR_ID = %1").arg(curr)) == 1;
        const double rate = base ? 1.0 : SelectValue(*Db, QStringLiteral(
            "select first 1 R.CURRATE_VALUE from CURRATE R join DEAL D on D.CURR_ID = R.CURR_ID"
            " where D.DEAL_ID = %1 and R.CURRATE_DATE <= D.DEAL_DATE order by R.CURRATE_DATE desc").arg(id)).AsFloat();
        ASSERT_GT(rate, 0);
        // A rate of exactly 1 must come from the base currency and from nothing else.
        EXPECT_EQ(base, rate == 1.0);

        TAtr atr;
        atr.SetObj(O("DEALPROD"));
        // Defaults taken through the DealProd link with the deal id place the new line under that
        // deal.
        atr.SetDefaultValues(link, Variant(id));
        atr.GetByField("PROD_ID")->SetValue(prod);
        atr.GetByField("DEALPROD_CNT")->SetValue(3);
        EXPECT_EQ(atr.GetByField("DEALPROD_PRICE")->Value().AsScaled(), list);
        auto expectAmounts = [&](double APrice) {
            // Amounts round half away from zero to two places. For example, 3 × 12.34 = 37.02,
            // then to pay = round(37.02 × rate, 2). To ship is the quantity 3, so 30000 in
            // ten-thousandths.
            const double sum = RoundHalfAway(3 * APrice, 2);
            EXPECT_EQ(atr.GetByField("DEALPROD_SUM")->Value().AsScaled(), Variant::Fixed(sum).AsScaled());
            EXPECT_EQ(atr.GetByField("DEALPROD_PAY")->Value().AsScaled(),
                      Variant::Fixed(RoundHalfAway(sum * rate, 2)).AsScaled());
            EXPECT_EQ(atr.GetByField("DEALPROD_SHIP")->Value().AsScaled(), 30000);
        };
        // The list price is held in scaled form and is divided back into a plain number for the
        // expected sums.
        expectAmounts(double(list) / Variant::FixedScale);
        // a price of the deal's own
        atr.GetByField("DEALPROD_PRICE")->SetValue(Variant(12.34));
        expectAmounts(12.34);

        // Once posted, the stored amount to pay must match the computed one, and nothing is paid
        // or shipped yet.
        Db->InTransaction([&] { atr.Post(); });
        const QString row = QStringLiteral("from DEALPROD where DEALPROD_ID = %1").arg(atr.RecId());
        EXPECT_EQ(SelectValue(*Db, "select DEALPROD_PAY " + row).AsScaled(),
                  atr.GetByField("DEALPROD_PAY")->Value().AsScaled());
        EXPECT_EQ(SelectValue(*Db, "select DEALPROD_PAID + DEALPROD_SHPD " + row).AsScaled(), 0);
    }
}

// The second user reads and changes her own deals and only reads the others'
// ones, which she stops seeing when the right to them is taken away; the first
// user may do anything with every deal.
TEST_F(DemoDbTest, SecondUserSeesExactlyTheDealsHerRightsAllow)
{
    // The rights checks below need deals of both owners.
    const int velkor = UserId("velkor"), ilyana = UserId(DemoUserLogin);
    ASSERT_GT(Int(QStringLiteral("select count(*) from DEAL where USR_ID = %1").arg(ilyana)), 0);
    ASSERT_GT(Int(QStringLiteral("select count(*) from DEAL where USR_ID = %1").arg(velkor)), 0);

    LoginFirst();
    // The first user gets every action on every deal.
    EXPECT_EQ(DealGrid(), Deals({{velkor, "RED"}, {ilyana, "RED"}}));

    LoginSecond();
    // The second user only reads velkor's deals and has every action on her own.
    EXPECT_EQ(DealGrid(), Deals({{velkor, "R"}, {ilyana, "RED"}}));

    // her new deal is hers
    TAtr deal;
    deal.SetObj(O("DEAL"));
    deal.SetDefaultValues();
    deal.GetByField("DEAL_NUM")->SetValue("Н-1");
    deal.GetByField("CLIENT_ID")->SetValue(1);
    deal.GetByField("CURR_ID")->SetValue(1);
    Db->InTransaction([&] { deal.Post(); });
    // The owner comes from the current-user default set before posting.
    EXPECT_EQ(Int(QStringLiteral("select USR_ID from DEAL where DEAL_ID = %1").arg(deal.RecId())), ilyana);
    EXPECT_EQ(DealGrid().value(deal.RecId()), "RED");

    // another's deal opens in a card that she may not change
    const int other = Int(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(velkor));
    TAtr card;
    card.SetObj(O("DEAL"));
    // Loading velkor's deal by id in a card: she may read it but not edit it.
    card.SetRecId(other);
    EXPECT_TRUE(card.CanAcc(aReadCard));
    EXPECT_FALSE(card.CanAcc(aEdit));

    // the others' deals are no more hers to see
    ExecSQL(*Db,
            QStringLiteral("delete from UGA where UOA_ID in (select UOA_ID from UOA where USR_ID = %1)").arg(ilyana));
    EXPECT_EQ(DealGrid(), Deals({{ilyana, "RED"}}));
}

// Ilyana may read velkor's deals but neither change nor delete them, whatever a
// window lets her try: the attribute set refuses the update and the delete of a
// grid refuses the row. Her own deals she changes and deletes, a new one too,
// right after adding it in the same card.
TEST_F(DemoDbTest, RightsAreCheckedWhereDealsAreWritten)
{
    const int velkor = UserId("velkor"), ilyana = UserId(DemoUserLogin);
    LoginSecond();
    TObj* deal = O("DEAL");
    auto num = [&](int AId) { return SelectValue(*Db, QStringLiteral("select DEAL_NUM from DEAL where DEAL_ID = %1").arg(AId)); };
    auto rows = [&](int AId) {
        return Int(QStringLiteral("select count(*) from DEAL where DEAL_ID = %1").arg(AId)) +
               Int(QStringLiteral("select count(*) from DEALPROD where DEAL_ID = %1").arg(AId));
    };
    struct Case { const char* whose; int owner; bool mine; };
    for (const Case& c : {Case{"velkor's", velkor, false}, Case{"her own", ilyana, true}}) {
        const int id = Int(QStringLiteral("select min(D.DEAL_ID) from DEAL D where D.USR_ID = %1"
                                          " and exists (select * from DEALPROD P where P.DEAL_ID = D.DEAL_ID)").arg(c.owner));
        ASSERT_GT(id, 0) << c.whose;
        const Variant before = num(id);
        const int stored = rows(id);
        ASSERT_GT(stored, 1) << c.whose;

        TAtr card;
        card.SetObj(deal);
        card.GetByField("DEAL_NUM")->ForCard = true;
        card.SetRecId(id);
        EXPECT_EQ(card.CanAcc(aEdit), c.mine) << c.whose;   // what makes a card read-only
        card.GetByField("DEAL_NUM")->SetValue(Variant("Исправлено"));
        // RaisedText is empty when Post raises nothing; for velkor's deal it must carry the
        // refusal message.
        EXPECT_EQ(RaisedText([&] { Db->InTransaction([&] { card.Post(); }); }),
                  c.mine ? QString() : "У вас нет доступа изменять эту запись.") << c.whose;
        EXPECT_EQ(num(id), c.mine ? Variant("Исправлено") : before) << c.whose;

        // rows counts the deal plus its products, so her own deal must leave 0 rows and velkor's
        // must keep every row.
        EXPECT_EQ(RaisedText([&] { Db->InTransaction([&] { DeleteRec(deal, Variant(id)); }); }),
                  c.mine ? QString() : "У вас нет доступа удалить эту запись.") << c.whose;
        EXPECT_EQ(rows(id), c.mine ? 0 : stored) << c.whose;
    }

    // a deal she has just added is hers to change in the card it was added in
    TAtr added;
    added.SetObj(deal);
    added.SetDefaultValues();
    added.GetByField("DEAL_NUM")->SetValue("Н-2");
    added.GetByField("CLIENT_ID")->SetValue(1);
    added.GetByField("CURR_ID")->SetValue(1);
    Db->InTransaction([&] { added.Post(); });
    // Clearing New and the modified flags makes the next Post treat the card as the stored row she
    // just added.
    added.New = false;
    added.SetModifiedFalse();
    added.GetByField("DEAL_NUM")->SetValue("Н-2а");
    Db->InTransaction([&] { added.Post(); });
    EXPECT_EQ(num(added.RecId()), Variant("Н-2а"));

    // velkor may do anything with her deals
    LoginFirst();
    // After velkor deletes it, the number lookup finds no row and reads as null.
    Db->InTransaction([&] { DeleteRec(deal, Variant(added.RecId())); });
    EXPECT_TRUE(num(added.RecId()).IsNull());
}

} // namespace

namespace {

// Each user of the firm finds its four charts in the "Диаграмма" menu of the
// deal and deal-product windows; each computes over what that user sees, and
// what is still owed is listed from the largest debtor down.
TEST_F(DemoDbTest, EachUserHasTheFirmsFourChartsOnDealsAndTheirProducts)
{
    // top is how many groups a chart keeps; 0 means no limit.
    struct Chart {
        const char* table;
        const char* name;
        TChartKind kind;
        const char* group;
        const char* measure;
        bool byMeasure;
        int top;
    };
    const std::initializer_list<Chart> charts{
        {"DEALPROD", "Продажи по месяцам", TChartKind::ckBars, "Сделка → Дата (по месяцам)", "Сумма: К оплате", false, 0},
        {"DEALPROD", "Неоплачено по клиентам", TChartKind::ckBars, "Сделка → Клиент", "Сумма: К оплате − Оплачено", true, 10},
        {"DEAL", "Сделки по менеджерам", TChartKind::ckPie, "Ответственный", "Количество", false, 0},
        {"DEALPROD", "Осталось отгрузить по продуктам", TChartKind::ckBars, "Продукт", "Сумма: К отгрузке − Отгружено", true, 10},
    };
    // The same checks run as each user in turn, each seeing only what their rights allow.
    for (const bool second : {false, true}) {
        second ? LoginSecond() : LoginFirst();
        const std::string who = second ? "ilyana" : "velkor";
        // Sorted because the order of saved names is not relied on; the DEAL list has a single
        // name, so it needs no sort.
        QStringList prodNames = SavedChartNames(*Db, O("DEALPROD"));
        prodNames.sort();
        EXPECT_EQ(prodNames, (QStringList{"Неоплачено по клиентам", "Осталось отгрузить по продуктам", "Продажи по месяцам"})) << who;
        EXPECT_EQ(SavedChartNames(*Db, O("DEAL")), QStringList{"Сделки по менеджерам"}) << who;
        for (const Chart& c : charts) {
            const std::string name = who + ": " + c.name;
            const TChartDef chart = LoadChart(*Db, O(c.table), QString::fromUtf8(c.name));
            EXPECT_EQ(chart.Kind, c.kind) << name;
            EXPECT_EQ(chart.Group.Capt(), QString::fromUtf8(c.group)) << name;
            ASSERT_EQ(chart.Measures.size(), 1u) << name;
            EXPECT_EQ(chart.Measures[0].Capt(), QString::fromUtf8(c.measure)) << name;
            EXPECT_EQ(chart.SortByMeasure, c.byMeasure) << name;
            EXPECT_EQ(chart.TopN, c.top) << name;

            // Access is re-read for the current user before the chart's SQL is built from the
            // object.
            O(c.table)->ReadAcc();
            TSQL sql;
            sql.SetObj(O(c.table));
            const TChartData data = ComputeChart(sql, chart);
            ASSERT_FALSE(data.Groups.empty()) << name;
            // A chart limited to N groups may add one more for the rest, so top 10 allows at most
            // 11; an unlimited one is held to 1000.
            EXPECT_LE(int(data.Groups.size()), c.top ? c.top + 1 : 1000) << name;
            // When sorted by measure, group totals must not increase from one group to the next. A
            // trailing "others" group is left out of the comparison, since it can exceed the
            // groups before it.
            if (c.byMeasure)
                for (size_t g = 1; g + (data.HasOthers ? 1 : 0) < data.Groups.size(); ++g)
                    EXPECT_GE(data.GroupTotal(int(g) - 1)[0].AsFloat(), data.GroupTotal(int(g))[0].AsFloat()) << name;
        }
    }

    // the largest debtor comes first; all clients together owe what is not yet paid
    LoginFirst();
    // Computed as velkor, who sees every deal, so the totals can be checked against the whole
    // table.
    const TChartDef unpaid = LoadChart(*Db, O("DEALPROD"), QStringLiteral("Неоплачено по клиентам"));
    TSQL sql;
    sql.SetObj(O("DEALPROD"));
    const TChartData data = ComputeChart(sql, unpaid);
    const auto top = SelectValue(*Db, "select first 1 D.CLIENT_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID"
                                      " group by 1 order by sum(coalesce(P.DEALPROD_PAY, 0) - coalesce(P.DEALPROD_PAID, 0)) desc");
    // The first group must be the client with the largest sum of to pay minus paid.
    EXPECT_EQ(data.Groups.front(), top);
    // The chart's grand total must equal the unpaid sum across all deal products.
    EXPECT_EQ(data.Total()[0], SelectValue(*Db, "select sum(coalesce(DEALPROD_PAY, 0) - coalesce(DEALPROD_PAID, 0)) from DEALPROD"));
}

} // namespace
