#include "support/testdb.h"

#include "catalog/obj.h"
#include "sysdesc/linkupgrade.h"
#include "views/card.h"

namespace {

// A demo database as versions before the link flag made it: no DEP_ACCMASTER
// column, no catalogue row for it, nothing of it on the layouts.
class LinkUpgradeTest : public DbTest {
protected:
    QString NewDbPath() override { return NewDemoDbPath(); }
    void SetUp() override
    {
        DbTest::SetUp();
        const int fld = FldId();
        ASSERT_GT(fld, 0);
        Db->InTransaction([&] {
            // each layout node of the field is a leaf: take it out and close the gap
            for (const char* tree : {"TBLTREE", "CTRLTREE"}) {
                const QString t = QString::fromLatin1(tree);
                const QString owner = t == QLatin1String("TBLTREE") ? QStringLiteral("TBL_ID") : QStringLiteral("CARD_ID");
                auto q = Db->CreateIBSQLC();
                q->SetSQL(QStringLiteral("select %1, %2_RGT from %2 where FLD_ID = %3").arg(owner, t).arg(fld));
                std::vector<std::pair<int, int>> nodes;
                for (q->ExecQuery(); !q->Eof(); q->Next())
                    nodes.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsInteger());
                q->Close();
                Exec(QStringLiteral("delete from %1 where FLD_ID = %2").arg(t).arg(fld));
                for (const auto& [id, rgt] : nodes) {
                    Exec(QStringLiteral("update %1 set %1_LFT = %1_LFT - 2 where %2 = %3 and %1_LFT > %4").arg(t, owner).arg(id).arg(rgt));
                    Exec(QStringLiteral("update %1 set %1_RGT = %1_RGT - 2 where %2 = %3 and %1_RGT > %4").arg(t, owner).arg(id).arg(rgt));
                }
            }
            Exec(QStringLiteral("delete from FLD where FLD_ID = %1").arg(fld));
        });
        Db->InTransaction([&] { Db->DropField("DEP", "DEP_ACCMASTER"); });
        ASSERT_FALSE(HasColumn());
    }
    void Exec(const QString& AText)
    {
        auto q = Db->CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    }
    int FldId()
    {
        return SelectValue(*Db, "select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                                " where O.OBJ_TABLE = 'DEP' and F.FLD_FIELD = 'DEP_ACCMASTER'").AsInteger();
    }
    bool HasColumn()
    {
        return !SelectValue(*Db, "select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'DEP'"
                                 " and RDB$FIELD_NAME = 'DEP_ACCMASTER'").IsNull();
    }
};

// The first login adds column, catalogue row and check box once; the links of
// the older database stay unmarked, the choice being the firm's.
TEST_F(LinkUpgradeTest, AddsTheFlagOnceAndMarksNothing)
{
    UpgradeLinkAccMaster(*Db);
    UpgradeLinkAccMaster(*Db);
    EXPECT_TRUE(HasColumn());
    EXPECT_EQ(SelectValue(*Db, "select count(*) from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                               " where O.OBJ_TABLE = 'DEP' and F.FLD_FIELD = 'DEP_ACCMASTER'"), Variant(1));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from DEP where DEP_ACCMASTER is distinct from 0"), Variant(0));
    EXPECT_GT(SelectValue(*Db, "select count(*) from DEP").AsInteger(), 0);

    Db->Load();
    ExpectEveryTableDescribed(*Db);
    TObj* dep = Db->ObjList->GetObjByTable("DEP");
    TFld* flag = dep->GetFldByField("DEP_ACCMASTER");
    EXPECT_EQ(flag->FldType(), ftBoolean);
    EXPECT_EQ(flag->Capt(), QStringLiteral("Доступ по главной записи"));
    for (TObj* o : *Db->ObjList)
        for (TObjLink* l : o->ChildList)
            EXPECT_FALSE(l->AccMaster()) << l->SId().toStdString();
    // the link card shows it as a check box
    TCard card;
    ASSERT_TRUE(card.LoadBySId(dep, "Default", true));
    int boxes = 0;
    std::function<void(TCtrlTree*)> walk = [&](TCtrlTree* ANode) {
        if (ANode->Fld() == flag && ANode->CtrlTreeType() == ctCheckBx)
            ++boxes;
        for (TCtrlTree* c : ANode->CtrlTreeList)
            walk(c);
    };
    walk(card.RootCtrlTree.get());
    EXPECT_EQ(boxes, 1);
}

} // namespace
