/*
 * Checks the client layer under TDB. ParseParams rewrites named parameters to positional ones, and
 * statements run on the KINDS table that IBSQLTest creates for each test. The tests cover the
 * Variant kind each column type reads as, parameters of each kind sent and read back, repeated
 * names and re-execution, the engine's errors, a failure injected at a chosen statement, cursors
 * closed by a commit, and BLOB reads that fail without keeping engine memory. Statements come from
 * CreateIBSQLS, or from CreateIBSQLC inside a transaction.
 */
#include "support/catpicture.h"
#include "support/testdb.h"

namespace {

TEST(ParseParams, NamesAndTheTextSent)
{
    struct Case {
        const char* text;
        const char* sent;
        QStringList names;
    };
    // A name used twice is listed twice; a colon inside a string literal, a quoted identifier or a
    // block or line comment starts no parameter, and a doubled quote does not end a literal.
    const Case cases[] = {
        {"select * from OBJ where OBJ_ID = :OBJ_ID", "select * from OBJ where OBJ_ID = ?", {"OBJ_ID"}},
        {"where T0.A = :0 and T1.B = :1", "where T0.A = ? and T1.B = ?", {"0", "1"}},
        {"where A = :X or B = :X", "where A = ? or B = ?", {"X", "X"}},
        {"select ':NOPE' from T where A = :P", "select ':NOPE' from T where A = ?", {"P"}},
        {"select \"A:B\" from T", "select \"A:B\" from T", {}},
        {"/* Клиент :NAME */ select 1 from T where A = :A", "/* Клиент :NAME */ select 1 from T where A = ?", {"A"}},
        {"select 1 -- :C\r\nfrom T where D = :D", "select 1 -- :C\r\nfrom T where D = ?", {"D"}},
        {"select 'it''s :Q' from T", "select 'it''s :Q' from T", {}},
    };
    for (const Case& c : cases) {
        const TParsedSQL p = ParseParams(QString::fromUtf8(c.text));
        EXPECT_EQ(p.Text, QString::fromUtf8(c.sent)) << c.text;
        EXPECT_EQ(p.Names, c.names) << c.text;
    }
}

class IBSQLTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // Created in SetUp, so each test starts with an empty KINDS.
        ExecSQL(*Db, "create table KINDS (K_ID integer not null primary key, K_INT integer, K_BIG bigint,"
                     " K_N2 numeric(18,2), K_N4 numeric(18,4), K_N6 numeric(18,6), K_DBL double precision,"
                     " K_STR varchar(50), K_CHR char(5), K_DATE date, K_TS timestamp, K_SMALL smallint)");
    }

    // Inserts and commits one row through named parameters in a transaction of its own; the
    // columns it does not name stay null.
    void Insert(int AId, const Variant& AInt, const Variant& AN2, const Variant& AStr, const Variant& ADate)
    {
        Db->InTransaction([&] {
            auto q = Db->CreateIBSQLC();
            q->SetSQL("insert into KINDS (K_ID, K_INT, K_N2, K_STR, K_DATE) values (:ID, :I, :N2, :S, :D)");
            q->ParamByName("ID").SetAsInteger(AId);
            q->ParamByName("I").SetValue(AInt);
            q->ParamByName("N2").SetValue(AN2);
            q->ParamByName("S").SetValue(AStr);
            q->ParamByName("D").SetValue(ADate);
            q->ExecQuery();
        });
    }
};

TEST_F(IBSQLTest, ValuesArriveAsTheirKinds)
{
    // Fills all twelve columns in table order, so FieldCount is 12 and index 7 is K_STR.
    ExecSQL(*Db, "insert into KINDS values (1, 7, 5000000000, 12.5, -0.1234, 1.123456, 0.25, 'Ёлка', 'ab', "
                 "'2026-03-01', '2026-03-01 10:11:12', -3)");
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select * from KINDS");
    q->ExecQuery();
    ASSERT_FALSE(q->Eof());
    struct Case { const char* col; Variant::TKind kind; Variant want; };
    // bigint reads as float; numeric(18,2) and (18,4) as fixed, FromScaled(125000) being 12.5;
    // numeric(18,6), with more decimals than a fixed value's four, as float; a timestamp as a date
    // of its day; char(5) without its padding.
    const Case cases[] = {
        {"K_INT", Variant::vkInt, Variant(7)},
        {"K_BIG", Variant::vkFloat, Variant(5000000000.0)},
        {"K_N2", Variant::vkFixed, Variant::FromScaled(125000)},
        {"K_N4", Variant::vkFixed, Variant::FromScaled(-1234)},
        {"K_N6", Variant::vkFloat, Variant(1.123456)},
        {"K_DBL", Variant::vkFloat, Variant(0.25)},
        {"K_STR", Variant::vkString, Variant(QStringLiteral("Ёлка"))},
        {"K_CHR", Variant::vkString, Variant("ab")},
        {"K_DATE", Variant::vkDate, Variant(QDate(2026, 3, 1))},
        {"K_TS", Variant::vkDate, Variant(QDate(2026, 3, 1))},
        {"K_SMALL", Variant::vkInt, Variant(-3)},
    };
    for (const Case& c : cases) {
        const Variant v = q->FieldByName(c.col).AsVariant();
        EXPECT_EQ(v.Kind(), c.kind) << c.col;
        EXPECT_EQ(v, c.want) << c.col << " " << v.AsString().toStdString();
    }
    // A fixed value's text has a decimal comma and no trailing zero.
    EXPECT_EQ(q->FieldByName("K_N2").AsString(), QStringLiteral("12,5"));
    EXPECT_EQ(q->FieldCount(), 12);
    EXPECT_EQ(q->Fields(7).Name(), QStringLiteral("K_STR"));
}

TEST_F(IBSQLTest, ParametersOfEveryKindRoundTrip)
{
    // FromScaled(-12345) is -1.2345, stored in numeric(18,2) as -1.23; in row 2, 3.456 becomes
    // 3.46, and in row 3 the text "17" and the int 7 are taken by their columns.
    Insert(1, Variant(42), Variant::FromScaled(-12345), Variant(QStringLiteral("Поставщик \"Рога\"")),
           Variant(QDate(1999, 12, 31)));
    Insert(2, Variant::Null(), Variant(3.456), Variant::Null(), Variant::Null());
    Insert(3, Variant("17"), Variant(7), Variant(QString()), Variant(QDate(2030, 1, 2)));
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select K_INT, K_N2, K_STR, K_DATE from KINDS order by K_ID");
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsInteger(), 42);
    EXPECT_EQ(q->Fields(1).AsVariant(), Variant(-1.23));   // numeric(18,2) rounds the fourth-decimal value
    EXPECT_EQ(q->Fields(2).AsString(), QStringLiteral("Поставщик \"Рога\""));
    EXPECT_EQ(q->Fields(3).AsVariant().AsDate(), QDate(1999, 12, 31));
    q->Next();
    EXPECT_TRUE(q->Fields(0).IsNull());
    EXPECT_EQ(q->Fields(0).AsInteger(), 0);            // null reads as 0 …
    EXPECT_EQ(q->Fields(2).AsString(), QString());    // … and as the empty text
    EXPECT_TRUE(q->Fields(2).AsVariant().IsNull());  // … but stays null as a value
    EXPECT_EQ(q->Fields(1).AsVariant(), Variant(3.46));
    q->Next();
    EXPECT_EQ(q->Fields(0).AsInteger(), 17);
    EXPECT_EQ(q->Fields(2).AsVariant(), Variant(QString()));   // the empty text is not null
    EXPECT_EQ(q->Fields(3).AsVariant().AsDate(), QDate(2030, 1, 2));
    q->Next();
    EXPECT_TRUE(q->Eof());
    // Counted after the cursor has passed the last row.
    EXPECT_EQ(q->RecordCount(), 3);
}

TEST_F(IBSQLTest, SameNameTwiceNumericNamesAndReexecution)
{
    for (int i = 1; i <= 5; ++i)
        Insert(i, Variant(i * 10), Variant::Null(), Variant(QString::number(i)), Variant::Null());
    auto q = Db->CreateIBSQLS();
    // The lines are sent as one text; :0 appears twice but ParamNames lists it once, and :2 in the
    // comment is no parameter.
    q->SetSQL(QStringList{"select K_ID, K_INT as DOUBLED", "from KINDS",
                          "where K_ID >= :0 and K_ID <= :1 or K_INT = :0 * 10 /* :2 is no parameter */",
                          "order by K_ID"});
    EXPECT_EQ(q->ParamNames(), (QStringList{"0", "1"}));
    q->ParamByName("0").SetAsInteger(2);
    q->ParamByName("1").SetAsInteger(3);
    // K_ID between 2 and 3, or K_INT = 20, which is row 2 again: rows 2 and 3.
    q->ExecQuery();
    QList<int> ids;
    for (; !q->Eof(); q->Next())
        ids.append(q->FieldByName("K_ID").AsInteger());
    EXPECT_EQ(ids, (QList<int>{2, 3}));
    // Field names are found without regard to case.
    EXPECT_EQ(q->FieldByName("doubled").Name(), QStringLiteral("DOUBLED"));

    q->Close();
    // :1 keeps its value 3 after Close, so only K_INT = 50 matches: row 5.
    q->ParamByName("0").SetAsInteger(5);
    q->ExecQuery();
    EXPECT_EQ(q->FieldByName("K_ID").AsInteger(), 5);
    EXPECT_EQ(q->RecordCount(), 1);
    q->Next();
    EXPECT_TRUE(q->Eof());

    EXPECT_THROW(q->ParamByName("NOPE"), EIBError);
    EXPECT_THROW(q->FieldByName("NOPE"), EIBError);
}

TEST_F(IBSQLTest, ClientErrorsCarryTheClientsMessage)
{
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select * from NO_SUCH_TABLE");
    try {
        q->ExecQuery();
        FAIL() << "no error";
    } catch (const EIBError& e) {
        // The message carries the engine's own text and the table it names, and the error keeps
        // the engine's codes.
        EXPECT_TRUE(e.Message().contains("NO_SUCH_TABLE")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("Table unknown")) << e.Message().toStdString();
        EXPECT_FALSE(e.Codes().isEmpty());
    }
    // the statement can take a good text afterwards
    q->SetSQL("select count(*) from KINDS");
    // The same statement object takes a good text and runs after the failure.
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsInteger(), 0);
}

TEST_F(IBSQLTest, TheChosenStatementFailsOnceAndOnlyIt)
{
    // the third statement from now fails without reaching the server; the unit rolls back
    const QString before = SchemaText(*Db);
    // FailPending reports the armed failure until it fires.
    Db->ibdb->FailStatementAt(3);
    EXPECT_TRUE(Db->ibdb->FailPending());
    // Inserts 1 and 2 run and insert 3 fails; the error reaches the caller, and afterwards KINDS
    // is empty and SchemaText is as before.
    EXPECT_THROW(Db->InTransaction([&] {
        auto q = Db->CreateIBSQLC();
        for (int id = 1; id <= 4; ++id) {
            q->SetSQL(QStringLiteral("insert into KINDS (K_ID) values (%1)").arg(id));
            q->ExecQuery();
        }
    }), EIBError);
    EXPECT_FALSE(Db->ibdb->FailPending());
    EXPECT_EQ(SchemaText(*Db), before);
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select count(*) from KINDS");
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsInteger(), 0);
    // it fired once: the same work now goes through
    Insert(1, 5, Variant(), Variant(), Variant());
    // After FailStatementAt(0) no failure fires: the insert goes through and two rows are counted.
    Db->ibdb->FailStatementAt(2);
    Db->ibdb->FailStatementAt(0);
    Insert(2, 6, Variant(), Variant(), Variant());
    // Re-executes the count statement prepared above.
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsInteger(), 2);
    EXPECT_NE(SchemaText(*Db), before);
}

TEST_F(IBSQLTest, ReadingPastTheLastRowFails)
{
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select K_ID from KINDS");
    q->ExecQuery();
    EXPECT_TRUE(q->Eof());
    // Past the last row, here on an empty result, reading a field raises.
    EXPECT_THROW(q->Fields(0).AsVariant(), EIBError);
}

TEST_F(IBSQLTest, CommitClosesOpenCursorsOfItsTransaction)
{
    Insert(1, Variant(1), Variant::Null(), Variant::Null(), Variant::Null());
    auto q = Db->CreateIBSQLC();
    Db->StartTransaction();
    q->SetSQL("select K_ID from KINDS");
    q->ExecQuery();
    EXPECT_FALSE(q->Eof());
    // Committing the transaction of an open cursor closes it: Eof turns true though row 1 was
    // current.
    Db->CommitTransaction();
    EXPECT_TRUE(q->Eof());
    Db->StartTransaction();
    q->ExecQuery();   // prepared statements outlive the transaction
    EXPECT_EQ(q->Fields(0).AsInteger(), 1);
    Db->RollbackTransaction();
}

// Bytes of memory the engine uses for this attachment, read in a transaction of
// its own, as the monitoring tables show them when it starts.
qint64 AttachmentMemory(TDB& ADB)
{
    // Its own read-committed, read-only transaction, started and committed here, so the reading
    // does not depend on Db's transactions.
    TIBTransaction t(ADB.ibdb.get());
    t.Params = {"read", "read_committed", "rec_version"};
    t.StartTransaction();
    TIBSQL q(ADB.ibdb.get(), &t);
    q.SetSQL("select M.MON$MEMORY_USED from MON$ATTACHMENTS A"
             " join MON$MEMORY_USAGE M on M.MON$STAT_ID = A.MON$STAT_ID"
             " where A.MON$ATTACHMENT_ID = current_connection");
    q.ExecQuery();
    // AsScaled is the value times FixedScale, so dividing gives whole bytes.
    const qint64 used = q.Fields(0).AsVariant().AsScaled() / Variant::FixedScale;
    q.Close();
    t.Commit();
    return used;
}

// A BLOB whose read fails is given back to the engine: a hundred failed reads
// leave the connection's memory as it was (an open BLOB holds about a page),
// the failure reaches the caller as it was raised, and the statement reads on.
TEST_F(IBSQLTest, FailedBlobReadsGiveTheirBlobsBack)
{
    ExecSQL(*Db, "create table NOTES (N_ID integer not null primary key, N_TEXT blob sub_type text)");
    ExecSQL(*Db, "insert into NOTES values (1, 'Заметка о сделке')");
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select N_TEXT from NOTES");
    auto read = [&] {
        TCursorGuard guard(q.get());
        q->ExecQuery();
        return q->Fields(0).AsString();
    };
    EXPECT_EQ(read(), "Заметка о сделке");
    const qint64 before = AttachmentMemory(*Db);

    struct THook {
        // Makes each BLOB segment read raise; the destructor clears the hook when the block ends,
        // also when an ASSERT_EQ leaves the test early, so later reads work again.
        THook() { IBBlobSegmentRead = [] { throw EIBError("Сбой чтения BLOB.", {}); }; }
        ~THook() { IBBlobSegmentRead = nullptr; }
    };
    {
        THook failing;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(RaisedText(read), "Сбой чтения BLOB.") << i;
    }
    EXPECT_LT(AttachmentMemory(*Db) - before, 200 * 1024);
    // Once the hook is gone the statement reads the note again.
    EXPECT_EQ(read(), "Заметка о сделке");
}

} // namespace
