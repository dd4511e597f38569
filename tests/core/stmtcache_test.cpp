#include "support/testdb.h"

namespace {

class StatementCacheTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ExecSQL(*Db, "create table PETS (P_ID integer not null primary key, P_NAME varchar(20))");
        ExecSQL(*Db, "insert into PETS values (1, 'Кот')");
        ExecSQL(*Db, "insert into PETS values (2, 'Ёж')");
        ExecSQL(*Db, "insert into PETS values (3, 'Лис')");
    }

    qint64 Prepares() const { return Db->ibdb->PrepareCount(); }

    // Names of the rows of a select, read through a statement of its own.
    QStringList Names(const QString& AText)
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL(AText);
        QStringList names;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            names << q->FieldByName("P_NAME").AsString();
        return names;
    }
};

const QString SelectPets = QStringLiteral("select P_ID, P_NAME from PETS order by P_ID");

TEST_F(StatementCacheTest, TheSameTextIsPreparedOnceAndAnotherTextAgain)
{
    const qint64 before = Prepares();
    EXPECT_EQ(Names(SelectPets), (QStringList{"Кот", "Ёж", "Лис"}));
    EXPECT_EQ(Prepares(), before + 1);
    // a new statement object, the same text: the kept statement, and the rows it gives are current
    ExecSQL(*Db, "update PETS set P_NAME = 'Пёс' where P_ID = 2");
    const qint64 afterUpdate = Prepares();
    EXPECT_EQ(Names(SelectPets), (QStringList{"Кот", "Пёс", "Лис"}));
    EXPECT_EQ(Prepares(), afterUpdate);
    // one object changing its text back and forth prepares each text once
    auto q = Db->CreateIBSQLS();
    const qint64 start = Prepares();
    for (int i = 0; i < 3; ++i) {
        q->SetSQL("select count(*) from PETS where P_ID > :ID");
        q->ParamByName("ID").SetAsInteger(i);
        q->ExecQuery();
        EXPECT_EQ(q->Fields(0).AsInteger(), 3 - i);
        q->SetSQL(SelectPets);
        q->ExecQuery();
        EXPECT_EQ(q->FieldByName("P_NAME").AsString(), QStringLiteral("Кот"));
    }
    EXPECT_EQ(Prepares(), start + 1);   // SelectPets was kept from before
    // a statement run in the write transaction uses the same kept statement
    q.reset();
    Db->InTransaction([&] {
        auto c = Db->CreateIBSQLC();
        c->SetSQL(SelectPets);
        c->ExecQuery();
        EXPECT_EQ(c->FieldByName("P_NAME").AsString(), QStringLiteral("Кот"));
    });
    EXPECT_EQ(Prepares(), start + 1);
}

TEST_F(StatementCacheTest, AStatementWithAnOpenCursorIsNotHandedOutTwice)
{
    Names(SelectPets);     // kept once
    const qint64 before = Prepares();
    const int kept = Db->ibdb->CachedStatementCount();
    auto a = Db->CreateIBSQLS();
    auto b = Db->CreateIBSQLS();
    a->SetSQL(SelectPets);
    b->SetSQL(SelectPets);
    a->ExecQuery();
    b->ExecQuery();
    EXPECT_EQ(Prepares(), before + 1);   // a took the kept one, b prepared its own
    // two cursors of one text read independently
    QStringList ra, rb;
    ra << a->FieldByName("P_NAME").AsString();
    a->Next();
    ra << a->FieldByName("P_NAME").AsString();
    for (; !b->Eof(); b->Next())
        rb << b->FieldByName("P_NAME").AsString();
    for (a->Next(); !a->Eof(); a->Next())
        ra << a->FieldByName("P_NAME").AsString();
    EXPECT_EQ(ra, (QStringList{"Кот", "Ёж", "Лис"}));
    EXPECT_EQ(rb, ra);
    a.reset();
    b.reset();
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), kept + 1);
}

TEST_F(StatementCacheTest, KeptStatementsNeverMakeADropFail)
{
    Names(QStringLiteral("select P_ID, P_NAME from PETS"));
    Db->InTransaction([&] {
        auto c = Db->CreateIBSQLC();
        c->SetSQL("select count(*) from PETS where P_ID = :ID");
        c->ParamByName("ID").SetAsInteger(3);
        c->ExecQuery();
        EXPECT_EQ(c->Fields(0).AsInteger(), 1);
    });
    ASSERT_GE(Db->ibdb->CachedStatementCount(), 2);
    // a statement still prepared by its object does hold the table: the drop is refused
    {
        auto held = Db->CreateIBSQLS();
        held->SetSQL("select count(*) from PETS");
        held->Prepare();
        Db->RestartReadTransaction();
        EXPECT_FALSE(RaisedText([&] { ExecSQL(*Db, "drop table PETS"); }).isEmpty());
    }
    // the kept ones do not
    Db->RestartReadTransaction();
    ExecSQL(*Db, "drop table PETS");
    EXPECT_TRUE(SelectValue(*Db, "select 1 from RDB$RELATIONS where RDB$RELATION_NAME = 'PETS'").IsNull());
    // a table of the same name with other columns: the same text prepares for it anew
    ExecSQL(*Db, "create table PETS (P_NAME varchar(20), P_ID integer not null)");
    ExecSQL(*Db, "insert into PETS values ('Сова', 7)");
    EXPECT_EQ(Names(QStringLiteral("select P_ID, P_NAME from PETS")), QStringList{"Сова"});
}

TEST_F(StatementCacheTest, AStatementKeptInTheUnitOfADropDoesNotStopIt)
{
    Db->RestartReadTransaction();
    Db->InTransaction([&] {
        auto c = Db->CreateIBSQLC();
        c->SetSQL("select count(*) from PETS");
        c->ExecQuery();
        EXPECT_EQ(c->Fields(0).AsInteger(), 3);
        c->Close();
        c->SetSQL("drop table PETS");     // the select is kept, and must not hold the table
        c->ExecQuery();
    });
    EXPECT_TRUE(SelectValue(*Db, "select 1 from RDB$RELATIONS where RDB$RELATION_NAME = 'PETS'").IsNull());
    // and one kept from a unit that was rolled back names nothing stale
    try {
        Db->InTransaction([&] {
            auto c = Db->CreateIBSQLC();
            c->SetSQL("create table BIRDS (B_ID integer, B_NAME varchar(10))");
            c->ExecQuery();
            throw ExceptionPos(QStringLiteral("Отмена."));
        });
    } catch (const ExceptionPos&) {
    }
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), 0);
    ExecSQL(*Db, "create table BIRDS (B_NAME varchar(10), B_ID integer)");
    ExecSQL(*Db, "insert into BIRDS values ('Сыч', 5)");
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select * from BIRDS");
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsString(), QStringLiteral("Сыч"));
}

TEST_F(StatementCacheTest, AStatementHeldAcrossASchemaChangeIsNotKeptAfterIt)
{
    ExecSQL(*Db, "create sequence PETS_SEQ");
    const QString next = QStringLiteral("select gen_id(PETS_SEQ, 1) from RDB$DATABASE");
    auto q = Db->CreateIBSQLS();
    q->SetSQL(next);
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsInteger(), 1);
    q->Close();
    // the object still holds its statement while the sequence is made anew
    ExecSQL(*Db, "drop sequence PETS_SEQ");
    ExecSQL(*Db, "create sequence PETS_SEQ");
    const qint64 before = Prepares();
    q->SetSQL(next);
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsInteger(), 1);
    EXPECT_EQ(Prepares(), before + 1);
    q->Close();
    ExecSQL(*Db, "drop sequence PETS_SEQ");
    q->SetSQL(next);
    EXPECT_FALSE(RaisedText([&] { q->ExecQuery(); }).isEmpty());
}

TEST_F(StatementCacheTest, ReloadingTheCatalogueAndDisconnectingFreeTheKeptStatements)
{
    Names(SelectPets);
    ASSERT_GT(Db->ibdb->CachedStatementCount(), 0);
    Db->Load();
    // the catalogue's own reads are kept; what came before is gone
    const qint64 before = Prepares();
    Names(SelectPets);
    EXPECT_EQ(Prepares(), before + 1);
    Db->Clear();
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), 0);
    Names(SelectPets);
    Db->Disconnect();
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), 0);
    Db->Connect();
    EXPECT_EQ(Names(SelectPets).size(), 3);
}

TEST_F(StatementCacheTest, TheCacheKeepsAtMostItsLimitAndCanBeSwitchedOff)
{
    for (int i = 0; i < TIBDatabase::StatementCacheLimit + 20; ++i)
        SelectValue(*Db, QStringLiteral("select %1 from PETS where P_ID = 1").arg(i));
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), TIBDatabase::StatementCacheLimit);
    // the oldest went first; the newest are still there
    qint64 before = Prepares();
    SelectValue(*Db, QStringLiteral("select %1 from PETS where P_ID = 1").arg(TIBDatabase::StatementCacheLimit + 19));
    EXPECT_EQ(Prepares(), before);
    SelectValue(*Db, QStringLiteral("select 0 from PETS where P_ID = 1"));
    EXPECT_EQ(Prepares(), before + 1);

    Db->ibdb->SetStatementCacheOn(false);
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), 0);
    before = Prepares();
    Names(SelectPets);
    Names(SelectPets);
    EXPECT_EQ(Prepares(), before + 2);
    EXPECT_EQ(Db->ibdb->CachedStatementCount(), 0);
}

} // namespace
