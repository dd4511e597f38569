#include "support/testdb.h"

#include "catalog/obj.h"
#include "sysdesc/adminupgrade.h"
#include "sysdesc/catdelete.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// A demo company's database taken back to the time before the administrator
// flag: no column USR_ADMIN, no catalogue row, no control or grid column for it.
class AdminUpgradeTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        const int fld = FldId();
        ASSERT_GT(fld, 0);
        Db->InTransaction([&] {
            DeleteFldLayoutNodes(*Db, fld);
            auto q = Db->CreateIBSQLC();
            q->SetSQL(QStringLiteral("delete from FLD where FLD_ID = %1").arg(fld));
            q->ExecQuery();
        });
        Db->Clear();
        Db->RestartReadTransaction();
        Db->InTransaction([&] { Db->DropField(QStringLiteral("USR"), QStringLiteral("USR_ADMIN")); });
        Db->RestartReadTransaction();
        ASSERT_EQ(Int("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'USR'"
                      " and RDB$FIELD_NAME = 'USR_ADMIN'"), 0);
        Ilyana = Int("select USR_ID from USR where USR_LOGIN = 'ilyana'");
    }
    int Int(const QString& ASelect) const { return SelectValue(*Db, ASelect).AsInteger(); }
    int FldId() const
    {
        return Int("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                   " where O.OBJ_TABLE = 'USR' and F.FLD_FIELD = 'USR_ADMIN'");
    }
    QStringList Admins() const
    {
        QStringList r;
        auto q = Db->CreateIBSQLS();
        q->SetSQL(QStringLiteral("select USR_LOGIN from USR where USR_ADMIN = 1 order by USR_LOGIN"));
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.append(q->Fields(0).AsString());
        return r;
    }
    // Sets columns of ilyana's access record for the object of ATable, made when missing.
    void GrantIlyana(const char* ATable, const QString& ASet)
    {
        const QString obj = QStringLiteral("(select OBJ_ID from OBJ where OBJ_TABLE = '%1')").arg(QLatin1String(ATable));
        ExecSQL(*Db, QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, UOA_ADD, UOA_TREE)"
                                    " select gen_id(UOA_ID, 1), %1, %2, 0, 0 from RDB$DATABASE"
                                    " where not exists (select * from UOA where USR_ID = %1 and OBJ_ID = %2)")
                         .arg(Ilyana)
                         .arg(obj));
        ExecSQL(*Db, QStringLiteral("update UOA set %1 where USR_ID = %2 and OBJ_ID = %3").arg(ASet).arg(Ilyana).arg(obj));
    }
    QString Code(TAcc AAcc) const { return Db->AccToCode(AAcc).AsString(); }
    // The upgrade as the login runs it, then the catalogue as the program loads it.
    void Upgrade()
    {
        UpgradeAdminFlag(*Db);
        Db->RestartReadTransaction();
    }

    int Ilyana = 0;
};

// A new database has its first user as administrator; the demo's manager is none.
TEST(AdminFlag, TheFirstUserOfANewDatabaseIsItsAdministrator)
{
    // the plain database has velkor alone, the demo adds ilyana, who is no administrator
    for (const auto& [path, others] : {std::pair{NewTestDbPath(), 0}, std::pair{NewDemoDbPath(), 1}}) {
        TDB db;
        db.Settings.Database = path;
        db.Connect();
        EXPECT_EQ(SelectValue(db, QStringLiteral("select list(USR_LOGIN) from USR where USR_ADMIN = 1")),
                  Variant(QStringLiteral("velkor")));
        EXPECT_EQ(SelectValue(db, QStringLiteral("select list(USR_LOGIN) from USR where USR_ADMIN = 0")),
                  others ? Variant(QStringLiteral("ilyana")) : Variant::Null());
        db.Disconnect();
    }
}

// Who becomes an administrator: whoever could write the access rows of others
// until now. With nobody, the first user.
TEST_F(AdminUpgradeTest, FlagsThoseWhoCouldChangeRightsOnce)
{
    struct Case {
        const char* name;
        std::function<void()> rights;
        QStringList admins;
    };
    const std::initializer_list<Case> cases = {
        {"as the demo has them", [] {}, {"velkor"}},
        {"ilyana adds users", [this] { GrantIlyana("USR", "UOA_ADD = 1"); }, {"ilyana", "velkor"}},
        {"ilyana edits users", [this] { GrantIlyana("USR", "NOOWNACC_ID = " + Code(aEdit)); }, {"ilyana", "velkor"}},
        {"ilyana may only open users", [this] { GrantIlyana("USR", "NOOWNACC_ID = " + Code(aReadCard)); }, {"velkor"}},
        {"rights on the access rows decide", [this] { GrantIlyana("UOA", "OWNACC_ID = " + Code(aFull)); }, {"ilyana"}},
        {"only reading the access rows, the first user",
         [this] { GrantIlyana("UOA", "NOOWNACC_ID = " + Code(aReadCard)); }, {"velkor"}},
        {"nobody may change users, the first user",
         [this] { ExecSQL(*Db, "delete from UOA where OBJ_ID = (select OBJ_ID from OBJ where OBJ_TABLE = 'USR')"); },
         {"velkor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.rights();
        Upgrade();
        EXPECT_EQ(Admins(), c.admins);
        Db->Load();
        ExpectEveryTableDescribed(*Db);
        TObj* usr = Db->ObjList->GetObjByTable(QStringLiteral("USR"));
        const TFld* flag = usr->GetFldByField(QStringLiteral("USR_ADMIN"));
        EXPECT_EQ(flag->Capt(), QStringLiteral("Администратор"));
        EXPECT_EQ(flag->FldType(), ftBoolean);
        EXPECT_TRUE(flag->NotNull() && flag->Def0());
        // the user card shows it as a check box, the grid of users as a column
        const QString onCard = QStringLiteral("select count(*) from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID"
                                              " where C.OBJ_ID = %1 and C.CARD_DEFAULT = 1 and T.FLD_ID = %2"
                                              " and T.CTRLTRTP_ID = %3")
                                   .arg(usr->Id())
                                   .arg(flag->Id())
                                   .arg(Db->CtrlTreeTypeToCode(ctCheckBx).AsInteger());
        const QString inGrid = QStringLiteral("select count(*) from TBLTREE T join TBL G on G.TBL_ID = T.TBL_ID"
                                              " where G.OBJ_ID = %1 and G.TBL_DEFAULT = 1 and T.FLD_ID = %2")
                                   .arg(usr->Id())
                                   .arg(flag->Id());
        EXPECT_EQ(Int(onCard), 1);
        EXPECT_EQ(Int(inGrid), 1);

        // once: later rights give nobody the flag, and nothing is described twice
        Db->Clear();
        GrantIlyana("USR", "UOA_ADD = 1, NOOWNACC_ID = " + Code(aFull));
        GrantIlyana("UOA", "UOA_ADD = 1, NOOWNACC_ID = " + Code(aFull));
        Upgrade();
        EXPECT_EQ(Admins(), c.admins);
        EXPECT_EQ(Int("select count(*) from FLD where FLD_FIELD = 'USR_ADMIN'"), 1);
        EXPECT_EQ(Int(onCard), 1);
        EXPECT_EQ(Int(inGrid), 1);
    }
}

// A stop between the column and the flags (the second unit of work fails)
// leaves the column and nobody flagged; the next connection gives the flags.
TEST_F(AdminUpgradeTest, AStopBeforeTheFlagsIsFinishedNextTime)
{
    int commits = 0;
    Db->BeforeCommit = [&] {
        if (++commits == 2)
            RaisePos(QStringLiteral("остановлено"));
    };
    EXPECT_EQ(RaisedMessage([&] { Upgrade(); }), QStringLiteral("остановлено"));
    Db->BeforeCommit = nullptr;
    Db->RestartReadTransaction();
    EXPECT_GT(FldId(), 0);
    EXPECT_EQ(Admins(), QStringList());
    Upgrade();
    EXPECT_EQ(Admins(), QStringList{QStringLiteral("velkor")});
    Db->Load();
    ExpectEveryTableDescribed(*Db);
}

} // namespace
