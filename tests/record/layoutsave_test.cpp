/*
 * Checks that a card's sizes and control tree, and a grid's column tree, first written by plain
 * SQL in SetUp, are saved back through SaveCard and SaveTree with fresh left/right numbers and
 * fresh keys, and that these saves stay inside the caller's transaction. SetUp commits the fixture
 * rows. StoredTree, StoredKeys and StoredSizes read what the database holds, while Dump and
 * Numbers render the in-memory trees. Each test loads a layout, edits the tree in memory, saves
 * it, then compares the stored rows or a reloaded tree with the tree that was saved.
 */
#include "support/testdb.h"

#include "views/card.h"
#include "views/tbl.h"

#include <QStringList>

#include <set>
#include <type_traits>
#include <stdexcept>

namespace {

// A card of currencies and a grid of currency rates, stored by SQL:
//
//   card  root ─┬─ page control ─┬─ tab "Первая" ── edit (CURR_CAPT)
//               │                └─ tab "Вторая"
//               └─ label "Надпись"
//   grid  key of the rate ─┬─ currency ── its caption
//                          └─ rate value
class LayoutSaveTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        Curr = Db->ObjList->GetObjByTable("CURR");
        Rate = Db->ObjList->GetObjByTable("CURRATE");
        // All fixture rows go in one unit of work. Each node's left/right pair encloses those of
        // its descendants: the root 1-12 holds the page control 2-9, which holds the tabs 3-6 and
        // 7-8. The edit 4-5 sits in the first tab and the label 10-11 closes the root.
        Db->InTransaction([&] {
            Exec(QStringLiteral("insert into CARD (CARD_ID, OBJ_ID, CARD_SID, CARD_CAPT, CARD_DEFAULT, CARD_DEV,"
                                " CARD_WIDTH, CARD_HEIGHTATR, CARD_HEIGHTDET)"
                                " values (%1, %2, 'Tree', 'Карточка', 0, 0, 400, 300, 200)").arg(CardId).arg(Curr->Id()));
            AddCtrl(ctRoot, nullptr, 1, 12);
            AddCtrl(ctPageControl, nullptr, 2, 9);
            AddCtrl(ctTabSheet, nullptr, 3, 6, "Первая");
            AddCtrl(ctEditStr, Curr->GetFldByField("CURR_CAPT"), 4, 5);
            AddCtrl(ctTabSheet, nullptr, 7, 8, "Вторая");
            AddCtrl(ctLabel, nullptr, 10, 11, "Надпись");

            Exec(QStringLiteral("insert into TBL (TBL_ID, OBJ_ID, TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV)"
                                " values (%1, %2, 'Tree', 'Курсы', 0, 0)").arg(TblId).arg(Rate->Id()));
            // The key column 1-8 encloses the currency 2-5, which encloses its caption 3-4, and
            // the rate value 6-7 follows the currency inside the key.
            AddColumn(Rate->PKFld, 1, 8);
            AddColumn(Rate->GetFldByField("CURR_ID"), 2, 5);
            AddColumn(Curr->GetFldByField("CURR_CAPT"), 3, 4);
            AddColumn(Rate->GetFldByField("CURRATE_VALUE"), 6, 7);
        });
    }

    // The stored rows of the card's controls or the grid's columns in left-number
    // order, every column but the key and the owner: "name=value;…|…".
    QString StoredTree(const QString& ATable, const QString& AOwnerField, int AOwnerId) const
    {
        auto q = Db->CreateIBSQLS();
        // Ordering by the left number yields the rows in pre-order, so two stores of the same tree
        // give the same string.
        q->SetSQL(QStringLiteral("select * from %1 where %2 = %3 order by %1_LFT").arg(ATable, AOwnerField).arg(AOwnerId));
        TCursorGuard guard(q.get());
        QStringList rows;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i) {
                const QString name = q->Fields(i).Name();
                // Keys are left out because every save writes new rows with new keys, so only the
                // other values can match across a save.
                if (name != ATable + QStringLiteral("_ID") && name != AOwnerField)
                    values << name + u'=' + q->Fields(i).AsString();
            }
            rows << values.join(u';');
        }
        return rows.join(u'|');
    }

    // Returns the row keys as a set, so a test can check that a save replaced all of them or that
    // a rollback left exactly the old ones.
    std::set<int> StoredKeys(const QString& ATable, const QString& AOwnerField, int AOwnerId) const
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL(QStringLiteral("select %1_ID from %1 where %2 = %3").arg(ATable, AOwnerField).arg(AOwnerId));
        TCursorGuard guard(q.get());
        std::set<int> keys;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            keys.insert(q->Fields(0).AsInteger());
        return keys;
    }

    QString StoredSizes() const
    {
        return SelectValue(*Db, QStringLiteral("select CARD_WIDTH || ' ' || CARD_HEIGHTATR || ' ' || CARD_HEIGHTDET"
                                               " from CARD where CARD_ID = %1").arg(CardId)).AsString();
    }

    // A tree in memory: every value of every node but the key and the owner, the
    // node's field and, for columns, the long caption; "!" marks a child whose
    // Parent is not the node above it.
    template <class Node, class List>
    static QString Dump(const Node* ANode, List Node::*AChildren, const QString& ATable, const QString& AOwnerField)
    {
        QStringList values;
        const TSObj& record = *ANode;   // the node's own Fld() hides the record's pairs
        for (int k = 0; k < record.FldCount(); ++k) {
            const TObjFld& f = record.Fld(k);
            // The same key and owner exclusion as StoredTree, so a reloaded tree and the saved one
            // can be compared.
            if (f.Field != ATable + QStringLiteral("_ID") && f.Field != AOwnerField)
                values << f.Field + u'=' + f.Value.AsString();
        }
        values << QStringLiteral("fld=") + (ANode->Fld() ? ANode->Fld()->Field() : QStringLiteral("-"));
        if constexpr (std::is_same_v<Node, TTblTree>)
            values << QStringLiteral("long=") + ANode->LongCapt;
        QStringList children;
        for (const Node* c : ANode->*AChildren)
            children << (c->Parent == ANode ? QString() : QStringLiteral("!")) + Dump(c, AChildren, ATable, AOwnerField);
        // Gives the node's pairs, then its children in brackets, recursively; a node without
        // children ends in "[]".
        return values.join(u';') + u'[' + children.join(u',') + u']';
    }
    static QString Dump(const TCtrlTree* ARoot) { return Dump(ARoot, &TCtrlTree::CtrlTreeList, "CTRLTREE", "CARD_ID"); }
    static QString Dump(const TTblTree* ARoot) { return Dump(ARoot, &TTblTree::TblTreeList, "TBLTREE", "TBL_ID"); }

    // The numbers of a tree in pre-order: "left-right …".
    template <class Node, class List>
    static QString Numbers(const Node* ANode, List Node::*AChildren)
    {
        // For the fixture card before any change this gives "1-12 2-9 3-6 4-5 7-8 10-11".
        QString s = QStringLiteral("%1-%2").arg(ANode->Lft()).arg(ANode->Rgt());
        for (const Node* c : ANode->*AChildren)
            s += u' ' + Numbers(c, AChildren);
        return s;
    }

    void Exec(const QString& AText)
    {
        auto q = Db->CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    }

    TObj* Curr = nullptr;
    TObj* Rate = nullptr;
    const int CardId = 9001;
    const int TblId = 9001;

private:
    void AddCtrl(TCtrlType AType, TFld* AFld, int ALft, int ARgt, const char* ACapt = "")
    {
        // The root and tab sheets get null position columns. Every other control gets a left of
        // ALft × 10, a top of 16 and a width of 120, so the edit with ALft 4 gets a left of 40.
        const bool placed = AType != ctRoot && AType != ctTabSheet;
        // The SID is built from the key, so the first control gets 'S9001'.
        Exec(QStringLiteral("insert into CTRLTREE (CTRLTREE_ID, CARD_ID, CTRLTRTP_ID, FLD_ID, CTRLTREE_CAPT, CTRLTREE_SID,"
                            " CTRLTREE_LFT, CTRLTREE_RGT, CTRLTREE_CLEFT, CTRLTREE_CTOP, CTRLTREE_CWIDTH,"
                            " CTRLTREE_ROADD, CTRLTREE_ROEDT) values (%1, %2, %3, %4, '%5', 'S%1', %6, %7, %8, %9, %10, 1, 0)")
                 .arg(++FNextCtrl).arg(CardId).arg(Db->CtrlTreeTypeToCode(AType).AsString())
                 .arg(AFld ? QString::number(AFld->Id()) : "null").arg(ACapt).arg(ALft).arg(ARgt)
                 .arg(placed ? QString::number(ALft * 10) : "null").arg(placed ? "16" : "null").arg(placed ? "120" : "null"));
    }
    void AddColumn(TFld* AFld, int ALft, int ARgt)
    {
        Exec(QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT) values (%1, %2, %3, %4, %5)")
                 .arg(++FNextColumn).arg(TblId).arg(AFld->Id()).arg(ALft).arg(ARgt));
    }

    // Pre-incremented on each insert, so the six controls take keys 9001 to 9006 and the four
    // columns take 9001 to 9004. The tests check these ranges for leftovers.
    int FNextCtrl = 9000;
    int FNextColumn = 9000;
};

TEST_F(LayoutSaveTest, CardStoresItsSizesAndTheControlsLeftAfterADelete)
{
    const std::set<int> oldKeys = StoredKeys("CTRLTREE", "CARD_ID", CardId);
    TCard card;
    ASSERT_TRUE(card.LoadById(CardId, true));
    TCtrlTree* root = card.RootCtrlTree.get();
    // Removing the 7-8 tab leaves a gap in the numbers that the save has to close.
    card.DeleteCtrlTree(root->CtrlTreeList[0]->CtrlTreeList[1]);   // the second tab: a gap before the label
    card.SetWidth(640);
    card.SetHeightAtr(480);
    card.SetHeightDet(0);
    // SaveCard writes the sizes and SaveTree the controls, both in the same unit.
    Db->InTransaction([&] {
        card.SaveCard();
        card.SaveTree();
    });

    EXPECT_EQ(StoredSizes(), "640 480 0");
    // SaveTree renumbers the in-memory nodes as well as the stored rows. Five nodes remain, so the
    // numbers run from 1 to 10, and the label moves from 10-11 to 8-9.
    EXPECT_EQ(Numbers(root, &TCtrlTree::CtrlTreeList), "1-10 2-7 3-6 4-5 8-9");
    TCard reloaded;
    ASSERT_TRUE(reloaded.LoadById(CardId, true));
    EXPECT_EQ(reloaded.Width(), 640);
    EXPECT_EQ(reloaded.HeightAtr(), 480);
    EXPECT_EQ(reloaded.HeightDet(), 0);
    ASSERT_TRUE(reloaded.RootCtrlTree);
    EXPECT_EQ(Numbers(reloaded.RootCtrlTree.get(), &TCtrlTree::CtrlTreeList), "1-10 2-7 3-6 4-5 8-9");
    // The reloaded tree must match the saved one in every value but keys, including each field and
    // each Parent link.
    EXPECT_EQ(Dump(reloaded.RootCtrlTree.get()), Dump(root));
    EXPECT_EQ(reloaded.RootCtrlTree->CtrlTreeList[0]->CtrlTreeList[0]->CtrlTreeList[0]->Fld(),
              Curr->GetFldByField("CURR_CAPT"));

    // every row is new
    const std::set<int> newKeys = StoredKeys("CTRLTREE", "CARD_ID", CardId);
    // The six controls minus the deleted tab leave five rows, and none of them may reuse a key the
    // fixture wrote.
    EXPECT_EQ(newKeys.size(), 5u);
    for (int key : newKeys)
        EXPECT_EQ(oldKeys.count(key), 0u) << key;
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CTRLTREE where CTRLTREE_ID between 9001 and 9006"), Variant(0));
}

TEST_F(LayoutSaveTest, GridStoresItsColumnTreeNumberedAnew)
{
    const std::set<int> oldKeys = StoredKeys("TBLTREE", "TBL_ID", TblId);
    TTbl tbl;
    ASSERT_TRUE(tbl.LoadById(TblId, true));
    TTblTree* root = tbl.TblTree.get();
    TTblTree* curr = root->TblTreeList[0];
    // as the grid designer rebuilds it: the rate value goes, the currency's base
    // flag and the rate's date come
    root->TblTreeList.Remove(root->TblTreeList[1]);
    // Setting Parent before adding keeps Dump from marking the new node with "!".
    auto add = [](TTblTree* AParent, TFld* AFld) {
        auto n = std::make_unique<TTblTree>();
        n->SetFld(AFld);
        n->Parent = AParent;
        AParent->TblTreeList.Add(std::move(n));
    };
    add(curr, Curr->GetFldByField("CURR_BASE"));
    add(root, Rate->GetFldByField("CURRATE_DATE"));
    Db->InTransaction([&] { tbl.SaveTree(); });

    // The rate value's 6-7 is gone. The currency now holds its caption 3-4 and the base flag 5-6,
    // and the date follows it as 8-9 inside the key's 1-10.
    EXPECT_EQ(Numbers(root, &TTblTree::TblTreeList), "1-10 2-7 3-4 5-6 8-9");
    // the long captions of the new columns are there without a reload
    EXPECT_EQ(curr->TblTreeList[1]->LongCapt,
              Rate->GetFldByField("CURR_ID")->Capt() + ">" + Curr->GetFldByField("CURR_BASE")->Capt());
    TTbl reloaded;
    ASSERT_TRUE(reloaded.LoadById(TblId, true));
    ASSERT_TRUE(reloaded.TblTree);
    EXPECT_EQ(Numbers(reloaded.TblTree.get(), &TTblTree::TblTreeList), "1-10 2-7 3-4 5-6 8-9");
    EXPECT_EQ(Dump(reloaded.TblTree.get()), Dump(root));

    const std::set<int> newKeys = StoredKeys("TBLTREE", "TBL_ID", TblId);
    EXPECT_EQ(newKeys.size(), 5u);
    for (int key : newKeys)
        EXPECT_EQ(oldKeys.count(key), 0u) << key;
    // All four fixture keys are replaced by the five new rows.
    EXPECT_EQ(SelectValue(*Db, "select count(*) from TBLTREE where TBLTREE_ID between 9001 and 9004"), Variant(0));
}

// The designers save a card's sizes and tree, or a grid's tree, as one unit of
// work of their own: the saves neither commit nor leave anything behind when
// the unit is rolled back.
TEST_F(LayoutSaveTest, SavesBelongToTheCallersUnitOfWork)
{
    const QString ctrls = StoredTree("CTRLTREE", "CARD_ID", CardId);
    const QString columns = StoredTree("TBLTREE", "TBL_ID", TblId);
    const std::set<int> ctrlKeys = StoredKeys("CTRLTREE", "CARD_ID", CardId);
    const std::set<int> columnKeys = StoredKeys("TBLTREE", "TBL_ID", TblId);
    TCard card;
    ASSERT_TRUE(card.LoadById(CardId, true));
    // The root's second child is the label, so the card is left with the page control and its
    // tabs.
    card.DeleteCtrlTree(card.RootCtrlTree->CtrlTreeList[1]);
    card.SetWidth(999);
    TTbl tbl;
    ASSERT_TRUE(tbl.LoadById(TblId, true));
    // Removes the currency column together with its caption.
    tbl.TblTree->TblTreeList.Remove(tbl.TblTree->TblTreeList[0]);

    // The exception must leave InTransaction, and the text it carries must reach the test
    // unchanged.
    const QString raised = RaisedText([&] {
        Db->InTransaction([&] {
            card.SaveCard();
            card.SaveTree();
            tbl.SaveTree();
            // Called without arguments, it reports that the saves are running inside an open unit
            // of work.
            EXPECT_TRUE(Db->InTransaction());
            // written, in this unit of work
            auto q = Db->CreateIBSQLC();
            q->SetSQL(QStringLiteral("select count(*) from CTRLTREE where CARD_ID = %1").arg(CardId));
            q->ExecQuery();
            // The six fixture controls minus the label give five rows, seen by a query in the same
            // unit before the rollback.
            EXPECT_EQ(q->Fields(0).AsInteger(), 5);
            q->Close();
            throw std::runtime_error("the designer gives up");
        });
    });
    EXPECT_EQ(raised, "the designer gives up");
    // These are the sizes SetUp stored, so SaveCard's width of 999 did not last.
    EXPECT_EQ(StoredSizes(), "400 300 200");
    EXPECT_EQ(StoredTree("CTRLTREE", "CARD_ID", CardId), ctrls);
    EXPECT_EQ(StoredTree("TBLTREE", "TBL_ID", TblId), columns);
    // The rollback discards the rows with new keys and keeps the fixture rows with their old ones.
    EXPECT_EQ(StoredKeys("CTRLTREE", "CARD_ID", CardId), ctrlKeys);
    EXPECT_EQ(StoredKeys("TBLTREE", "TBL_ID", TblId), columnKeys);
}

} // namespace
