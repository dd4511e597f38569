/*
 * Checks that every catalogue table gets a descending index on its own key, and that the upgrade
 * adds such indexes to a database that lacks them. Missing() lists the tables in OBJ that exist in
 * the database but have no single-segment descending index on the column named after the table
 * plus _ID. The test drops two of these indexes to imitate an older database. It then runs
 * UpgradeKeyDescIndexes twice and expects the second run to execute a single statement. Finally it
 * checks that a descending sort over DEAL returns every key.
 */
#include "support/testdb.h"

#include "sysdesc/keyupgrade.h"

#include <algorithm>

namespace {

class KeyUpgradeTest : public DbTest {
protected:
    QString NewDbPath() override { return NewDemoDbPath(); }

    // The catalogue's tables whose key has no descending index.
    QStringList Missing()
    {
        QStringList r;
        auto q = Db->CreateIBSQLS();
        // RDB$INDEX_TYPE = 1 marks a descending index in the Firebird system tables. The table
        // must exist in RDB$RELATIONS, so catalogue rows without a real table are never reported.
        // The result is sorted by name, so the list can be compared with a literal.
        q->SetSQL("select trim(O.OBJ_TABLE) from OBJ O"
                  " where exists (select 1 from RDB$RELATIONS R where R.RDB$RELATION_NAME = O.OBJ_TABLE)"
                  " and not exists (select 1 from RDB$INDICES I join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
                  "   where I.RDB$RELATION_NAME = O.OBJ_TABLE and I.RDB$INDEX_TYPE = 1 and I.RDB$SEGMENT_COUNT = 1"
                  "   and S.RDB$FIELD_NAME = O.OBJ_TABLE || '_ID')"
                  " order by 1");
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.append(q->Fields(0).AsString());
        return r;
    }
};

TEST_F(KeyUpgradeTest, EveryTableOfANewDatabaseHasItAndAnOlderOneGetsItOnce)
{
    EXPECT_EQ(Missing(), QStringList());
    EXPECT_GT(SelectValue(*Db, "select count(*) from OBJ").AsInteger(), 10);

    // as an older database: two tables without it
    Db->RestartReadTransaction();
    ExecSQL(*Db, "drop index DK_DEAL_ID");
    ExecSQL(*Db, "drop index DK_CURR_ID");
    Db->RestartReadTransaction();
    // The tables come back in name order, so CURR comes before DEAL even though DEAL's index was
    // dropped first.
    EXPECT_EQ(Missing(), QStringList({"CURR", "DEAL"}));

    UpgradeKeyDescIndexes(*Db);
    EXPECT_EQ(Missing(), QStringList());
    // and later logins only look
    const qint64 before = Db->ibdb->ExecCount();
    UpgradeKeyDescIndexes(*Db);
    // On a database that already has every index, the upgrade must only query: ExecCount grows by
    // exactly one statement.
    EXPECT_EQ(Db->ibdb->ExecCount() - before, 1);

    // the rows sorted through it are all there, in the key's order
    std::vector<int> desc;
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select DEAL_ID from DEAL order by DEAL_ID desc");
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            desc.push_back(q->Fields(0).AsInteger());
    }
    const std::set<int> all = SelectKeys(*Db, "select DEAL_ID from DEAL");
    // The descending fetch must equal the full key set walked backwards: no row lost or repeated,
    // strictly in key order.
    EXPECT_EQ(desc, std::vector<int>(all.rbegin(), all.rend()));
    EXPECT_FALSE(desc.empty());
}

} // namespace
