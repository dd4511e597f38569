/*
 * Checks how cards and their control trees load from the CARD and CTRLTREE tables. The fixture
 * writes rows straight into those tables with ids counted up from 9000, so each test builds the
 * cards it needs beside the catalog's own; AddCard comes before AddNode for that card, since node
 * rows refer to its id. TCard is then loaded by user, by string id or by id, and the tests check
 * which card is chosen, how stored left/right bounds nest into CtrlTreeList children, and the
 * texts raised when a card or its tree is wrong. DevMode is set by some tests and put back in
 * TearDown.
 */
#include "support/testdb.h"

#include "views/card.h"

namespace {

class CardTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        // The tests below use CURR with its CURR_CAPT and CURR_BASE fields, and USR, from the
        // catalog.
        Curr = Db->ObjList->GetObjByTable("CURR");
        Usr = Db->ObjList->GetObjByTable("USR");
        Capt = Curr->GetFldByField("CURR_CAPT");
        Base = Curr->GetFldByField("CURR_BASE");
    }
    void TearDown() override
    {
        // DevMode is global, so a test that stopped between setting and clearing it would
        // otherwise leave later tests choosing developer cards.
        DevMode = false;
        CatalogTest::TearDown();
    }
    // a card (of no object when AObj is null) with only its root node
    int AddCard(TObj* AObj, const char* ASId, bool ADefault, bool ADev, int ARootRgt = 2)
    {
        // Pre-increment: the first card gets 9001, the next 9002. The caption is built from the
        // id, so the first is "Карточка 9001", which the broken-tree messages quote.
        const int id = ++FNext;
        ExecSQL(*Db, QStringLiteral("insert into CARD (CARD_ID, OBJ_ID, CARD_SID, CARD_CAPT, CARD_DEFAULT, CARD_DEV,"
                                    " CARD_WIDTH, CARD_HEIGHTATR, CARD_HEIGHTDET)"
                                    " values (%1, %2, '%3', 'Карточка %1', %4, %5, 400, 300, 200)")
                         .arg(id).arg(AObj ? QString::number(AObj->Id()) : "null").arg(ASId).arg(ADefault).arg(ADev));
        // The root spans 1 to ARootRgt; the default 2 encloses nothing, and a larger value has to
        // match the bounds of the nodes added after it.
        AddNode(id, ctRoot, nullptr, 1, ARootRgt);
        return id;
    }
    void AddNode(int ACard, TCtrlType AType, TFld* AFld, int ALft, int ARgt, const char* ACapt = "")
    {
        // Node ids come from their own counter, also from 9001. The left position is null for the
        // root and tab sheets and 8 for every other node; top is always 16, add is read-only and
        // edit is not.
        ExecSQL(*Db, QStringLiteral("insert into CTRLTREE (CTRLTREE_ID, CARD_ID, CTRLTRTP_ID, FLD_ID, CTRLTREE_CAPT,"
                                    " CTRLTREE_LFT, CTRLTREE_RGT, CTRLTREE_CLEFT, CTRLTREE_CTOP, CTRLTREE_ROADD, CTRLTREE_ROEDT)"
                                    " values (%1, %2, %3, %4, '%5', %6, %7, %8, 16, 1, 0)")
                         .arg(++FNextNode).arg(ACard).arg(Db->CtrlTreeTypeToCode(AType).AsString())
                         .arg(AFld ? QString::number(AFld->Id()) : "null").arg(ACapt).arg(ALft).arg(ARgt)
                         .arg(AType == ctRoot || AType == ctTabSheet ? "null" : "8"));
    }

    TObj* Curr = nullptr;
    TObj* Usr = nullptr;
    TFld* Capt = nullptr;
    TFld* Base = nullptr;
    int FNext = 9000;
    int FNextNode = 9000;
};

TEST_F(CardTest, DeveloperCardThenUserAssignmentThenDefault)
{
    // Removes the catalog's own CURR cards so the three below are the only candidates.
    ExecSQL(*Db, QStringLiteral("delete from CARD where OBJ_ID = %1").arg(Curr->Id()));
    const int plain = AddCard(Curr, "A", true, false);
    const int dev = AddCard(Curr, "A", false, true);
    const int mine = AddCard(Curr, "M", false, false);
    TCard c;
    // Outside DevMode the card marked default is chosen for user 1, though a developer card shares
    // its string id.
    ASSERT_TRUE(c.LoadByUser(Curr, 1, true));
    EXPECT_EQ(c.Id(), plain);
    EXPECT_EQ(c.Obj(), Curr);
    EXPECT_EQ(c.Width(), 400);
    EXPECT_EQ(c.HeightAtr(), 300);
    EXPECT_EQ(c.HeightDet(), 200);
    ASSERT_TRUE(c.LoadBySId(Curr, "A", true));
    EXPECT_EQ(c.Id(), plain);

    // In DevMode the developer card wins both lookups even though it is not marked default.
    DevMode = true;
    ASSERT_TRUE(c.LoadByUser(Curr, 1, true));   // not even a default one
    EXPECT_EQ(c.Id(), dev);
    ASSERT_TRUE(c.LoadBySId(Curr, "A", true));
    EXPECT_EQ(c.Id(), dev);

    // Gives card "mine" to user 1 through USRCARD.
    ExecSQL(*Db, QStringLiteral("insert into USRCARD (USRCARD_ID, USR_ID, CARD_ID) values (1, 1, %1)").arg(mine));
    ASSERT_TRUE(c.LoadByUser(Curr, 1, true));   // the developer's card wins over the user's own
    EXPECT_EQ(c.Id(), dev);
    DevMode = false;
    ASSERT_TRUE(c.LoadByUser(Curr, 1, true));
    // Outside DevMode the user's own assignment beats the default.
    EXPECT_EQ(c.Id(), mine);
    ASSERT_TRUE(c.LoadByUser(Curr, 2, true));   // another user still gets the default
    EXPECT_EQ(c.Id(), plain);
}

TEST_F(CardTest, CardsWithAndWithoutObjectAndWhatIsNotFound)
{
    TCard c;
    // The catalog holds a card of no object with string id EditStr whose one child, Name, is a
    // string edit without a field.
    ASSERT_TRUE(c.LoadBySId(nullptr, "EditStr", true));
    EXPECT_EQ(c.Obj(), nullptr);
    EXPECT_TRUE(c.ObjId().IsNull());
    ASSERT_TRUE(c.RootCtrlTree);
    EXPECT_EQ(c.RootCtrlTree->CtrlTreeType(), ctRoot);
    ASSERT_EQ(c.RootCtrlTree->CtrlTreeList.Count(), 1);
    const TCtrlTree* name = c.RootCtrlTree->CtrlTreeList[0];
    EXPECT_EQ(name->SId(), "Name");
    EXPECT_EQ(name->CtrlTreeType(), ctEditStr);
    EXPECT_EQ(name->Fld(), nullptr);
    EXPECT_EQ(name->Parent, c.RootCtrlTree.get());
    const int editStr = c.Id();

    ASSERT_TRUE(c.LoadBySId(Usr, "Auth", true));
    EXPECT_EQ(c.Obj(), Usr);
    // With false a missing card shows in the return value instead of a raised text; Usr has no
    // EditStr card, and an object-less lookup does not see Usr's Auth.
    EXPECT_FALSE(c.LoadBySId(Usr, "EditStr", false));
    EXPECT_FALSE(c.LoadBySId(nullptr, "Auth", false));   // only cards of no object
    EXPECT_EQ(c.Obj(), Usr);                               // nothing found: the card stays as it was

    // The message names the object when one is given and is generic otherwise.
    EXPECT_EQ(RaisedText([&] { c.LoadBySId(Curr, "Nope", true); }),
              QStringLiteral("Для объекта \"%1\" не создана карточка.").arg(Curr->Capt()));
    EXPECT_EQ(RaisedText([&] { c.LoadBySId(nullptr, "Nope", true); }), QStringLiteral("Карточка не найдена."));
    EXPECT_EQ(RaisedText([&] { c.LoadById(-1, true); }), QStringLiteral("Карточка не найдена."));
    EXPECT_FALSE(c.LoadById(-1, false));
    ExecSQL(*Db, QStringLiteral("delete from CARD where OBJ_ID = %1").arg(Curr->Id()));
    EXPECT_FALSE(c.LoadByUser(Curr, 1, false));
    EXPECT_EQ(RaisedText([&] { c.LoadByUser(Curr, 1, true); }),
              QStringLiteral("Для объекта \"%1\" не создана карточка.").arg(Curr->Capt()));

    // a load by id of a card of no object leaves no object behind
    ASSERT_TRUE(c.LoadById(editStr, true));
    EXPECT_EQ(c.Obj(), nullptr);
}

TEST_F(CardTest, ControlTreeAndDeletingASubtree)
{
    // root ─┬─ page control ─┬─ tab 1 ── edit (CURR_CAPT)
    //       │                └─ tab 2
    //       └─ label
    const int id = AddCard(Curr, "Tree", false, false, 12);
    // Bounds: the page control 2..9 holds the tabs 3..6 and 7..8, tab 1 holds the edit 4..5, and
    // the label 10..11 follows, all inside the root 1..12; children come out in left order.
    AddNode(id, ctPageControl, nullptr, 2, 9);
    AddNode(id, ctTabSheet, nullptr, 3, 6, "Первая");
    AddNode(id, ctEditStr, Capt, 4, 5);
    AddNode(id, ctTabSheet, nullptr, 7, 8, "Вторая");
    AddNode(id, ctLabel, nullptr, 10, 11, "Надпись");
    TCard c;
    ASSERT_TRUE(c.LoadById(id, true));
    TCtrlTree* root = c.RootCtrlTree.get();
    ASSERT_EQ(root->CtrlTreeList.Count(), 2);
    TCtrlTree* pages = root->CtrlTreeList[0];
    EXPECT_EQ(pages->CtrlTreeType(), ctPageControl);
    EXPECT_EQ(root->CtrlTreeList[1]->Capt(), "Надпись");
    ASSERT_EQ(pages->CtrlTreeList.Count(), 2);
    TCtrlTree* tab1 = pages->CtrlTreeList[0];
    EXPECT_EQ(tab1->Capt(), "Первая");
    EXPECT_EQ(tab1->Parent, pages);
    ASSERT_EQ(tab1->CtrlTreeList.Count(), 1);
    const TCtrlTree* edit = tab1->CtrlTreeList[0];
    EXPECT_EQ(edit->Fld(), Capt);
    // 8 and the read-only flags are the values AddNode writes for every non-root node.
    EXPECT_EQ(edit->CLeft(), 8);
    EXPECT_TRUE(edit->ROAdd());
    EXPECT_FALSE(edit->ROEdt());
    // a control placed without a stored position cannot be built
    EXPECT_THROW(tab1->CLeft(), EVariantError);

    // Deleting tab 1 takes its edit with it; deleting the page control afterwards leaves only the
    // label.
    c.DeleteCtrlTree(tab1);
    ASSERT_EQ(pages->CtrlTreeList.Count(), 1);
    EXPECT_EQ(pages->CtrlTreeList[0]->Capt(), "Вторая");
    c.DeleteCtrlTree(pages);
    ASSERT_EQ(root->CtrlTreeList.Count(), 1);
    EXPECT_EQ(root->CtrlTreeList[0]->CtrlTreeType(), ctLabel);

    // a node of another card is not this card's to free
    TCard other;
    ASSERT_TRUE(other.LoadById(id, true));
    // other loads the same card id, but its nodes are separate objects, so c's delete leaves both
    // trees as they were.
    c.DeleteCtrlTree(other.RootCtrlTree->CtrlTreeList[0]);
    EXPECT_EQ(root->CtrlTreeList.Count(), 1);
    EXPECT_EQ(other.RootCtrlTree->CtrlTreeList.Count(), 2);
}

TEST_F(CardTest, BrokenTreesNameTheCard)
{
    // Root 1..8 with children 2..3 and 5..6 leaves position 4 accounted for by no node, which the
    // load reports as a broken tree.
    const int broken = AddCard(Curr, "Broken", false, false, 8);
    AddNode(broken, ctEditStr, Capt, 2, 3);
    AddNode(broken, ctCheckBx, Base, 5, 6);   // should have been 4
    // Puts a USR field into a CURR card.
    const int foreign = AddCard(Curr, "Foreign", false, false, 4);
    AddNode(foreign, ctEditStr, Usr->GetFldByField("USR_LOGIN"), 2, 3);
    // A card of no object whose node still names a field.
    const int objectless = AddCard(nullptr, "Objectless", false, false, 4);
    AddNode(objectless, ctEditStr, Capt, 2, 3);

    TCard c;
    EXPECT_EQ(RaisedText([&] { c.LoadById(broken, true); }),
              QStringLiteral("Обнаружено нарушение структуры дерева для карточки \"Карточка %1\" (объект: \"%2\").")
                  .arg(broken).arg(Curr->Capt()));
    // the tree read so far stays
    ASSERT_TRUE(c.RootCtrlTree);
    // Only the edit at 2..3 was attached before the gap was met.
    EXPECT_EQ(c.RootCtrlTree->CtrlTreeList.Count(), 1);
    // the object's own look-up fails, with the list's failure chained below it
    EXPECT_EQ(RaisedText([&] { c.LoadById(foreign, true); }).split(QStringLiteral("\r\n")).first(),
              QStringLiteral("TObj.GetFldById: В объекте \"%1\" поле с кодом \"%2\" не найдено.")
                  .arg(Curr->Capt()).arg(Usr->GetFldByField("USR_LOGIN")->Id()));
    // A card without an object may hold no field, so its message quotes the field's id.
    EXPECT_EQ(RaisedText([&] { c.LoadById(objectless, true); }),
              QStringLiteral("Для карточки \"Карточка %1\" без объекта указано поле с кодом \"%2\".")
                  .arg(objectless).arg(Capt->Id()));
}

TEST_F(CardTest, WhichControlsHaveALabel)
{
    // Each row gives a control type, whether it has a field and whether HasLabel should hold:
    // root, page control, tab sheet, date edit and button have a label only with a field, a check
    // box has none either way, and the edits, formula, template and label have one in the rows
    // given.
    struct Case { TCtrlType type; bool withFld; bool want; };
    for (const Case& k : std::initializer_list<Case>{
             {ctRoot, false, false}, {ctRoot, true, true},
             {ctPageControl, false, false}, {ctPageControl, true, true},
             {ctTabSheet, false, false}, {ctTabSheet, true, true},
             {ctEditStr, false, true}, {ctEditInt, true, true}, {ctEditNum182, false, true},
             {ctEditNum183, false, true}, {ctEditNum184, false, true}, {ctEditObj, false, true},
             {ctDateEdit, false, false}, {ctDateEdit, true, true},
             {ctCheckBx, false, false}, {ctCheckBx, true, false},
             {ctFormula, false, true}, {ctObjTempl, false, true},
             {ctLabel, false, true}, {ctLabel, true, true},
             {ctButtn, false, false}, {ctButtn, true, true}}) {
        // A fresh node not loaded from any card: only its type and field are set before HasLabel
        // is asked.
        TCtrlTree n;
        n.SetCtrlTreeType(k.type);
        n.SetFld(k.withFld ? Capt : nullptr);
        EXPECT_EQ(n.HasLabel(), k.want) << "type " << k.type << (k.withFld ? " with a field" : "");
    }
}

} // namespace
