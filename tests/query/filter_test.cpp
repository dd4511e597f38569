/*
 * Tests how a TFilter loads its condition tree from the FLTR and FLTRTREE rows, and how
 * TOwnFilterList picks the filters that always apply to a layout. The FilterTest fixture writes
 * those rows with plain SQL. AddFilter stores a filter under whatever owner column and value it is
 * given. AddNode stores one tree node with nested-set bounds and optional reference path rows. Ids
 * count up from 9000 per fixture instance, and TearDown switches DevMode off again, so one test's
 * settings do not reach the next.
 */
#include "support/testdb.h"

#include "query/filter.h"
#include "views/tbl.h"

namespace {

// True only for a list type whose Load accepts a layout pointer; the static_asserts at the end of
// the layout test use it to check at compile time which kind of list can load.
template <class L>
concept CanLoad = requires(L& AList, const TTbl* ATbl) { AList.Load(ATbl); };

class FilterTest : public CatalogTest {
protected:
    void TearDown() override
    {
        // DevMode is switched on inside AlwaysAppliedFiltersOfALayout, so it is reset here even
        // when that test stops at a failed assertion.
        DevMode = false;
        CatalogTest::TearDown();
    }
    // AOwner is "COLUMN=value": the text before '=' names the owner column and the text after is
    // its literal SQL value, e.g. "TBL_ID=12" or "OBJ_ID=null"; a null ADev writes SQL null,
    // otherwise its text.
    int AddFilter(const char* ASId, const QString& AOwner, bool AAlways, const Variant& ADev)
    {
        const int id = ++FNext;
        ExecSQL(*Db, QStringLiteral("insert into FLTR (FLTR_ID, %1, FLTR_SID, FLTR_CAPT, FLTR_ALWAYS, FLTR_DEV)"
                                    " values (%2, %3, '%4', 'Фильтр', %5, %6)")
                         .arg(AOwner.section('=', 0, 0)).arg(id).arg(AOwner.section('=', 1, 1)).arg(ASId)
                         .arg(AAlways).arg(ADev.IsNull() ? "null" : ADev.AsString()));
        return id;
    }
    // Nodes form a nested set: a node's ALft..ARgt range encloses its children's, so 1..6 with
    // 2..3 and 4..5 is a root with two leaves; a non-empty APath sets FLTRTREE_HASPATH and each
    // step gets id id*10+step, e.g. 90011, 90012 for node 9001.
    void AddNode(int AFilter, int ALft, int ARgt, const char* ASId, TFilterTreeType AType, TFld* AFld = nullptr,
                 std::initializer_list<TFld*> APath = {})
    {
        const int id = ++FNextNode;
        ExecSQL(*Db, QStringLiteral("insert into FLTRTREE (FLTRTREE_ID, FLTR_ID, FLTRTRTP_ID, FLTRTREE_LFT, FLTRTREE_RGT,"
                                    " FLTRTREE_SID, FLTRTREE_NOT, FLD_ID, FLTRTREE_HASPATH) values (%1, %2, %3, %4, %5,"
                                    " '%6', 0, %7, %8)")
                         .arg(id).arg(AFilter).arg(Db->FilterTreeTypeToCode(AType).AsInteger()).arg(ALft).arg(ARgt)
                         .arg(ASId).arg(AFld ? QString::number(AFld->Id()) : "null").arg(APath.size() > 0));
        int step = 0;
        for (TFld* f : APath)
            ExecSQL(*Db, QStringLiteral("insert into FLTRTRPT (FLTRTRPT_ID, FLTRTREE_ID, FLD_ID) values (%1, %2, %3)")
                             .arg(id * 10 + ++step).arg(id).arg(f->Id()));
    }
    TFld* F(const char* ATable, const char* AField) { return Db->ObjList->GetObjByTable(ATable)->GetFldByField(AField); }

    int FNext = 9000;
    int FNextNode = 9000;
};

TEST_F(FilterTest, TreeLoadsByItsBounds)
{
    // No owner and no nodes yet, so the first load shows that an empty tree is no error.
    const int id = AddFilter("T", "OBJ_ID=null", false, Variant(0));
    TFilter empty;
    ASSERT_TRUE(empty.LoadById(id));
    EXPECT_FALSE(empty.RootFilterTree);   // no nodes: no root, no error

    // Root 1..6 holds A 2..3 and B 4..5, and B reaches OBJ_CAPT through the FLD_ID-to-OBJ
    // reference given as its path.
    AddNode(id, 1, 6, "Root", fttAnd);
    AddNode(id, 2, 3, "A", fttEqual, F("FLD", "OBJ_ID"));
    AddNode(id, 4, 5, "B", fttContaining, F("OBJ", "OBJ_CAPT"), {F("FLD", "OBJ_ID")});
    TFilter f;
    ASSERT_TRUE(f.LoadById(id));
    EXPECT_EQ(f.SId(), "T");
    ASSERT_TRUE(f.RootFilterTree);
    EXPECT_EQ(f.RootFilterTree->FilterTreeType(), fttAnd);
    ASSERT_EQ(f.RootFilterTree->FilterTreeList.Count(), 2);
    // B is the second child because its left bound 4 follows A's 2.
    const TFilterTree* b = f.RootFilterTree->FilterTreeList[1];
    EXPECT_EQ(f.GetFilterTreeBySId("B"), b);
    EXPECT_EQ(b->Fld(), F("OBJ", "OBJ_CAPT"));
    ASSERT_EQ(b->Path.Count(), 1);
    EXPECT_EQ(b->Path[0], F("FLD", "OBJ_ID"));
    EXPECT_EQ(f.GetFilterTreeBySId("Root"), f.RootFilterTree.get());
    EXPECT_EQ(f.GetFilterTreeBySId("none"), nullptr);

    // Bounds 7..8 lie outside the root's 1..6, so the rows no longer form one tree and loading
    // raises.
    AddNode(id, 7, 8, "C", fttEqual, F("FLD", "OBJ_ID"));   // a second root
    TFilter broken;
    EXPECT_EQ(RaisedText([&] { broken.LoadById(id); }), "Дерево фильтра испорчено.");
    // The exception comes after both children were attached, and the partly built tree stays on
    // the object.
    EXPECT_EQ(broken.RootFilterTree->FilterTreeList.Count(), 2);   // what was placed stays

    TFilter missing;
    // By default a missing id only returns false; RaiseLoad turns the same case into an exception.
    EXPECT_FALSE(missing.LoadById(-1));
    missing.RaiseLoad = true;
    EXPECT_EQ(RaisedText([&] { missing.LoadById(-1); }), "Фильтр не найден.");
}

TEST_F(FilterTest, FindsNodesAtAnyDepthFirstMatchFirst)
{
    const int id = AddFilter("Deep", "OBJ_ID=null", false, Variant(0));
    // Top 1..10 holds Mid 2..7 and a second X 8..9; Mid holds X 3..4 and Leaf 5..6, so a
    // depth-first search meets Mid's X before Top's later X.
    AddNode(id, 1, 10, "Top", fttOr);
    AddNode(id, 2, 7, "Mid", fttAnd);
    AddNode(id, 3, 4, "X", fttEqual, F("FLD", "OBJ_ID"));
    AddNode(id, 5, 6, "Leaf", fttEqual, F("FLD", "FLD_ID"));
    AddNode(id, 8, 9, "X", fttEmpty, F("FLD", "FLD_CAPT"));
    TFilter f;
    ASSERT_TRUE(f.LoadById(id));
    const TFilterTree* leaf = f.GetFilterTreeBySId("Leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Fld(), F("FLD", "FLD_ID"));
    EXPECT_EQ(f.GetFilterTreeBySId("X"), f.RootFilterTree->FilterTreeList[0]->FilterTreeList[0]);
}

TEST_F(FilterTest, AlwaysAppliedFiltersOfALayout)
{
    TObj* curr = Db->ObjList->GetObjByTable("CURR");
    TObj* rate = Db->ObjList->GetObjByTable("CURRATE");
    TObjLink* link = curr->ChildList.GetByChiObjTable("CURRATE");
    TTbl own, detail;
    // own is the rate object's own layout for user 1, and detail is its layout reached through the
    // CURR-to-CURRATE link, so filters can belong to a layout, an object or a link.
    ASSERT_TRUE(own.LoadByUser(rate, nullptr, 1, true));
    ASSERT_TRUE(detail.LoadByUser(rate, link, 1, true));
    // Leaves only the six filters below to choose from.
    ExecSQL(*Db, "delete from FLTR");

    // For own: Tbl and TblDev belong to the layout, Obj to its object; NotAlways is not always
    // applied, Link belongs only to the link, and Other belongs to another object.
    AddFilter("Tbl", QStringLiteral("TBL_ID=%1").arg(own.Id()), true, Variant(0));
    AddFilter("TblDev", QStringLiteral("TBL_ID=%1").arg(own.Id()), true, Variant(1));
    AddFilter("NotAlways", QStringLiteral("TBL_ID=%1").arg(own.Id()), false, Variant(0));
    AddFilter("Obj", QStringLiteral("OBJ_ID=%1").arg(rate->Id()), true, Variant(0));
    AddFilter("Link", QStringLiteral("DEP_ID=%1").arg(link->Id()), true, Variant(0));
    AddFilter("Other", QStringLiteral("OBJ_ID=%1").arg(curr->Id()), true, Variant(0));

    auto sids = [](const TOwnFilterList& AList) {
        QStringList r;
        for (const TFilter* f : AList)
            r.append(f->SId());
        r.sort();
        return r;
    };
    TOwnFilterList list;
    list.Load(&own);
    EXPECT_EQ(sids(list), (QStringList{"Obj", "Tbl", "TblDev"}));
    EXPECT_NE(list.GetBySId("Tbl"), nullptr);
    // SId lookup is case sensitive.
    EXPECT_EQ(list.GetBySId("tbl"), nullptr);
    // With DevMode on, the filter stored with FLTR_DEV = 1 is left out.
    DevMode = true;
    list.Load(&own);
    EXPECT_EQ(sids(list), (QStringList{"Obj", "Tbl"}));
    DevMode = false;
    // The linked layout gets the link's filter and the object's, but not the other layout's.
    list.Load(&detail);
    EXPECT_EQ(sids(list), (QStringList{"Link", "Obj"}));

    // loading again replaces what was loaded: a builder that refers to the earlier
    // filters must be set anew, as every grid does when it opens
    list.Load(&own);
    list.Load(&own);
    EXPECT_EQ(sids(list), (QStringList{"Obj", "Tbl", "TblDev"}));

    // only a list that owns its filters can load any: the other kind does not compile
    static_assert(CanLoad<TOwnFilterList>);
    static_assert(!CanLoad<TFilterList>);
}

// Uses the catalogue's stored AgrFld layout rather than fixture rows, and checks that the stored
// filter of the same SId has nodes Obj and Type.
TEST_F(CatalogTest, StoredAggregatePickerFiltersHaveTheirNodes)
{
    TObj* fld = Db->ObjList->GetObjByTable("FLD");
    TTbl tbl;
    ASSERT_TRUE(tbl.LoadBySId(fld, nullptr, "AgrFld", true));
    TOwnFilterList list;
    list.Load(&tbl);
    TFilter* f = list.GetBySId("AgrFld");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->GetFilterTreeBySId("Obj"), nullptr);
    EXPECT_NE(f->GetFilterTreeBySId("Type"), nullptr);
}

} // namespace
