#include "support/testdb.h"

#include "tree/tree.h"

#include <QMap>
#include <QStringList>

#include <vector>

namespace {

// The user groups (USRGRP), logged in as velkor with the right to add groups.
class TreeTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        Grp = Db->ObjList->GetObjByTable("USRGRP");
        ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
        ExecSQL(*Db, QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, UOA_ADD, UOA_TREE) values (%1, %2, %3, 1, 1)")
                         .arg(Db->GetGenId("UOA_ID")).arg(Db->CurrentUserId).arg(Grp->Id()));
    }

    struct Row { const char* name; int lft; int rgt; };
    // Replaces every group by these rows; users are taken out of all groups.
    void Store(const std::vector<Row>& ARows)
    {
        Db->InTransaction([&] {
            Exec("update USR set USRGRP_ID = null");
            Exec("delete from USRGRP");
            for (const Row& r : ARows) {
                const int id = Db->GetGenId("USRGRP_ID");
                Exec(QStringLiteral("insert into USRGRP (USRGRP_ID, USRGRP_NAME, USRGRP_LFT, USRGRP_RGT) values (%1, '%2', %3, %4)")
                         .arg(id).arg(QString::fromUtf8(r.name)).arg(r.lft).arg(r.rgt));
                Ids[QString::fromUtf8(r.name)] = id;
            }
        });
    }

    // The stored groups in left-number order: "name left right|…".
    QString Stored() const
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select USRGRP_NAME, USRGRP_LFT, USRGRP_RGT from USRGRP order by USRGRP_LFT");
        TCursorGuard guard(q.get());
        QStringList rows;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            rows << QStringLiteral("%1 %2 %3").arg(q->Fields(0).AsString(), q->Fields(1).AsString(), q->Fields(2).AsString());
        return rows.join(u'|');
    }

    // What Stored() must read for the tree in memory numbered without gaps.
    static QString Contiguous(TTreeItem* ARoot)
    {
        QStringList rows;
        int counter = 0;
        std::function<void(TTreeItem*)> walk = [&](TTreeItem* ANode) {
            const int row = rows.size();
            rows << QString();
            const int lft = ++counter;
            for (TTreeItem* c : ANode->TreeItemList)
                walk(c);
            rows[row] = QStringLiteral("%1 %2 %3").arg(ANode->Capt()).arg(lft).arg(++counter);
        };
        if (ARoot)
            walk(ARoot);
        return rows.join(u'|');
    }

    // The tree in memory as it stands: "name(id,left,right)[children]"; a child
    // whose Parent is not the node above it is marked with "!".
    static QString Memory(const TTreeItem* ANode, bool AWithNumbers = true)
    {
        if (!ANode)
            return QString();
        QString s = ANode->Capt();
        if (AWithNumbers)
            s += QStringLiteral("(%1,%2,%3)").arg(ANode->Id()).arg(ANode->Lft()).arg(ANode->Rgt());
        if (ANode->TreeItemList.IsEmpty())
            return s;
        QStringList children;
        for (const TTreeItem* c : ANode->TreeItemList)
            children << (c->Parent == ANode ? QString() : QStringLiteral("!")) + Memory(c, AWithNumbers);
        return s + u'[' + children.join(u',') + u']';
    }

    // Every node in pre-order.
    static std::vector<TTreeItem*> Nodes(TTreeItem* ANode)
    {
        std::vector<TTreeItem*> all{ANode};
        for (TTreeItem* c : ANode->TreeItemList)
            for (TTreeItem* n : Nodes(c))
                all.push_back(n);
        return all;
    }

    static TTreeItem* Find(TTreeItem* ANode, const QString& AName)
    {
        if (ANode->Capt() == AName)
            return ANode;
        for (TTreeItem* c : ANode->TreeItemList)
            if (TTreeItem* f = Find(c, AName))
                return f;
        return nullptr;
    }

    static std::unique_ptr<TTreeItem> NewItem(const TTree& ATree, const QString& AName)
    {
        auto n = ATree.CreateTreeItem();
        n->SetCapt(AName);
        return n;
    }

    // Rows of another table in the groups: a foreign key refuses to delete a
    // group that still holds one. One row, in group AGroup.
    void AddMember(int AGroup)
    {
        Db->InTransaction([&] {
            Db->CreateTable("MEMBER", "MEMBER_ID");
            Db->CreateField("MEMBER", "USRGRP_ID", false, false, ftFK, 0);
            Db->CreateFK("MEMBER", "USRGRP", "USRGRP_ID", "USRGRP_ID", fkNoAction);
        });
        ExecSQL(*Db, QStringLiteral("insert into MEMBER (MEMBER_ID, USRGRP_ID) values (1, %1)").arg(AGroup));
    }

    void Exec(const QString& AText)
    {
        auto q = Db->CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    }

    TObj* Grp = nullptr;
    QMap<QString, int> Ids;
};

TEST_F(TreeTest, AddAndDeleteKeepTheStoredNumbersContiguous)
{
    Store({{"R", 1, 6}, {"A", 2, 3}, {"B", 4, 5}});
    TTree tree;
    tree.Load(Grp);
    TTreeItem* root = tree.RootTreeItem.get();
    ASSERT_EQ(Memory(root, false), "R[A,B]");
    TTreeItem* a = Find(root, "A");

    TTreeItem* c = tree.Add(a, NewItem(tree, "C"));
    EXPECT_EQ(Stored(), "R 1 8|A 2 5|C 3 4|B 6 7");
    // the new node carries the key of its new row
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USRGRP_NAME from USRGRP where USRGRP_ID = %1").arg(c->Id())),
              Variant("C"));
    EXPECT_EQ(c->Parent, a);
    EXPECT_EQ(Memory(root), QStringLiteral("R(%1,1,8)[A(%2,2,5)[C(%3,3,4)],B(%4,6,7)]")
                                .arg(Ids["R"]).arg(Ids["A"]).arg(c->Id()).arg(Ids["B"]));

    tree.Delete(a);   // with its child C
    EXPECT_EQ(Stored(), "R 1 4|B 2 3");
    EXPECT_EQ(Memory(root), QStringLiteral("R(%1,1,4)[B(%2,2,3)]").arg(Ids["R"]).arg(Ids["B"]));

    // further changes, each leaving the numbers 1…2N in the order of the tree
    tree.Add(Find(root, "B"), NewItem(tree, "D"));
    EXPECT_EQ(Stored(), Contiguous(root));
    tree.Add(root, NewItem(tree, "E"));
    EXPECT_EQ(Stored(), "R 1 8|B 2 5|D 3 4|E 6 7");
    EXPECT_EQ(Stored(), Contiguous(root));
    tree.Delete(Find(root, "D"));   // a leaf: exactly one row goes
    EXPECT_EQ(Stored(), "R 1 6|B 2 3|E 4 5");
    EXPECT_EQ(Memory(root, false), "R[B,E]");
    EXPECT_EQ(SelectValue(*Db, "select count(*) from USRGRP"), Variant(3));

    EXPECT_EQ(RaisedText([&] { tree.Delete(root); }),
              QStringLiteral("TTree.Delete: Корень дерева объекта \"%1\" удалить нельзя.").arg(Grp->Capt()));
    EXPECT_EQ(Stored(), "R 1 6|B 2 3|E 4 5");
}

TEST_F(TreeTest, LoadPlacesRowsByTheirLeftNumbers)
{
    const QString broken = QStringLiteral("Обнаружено нарушение структуры дерева для объекта \"%1\".").arg(Grp->Capt());
    struct Case { const char* what; std::vector<Row> rows; const char* tree; bool fails; };
    for (const Case& k : std::initializer_list<Case>{
             {"empty table", {}, "", false},
             {"only a root", {{"R", 1, 2}}, "R", false},
             {"gaps that keep first child and next sibling",
              {{"R", 1, 100}, {"A", 2, 10}, {"A1", 3, 4}, {"B", 11, 50}}, "R[A[A1],B]", false},
             // right numbers matter only where they place the next sibling
             {"wrong right number of the root", {{"R", 1, 3}, {"A", 2, 9}, {"B", 10, 11}}, "R[A,B]", false},
             {"gap between siblings", {{"R", 1, 10}, {"A", 2, 3}, {"B", 5, 6}}, "R[A]", true},
             {"a second root", {{"R", 1, 2}, {"X", 3, 4}}, "R", true}}) {
        Store(k.rows);
        TTree tree;
        EXPECT_EQ(RaisedText([&] { tree.Load(Grp); }), k.fails ? broken : QString()) << k.what;
        // what was placed before the failure stays
        EXPECT_EQ(Memory(tree.RootTreeItem.get(), false), k.tree) << k.what;
    }

    // the first change stores a gapped tree without gaps
    Store({{"R", 1, 100}, {"A", 2, 10}, {"A1", 3, 4}, {"B", 11, 50}});
    TTree tree;
    tree.Load(Grp);
    tree.Add(Find(tree.RootTreeItem.get(), "B"), NewItem(tree, "B1"));
    EXPECT_EQ(Stored(), "R 1 10|A 2 5|A1 3 4|B 6 9|B1 7 8");
    EXPECT_EQ(Stored(), Contiguous(tree.RootTreeItem.get()));
}

// A group panel reloads its tree on every "Обновить": one tree object loaded
// again and again holds what a new one loads, whatever it held before.
TEST_F(TreeTest, LoadingAgainGivesWhatANewTreeLoads)
{
    TTree reused;
    for (const std::vector<Row>& rows : std::initializer_list<std::vector<Row>>{
             {{"R", 1, 6}, {"A", 2, 3}, {"B", 4, 5}},
             {{"R", 1, 6}, {"A", 2, 3}, {"B", 4, 5}},
             {{"R", 1, 8}, {"B", 2, 5}, {"B1", 3, 4}, {"C", 6, 7}},
             {},
             {{"R", 1, 2}}}) {
        Store(rows);
        TTree fresh;
        fresh.Load(Grp);
        ASSERT_EQ(RaisedText([&] { reused.Load(Grp); }), QString()) << Memory(fresh.RootTreeItem.get()).toStdString();
        EXPECT_EQ(Memory(reused.RootTreeItem.get()), Memory(fresh.RootTreeItem.get()));
    }
    // and a reloaded tree is one to change
    Store({{"R", 1, 4}, {"A", 2, 3}});
    reused.Load(Grp);
    reused.Add(Find(reused.RootTreeItem.get(), "A"), NewItem(reused, "A1"));
    EXPECT_EQ(Stored(), "R 1 6|A 2 5|A1 3 4");
}

TEST_F(TreeTest, UpdateStoresTheCaption)
{
    Store({{"R", 1, 6}, {"A", 2, 3}, {"B", 4, 5}});
    TTree tree;
    tree.Load(Grp);
    TTreeItem* a = Find(tree.RootTreeItem.get(), "A");
    a->SetCapt("Продажи");
    tree.Update(a);
    EXPECT_EQ(Stored(), "R 1 6|Продажи 2 3|B 4 5");
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USRGRP_NAME from USRGRP where USRGRP_ID = %1").arg(Ids["A"])),
              Variant("Продажи"));
}

// A name longer than the column is refused before anything is written, and the
// tree keeps what is stored.
TEST_F(TreeTest, NameLongerThanTheColumnIsRefused)
{
    Store({{"R", 1, 6}, {"A", 2, 3}, {"B", 4, 5}});
    TTree tree;
    tree.Load(Grp);
    const int size = tree.FldCapt->Size();
    ASSERT_GT(size, 0);
    const QString longName(size + 30, u'Ж');
    const QString want = QStringLiteral("В поле \"%1\" помещается не более %2 символов, а введено %3.")
                             .arg(tree.FldCapt->Capt()).arg(size).arg(size + 30);

    TTreeItem* a = Find(tree.RootTreeItem.get(), "A");
    a->SetCapt(longName);
    EXPECT_EQ(RaisedText([&] { tree.Update(a); }), want);
    EXPECT_EQ(Stored(), "R 1 6|A 2 3|B 4 5");

    TTreeItem* root = tree.RootTreeItem.get();
    EXPECT_EQ(RaisedText([&] { tree.Add(root, NewItem(tree, longName)); }), want);
    EXPECT_EQ(root->TreeItemList.Count(), 2) << "the tree shows no name that was not stored";
    EXPECT_EQ(Stored(), "R 1 6|A 2 3|B 4 5");

    // exactly as long as the column is taken
    tree.Add(root, NewItem(tree, QString(size, u'Ж')));
    EXPECT_EQ(SelectValue(*Db, "select max(char_length(USRGRP_NAME)) from USRGRP"), Variant(size));
}

// The data window moves the rows of the groups about to go to the root group;
// that must happen in the same unit of work as the delete.
TEST_F(TreeTest, OnBeforeDeleteRunsInsideTheUnitOfWork)
{
    Store({{"R", 1, 8}, {"A", 2, 5}, {"C", 3, 4}, {"B", 6, 7}});
    AddMember(Ids["C"]);
    TTree tree;
    tree.Load(Grp);
    TTreeItem* a = Find(tree.RootTreeItem.get(), "A");
    QList<TTreeItem*> called;
    tree.OnBeforeDelete = [&](TTreeItem* ANode) {
        called << ANode;
        EXPECT_TRUE(Db->InTransaction());
        Exec(QStringLiteral("update MEMBER set USRGRP_ID = %1 where USRGRP_ID in"
                            " (select USRGRP_ID from USRGRP where USRGRP_LFT >= %2 and USRGRP_RGT <= %3)")
                 .arg(Ids["R"]).arg(ANode->Lft()).arg(ANode->Rgt()));
    };
    tree.Delete(a);   // would be refused while the member is still in C
    EXPECT_EQ(called, QList<TTreeItem*>{a});
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(Stored(), "R 1 4|B 2 3");
    EXPECT_EQ(SelectValue(*Db, "select USRGRP_ID from MEMBER"), Variant(Ids["R"]));
}

// A unit of work that fails at any step leaves every row and every node, with
// its numbers, as it was, so that the tree in memory still describes the table.
TEST_F(TreeTest, FailedAddOrDeleteLeavesDatabaseAndTreeAsTheyWere)
{
    Store({{"R", 1, 8}, {"A", 2, 5}, {"C", 3, 4}, {"B", 6, 7}});
    // A member in C keeps C and A from being deleted; names are unique; B may
    // not move, so any renumbering that shifts B fails after the row itself
    // was inserted or deleted.
    AddMember(Ids["C"]);
    ExecSQL(*Db, "create unique index USRGRP_NAME_UQ on USRGRP (USRGRP_NAME)");
    ExecSQL(*Db, "alter table USRGRP add constraint USRGRP_B_STAYS check (USRGRP_NAME <> 'B' or USRGRP_LFT = 6)");
    auto database = [&] {
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select USRGRP_ID, USRGRP_NAME, USRGRP_LFT, USRGRP_RGT from USRGRP order by USRGRP_ID");
        TCursorGuard guard(q.get());
        QStringList rows;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            rows << QStringLiteral("%1 %2 %3 %4").arg(q->Fields(0).AsString(), q->Fields(1).AsString(),
                                                      q->Fields(2).AsString(), q->Fields(3).AsString());
        return rows.join(u'|') + QStringLiteral("; member in ") +
               SelectValue(*Db, "select USRGRP_ID from MEMBER").AsString();
    };

    TTree tree;
    tree.Load(Grp);
    TTreeItem* root = tree.RootTreeItem.get();
    TTreeItem* a = Find(root, "A");
    TTreeItem* b = Find(root, "B");
    TTreeItem* c = Find(root, "C");
    const QString storedBefore = database();
    const QString memoryBefore = Memory(root);
    const std::vector<TTreeItem*> nodesBefore = Nodes(root);
    ASSERT_EQ(memoryBefore, QStringLiteral("R(%1,1,8)[A(%2,2,5)[C(%3,3,4)],B(%4,6,7)]")
                                .arg(Ids["R"]).arg(Ids["A"]).arg(Ids["C"]).arg(Ids["B"]));

    auto moveMembersToRoot = [&](TTreeItem*) { Exec(QStringLiteral("update MEMBER set USRGRP_ID = %1").arg(Ids["R"])); };
    struct Case {
        const char* what;
        std::function<void()> call;
        QString message;   // empty: the server's own
    };
    for (const Case& k : std::initializer_list<Case>{
             {"add refused by the insert", [&] { tree.Add(b, NewItem(tree, "A")); }, {}},
             {"add refused after the insert, by renumbering", [&] { tree.Add(c, NewItem(tree, "D")); }, {}},
             {"add refused by the user's rights",
              [&] {
                  ExecSQL(*Db, QStringLiteral("update UOA set UOA_ADD = 0 where OBJ_ID = %1").arg(Grp->Id()));
                  Grp->ReadAcc();
                  tree.Add(root, NewItem(tree, "D"));
              },
              QStringLiteral("У вас нет доступа добавлять здесь записи.")},
             {"delete refused by the delete", [&] { tree.Delete(a); }, {}},
             {"delete refused after the delete, by renumbering",
              [&] {
                  tree.OnBeforeDelete = moveMembersToRoot;
                  tree.Delete(c);
              },
              {}},
             {"delete refused by OnBeforeDelete",
              [&] {
                  tree.OnBeforeDelete = [&](TTreeItem* ANode) {
                      moveMembersToRoot(ANode);
                      throw ExceptionPos(QStringLiteral("Отказано."));
                  };
                  tree.Delete(b);
              },
              QStringLiteral("Отказано.")}}) {
        const QString raised = RaisedText(k.call);
        ASSERT_FALSE(raised.isEmpty()) << k.what;
        if (!k.message.isEmpty()) {
            EXPECT_EQ(raised, k.message) << k.what;
        }
        EXPECT_FALSE(Db->InTransaction()) << k.what;
        EXPECT_EQ(database(), storedBefore) << k.what;
        EXPECT_EQ(Memory(root), memoryBefore) << k.what;
        // the same nodes, not copies: windows hold on to them
        EXPECT_EQ(Nodes(root), nodesBefore) << k.what;
        tree.OnBeforeDelete = nullptr;
        ExecSQL(*Db, QStringLiteral("update UOA set UOA_ADD = 1 where OBJ_ID = %1").arg(Grp->Id()));
        Grp->ReadAcc();
    }

    // and the tree goes on working from there
    tree.OnBeforeDelete = moveMembersToRoot;
    tree.Delete(b);
    tree.Add(root, NewItem(tree, "D"));
    EXPECT_EQ(Stored(), "R 1 8|A 2 5|C 3 4|D 6 7");
    EXPECT_EQ(Stored(), Contiguous(root));
}

} // namespace
