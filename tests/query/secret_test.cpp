#include "support/testdb.h"

#include "db/demo.h"
#include "query/sql.h"
#include "record/atr.h"
#include "views/tbl.h"

namespace {

// The password digest cannot be read through the builder by anyone: no select
// lists it, no condition compares it, directly or along a reference. Were it
// otherwise, a filter such as "contains 6E6FDF" would tell the administrator's
// digest one character at a time.
class SecretTest : public DemoTest {
protected:
    TObj* O(const char* ATable) { return Db->ObjList->GetObjByTable(ATable); }
    TFld* F(const char* ATable, const char* AField) { return O(ATable)->GetFldByField(AField); }
    TFld* Pas() { return F("USR", "USR_PAS"); }

    struct User { const char* login; QString password; };
    std::vector<User> Users() const { return {{"velkor", TestAdminPassword}, {"ilyana", TestDemoPassword}}; }

    // The refusal the builder gives; empty when it built the statement.
    QString Refusal(TObj* AObj, TFilter* AFilter)
    {
        return RaisedMessage([&] {
            TSQL sql;
            sql.SetObj(AObj);
            sql.AddFld(AObj->PKFld);
            sql.AddFilter(AFilter);
            sql.GetSelectSQL();
        });
    }
    static bool IsRefusal(const QString& AText)
    {
        return AText.startsWith(QStringLiteral("У вас нет доступа к полю \"Пароль\" объекта \"Пользователь\""));
    }
};

TEST_F(SecretTest, NoConditionOnThePasswordIsBuiltForAnyUser)
{
    for (const User& u : Users()) {
        SCOPED_TRACE(u.login);
        Login(u.login, u.password);
        const QString prefix = QStringLiteral("6E6FDF");
        struct Case { TFilterTreeType type; bool no; Variant value; };
        const Case cases[] = {
            {fttContaining, false, prefix}, {fttContaining, true, prefix}, {fttEqual, false, prefix},
            {fttGreater, false, prefix}, {fttLess, true, prefix}, {fttEmpty, false, Variant::Null()},
        };
        for (const Case& c : cases) {
            // on the user table itself, and on deals through their owner
            for (TObj* obj : {O("USR"), O("DEAL")}) {
                TFilter f;
                f.RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
                TFilterTree* n = f.RootFilterTree->AddSomeFilterTree(Variant(0), Pas(), c.no, c.type, c.value);
                if (obj == O("DEAL"))
                    n->Path.Add(F("DEAL", "USR_ID"));
                EXPECT_TRUE(IsRefusal(Refusal(obj, &f))) << obj->Table().toStdString() << " " << int(c.type);
            }
        }
        // deep in a tree of "or" under "and" as well
        TFilter f;
        f.RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
        TFilterTree* any = f.RootFilterTree->AddTypeFilterTree(fttOr);
        any->AddSomeFilterTree(Variant(0), F("USR", "USR_NAME"), false, fttContaining, Variant("а"));
        any->AddSomeFilterTree(Variant(0), Pas(), false, fttContaining, Variant(prefix));
        EXPECT_TRUE(IsRefusal(Refusal(O("USR"), &f)));
        // the same filter without the password node runs
        any->FilterTreeList.Remove(any->FilterTreeList.Last());
        EXPECT_EQ(Refusal(O("USR"), &f), QString());
    }
}

TEST_F(SecretTest, NoSelectListsThePasswordAndLayoutsNamingItShowNothing)
{
    for (const User& u : Users()) {
        SCOPED_TRACE(u.login);
        Login(u.login, u.password);
        TSQL sql;
        sql.SetObj(O("USR"));
        sql.AddFld(Pas());
        EXPECT_TRUE(IsRefusal(RaisedMessage([&] { sql.GetSelectSQL(); })));
        // along a reference too: a deal's owner's digest
        TFldList path;
        path.Add(F("DEAL", "USR_ID"));
        sql.SetObj(O("DEAL"));
        sql.AddFldPath(Pas(), path, true, false);
        EXPECT_TRUE(IsRefusal(RaisedMessage([&] { sql.GetSelectSQL(); })));

        // a stored grid layout that names the digest, directly and through the
        // deal's owner: the column is there, with nothing behind it
        for (TObj* obj : {O("USR"), O("DEAL")}) {
            TTbl tbl;
            tbl.TblTree = std::make_unique<TTblTree>();
            tbl.TblTree->SetFld(obj->PKFld);
            auto add = [](TTblTree* AParent, TFld* AFld) {
                auto n = std::make_unique<TTblTree>();
                n->SetFld(AFld);
                n->Parent = AParent;
                return AParent->TblTreeList.Add(std::move(n));
            };
            TTblTree* parent = obj == O("USR") ? tbl.TblTree.get() : add(tbl.TblTree.get(), F("DEAL", "USR_ID"));
            TTblTree* name = add(parent, F("USR", "USR_NAME"));
            TTblTree* pas = add(parent, Pas());
            sql.SetObj(obj);
            sql.AddTbl(&tbl);
            const QString text = sql.GetSelectSQL();
            EXPECT_FALSE(text.contains("USR_PAS")) << text.toStdString();
            EXPECT_EQ(pas->ColNum, -1);
            EXPECT_GE(name->ColNum, 0);
            auto q = Db->CreateIBSQLS();
            q->SetSQL(text);
            sql.SetParams(q.get());
            q->ExecQuery();
            EXPECT_FALSE(q->Eof());
            q->Close();
        }
    }
}

// A filter stored in the catalogue with a node on the password, applied always
// to the users' grid, cannot make the grid answer: building the grid's select
// refuses, for the administrator as for ilyana.
TEST_F(SecretTest, StoredFilterOnThePasswordFailsSafe)
{
    ExecSQL(*Db, QStringLiteral("insert into FLTR (FLTR_ID, OBJ_ID, FLTR_SID, FLTR_CAPT, FLTR_ALWAYS, FLTR_DEV)"
                                " values (9001, %1, 'Oracle', 'Оракул', 1, 0)").arg(O("USR")->Id()));
    ExecSQL(*Db, QStringLiteral("insert into FLTRTREE (FLTRTREE_ID, FLTR_ID, FLTRTRTP_ID, FLTRTREE_LFT, FLTRTREE_RGT,"
                                " FLTRTREE_SID, FLTRTREE_NOT, FLTRTREE_VALUE, FLD_ID, FLTRTREE_HASPATH)"
                                " values (9001, 9001, %1, 1, 2, 'Pas', 0, '6E6FDF', %2, 0)")
                     .arg(Db->FilterTreeTypeToCode(fttContaining).AsInteger()).arg(Pas()->Id()));
    for (const User& u : Users()) {
        SCOPED_TRACE(u.login);
        Login(u.login, u.password);
        TTbl tbl;
        ASSERT_TRUE(tbl.LoadByUser(O("USR"), nullptr, Db->CurrentUserId, true));
        TOwnFilterList filters;
        filters.Load(&tbl);
        ASSERT_NE(filters.GetBySId("Oracle"), nullptr) << "the stored filter is the grid's";
        TSQL sql;
        sql.SetObj(O("USR"));
        sql.AddTbl(&tbl);
        const QString refusal = RaisedMessage([&] {
            for (TFilter* f : filters)
                sql.AddFilter(f);
            sql.GetSelectSQL();
        });
        EXPECT_TRUE(IsRefusal(refusal)) << refusal.toStdString();
    }
}

// A user's record never reads the digest: the attribute of the password stays
// empty, also for the administrator.
TEST_F(SecretTest, TheRecordOfAUserNeverHoldsItsDigest)
{
    {
        const User u = Users().front();
        Login(u.login, u.password);
        TAtr atr;
        atr.SetObj(O("USR"));
        for (TAtrItem* i : atr)
            i->ForCard = true;
        atr.SetRecId(Db->CurrentUserId);
        EXPECT_EQ(atr.GetByField("USR_LOGIN")->Value(), Variant(u.login));
        EXPECT_TRUE(atr.GetByField("USR_PAS")->Value().IsNullOrEmpty());
        EXPECT_FALSE(atr.GetByField("USR_PAS")->Modified);
    }
}

} // namespace
