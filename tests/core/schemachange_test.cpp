/*
 * Tests the TDB methods that change the database schema: tables with key and sequence, typed
 * fields, foreign keys, delete triggers, summing triggers and the checks on names. Each case runs
 * the change inside Db->InTransaction. It then checks both the statement the method left in the
 * shared Db->IBSQLC query and the engine's system tables, and often inserts rows to see the new
 * objects behave. SchemaTest adds helpers for the last statement and for triggers. LinkTest builds
 * on it a PARENT and CHILD pair with two parent rows for the link cases.
 */
#include "support/testdb.h"

namespace {

class SchemaTest : public DbTest {
protected:
    // The schema methods put each statement into the shared IBSQLC query, so its lines joined give
    // the last one issued.
    QString LastDDL() const { return Db->IBSQLC->SQL().join("\n"); }

    // Only user triggers (system flag 0 or null) are listed. Names are trimmed of the padding
    // system-table names carry, and sorted so tests can compare against fixed lists.
    QStringList Triggers(const QString& ATable)
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select trim(RDB$TRIGGER_NAME) from RDB$TRIGGERS where RDB$RELATION_NAME = :T"
                  " and coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by RDB$TRIGGER_NAME");
        q->ParamByName("T").SetAsString(ATable);
        QStringList names;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            names.append(q->Fields(0).AsString());
        return names;
    }

    QString TriggerSource(const QString& AName)
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N");
        q->ParamByName("N").SetAsString(AName);
        q->ExecQuery();
        return q->Fields(0).AsString();
    }
};

// CreateTable names the key constraint PK_ plus the key field, types the key with the PK domain,
// and makes a sequence named like the key field whose first value is 1. DropTable removes the
// sequence too, so GetGenId then fails.
TEST_F(SchemaTest, CreateTableMakesKeyConstraintAndSequence)
{
    Db->InTransaction([&] { Db->CreateTable("CLIENT", "CLIENT_ID"); });
    EXPECT_EQ(SelectValue(*Db, "select trim(RDB$CONSTRAINT_NAME) from RDB$RELATION_CONSTRAINTS"
                               " where RDB$RELATION_NAME = 'CLIENT' and RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
              Variant("PK_CLIENT_ID"));
    EXPECT_EQ(Db->GetGenId("CLIENT_ID"), 1);
    EXPECT_EQ(SelectValue(*Db, "select trim(RDB$FIELD_SOURCE) from RDB$RELATION_FIELDS"
                               " where RDB$RELATION_NAME = 'CLIENT' and RDB$FIELD_NAME = 'CLIENT_ID'"),
              Variant("PK"));

    Db->InTransaction([&] { Db->DropTable("CLIENT", "CLIENT_ID"); });
    EXPECT_EQ(SelectValue(*Db, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'CLIENT'"), Variant(0));
    EXPECT_THROW(Db->GetGenId("CLIENT_ID"), EIBError);
}

TEST_F(SchemaTest, FieldStatementsByType)
{
    Db->InTransaction([&] { Db->CreateTable("GOODS", "GOODS_ID"); });
    // The size matters only for the string types; def0 asks for default 0 and notNull for not
    // null.
    struct Case { const char* field; TFldType type; bool notNull; bool def0; int size; const char* want; };
    // Strings put not null before the collation and never take a default. Default 0 appears only
    // for INTEG, BOOL and NUM182, while FK and DATEONLY ignore def0. An empty part still leaves
    // its space, hence the double spaces.
    const Case cases[] = {
        {"G_NAME", ftString, false, false, 50, "alter table GOODS add G_NAME varchar(50) character set UTF8  collate UNICODE_CI"},
        {"G_CODE", ftString, true, true, 10, "alter table GOODS add G_CODE varchar(10) character set UTF8 not null collate UNICODE_CI"},
        {"G_TEXT", ftObjTempl, false, false, 100, "alter table GOODS add G_TEXT varchar(100) character set UTF8  collate UNICODE_CI"},
        {"G_REF", ftFK, false, true, 0, "alter table GOODS add G_REF FK "},
        {"G_CNT", ftInt, false, false, 0, "alter table GOODS add G_CNT INTEG  "},
        {"G_QTY", ftInt, true, true, 0, "alter table GOODS add G_QTY INTEG default 0 not null"},
        {"G_ON", ftBoolean, true, true, 0, "alter table GOODS add G_ON BOOL default 0 not null"},
        {"G_P2", ftNum182, false, true, 0, "alter table GOODS add G_P2 NUM182 default 0 "},
        {"G_P3", ftNum183, false, false, 0, "alter table GOODS add G_P3 NUM183  "},
        {"G_P4", ftNum184, true, false, 0, "alter table GOODS add G_P4 NUM184  not null"},
        {"G_DAY", ftDate, false, true, 0, "alter table GOODS add G_DAY DATEONLY "},
    };
    Db->InTransaction([&] {
        for (const Case& c : cases) {
            Db->CreateField("GOODS", c.field, c.notNull, c.def0, c.type, c.size);
            EXPECT_EQ(LastDDL(), QString::fromLatin1(c.want)) << c.field;
        }
        // Asking for the key field with ftPK issues nothing, so LastDDL still holds the previous
        // statement.
        Db->CreateField("GOODS", "GOODS_ID", true, false, ftPK, 0);   // the key exists already: nothing to do
        EXPECT_EQ(LastDDL(), QString::fromLatin1(cases[std::size(cases) - 1].want));
    });
    // the columns are real: a row takes the defaults, and the not-null string refuses to be left out
    ExecSQL(*Db, "insert into GOODS (GOODS_ID, G_CODE, G_P4) values (1, 'a', 1.23456)");
    EXPECT_EQ(SelectValue(*Db, "select G_QTY from GOODS"), Variant(0));
    EXPECT_EQ(SelectValue(*Db, "select G_P2 from GOODS"), Variant(0));
    EXPECT_TRUE(SelectValue(*Db, "select G_CNT from GOODS").IsNull());
    EXPECT_EQ(SelectValue(*Db, "select G_P4 from GOODS"), Variant::FromScaled(12346));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from GOODS where G_NAME is null and G_CODE = 'A'"), Variant(1));
    EXPECT_THROW(ExecSQL(*Db, "insert into GOODS (GOODS_ID, G_P4) values (2, 1)"), EIBError);

    try {
        // ftFormula has no column type, so CreateField raises ExceptionPos naming the type and
        // sets no statement.
        Db->InTransaction([&] { Db->CreateField("GOODS", "G_F", false, false, ftFormula, 0); });
        FAIL() << "no error";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TDB.CreateField: Неизвестный тип поля \"Формула\"."));
    }
    EXPECT_NE(LastDDL(), QStringLiteral("alter table GOODS add G_F"));

    Db->InTransaction([&] { Db->DropField("GOODS", "G_CNT"); });
    EXPECT_EQ(LastDDL(), QStringLiteral("alter table GOODS drop G_CNT"));
    EXPECT_THROW(SelectValue(*Db, "select G_CNT from GOODS"), EIBError);
}

TEST_F(SchemaTest, RolledBackSchemaChangeLeavesNothing)
{
    // The third call names a missing table and fails in the engine. The rollback of the whole unit
    // then removes the table and sequence made by the first call.
    EXPECT_THROW(Db->InTransaction([&] {
        Db->CreateTable("TEMP", "TEMP_ID");
        Db->CreateField("TEMP", "TEMP_NAME", false, false, ftString, 20);
        Db->CreateField("NO_SUCH", "X", false, false, ftInt, 0);
    }), EIBError);
    EXPECT_EQ(SelectValue(*Db, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'TEMP'"), Variant(0));
    EXPECT_EQ(SelectValue(*Db, "select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = 'TEMP_ID'"), Variant(0));
}

class LinkTest : public SchemaTest {
protected:
    // The two tables are linked only by a PARENT_ID field, with no constraint yet, and hold
    // parents 1 and 2. Each test adds the link it checks.
    void SetUp() override
    {
        SchemaTest::SetUp();
        Db->InTransaction([&] {
            Db->CreateTable("PARENT", "PARENT_ID");
            Db->CreateField("PARENT", "PARENT_SUM", false, true, ftNum182, 0);
            Db->CreateTable("CHILD", "CHILD_ID");
            Db->CreateField("CHILD", "PARENT_ID", false, false, ftFK, 0);
            Db->CreateField("CHILD", "CHILD_SUM", false, false, ftNum182, 0);
        });
        ExecSQL(*Db, "insert into PARENT (PARENT_ID) values (1)");
        ExecSQL(*Db, "insert into PARENT (PARENT_ID) values (2)");
    }
    int Children() { return SelectValue(*Db, "select count(*) from CHILD").AsInteger(); }
};

TEST_F(LinkTest, ForeignKeyFollowsItsRule)
{
    // The constraint is named FK_ plus child table and field. fkCascade puts CASCADE on both
    // delete and update, which the update and delete below then exercise.
    Db->InTransaction([&] { Db->CreateFK("CHILD", "PARENT", "PARENT_ID", "PARENT_ID", fkCascade); });
    EXPECT_EQ(Db->IBSQLC->SQL(), (QStringList{"alter table CHILD add constraint FK_CHILD_PARENT_ID",
                                              "foreign key (PARENT_ID) references PARENT(PARENT_ID)",
                                              "on delete CASCADE on update CASCADE"}));
    ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID) values (1, 1)");
    EXPECT_THROW(ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID) values (2, 99)"), EIBError);
    ExecSQL(*Db, "update PARENT set PARENT_ID = 5 where PARENT_ID = 1");
    EXPECT_EQ(SelectValue(*Db, "select PARENT_ID from CHILD"), Variant(5));
    ExecSQL(*Db, "delete from PARENT where PARENT_ID = 5");
    EXPECT_EQ(Children(), 0);

    // A numeric column as the referencing field is refused with ExceptionPos.
    EXPECT_THROW(Db->InTransaction([&] { Db->CreateFK("CHILD", "PARENT", "CHILD_SUM", "PARENT_ID", fkNone); }),
                 ExceptionPos);
}

TEST_F(LinkTest, DeleteTriggerRemovesChildrenUntilDropped)
{
    // The trigger goes on PARENT and deletes the children of a deleted key. Deleting parent 1
    // leaves only the child of parent 2.
    Db->InTransaction([&] { Db->CreateFKTrigger("PARENT", "CHILD", "PARENT_ID", "PARENT_ID"); });
    EXPECT_EQ(Triggers("PARENT"), QStringList{"FK_PARENT_CHILD_BD0"});
    ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID) values (1, 1)");
    ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID) values (2, 2)");
    ExecSQL(*Db, "delete from PARENT where PARENT_ID = 1");
    EXPECT_EQ(Children(), 1);

    // With the trigger dropped and no constraint, deleting parent 2 leaves its child in place, so
    // the count stays at 1.
    Db->InTransaction([&] { Db->DropFKTrigger("PARENT", "CHILD"); });
    EXPECT_EQ(LastDDL(), QStringLiteral("drop trigger FK_PARENT_CHILD_BD0"));
    EXPECT_TRUE(Triggers("PARENT").isEmpty());
    ExecSQL(*Db, "delete from PARENT where PARENT_ID = 2");
    EXPECT_EQ(Children(), 1);
}

TEST_F(LinkTest, SummingTriggersKeepParentSums)
{
    Db->InTransaction([&] {
        // Passing child table, child field and both key fields makes PARENT_PAID a sum kept by
        // three triggers on CHILD, named after the field with _AD, _AI and _AU.
        Db->CreateField("PARENT", "PARENT_PAID", false, true, ftNum182, 0, "CHILD", "CHILD_SUM", "PARENT_ID", "PARENT_ID");
    });
    EXPECT_EQ(Triggers("CHILD"), (QStringList{"PARENT_PAID_AD", "PARENT_PAID_AI", "PARENT_PAID_AU"}));
    // rows that existed before the field start from zero (the configurator fills them)
    ExecSQL(*Db, "update PARENT set PARENT_PAID = 0");
    // the stored body is everything after "AS"
    EXPECT_EQ(TriggerSource("PARENT_PAID_AI"),
              QStringLiteral("AS\r\nbegin\r\n  if (NEW.CHILD_SUM <> 0) then\r\n    update PARENT T\r\n"
                             "    set T.PARENT_PAID = T.PARENT_PAID + NEW.CHILD_SUM\r\n"
                             "    where T.PARENT_ID = NEW.PARENT_ID;\r\nend"));
    // When the parent is unchanged, the update trigger adds the difference. Otherwise it takes the
    // old amount off the old parent and puts the new amount on the new one. Zero amounts skip
    // their update.
    EXPECT_EQ(TriggerSource("PARENT_PAID_AU"),
              QStringList({"AS", "begin",
                           "  if (NEW.PARENT_ID = OLD.PARENT_ID) then",
                           "    if (NEW.CHILD_SUM <> OLD.CHILD_SUM) then",
                           "      update PARENT T",
                           "      set T.PARENT_PAID = T.PARENT_PAID + NEW.CHILD_SUM - OLD.CHILD_SUM",
                           "      where T.PARENT_ID = NEW.PARENT_ID;",
                           "    else", "    begin", "    end",
                           "  else", "    begin",
                           "      if (OLD.CHILD_SUM <> 0) then",
                           "        update PARENT T",
                           "        set T.PARENT_PAID = T.PARENT_PAID - OLD.CHILD_SUM",
                           "        where T.PARENT_ID = OLD.PARENT_ID;",
                           "      if (NEW.CHILD_SUM <> 0) then",
                           "        update PARENT T",
                           "        set T.PARENT_PAID = T.PARENT_PAID + NEW.CHILD_SUM",
                           "        where T.PARENT_ID = NEW.PARENT_ID;",
                           "    end", "end"})
                  .join("\r\n"));

    // For each parent, compares the stored sum with the sum of its children recomputed by query,
    // using 0 for a parent without children.
    auto check = [&](const char* AStep) {
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select P.PARENT_ID, P.PARENT_PAID, (select coalesce(sum(C.CHILD_SUM), 0) from CHILD C"
                  " where C.PARENT_ID = P.PARENT_ID) from PARENT P");
        for (q->ExecQuery(); !q->Eof(); q->Next())
            EXPECT_EQ(q->Fields(1).AsVariant(), q->Fields(2).AsVariant())
                << AStep << ", parent " << q->Fields(0).AsInteger();
    };
    // Traced: the inserts give parent 1 10.5 + 4.25 = 14.75, and the null-parent child updates no
    // row. Raising child 1 to 20 makes 24.25. Moving child 2 leaves 20 and gives parent 2 4.25.
    // Child 3 coming with sum 1 makes 21, and deleting child 1 leaves 1, as the last checks
    // expect.
    ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID, CHILD_SUM) values (1, 1, 10.5)");
    ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID, CHILD_SUM) values (2, 1, 4.25)");
    ExecSQL(*Db, "insert into CHILD (CHILD_ID, PARENT_ID, CHILD_SUM) values (3, null, 7)");
    check("insert");
    ExecSQL(*Db, "update CHILD set CHILD_SUM = 20 where CHILD_ID = 1");
    check("update, same parent");
    ExecSQL(*Db, "update CHILD set PARENT_ID = 2 where CHILD_ID = 2");
    check("update, other parent");
    ExecSQL(*Db, "update CHILD set PARENT_ID = 1, CHILD_SUM = 1 where CHILD_ID = 3");
    check("update, from no parent");
    ExecSQL(*Db, "delete from CHILD where CHILD_ID = 1");
    check("delete");
    EXPECT_EQ(SelectValue(*Db, "select PARENT_PAID from PARENT where PARENT_ID = 1"), Variant(1));
    EXPECT_EQ(SelectValue(*Db, "select PARENT_PAID from PARENT where PARENT_ID = 2"), Variant(4.25));
}

// The list of reserved words is held by the program; the engine is asked here
// whether it agrees, word by word, for reserved words and for keywords it takes as names.
TEST_F(SchemaTest, ReservedWordsAreThoseTheEngineRefusesAsNames)
{
    const QStringList words = {
        // reserved
        "ADD", "ALL", "AS", "AVG", "BOOLEAN", "CASE", "CHAR", "COLUMN", "COUNT", "CURRENT_USER",
        "DATE", "DAY", "DECIMAL", "DEFAULT", "DELETE", "END", "FALSE", "FILTER", "FROM", "GROUP",
        "INDEX", "INSERT", "INTEGER", "LEFT", "LONG", "MAX", "MIN", "MONTH", "NO", "NULL", "OF",
        "OFFSET", "ORDER", "POSITION", "RETURN", "ROW", "ROWS", "SECOND", "SELECT", "SET", "START",
        "SUM", "TABLE", "TIME", "TRUE", "UNKNOWN", "UPDATE", "UPPER", "USER", "VALUE", "VALUES",
        "VARIABLE", "VIEW", "WHERE", "YEAR",
        // keywords the parser also takes as plain names
        "ACTION", "ACTIVE", "CASCADE", "COMMENT", "DATA", "FIRST", "KEY", "LAST", "LENGTH", "LEVEL",
        "NAME", "PASSWORD", "RESTART", "ROLE", "SIZE", "SKIP", "SOURCE", "TITLE", "TYPE", "WEEK",
        "WORK", "CLIENT", "PRODUCT"};
    // Each word is tried as a column in a CREATE TABLE that is only prepared inside a transaction,
    // never executed. IsReservedWord must be true exactly where the engine refuses, and
    // IsValidName exactly where it accepts.
    for (const QString& w : words) {
        auto q = Db->CreateIBSQLC();
        q->SetSQL({QStringLiteral("create table RESERVED$PROBE (%1 integer)").arg(w)});
        bool engineTakes = true;
        try {
            Db->InTransaction([&] { q->Prepare(); });
        } catch (const std::exception&) {
            engineTakes = false;
        }
        EXPECT_EQ(TDB::IsReservedWord(w), !engineTakes) << w.toStdString();
        EXPECT_EQ(TDB::IsValidName(w), engineTakes) << w.toStdString();
    }
    try {
        // CreateField refuses VALUE with a message proposing the name with an underscore, and the
        // select after it shows no column was added.
        Db->InTransaction([&] { Db->CreateField("OBJ", "VALUE", false, false, ftInt, 0); });
        ADD_FAILURE() << "VALUE taken as a column name";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Недопустимое имя \"VALUE\": это слово зарезервировано в языке SQL "
                                              "базы данных. Выберите другое имя, например \"VALUE_\"."));
    }
    EXPECT_TRUE(SelectValue(*Db, "select RDB$FIELD_NAME from RDB$RELATION_FIELDS "
                                 "where RDB$RELATION_NAME = 'OBJ' and RDB$FIELD_NAME = 'VALUE'").IsNull());
}

TEST_F(SchemaTest, NamesThatAreNoPlainIdentifiersAreRefused)
{
    const QString longName = QString(32, u'A');
    // Refused: lowercase letters, a leading digit, a space, a quote, a non-ASCII letter, the empty
    // name, 32 letters, a name carrying further SQL, a trailing newline, and reserved words.
    const QString bad[] = {"client", "1ABC", "A B", "ABC\"", "ÄB", "", longName,
                           "CLIENT (X integer); drop table OBJ; --", "ABC\n", "SUM", "DATE", "USER"};
    for (const QString& name : bad) {
        // Every method must refuse the bad name in each of its name arguments, with a message that
        // quotes it.
        auto expectRefused = [&](const std::function<void()>& AWork) {
            try {
                Db->InTransaction(AWork);
                ADD_FAILURE() << "no error for " << name.toStdString();
            } catch (const ExceptionPos& e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Недопустимое имя \"") + name + "\""))
                    << e.Message().toStdString();
            }
        };
        expectRefused([&] { Db->CreateTable(name, "X_ID"); });
        expectRefused([&] { Db->CreateTable("X", name); });
        expectRefused([&] { Db->CreateField("OBJ", name, false, false, ftInt, 0); });
        if (!name.isEmpty())   // an empty child table means an ordinary field
            expectRefused([&] { Db->CreateField("OBJ", "X", false, false, ftInt, 0, name, "A", "B", "C"); });
        expectRefused([&] { Db->CreateField("OBJ", "X", false, false, ftInt, 0, "CHILD", name, "B", "C"); });
        expectRefused([&] { Db->DropField(name, "OBJ_ID"); });
        expectRefused([&] { Db->DropTable("OBJ", name); });
        expectRefused([&] { Db->CreateFK(name, "OBJ", "A", "OBJ_ID", fkCascade); });
        expectRefused([&] { Db->CreateFKTrigger("OBJ", name, "OBJ_ID", "A"); });
        expectRefused([&] { Db->DropFKTrigger(name, "FLD"); });
    }
    // names made from good ones can still grow too long: PK_ + a 29-letter key
    EXPECT_THROW(Db->InTransaction([&] { Db->CreateTable("X", QString(29, u'K')); }), ExceptionPos);
    // The statement list is still empty, so every name was checked before any text reached IBSQLC,
    // and OBJ survives the DropTable and DropField calls made on it.
    EXPECT_TRUE(Db->IBSQLC->SQL().isEmpty());   // nothing ever reached the database
    EXPECT_EQ(SelectValue(*Db, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'OBJ'"), Variant(1));
}

} // namespace
