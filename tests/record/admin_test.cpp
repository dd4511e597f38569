#include "support/testdb.h"

#include "catalog/obj.h"
#include "catalog/uoa.h"
#include "core/admin.h"
#include "record/atr.h"
#include "record/recacc.h"
#include "sysdesc/catdelete.h"
#include "tree/tree.h"


#include <functional>

namespace {

const QString NotAdmin = QStringLiteral("У вас нет доступа изменять настройки системы: это может только администратор.");

// The administration rows of the demo company as the record layer writes
// them: the manager ilyana is refused everything but her own password, the
// administrator velkor may do it all but leave the database without an administrator.
class AdminTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        // a user nobody refers to, to be deleted; written before anyone logs in
        ExecSQL(*Db, QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID)"
                                    " values (gen_id(USR_ID, 1), 'spare', 'Запасной', 1)"));
        Velkor = UsrId("velkor");
        Ilyana = UsrId("ilyana");
        Spare = UsrId("spare");
        // every right on users and their groups, as she could once give herself:
        // only the administrator rule stands between her and their rows
        const QString full = Db->AccToCode(aFull).AsString();
        for (const char* t : {"USR", "USRGRP"}) {
            const QString obj = QStringLiteral("(select OBJ_ID from OBJ where OBJ_TABLE = '%1')").arg(QLatin1String(t));
            ExecSQL(*Db, QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(Ilyana).arg(obj));
            ExecSQL(*Db, QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE)"
                                        " select gen_id(UOA_ID, 1), %1, %2, %3, %3, 1, 1 from RDB$DATABASE")
                             .arg(Ilyana)
                             .arg(obj, full));
        }
    }
    int UsrId(const char* ALogin) const
    {
        return SelectValue(*Db, QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin)))
            .AsInteger();
    }
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    void LoginAs(const QString& ALogin)
    {
        Login(ALogin, ALogin == QLatin1String("velkor") ? TestAdminPassword : TestDemoPassword);
    }
    // Changes columns of one row through an attribute set as a card would: loaded
    // when the user may see it, else aimed at the row by its key alone.
    void Update(const char* ATable, int AId, std::initializer_list<std::pair<const char*, Variant>> AValues)
    {
        TAtr atr;
        atr.SetObj(O(ATable));
        for (TAtrItem* i : atr)
            i->ForCard = true;
        if (!RaisedText([&] { atr.SetRecId(AId); }).isEmpty())
            atr.PKFilter->RootFilterTree->SetValue(Variant(AId));
        for (const auto& [field, value] : AValues)
            atr.GetByField(QString::fromLatin1(field))->SetValue(value);
        Db->InTransaction([&] { atr.Post(); });
    }
    QString Snapshot() const { return AdministrationDigest(*Db); }

    int Velkor = 0;
    int Ilyana = 0;
    int Spare = 0;
};

struct TAdminCase {
    const char* Name;
    std::function<void()> Act;
};

// Each administration write: refused to ilyana with nothing written, done for velkor.
TEST_F(AdminTest, OnlyAnAdministratorWritesTheAdministrationRows)
{
    const auto dealProdGrid = [this] {
        return O("DEALPROD")->GetFldByField(QStringLiteral("DEALPROD_PRICE"))->Id();
    };
    const std::initializer_list<TAdminCase> cases = {
        {"her own rights on deals", [this] {
             TUOA uoa;
             uoa.Load(Ilyana, O("DEAL")->Id());
             uoa.SetNoOwn(aFull);
             uoa.SetOwn(aFull);
             Db->InTransaction([&] { uoa.Save(); });
         }},
        {"velkor's name", [this] { Update("USR", Velkor, {{"USR_NAME", Variant(QStringLiteral("Кто-то"))}}); }},
        {"velkor's password", [this] {
             Update("USR", Velkor, {{"USR_PAS", Variant(TDB::MD5Hex(QStringLiteral("чужой")))}});
         }},
        {"her own name", [this] { Update("USR", Ilyana, {{"USR_NAME", Variant(QStringLiteral("Ильяна"))}}); }},
        {"her own flag", [this] { Update("USR", Ilyana, {{"USR_ADMIN", Variant(true)}}); }},
        {"her own password with her group", [this] {
             Update("USR", Ilyana, {{"USR_PAS", Variant(QStringLiteral("X"))}, {"USRGRP_ID", Variant(1)}});
         }},
        {"a new user", [this] {
             TAtr atr;
             atr.SetObj(O("USR"));
             atr.SetDefaultValues();
             atr.GetByField(QStringLiteral("USR_LOGIN"))->SetValue(Variant(QStringLiteral("mallory")));
             atr.GetByField(QStringLiteral("USR_ADMIN"))->SetValue(Variant(true));
             Db->InTransaction([&] { atr.Post(); });
         }},
        {"deleting a user", [this] { Db->InTransaction([&] { DeleteRec(O("USR"), Variant(Spare)); }); }},
        {"a catalogue row", [this] {
             Update("OBJ", O("DEALSHIP")->Id(), {{"OBJ_CAPT", Variant(QStringLiteral("Пусто"))}});
         }},
        {"deleting a catalogue row", [this] {
             Db->InTransaction([&] { DeleteRec(O("FLTR"), SelectValue(*Db, QStringLiteral("select min(FLTR_ID) from FLTR"))); });
         }},
        {"a schema change", [this] {
             Db->InTransaction([&] { Db->CreateField(QStringLiteral("CLIENT"), QStringLiteral("CLIENT_X"), false, false, ftInt, 0); });
         }},
        {"the layouts of a field", [this] { Db->InTransaction([&] { DeleteFldLayoutNodes(*Db, O("DEALPROD")->GetFldByField(QStringLiteral("DEALPROD_PRICE"))->Id()); }); }},
        {"a group of users", [this] {
             TTree tree;
             tree.Load(O("USRGRP"));
             TTreeItem* grp = tree.RootTreeItem->TreeItemList[0];
             grp->SetCapt(QStringLiteral("Все менеджеры"));
             tree.Update(grp);
         }},
    };
    for (const TAdminCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        LoginAs(QStringLiteral("ilyana"));
        const QString before = Snapshot();
        EXPECT_EQ(RaisedMessage([&] { c.Act(); }), NotAdmin);
        EXPECT_EQ(Snapshot(), before);

        LoginAs(QStringLiteral("velkor"));
        EXPECT_EQ(RaisedText([&] { c.Act(); }), QString());
        EXPECT_NE(Snapshot(), before);
    }
}

// Her own password is the one row of the administration that a user who is
// not an administrator writes: alone, on her own row.
TEST_F(AdminTest, EveryoneChangesHerOwnPasswordAndNothingElse)
{
    // back to what the demo gives her on users: the list only
    ExecSQL(*Db, QStringLiteral("update UOA set NOOWNACC_ID = %1, OWNACC_ID = null, UOA_ADD = 0, UOA_TREE = 0"
                                " where USR_ID = %2 and OBJ_ID = %3")
                     .arg(Db->AccToCode(aReadTable).AsString())
                     .arg(Ilyana)
                     .arg(O("USR")->Id()));
    LoginAs(QStringLiteral("ilyana"));
    EXPECT_FALSE(IsAdminUser(*Db, Ilyana));
    const Variant velkors = SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(Velkor));
    EXPECT_EQ(RaisedText([&] { Update("USR", Ilyana, {{"USR_PAS", Variant(QStringLiteral("NEWDIGEST"))}}); }), QString());
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(Ilyana)),
              Variant(QStringLiteral("NEWDIGEST")));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(Velkor)), velkors);
    EXPECT_EQ(RaisedMessage([&] { Update("USR", Spare, {{"USR_PAS", Variant(QStringLiteral("OTHER"))}}); }), NotAdmin);
    EXPECT_TRUE(SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(Spare)).IsNull());
}

// A database always keeps an administrator: the last one can neither be
// unflagged nor deleted, by anyone; with a second one both work.
TEST_F(AdminTest, TheLastAdministratorStays)
{
    LoginAs(QStringLiteral("velkor"));
    const QString admins = QStringLiteral("select list(USR_LOGIN) from USR where USR_ADMIN = 1");
    EXPECT_EQ(SelectValue(*Db, admins), Variant(QStringLiteral("velkor")));
    EXPECT_EQ(RaisedMessage([&] { Update("USR", Velkor, {{"USR_ADMIN", Variant(false)}}); }),
              QStringLiteral("Нельзя снять флаг \"Администратор\" с последнего администратора."));
    EXPECT_EQ(RaisedMessage([&] { Db->InTransaction([&] { DeleteRec(O("USR"), Variant(Velkor)); }); }),
              QStringLiteral("Нельзя удалить последнего администратора."));
    EXPECT_EQ(SelectValue(*Db, admins), Variant(QStringLiteral("velkor")));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select count(*) from USR where USR_ID = %1").arg(Velkor)), Variant(1));

    // unflagging himself and flagging the spare user in one unit of work leaves one administrator
    TAtr mine, spare;
    mine.SetObj(O("USR"));
    spare.SetObj(O("USR"));
    mine.SetRecId(Velkor);
    spare.SetRecId(Spare);
    mine.GetByField(QStringLiteral("USR_ADMIN"))->SetValue(Variant(false));
    spare.GetByField(QStringLiteral("USR_ADMIN"))->SetValue(Variant(true));
    EXPECT_EQ(RaisedText([&] { Db->InTransaction([&] { mine.Post(); spare.Post(); }); }),
              QStringLiteral("Нельзя снять флаг \"Администратор\" с последнего администратора."));
    EXPECT_EQ(RaisedText([&] { Db->InTransaction([&] { spare.Post(); mine.Post(); }); }), QString());
    EXPECT_EQ(SelectValue(*Db, admins), Variant(QStringLiteral("spare")));

    // velkor is no administrator now: the spare one is the last, and velkor may not touch him
    EXPECT_EQ(RaisedMessage([&] { Db->InTransaction([&] { DeleteRec(O("USR"), Variant(Spare)); }); }), NotAdmin);
    Db->CurrentUserId = Spare;
    EXPECT_EQ(RaisedMessage([&] { Db->InTransaction([&] { DeleteRec(O("USR"), Variant(Spare)); }); }),
              QStringLiteral("Нельзя удалить последнего администратора."));
    EXPECT_EQ(SelectValue(*Db, admins), Variant(QStringLiteral("spare")));
}

} // namespace
