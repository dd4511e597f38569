/*
 * Tests how TTbl picks and builds a table layout from TBL and TBLTREE rows. A layout belongs
 * either to an object (OBJ_ID) or to a link (DEP_ID). The choice runs from a user's USRTBL
 * assignment, to the default, to the developer variant when DevMode is on. The column tree is read
 * from nested-set bounds, and each node gets a long caption. The last test checks the catalog
 * itself: every object has a default grid, and the named grids, filters and cards that the program
 * looks up exist.
 */
#include "support/testdb.h"

#include "views/tbl.h"

namespace {

class TblTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        Curr = Db->ObjList->GetObjByTable("CURR");
        Rate = Db->ObjList->GetObjByTable("CURRATE");
        RateLink = Curr->ChildList.GetByChiObjTable("CURRATE");
        ASSERT_NE(RateLink, nullptr);
    }
    void TearDown() override
    {
        DevMode = false;
        CatalogTest::TearDown();
    }
    // a layout of an object (or of a link) with only its root node
    int AddTbl(const char* ASId, bool ADefault, bool ADev, TObjLink* ALink = nullptr)
    {
        const int id = ++FNext;
        // The root node shows the key of the object whose rows the layout lists: the link's child
        // object for a link layout, so CURRATE for RateLink, and CURR otherwise.
        TObj* obj = ALink ? ALink->ChildFld()->Obj() : Curr;
        // Exactly one of OBJ_ID and DEP_ID is filled. The caption "Таблица <id>" comes back in the
        // broken-tree message.
        ExecSQL(*Db, QStringLiteral("insert into TBL (TBL_ID, OBJ_ID, DEP_ID, TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV)"
                                    " values (%1, %2, %3, '%4', 'Таблица %1', %5, %6)")
                         .arg(id).arg(ALink ? "null" : QString::number(Curr->Id()))
                         .arg(ALink ? QString::number(ALink->Id()) : "null").arg(ASId).arg(ADefault).arg(ADev));
        // The bounds 1 and 2 make a tree of just the root.
        AddNode(id, obj->PKFld, 1, 2);
        return id;
    }
    // A node's descendants are the nodes whose bounds lie strictly between its TBLTREE_LFT and
    // TBLTREE_RGT.
    void AddNode(int ATbl, TFld* AFld, int ALft, int ARgt)
    {
        ExecSQL(*Db, QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT)"
                                    " values (%1, %2, %3, %4, %5)").arg(++FNextNode).arg(ATbl).arg(AFld->Id()).arg(ALft).arg(ARgt));
    }

    TObj* Curr = nullptr;
    TObj* Rate = nullptr;
    TObjLink* RateLink = nullptr;
    int FNext = 9000;
    int FNextNode = 9000;
};

TEST_F(TblTest, UserAssignmentThenDefaultThenDeveloperPreference)
{
    // The catalog already holds a default layout for CURR, which would compete with these, so it
    // is removed first.
    ExecSQL(*Db, QStringLiteral("delete from TBL where OBJ_ID = %1").arg(Curr->Id()));
    const int plain = AddTbl("A", true, false);
    const int dev = AddTbl("A", true, true);
    const int mine = AddTbl("B", false, false);
    TTbl t;
    // The last argument chooses raising over returning false when nothing is found. Here the
    // default, non-developer "A" layout wins.
    ASSERT_TRUE(t.LoadByUser(Curr, nullptr, 1, true));
    EXPECT_EQ(t.Id(), plain);
    // With DevMode on, both LoadByUser and LoadBySId prefer the developer "A" layout of the same
    // identifier.
    DevMode = true;
    ASSERT_TRUE(t.LoadByUser(Curr, nullptr, 1, true));
    EXPECT_EQ(t.Id(), dev);
    ASSERT_TRUE(t.LoadBySId(Curr, nullptr, "A", true));
    EXPECT_EQ(t.Id(), dev);
    DevMode = false;
    ASSERT_TRUE(t.LoadBySId(Curr, nullptr, "A", true));
    EXPECT_EQ(t.Id(), plain);

    // An assignment for user 1 outranks the default. For an object layout, Obj and GetObj are both
    // that object.
    ExecSQL(*Db, QStringLiteral("insert into USRTBL (USRTBL_ID, USR_ID, TBL_ID) values (1, 1, %1)").arg(mine));
    ASSERT_TRUE(t.LoadByUser(Curr, nullptr, 1, true));
    EXPECT_EQ(t.Id(), mine);
    EXPECT_EQ(t.Obj(), Curr);
    EXPECT_EQ(t.GetObj(), Curr);
    // another user still gets the default
    ASSERT_TRUE(t.LoadByUser(Curr, nullptr, 2, true));
    EXPECT_EQ(t.Id(), plain);
}

TEST_F(TblTest, LayoutsOfLinksAndWhatIsNotFound)
{
    // Searched through RateLink, the link's layout is found even though CURR has its own "Rates"
    // layout.
    const int linkTbl = AddTbl("Rates", false, false, RateLink);
    AddTbl("Rates", false, false);   // the object's own layout of the same name is another one
    TTbl t;
    ASSERT_TRUE(t.LoadBySId(Curr, RateLink, "Rates", true));
    EXPECT_EQ(t.Id(), linkTbl);
    // A link layout has no object of its own, but GetObj gives the link's child object, CURRATE.
    EXPECT_EQ(t.Obj(), nullptr);
    EXPECT_EQ(t.ObjLink(), RateLink);
    EXPECT_EQ(t.GetObj(), Rate);
    ASSERT_TRUE(t.TblTree);
    EXPECT_EQ(t.TblTree->Fld(), Rate->PKFld);

    // With raising off, a miss returns false and keeps the layout loaded before.
    EXPECT_FALSE(t.LoadBySId(Curr, nullptr, "Nope", false));
    EXPECT_EQ(t.Id(), linkTbl);   // nothing found: the layout stays as it was
    EXPECT_EQ(RaisedText([&] { t.LoadBySId(Curr, nullptr, "Nope", true); }),
              QStringLiteral("Для объекта \"%1\" не создана таблица.").arg(Curr->Capt()));
    EXPECT_EQ(RaisedText([&] { t.LoadById(-1, true); }), QStringLiteral("Таблица не найдена."));
    EXPECT_FALSE(t.LoadById(-1, false));
    // LoadById reloads a link layout and resolves its object in the same way as LoadBySId.
    ASSERT_TRUE(t.LoadById(linkTbl, true));
    EXPECT_EQ(t.GetObj(), Rate);
}

TEST_F(TblTest, ColumnTreeAndLongCaptions)
{
    const int id = ++FNext;
    // The layout is written directly on CURRATE so that its root can get the wide bounds 1 to 8.
    ExecSQL(*Db, QStringLiteral("insert into TBL (TBL_ID, OBJ_ID, TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV)"
                                " values (%1, %2, 'Tree', 'Курсы', 0, 0)").arg(id).arg(Rate->Id()));
    TFld* curr = Rate->GetFldByField("CURR_ID");
    TFld* capt = Curr->GetFldByField("CURR_CAPT");
    TFld* value = Rate->GetFldByField("CURRATE_VALUE");
    // In the tree, the key (1..8) holds CURR_ID (2..5) and CURRATE_VALUE (6..7), and CURR_ID holds
    // CURR's CURR_CAPT (3..4). The root therefore has two children, in order of their left bounds.
    AddNode(id, Rate->PKFld, 1, 8);
    AddNode(id, curr, 2, 5);
    AddNode(id, capt, 3, 4);
    AddNode(id, value, 6, 7);
    TTbl t;
    ASSERT_TRUE(t.LoadBySId(Rate, nullptr, "Tree", true));
    const TTblTree* root = t.TblTree.get();
    ASSERT_EQ(root->TblTreeList.Count(), 2);
    const TTblTree* ref = root->TblTreeList[0];
    ASSERT_EQ(ref->TblTreeList.Count(), 1);
    EXPECT_EQ(ref->TblTreeList[0]->Fld(), capt);
    EXPECT_EQ(ref->TblTreeList[0]->Parent, ref);
    // A node joins its caption to its parent's with ">" only below the first level, so CURR_CAPT
    // reads "<CURR_ID caption>><CURR_CAPT caption>".
    EXPECT_EQ(root->LongCapt, Rate->PKFld->Capt());
    EXPECT_EQ(ref->LongCapt, curr->Capt());
    EXPECT_EQ(ref->TblTreeList[0]->LongCapt, curr->Capt() + ">" + capt->Capt());
    EXPECT_EQ(root->TblTreeList[1]->LongCapt, value->Capt());
}

TEST_F(TblTest, BrokenColumnTreeNamesLayoutAndObject)
{
    const int id = AddTbl("Broken", false, false);
    AddNode(id, Curr->GetFldByField("CURR_CAPT"), 2, 3);
    AddNode(id, Curr->GetFldByField("CURR_BASE"), 5, 6);   // should have been 4
    // The root is widened to 1..8 so that both nodes lie inside it. The load fails because of the
    // gaps in the numbering, and the message names the layout's caption and the object.
    ExecSQL(*Db, QStringLiteral("update TBLTREE set TBLTREE_RGT = 8 where TBL_ID = %1 and TBLTREE_LFT = 1").arg(id));
    TTbl t;
    EXPECT_EQ(RaisedText([&] { t.LoadBySId(Curr, nullptr, "Broken", true); }),
              QStringLiteral("Обнаружено нарушение структуры дерева для таблицы \"Таблица %1\" (объект: \"%2\").")
                  .arg(id).arg(Curr->Capt()));
}

// This test runs on the bare catalog fixture and adds no rows, so it checks the catalog's own
// layouts.
TEST_F(CatalogTest, EveryObjectHasADefaultGridAndTheNamedGridsLoad)
{
    TTbl t;
    for (TObj* o : *Db->ObjList) {
        // Raising is off, so a missing default shows up as a failed ASSERT with the table name.
        ASSERT_TRUE(t.LoadByUser(o, nullptr, 1, false)) << o->Table().toStdString();
        ASSERT_TRUE(t.TblTree) << o->Table().toStdString();
        EXPECT_EQ(t.TblTree->Fld(), o->PKFld) << o->Table().toStdString();
    }
    // grids of objects, and the configurator's grids of the rows below a focused row (layouts of links)
    for (const auto& [table, sid] : {std::pair{"OBJ", "Obj"}, {"DEP", "AgrLink"}, {"FLD", "AgrFld"}}) {
        TObj* o = Db->ObjList->GetObjByTable(table);
        ASSERT_TRUE(t.LoadBySId(o, nullptr, sid, false)) << sid;
        EXPECT_EQ(t.TblTree->Fld(), o->PKFld) << sid;
        EXPECT_GT(t.TblTree->TblTreeList.Count(), 0) << sid;
    }
    struct Link { const char* parent; const char* child; const char* field; const char* sid; };
    // For each pair, the link is found among the child object's parents by its field. It is then
    // checked to lead to the expected parent and loaded by identifier with no object. "Tbl"
    // appears twice and is told apart only by the link.
    for (const Link& l : {Link{"OBJ", "FLD", "OBJ_ID", "Fld"}, {"OBJ", "DEP", "OBJ_ID", "ChildLink"},
                          {"FLD", "DEP", "FLD_ID", "ParentLink"}, {"OBJ", "TBL", "OBJ_ID", "Tbl"},
                          {"DEP", "TBL", "DEP_ID", "Tbl"}, {"OBJ", "CARD", "OBJ_ID", "Card"},
                          {"OBJ", "DETBOOK", "OBJ_ID", "DetBook"}}) {
        TObj* child = Db->ObjList->GetObjByTable(l.child);
        TObjLink* link = child->ParentList.GetByFld(child->GetFldByField(l.field));
        ASSERT_NE(link, nullptr) << l.sid;
        ASSERT_EQ(link->ParentObj(), Db->ObjList->GetObjByTable(l.parent)) << l.sid;
        ASSERT_TRUE(t.LoadBySId(nullptr, link, l.sid, false)) << l.sid << " of " << l.parent;
        EXPECT_EQ(t.GetObj(), child) << l.sid;
        EXPECT_GT(t.TblTree->TblTreeList.Count(), 0) << l.sid;
    }
    // the always-applied filters of the aggregate pickers, with the nodes the field card fills in
    EXPECT_EQ(SelectValue(*Db, "select count(*) from FLTR F join TBL T on T.TBL_ID = F.TBL_ID"
                               " where F.FLTR_SID = 'AgrLink' and T.TBL_SID = 'AgrLink' and F.FLTR_ALWAYS = 1"), Variant(1));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from FLTRTREE N join FLTR F on F.FLTR_ID = N.FLTR_ID"
                               " where F.FLTR_SID = 'AgrFld' and F.FLTR_ALWAYS = 1 and N.FLTRTREE_SID in ('Obj', 'Type')"),
              Variant(2));
    // the cards the program asks for by name
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CARD C join OBJ O on O.OBJ_ID = C.OBJ_ID"
                               " where O.OBJ_TABLE = 'USR' and C.CARD_SID = 'Auth'"), Variant(1));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CARD C join CTRLTREE T on T.CARD_ID = C.CARD_ID"
                               " where C.OBJ_ID is null and C.CARD_SID = 'EditStr' and T.CTRLTREE_SID = 'Name'"), Variant(1));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CARD C join OBJ O on O.OBJ_ID = C.OBJ_ID"
                               " where O.OBJ_TABLE = 'FRMLTREE' and C.CARD_SID = 'Value'"), Variant(1));
}

} // namespace
