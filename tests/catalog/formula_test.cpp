/*
 * Tests formula trees, built here by hand or loaded from the catalogue's rows. The fixture's
 * builders return owned nodes, and Op moves its children into the parent's FormulaTreeList, so a
 * test composes a whole tree in one expression. The tests check the full and brief texts of trees,
 * that Assign copies the nodes but keeps pointing at the same TFld objects, that AddToTree places
 * a node under a parent by its left and right bounds, and that Load rebuilds a formula and its
 * field path from FRMLTREE and FRMLTRPT rows.
 */
#include "support/testdb.h"

#include "catalog/obj.h"

namespace {

class FormulaTest : public CatalogTest {
protected:
    std::unique_ptr<TFormulaTree> Const(const char* AText)
    {
        auto n = std::make_unique<TFormulaTree>();
        n->SetValue(Variant(AText));
        return n;
    }
    // A field node whose path fields are added in the given order. HasPath is set only for a
    // non-empty path, and the text then shows the path captions joined by ">" before the field's
    // caption.
    std::unique_ptr<TFormulaTree> Leaf(TFld* AFld, std::initializer_list<TFld*> APath = {})
    {
        auto n = std::make_unique<TFormulaTree>();
        n->SetFldValue(AFld);
        for (TFld* f : APath)
            n->Path.Add(f);
        n->SetHasPath(APath.size() > 0);
        return n;
    }
    std::unique_ptr<TFormulaTree> Op(TFormulaFunc AFunc, std::vector<std::unique_ptr<TFormulaTree>> AChildren)
    {
        auto n = std::make_unique<TFormulaTree>();
        n->SetFunc(AFunc);
        for (auto& c : AChildren)
            n->FormulaTreeList.Add(std::move(c));
        return n;
    }
    // A fold expression moves each argument into the vector in order. An initializer list cannot
    // be used here because its elements are const, so a move-only unique_ptr cannot be moved out
    // of it.
    template <class... T>
    std::vector<std::unique_ptr<TFormulaTree>> Nodes(T... ANodes)
    {
        std::vector<std::unique_ptr<TFormulaTree>> v;
        (v.push_back(std::move(ANodes)), ...);
        return v;
    }
};

TEST_F(FormulaTest, TextsOfTrees)
{
    TFld* rateValue = Db->ObjList->GetObjByTable("CURRATE")->GetFldByField("CURRATE_VALUE");
    TFld* rateCurr = Db->ObjList->GetObjByTable("CURRATE")->GetFldByField("CURR_ID");
    TFld* currCapt = Db->ObjList->GetObjByTable("CURR")->GetFldByField("CURR_CAPT");
    const QString add = Db->FormulaFuncToCapt(ffAdd), rate = Db->FormulaFuncToCapt(ffRate);

    struct Case { std::unique_ptr<TFormulaTree> tree; QString full; QString brief; };
    std::vector<Case> cases;
    // The add sits under a multiply, so the full text puts it in parentheses. The brief text is
    // only the caption of the root's function.
    cases.push_back({Op(ffMul, Nodes(Op(ffAdd, Nodes(Const("a"), Const("b"))), Const("c"))), "(a + b) * c", Db->FormulaFuncToCapt(ffMul)});
    cases.push_back({Op(ffDed, Nodes(Const("a"), Op(ffAdd, Nodes(Const("b"), Const("c"))))), "a - b + c", Db->FormulaFuncToCapt(ffDed)});
    cases.push_back({Op(ffDiv, Nodes(Op(ffMul, Nodes(Const("a"), Const("b"))), Op(ffDed, Nodes(Const("c"), Const("d"))))),
                     "a * b / (c - d)", Db->FormulaFuncToCapt(ffDiv)});
    // A function-style node prints its caption, then its children in parentheses, separated by ";"
    // with no spaces.
    cases.push_back({Op(ffRate, Nodes(Const("1"), Leaf(rateValue))), rate + "(1;" + rateValue->Capt() + ")", rate});
    // A function node with no children prints its caption alone, in both forms.
    cases.push_back({Op(ffAdd, Nodes()), add, add});
    cases.push_back({Leaf(currCapt, {rateCurr}), rateCurr->Capt() + ">" + currCapt->Capt(), rateCurr->Capt() + ">" + currCapt->Capt()});
    cases.push_back({Op(ffCurD, Nodes()), Db->FormulaFuncToCapt(ffCurD), Db->FormulaFuncToCapt(ffCurD)});
    for (const Case& c : cases) {
        EXPECT_EQ(c.tree->Text(true), c.full);
        EXPECT_EQ(c.tree->Text(false), c.brief);
    }
    // A current-user function given a child is expected to raise an error that names the
    // function's caption.
    auto broken = Op(ffCurU, Nodes(Const("x")));
    EXPECT_EQ(RaisedText([&] { broken->Text(true); }),
              QStringLiteral("TFormulaTree.Text: Неизвестная функция \"%1\".").arg(Db->FormulaFuncToCapt(ffCurU)));
    TFormula empty;
    EXPECT_EQ(empty.Text(), QString());
}

TEST_F(FormulaTest, AssignCopiesNodesButSharesFields)
{
    TFld* rateCurr = Db->ObjList->GetObjByTable("CURRATE")->GetFldByField("CURR_ID");
    TFld* currCapt = Db->ObjList->GetObjByTable("CURR")->GetFldByField("CURR_CAPT");
    TFormula source;
    source.FormulaTreeRoot = Op(ffAdd, Nodes(Leaf(currCapt, {rateCurr}), Const("7")));
    TFormula copy;
    copy.Assign(source);
    ASSERT_TRUE(copy.FormulaTreeRoot);
    // The roots differ, so the nodes were copied. The field checks below compare pointers, which
    // shows that the TFld objects are shared between the copy and the source.
    EXPECT_NE(copy.FormulaTreeRoot.get(), source.FormulaTreeRoot.get());
    EXPECT_EQ(copy.Text(), source.Text());
    const TFormulaTree* leaf = copy.FormulaTreeRoot->FormulaTreeList[0];
    EXPECT_EQ(leaf->FldValue(), currCapt);
    EXPECT_EQ(leaf->Path[0], rateCurr);
    EXPECT_EQ(copy.FormulaTreeRoot->FormulaTreeList[1]->Value(), Variant("7"));
    // Clearing the source leaves the copy's two children in place, so the copy owns nodes of its
    // own.
    source.Clear();
    EXPECT_EQ(copy.FormulaTreeRoot->FormulaTreeList.Count(), 2);   // the copy lives on
    // Assigning from an empty source leaves the copy with a null root.
    copy.Assign(source);
    EXPECT_FALSE(copy.FormulaTreeRoot);
}

TEST_F(FormulaTest, NodesFindTheirParentsByBounds)
{
    auto node = [](int ALft, int ARgt) {
        auto n = std::make_unique<TFormulaTree>();
        n->SetLft(ALft);
        n->SetRgt(ARgt);
        return n;
    };
    auto root = node(1, 8);
    // Nested bounds: (2,3) and (4,7) fit inside the root's (1,8), and (5,6) fits inside (4,7). The
    // root therefore gets two children, and the second child gets one.
    for (auto [l, r] : {std::pair{2, 3}, {4, 7}, {5, 6}}) {
        auto n = node(l, r);
        // AddToTree takes the unique_ptr by reference and takes ownership only when it places the
        // node.
        ASSERT_TRUE(AddToTree(root.get(), n)) << l;
    }
    ASSERT_EQ(root->FormulaTreeList.Count(), 2);
    EXPECT_EQ(root->FormulaTreeList[0]->FormulaTreeList.Count(), 0);
    ASSERT_EQ(root->FormulaTreeList[1]->FormulaTreeList.Count(), 1);
    EXPECT_EQ(root->FormulaTreeList[1]->FormulaTreeList[0]->Lft(), 5);

    auto bad = node(1, 6);
    auto first = node(2, 3);
    ASSERT_TRUE(AddToTree(bad.get(), first));
    auto lost = node(5, 6);
    // (5,6) shares its right bound with the parent (1,6), and the test expects it to be refused.
    EXPECT_FALSE(AddToTree(bad.get(), lost));
    EXPECT_TRUE(lost);   // the caller still owns a node that found no place
}

TEST_F(CatalogTest, FormulaAndPathLoadWithTheCatalogue)
{
    auto id = [&](const char* ATable, const char* AField) {
        return Db->ObjList->GetObjByTable(ATable)->GetFldByField(AField)->Id();
    };
    const int target = id("CURRATE", "CURRATE_VALUE");
    ExecSQL(*Db, QStringLiteral("update FLD set FLD_HASFRML = 1 where FLD_ID = %1").arg(target));
    const int add = Db->FormulaFuncToCode(ffAdd).AsInteger();
    // Nested bounds: the root add is (1,6), the leaf with a path is (2,3) and the constant is
    // (4,5). The FRMLTRPT row gives node 2 its path field.
    ExecSQL(*Db, QStringLiteral("insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT, FRMLFUNC_ID,"
                                " FRMLTREE_HASPATH) values (1, %1, 1, 6, %2, 0)").arg(target).arg(add));
    ExecSQL(*Db, QStringLiteral("insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT, FLD_ID_VALUE,"
                                " FRMLTREE_HASPATH) values (2, %1, 2, 3, %2, 1)").arg(target).arg(id("CURR", "CURR_CAPT")));
    ExecSQL(*Db, QStringLiteral("insert into FRMLTRPT (FRMLTRPT_ID, FRMLTREE_ID, FLD_ID) values (1, 2, %1)")
                     .arg(id("CURRATE", "CURR_ID")));
    ExecSQL(*Db, QStringLiteral("insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT, FRMLTREE_VALUE,"
                                " FRMLTREE_HASPATH) values (3, %1, 4, 5, '2,5', 0)").arg(target));
    // Load reads the rows written above, so the new tree and its path come into the catalogue.
    Db->Load();
    TFld* f = Db->ObjList->GetObjByTable("CURRATE")->GetFldByField("CURRATE_VALUE");
    TFld* curr = Db->ObjList->GetObjByTable("CURRATE")->GetFldByField("CURR_ID");
    TFld* capt = Db->ObjList->GetObjByTable("CURR")->GetFldByField("CURR_CAPT");
    // The constant '2,5' is stored as text and printed exactly as stored.
    EXPECT_EQ(f->Formula->Text(), curr->Capt() + ">" + capt->Capt() + " + 2,5");
    EXPECT_EQ(f->Formula->FormulaTreeRoot->FormulaTreeList[0]->Path[0], curr);
    // a field that says it has a formula but has no nodes has an empty one
    EXPECT_FALSE(Db->ObjList->GetObjByTable("CURRATE")->GetFldByField("CURRATE_DATE")->Formula->FormulaTreeRoot);
}

} // namespace
