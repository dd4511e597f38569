/*
 * Tests the grid's select builder TSQL against the demo database by comparing the keys it returns,
 * for two users and several layouts, with those of hand-written selects over the same tables. The
 * GridQueryTest helpers log a user in and load that user's layout of a table. They list its
 * visible non-reference columns, run the builder's select with its parameters to collect rows or
 * keys, and build a plain select ordered along one column's reference path. Each test calls
 * SetObj, AddTbl and optionally AddFilter, SetOrder and SetSearch before reading GetSelectSQL or
 * GetCountSQL. A new SetObj starts over, so that sequence is repeated before each variation. Only
 * drops from a plain result the keys the user's select did not return, keeping their order.
 */
#include "support/testdb.h"

#include "query/sql.h"
#include "views/tbl.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The grid's select of the demo company as a user opens it: its order, its
// search and its count, each compared with what a plain select of the same rows says.
class GridQueryTest : public DemoTest {
protected:
    void As(const QString& ALogin)
    {
        // Only the login velkor takes the admin password; every other login takes the demo
        // password.
        Login(ALogin, ALogin == QLatin1String("velkor") ? TestAdminPassword : TestDemoPassword);
    }

    // The user's layout of an object, its object's rights read as a grid's opening reads them.
    std::unique_ptr<TTbl> Layout(const char* ATable)
    {
        TObj* obj = Db->ObjList->GetObjByTable(ATable);
        auto tbl = std::make_unique<TTbl>();
        // EXPECT rather than ASSERT, so a failed load still returns the layout and the test fails
        // at its own checks.
        EXPECT_TRUE(tbl->LoadByUser(obj, nullptr, Db->CurrentUserId, true));
        obj->ReadAcc();
        return tbl;
    }

    // Walks the layout tree depth first in list order: reference (ftFK) nodes are not returned but
    // descended into, so a client's name under DEAL's CLIENT_ID node is a column; secret fields
    // are skipped.
    static std::vector<TTblTree*> Columns(const TTbl& ATbl)
    {
        std::vector<TTblTree*> r;
        std::function<void(TTblTree*)> walk = [&](TTblTree* ANode) {
            for (TTblTree* c : ANode->TblTreeList) {
                if (c->Fld()->FldType() == ftFK)
                    walk(c);
                else if (!c->Fld()->Secret())
                    r.push_back(c);
            }
        };
        walk(ATbl.TblTree.get());
        return r;
    }

    // Every row of the builder's select, each as its values.
    std::vector<std::vector<Variant>> Rows(TSQL& ASQL)
    {
        auto q = Db->CreateIBSQLS();
        // SetParams fills the parameters that this select text uses, so it follows SetSQL; the
        // guard closes the cursor when the function returns.
        q->SetSQL(ASQL.GetSelectSQL());
        ASQL.SetParams(q.get());
        TCursorGuard guard(q.get());
        std::vector<std::vector<Variant>> r;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            std::vector<Variant> row;
            for (int i = 0; i < q->FieldCount(); ++i)
                row.push_back(q->Fields(i).AsVariant());
            r.push_back(std::move(row));
        }
        return r;
    }

    std::vector<int> Keys(TSQL& ASQL)
    {
        std::vector<int> r;
        for (const auto& row : Rows(ASQL))
            r.push_back(row[size_t(ASQL.PKSQLFldIndex)].AsInteger());
        return r;
    }

    // Runs any SQL text and keeps the first column of each row as an integer.
    std::vector<int> KeysOf(const QString& AText)
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL(AText);
        TCursorGuard guard(q.get());
        std::vector<int> r;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.push_back(q->Fields(0).AsInteger());
        return r;
    }

    // A plain select of the object's keys ordered by one column of the layout
    // (reached by left joins along its reference path), then by the key.
    static QString PlainOrdered(TObj* AObj, const TTblTree* AColumn, bool ADesc)
    {
        // Collects the reference nodes between the column and the root, outermost first; the root
        // itself, having no Parent, is left out. A client's name under DEAL gives path
        // [CLIENT_ID], so "DEAL R0 left join CLIENT R1 on R1.CLIENT_ID = R0.CLIENT_ID" ordered by
        // R1's column; a direct column has an empty path and orders by R0.
        QList<const TTblTree*> path;
        for (const TTblTree* n = AColumn->Parent; n && n->Parent; n = n->Parent)
            path.prepend(n);
        QString from = QStringLiteral("%1 R0").arg(AObj->Table());
        for (int i = 0; i < path.size(); ++i)
            from += QStringLiteral(" left join %1 R%2 on R%2.%3 = R%4.%5")
                        .arg(path[i]->Fld()->FKObj()->Table()).arg(i + 1)
                        .arg(path[i]->Fld()->FKObj()->PKFld->Field()).arg(i).arg(path[i]->Fld()->Field());
        const QString dir = ADesc ? QStringLiteral(" desc") : QString();
        // The key follows as tie-breaker in the same direction, so rows with equal values have one
        // fixed order that the builder's must match.
        return QStringLiteral("select R0.%1 from %2 order by R%3.%4%5, R0.%1%5")
            .arg(AObj->PKFld->Field(), from).arg(path.size()).arg(AColumn->Fld()->Field(), dir);
    }

    static std::vector<int> Only(const std::vector<int>& AKeys, const QSet<int>& AVisible)
    {
        std::vector<int> r;
        for (int k : AKeys)
            if (AVisible.contains(k))
                r.push_back(k);
        return r;
    }
};

TEST_F(GridQueryTest, EveryColumnOrdersBothWaysAsAPlainSelectDoesForEachUser)
{
    for (const char* user : {"velkor", "ilyana"}) {
        As(user);
        for (const char* table : {"DEAL", "DEALPROD", "CLIENT"}) {
            SCOPED_TRACE(std::string(user) + " " + table);
            auto tbl = Layout(table);
            TObj* obj = tbl->GetObj();
            TSQL sql;
            sql.SetObj(obj);
            sql.AddTbl(tbl.get());
            const std::vector<int> unordered = Keys(sql);
            ASSERT_FALSE(unordered.empty());
            // The keys this user's select returns, used to trim the plain selects, which see every
            // row.
            const QSet<int> visible(unordered.begin(), unordered.end());
            EXPECT_EQ(visible.size(), qsizetype(unordered.size()));   // no row twice
            // with no order chosen: the key
            EXPECT_EQ(unordered, Only(KeysOf(QStringLiteral("select %1 from %2 order by 1")
                                                 .arg(obj->PKFld->Field(), obj->Table())), visible));
            const auto columns = Columns(*tbl);
            // Fewer columns would leave little of the ordering compared.
            ASSERT_GE(columns.size(), 3u);
            for (const TTblTree* c : columns)
                for (bool desc : {false, true}) {
                    // SetObj resets the builder, so the layout is added again before each order is
                    // set.
                    sql.SetObj(obj);
                    sql.AddTbl(tbl.get());
                    sql.SetOrder({{c->ColNum, desc}});
                    EXPECT_EQ(Keys(sql), Only(KeysOf(PlainOrdered(obj, c, desc)), visible))
                        << c->Fld()->Field().toStdString() << (desc ? " desc" : "");
                }
        }
    }
}

TEST_F(GridQueryTest, OrderOfSeveralColumnsAndItsMistakes)
{
    As("velkor");
    auto tbl = Layout("DEAL");
    TObj* deal = tbl->GetObj();
    TSQL sql;
    sql.SetObj(deal);
    sql.AddTbl(tbl.get());
    // date must be a date column directly on the deal; curr is any column reached through the
    // CURR_ID reference.
    int curr = -1, date = -1;
    for (const TTblTree* c : Columns(*tbl)) {
        if (c->Fld()->FldType() == ftDate && c->Parent == tbl->TblTree.get())
            date = c->ColNum;
        if (c->Parent->Fld() && c->Parent->Fld()->Field() == QLatin1String("CURR_ID"))
            curr = c->ColNum;
    }
    ASSERT_GE(curr, 0);
    ASSERT_GE(date, 0);
    // Currency ascending, then date descending; the key is appended with the direction of the last
    // chosen column, hence "T0.DEAL_ID desc" after the descending date.
    sql.SetOrder({{curr, false}, {date, true}});
    const QString text = sql.GetSelectSQL();
    EXPECT_TRUE(text.contains(QStringLiteral(" desc,\r\n  T0.DEAL_ID desc\r\n"))) << text.toStdString();
    // The plain select's inner join to CURR keeps every deal while CURR_ID is NOT NULL, as the
    // last test asserts for the demo schema.
    EXPECT_EQ(Keys(sql), KeysOf("select D.DEAL_ID from DEAL D join CURR C on C.CURR_ID = D.CURR_ID"
                                " order by C." + sql.SQLFldList[curr]->Fld->Field() +
                                ", D.DEAL_DATE desc, D.DEAL_ID desc"));

    // the key chosen itself is not repeated
    sql.SetObj(deal);
    sql.AddTbl(tbl.get());
    // Choosing the key alone yields a single key term in the order by.
    sql.SetOrder({{sql.PKSQLFldIndex, true}});
    EXPECT_TRUE(sql.GetSelectSQL().endsWith("order by\r\n  T0.DEAL_ID desc\r\n")) << sql.GetSelectSQL().toStdString();

    // a column the select does not have is refused, and the order stays
    EXPECT_EQ(RaisedText([&] { sql.SetOrder({{sql.SQLFldList.Count(), false}}); }).section('\n', 0, 0),
              QStringLiteral("TSQL: Колонки с номером \"%1\" в запросе нет.").arg(sql.SQLFldList.Count()));
    ASSERT_EQ(sql.Order().size(), 1u);
    EXPECT_TRUE(sql.Order()[0].Desc);

    // a new object forgets the order: back to the key
    sql.SetObj(deal);
    sql.AddTbl(tbl.get());
    EXPECT_TRUE(sql.GetSelectSQL().endsWith("order by\r\n  T0.DEAL_ID\r\n"));
    // and a select that is no grid's gets none
    sql.SetObj(deal);
    // AddFld instead of AddTbl builds no grid layout, so no order by is written.
    sql.AddFld(deal->PKFld);
    EXPECT_FALSE(sql.GetSelectSQL().contains(QStringLiteral("order by")));
}

// What the search must find is told by the rows themselves: those whose text
// columns hold the text in any letter case.
TEST_F(GridQueryTest, SearchFindsTheTextInAnyTextColumnWhateverItsCase)
{
    for (const char* user : {"velkor", "ilyana"}) {
        As(user);
        SCOPED_TRACE(user);
        auto tbl = Layout("DEAL");
        TObj* deal = tbl->GetObj();
        TSQL all;
        all.SetObj(deal);
        all.AddTbl(tbl.get());
        // The unsearched rows serve as the reference: expected searches them in memory.
        const auto rows = Rows(all);
        std::vector<int> texts;
        for (const TTblTree* c : Columns(*tbl))
            if (c->Fld()->FldType() == ftString)
                texts.push_back(c->ColNum);
        ASSERT_GE(texts.size(), 2u);
        // A row matches when any string column contains the text ignoring case; the break records
        // its key once however many columns match.
        auto expected = [&](const QString& AText) {
            std::vector<int> r;
            for (const auto& row : rows)
                for (int c : texts)
                    if (row[size_t(c)].AsString().contains(AText, Qt::CaseInsensitive)) {
                        r.push_back(row[size_t(all.PKSQLFldIndex)].AsInteger());
                        break;
                    }
            return r;
        };
        // a piece of a client's name in other letters' case, a deal's number, and nothing
        const QString client = SelectValue(*Db, "select first 1 C.CLIENT_NAME from DEAL D"
                                                " join CLIENT C on C.CLIENT_ID = D.CLIENT_ID order by D.DEAL_ID").AsString();
        ASSERT_GE(client.size(), 6);
        // Five characters from the second letter of the first deal's client name; the check below
        // makes sure its case can change, so the case variants test something.
        const QString piece = client.mid(1, 5);
        ASSERT_NE(piece.toUpper(), piece.toLower());
        QString mixed = piece;
        for (qsizetype i = 0; i < mixed.size(); ++i)
            mixed[i] = i % 2 ? mixed[i].toUpper() : mixed[i].toLower();
        // Also the first text column of the fourth row (so at least four rows are needed), a text
        // that matches nothing, and 300 copies of one letter, which the builder accepts.
        for (const QString& text : {piece.toUpper(), piece.toLower(), piece, mixed,
                                    rows[3][size_t(texts[0])].AsString(), QStringLiteral("ЪЪЪ нет такого"),
                                    QString(300, QChar(u'ж'))}) {
            TSQL sql;
            sql.SetObj(deal);
            sql.AddTbl(tbl.get());
            sql.SetSearch(text);
            EXPECT_EQ(Keys(sql), expected(text)) << text.toStdString();
        }
        // Guards against expected and Keys both being empty, which would pass without testing the
        // case handling.
        EXPECT_FALSE(expected(piece.toUpper()).empty());
        EXPECT_FALSE(expected(mixed).empty());
    }
    // a text longer than any column could be is refused before it reaches the database
    TSQL sql;
    sql.SetObj(Db->ObjList->GetObjByTable("DEAL"));
    // One character over the limit is refused with the length message; only its first line is
    // compared.
    EXPECT_EQ(RaisedText([&] { sql.SetSearch(QString(TSQL::MaxSearchLength + 1, QChar(u'ж'))); }).section('\n', 0, 0),
              QStringLiteral("Текст для поиска не может быть длиннее %1 знаков.").arg(TSQL::MaxSearchLength));
}

TEST_F(GridQueryTest, SearchGoesOnTopOfFiltersAndKeepsItsText)
{
    As("ilyana");
    auto tbl = Layout("DEAL");
    TObj* deal = tbl->GetObj();
    // An in-memory filter, stored nowhere: the deal's currency equals the smallest currency used
    // by any deal.
    TFilter byCurr;
    byCurr.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    byCurr.RootFilterTree->SetFld(deal->GetFldByField("CURR_ID"));
    byCurr.RootFilterTree->SetValue(SelectValue(*Db, "select min(CURR_ID) from DEAL"));
    const QString client = SelectValue(*Db, "select first 1 C.CLIENT_NAME from DEAL D"
                                            " join CLIENT C on C.CLIENT_ID = D.CLIENT_ID order by D.DEAL_ID").AsString();
    const QString piece = client.mid(2, 4);

    TSQL sql;
    sql.SetObj(deal);
    sql.AddTbl(tbl.get());
    sql.AddFilter(&byCurr);
    sql.SetSearch(piece.toLower());
    const QString text = sql.GetSelectSQL();
    const std::vector<int> keys = Keys(sql);
    QStringList like;
    // The deal layout's text columns: number, client name, currency caption, user name and note,
    // each compared upper-cased with LIKE; USR is left joined so deals without a user stay.
    for (const char* column : {"D.DEAL_NUM", "C.CLIENT_NAME", "CU.CURR_CAPT", "U.USR_NAME", "D.DEAL_NOTE"})
        like.append(QStringLiteral("upper(%1) like '%' || upper('%2') || '%'").arg(QLatin1String(column), piece));
    const std::vector<int> want = KeysOf(
        QStringLiteral("select D.DEAL_ID from DEAL D join CLIENT C on C.CLIENT_ID = D.CLIENT_ID"
                       " join CURR CU on CU.CURR_ID = D.CURR_ID left join USR U on U.USR_ID = D.USR_ID"
                       " where D.CURR_ID = %1 and (%2) order by 1")
            .arg(byCurr.RootFilterTree->Value().AsInteger()).arg(like.join(QStringLiteral(" or "))));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(keys, want);

    // another text: the same statement, another value
    sql.SetSearch(QStringLiteral("нет-такого-текста"));
    EXPECT_EQ(sql.GetSelectSQL(), text);
    EXPECT_TRUE(Keys(sql).empty());
    // no text: no condition
    sql.SetSearch(QString());
    EXPECT_EQ(Keys(sql), KeysOf(QStringLiteral("select DEAL_ID from DEAL where CURR_ID = %1 order by 1")
                                    .arg(byCurr.RootFilterTree->Value().AsInteger())));
}

// GetCountSQL(sums) returns one row: the row count, then one sum per listed column in the same
// order; a sum is null when every value in that column is null or empty.
TEST_F(GridQueryTest, CountAndTotalsAreThoseOfTheRows)
{
    for (const char* user : {"velkor", "ilyana"}) {
        As(user);
        auto tbl = Layout("DEALPROD");
        TObj* obj = tbl->GetObj();
        std::vector<TTblTree*> numbers;
        for (TTblTree* c : Columns(*tbl))
            if (c->Fld()->FldType() == ftNum182 || c->Fld()->FldType() == ftNum183)
                numbers.push_back(c);
        ASSERT_GE(numbers.size(), 2u);
        // No search, a one-letter search, and one that matches nothing, which gives a count of 0
        // and null sums.
        for (const QString& search : {QString(), QStringLiteral("а"), QStringLiteral("нет-такого-текста")}) {
            SCOPED_TRACE(std::string(user) + " [" + search.toStdString() + "]");
            TSQL sql;
            sql.SetObj(obj);
            sql.AddTbl(tbl.get());
            sql.SetSearch(search);
            const auto rows = Rows(sql);
            std::vector<int> sums;
            for (const TTblTree* c : numbers)
                sums.push_back(c->ColNum);
            auto q = Db->CreateIBSQLS();
            q->SetSQL(sql.GetCountSQL(sums));
            // The same parameters as the select, so the count sees the same search value.
            sql.SetParams(q.get());
            TCursorGuard guard(q.get());
            q->ExecQuery();
            ASSERT_FALSE(q->Eof());
            ASSERT_EQ(q->FieldCount(), int(numbers.size()) + 1);
            EXPECT_EQ(q->Fields(0).AsInteger(), int(rows.size()));
            for (size_t i = 0; i < numbers.size(); ++i) {
                double sum = 0;
                bool any = false;
                for (const auto& row : rows)
                    if (!row[size_t(sums[i])].IsNullOrEmpty()) {
                        sum += row[size_t(sums[i])].AsFloat();
                        any = true;
                    }
                const Variant got = q->Fields(int(i) + 1).AsVariant();
                EXPECT_EQ(got.IsNullOrEmpty(), !any);
                if (any) {
                    // The tolerance covers summing the column values as doubles on the client
                    // side.
                    EXPECT_NEAR(got.AsFloat(), sum, 0.0005) << i;
                }
            }
        }
    }
    // a column that is no number is not summed
    As("velkor");
    auto tbl = Layout("DEAL");
    TSQL sql;
    sql.SetObj(tbl->GetObj());
    sql.AddTbl(tbl.get());
    int text = -1;
    for (const TTblTree* c : Columns(*tbl))
        if (c->Fld()->FldType() == ftString)
            text = c->ColNum;
    ASSERT_GE(text, 0);
    // Asking to sum a string column raises instead of producing a count select.
    EXPECT_TRUE(RaisedText([&] { sql.GetCountSQL({text}); }).contains("нельзя суммировать"));
}

} // namespace

namespace {

// The demo's deal refers to its client and currency through NOT NULL columns with
// foreign keys: those references are written as left joins, with the same rows.
// Without the NOT NULL or without the key in the schema the inner join stays,
// whatever the catalogue's flag says.
TEST_F(GridQueryTest, MandatoryReferencesThatTheSchemaKeepsAreLeftJoins)
{
    // Returns each join of the builder's select with its alias cut off at " T", e.g. "  left join
    // CLIENT T1 on ..." becomes "left join CLIENT", and checks that the select still returns every
    // key of the table, so the join kind changes no rows.
    auto joins = [&](const char* ATable) {
        As("velkor");
        auto tbl = Layout(ATable);
        TSQL sql;
        sql.SetObj(tbl->GetObj());
        sql.AddTbl(tbl.get());
        QStringList r;
        for (const QString& line : sql.GetSelectSQL().split(QStringLiteral("\r\n")))
            if (line.startsWith(QStringLiteral("  join ")) || line.startsWith(QStringLiteral("  left join ")))
                r.append(line.trimmed().section(QStringLiteral(" T"), 0, 0));
        std::vector<int> keys = Keys(sql);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, KeysOf(QStringLiteral("select %1 from %2 order by 1").arg(tbl->GetObj()->PKFld->Field(),
                                                                                 tbl->GetObj()->Table())));
        return r;
    };
    ASSERT_TRUE(Db->ObjList->GetObjByTable("DEAL")->GetFldByField("CLIENT_ID")->NotNull());
    ASSERT_TRUE(Db->ObjList->GetObjByTable("DEAL")->GetFldByField("CURR_ID")->NotNull());
    EXPECT_EQ(joins("DEAL"), QStringList({"left join CLIENT", "left join CURR", "left join USR"}));
    // a chain of them: the product line's deal, its product
    EXPECT_EQ(joins("DEALPROD"), QStringList({"left join DEAL", "left join PROD"}));

    // Reads from Firebird's system tables the name of DEAL's foreign key on CURR_ID.
    const QString fk = SelectValue(*Db, "select trim(C.RDB$CONSTRAINT_NAME) from RDB$RELATION_CONSTRAINTS C"
                                        " join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = C.RDB$INDEX_NAME"
                                        " where C.RDB$RELATION_NAME = 'DEAL' and C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"
                                        " and S.RDB$FIELD_NAME = 'CURR_ID'").AsString();
    ASSERT_FALSE(fk.isEmpty());
    // The read transaction is restarted around the schema change and the catalogue reloaded, so
    // the layout loads below see the altered schema.
    Db->RestartReadTransaction();
    ExecSQL(*Db, QStringLiteral("alter table DEAL drop constraint %1").arg(fk));
    ExecSQL(*Db, "alter table DEAL alter CLIENT_ID drop not null");
    Db->RestartReadTransaction();
    Db->Clear();
    Db->Load();
    // CURR_ID loses its foreign key and CLIENT_ID its NOT NULL, so both references become inner
    // joins.
    EXPECT_EQ(joins("DEAL"), QStringList({"join CLIENT", "join CURR", "left join USR"}));
    // the product line's deal is still sure, and so what hangs from it follows the catalogue
    EXPECT_EQ(joins("DEALPROD"), QStringList({"left join DEAL", "left join PROD"}));
}

} // namespace
