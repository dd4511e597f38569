#include "support/testdb.h"

#include "tree/tree.h"

namespace {

// The demo's client groups: a hierarchy of a meta object that groups the clients.
// Velkor may change it, ilyana (no tree right on clients) may not.
class TreeAccTest : public DemoTest {
protected:
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    // Every group row and every client's group, as stored.
    QString Stored() const
    {
        QStringList rows;
        for (const char* select : {"select CLIENTGRP_ID, CLIENTGRP_NAME, CLIENTGRP_LFT, CLIENTGRP_RGT from CLIENTGRP order by 1",
                                   "select CLIENT_ID, CLIENTGRP_ID, 0, 0 from CLIENT order by 1"}) {
            auto q = Db->CreateIBSQLS();
            q->SetSQL(QString::fromLatin1(select));
            TCursorGuard guard(q.get());
            for (q->ExecQuery(); !q->Eof(); q->Next())
                rows << QStringLiteral("%1 %2 %3 %4").arg(q->Fields(0).AsString(), q->Fields(1).AsString(),
                                                         q->Fields(2).AsString(), q->Fields(3).AsString());
        }
        return rows.join(u'|');
    }
    // A group with a client in it, and another group to move the client to.
    TTreeItem* GroupWithClient(TTree& ATree, int& AClient)
    {
        for (TTreeItem* g : ATree.RootTreeItem->TreeItemList) {
            AClient = SelectValue(*Db, QStringLiteral("select first 1 CLIENT_ID from CLIENT where CLIENTGRP_ID = %1")
                                           .arg(g->Id())).AsInteger();
            if (AClient > 0)
                return g;
        }
        ADD_FAILURE() << "no group holds a client";
        return nullptr;
    }
};

const QString Refusal = QStringLiteral("У вас нет доступа изменять иерархию \"Группа клиентов\".");

// Adding, renaming and deleting a group and moving a client to another group are
// each refused with nothing written, for the tree object alone and with the
// grouped object named, as the data window names it.
TEST_F(TreeAccTest, WithoutTheTreeRightNothingChanges)
{
    Login(QStringLiteral("ilyana"), TestDemoPassword);
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "grouped object named" : "found from the catalogue");
        TTree tree;
        tree.Load(O("CLIENTGRP"));
        if (named)
            tree.AccObj = O("CLIENT");
        EXPECT_FALSE(tree.CanEditTree(tree.AccObj));
        const QString before = Stored();
        int client = 0;
        TTreeItem* grp = GroupWithClient(tree, client);
        ASSERT_TRUE(grp);
        TTreeItem* other = tree.RootTreeItem.get();
        const QString capt = grp->Capt();
        const int children = tree.RootTreeItem->TreeItemList.Count();

        auto item = tree.CreateTreeItem();
        item->SetCapt(QStringLiteral("Новая"));
        EXPECT_EQ(RaisedMessage([&] { tree.Add(tree.RootTreeItem.get(), std::move(item)); }), Refusal);
        grp->SetCapt(QStringLiteral("Другое имя"));
        EXPECT_EQ(RaisedMessage([&] { tree.Update(grp); }), Refusal);
        grp->SetCapt(capt);
        EXPECT_EQ(RaisedMessage([&] { tree.Delete(grp); }), Refusal);
        EXPECT_EQ(RaisedMessage([&] { tree.MoveRec(O("CLIENT"), client, other->Id()); }), Refusal);

        EXPECT_EQ(Stored(), before);
        EXPECT_EQ(tree.RootTreeItem->TreeItemList.Count(), children);
    }
}

// The group table is a meta object, yet its groups are the users' to arrange
// under the right to change the hierarchy: a manager given that right may, as the
// administrator may.
class TreeRightTest : public TreeAccTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TreeRightTest, WithTheTreeRightEachChangeIsStored)
{
    if (GetParam()) {
        Login(QStringLiteral("velkor"), TestAdminPassword);
    } else {
        ExecSQL(*Db, QStringLiteral("update UOA set UOA_TREE = 1 where OBJ_ID = %1 and USR_ID = "
                                    "(select USR_ID from USR where USR_LOGIN = 'ilyana')").arg(O("CLIENT")->Id()));
        ASSERT_EQ(SelectValue(*Db, QStringLiteral("select count(*) from UOA U join USR R on R.USR_ID = U.USR_ID "
                                                  "where R.USR_LOGIN = 'ilyana' and U.UOA_TREE = 1 and U.OBJ_ID = %1")
                                       .arg(O("CLIENT")->Id())),
                  Variant(1));
        Login(QStringLiteral("ilyana"), TestDemoPassword);
    }
    TTree tree;
    tree.Load(O("CLIENTGRP"));
    EXPECT_TRUE(tree.CanEditTree(nullptr));
    int client = 0;
    TTreeItem* grp = GroupWithClient(tree, client);
    ASSERT_TRUE(grp);
    auto item = tree.CreateTreeItem();
    item->SetCapt(QStringLiteral("Новая"));
    TTreeItem* added = tree.Add(tree.RootTreeItem.get(), std::move(item));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_NAME from CLIENTGRP where CLIENTGRP_ID = %1")
                                   .arg(added->Id())), Variant(QStringLiteral("Новая")));
    tree.MoveRec(O("CLIENT"), client, added->Id());
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1").arg(client)),
              Variant(added->Id()));
    added->SetCapt(QStringLiteral("Переименована"));
    tree.Update(added);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_NAME from CLIENTGRP where CLIENTGRP_ID = %1")
                                   .arg(added->Id())), Variant(QStringLiteral("Переименована")));
    // the client goes to the root group first, as the data window moves it
    tree.OnBeforeDelete = [&](TTreeItem*) {
        auto q = Db->CreateIBSQLC();
        q->SetSQL(QStringLiteral("update CLIENT set CLIENTGRP_ID = %1 where CLIENT_ID = %2")
                      .arg(tree.RootTreeItem->Id()).arg(client));
        q->ExecQuery();
    };
    const int id = added->Id();
    tree.Delete(added);
    EXPECT_TRUE(SelectValue(*Db, QStringLiteral("select 1 from CLIENTGRP where CLIENTGRP_ID = %1").arg(id)).IsNull());
}

INSTANTIATE_TEST_SUITE_P(Users, TreeRightTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return std::string(AInfo.param ? "Administrator" : "ManagerWithTheRight");
                         });

} // namespace
