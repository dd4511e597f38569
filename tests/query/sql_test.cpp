/*
 * Tests the TSQL builder on the catalogue database: select, update, insert and delete texts are
 * built from an object, its fields, field paths, grid layouts and filters, compared line by line
 * and then run. Each statement starts with SetObj, which drops what an earlier statement added, so
 * every test calls it again before adding fields, layouts or filters. After the text is read,
 * SetParams binds the filters' values into a query. The fixture's helpers build one-node filters,
 * run a select and collect one column, and join expected lines the way the builder ends them.
 */
#include "support/testdb.h"

#include "query/sql.h"
#include "views/tbl.h"

namespace {

class SQLTest : public CatalogTest {
protected:
    TFld* F(const char* ATable, const char* AField) { return Db->ObjList->GetObjByTable(ATable)->GetFldByField(AField); }
    TObj* O(const char* ATable) { return Db->ObjList->GetObjByTable(ATable); }

    // a filter of one node: AField (reached through APath) compared with AValue
    std::unique_ptr<TFilter> Filter(TFilterTreeType AType, TFld* AField, const Variant& AValue,
                                   std::initializer_list<TFld*> APath = {})
    {
        // The node of the given type is the root itself, with no And node above it, so its
        // condition is written without the parentheses an And group gets.
        auto f = std::make_unique<TFilter>();
        f->RootFilterTree = std::make_unique<TFilterTree>(AType);
        f->RootFilterTree->SetFld(AField);
        f->RootFilterTree->SetValue(AValue);
        for (TFld* p : APath)
            f->RootFilterTree->Path.Add(p);
        return f;
    }

    // Builds the text anew on each call and binds parameters from the filters as they are now, so
    // a value changed after an earlier call is the one sent.
    QStringList Rows(TSQL& ASQL, int AColumn = 0)
    {
        auto q = Db->CreateIBSQLS();
        q->SetSQL(ASQL.GetSelectSQL());
        ASQL.SetParams(q.get());
        QStringList r;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.append(q->Fields(AColumn).AsString());
        return r;
    }

    // Every line, the last included, ends in CRLF, because the builder's output ends that way and
    // the tests compare whole texts.
    static QString Lines(std::initializer_list<const char*> ALines)
    {
        QString s;
        for (const char* l : ALines)
            s += QString::fromUtf8(l) + "\r\n";
        return s;
    }
};

TEST_F(SQLTest, GridOfFieldsWithItsRefreshAndDelete)
{
    F("FLD", "FLD_ID")->SetCapt("Код");
    F("FLD", "FLD_FIELD")->SetCapt("Поле");
    F("OBJ", "OBJ_CAPT")->SetCapt("Объект");
    TTbl tbl;
    tbl.TblTree = std::make_unique<TTblTree>();
    tbl.TblTree->SetFld(F("FLD", "FLD_ID"));
    // Each child node's Parent must be set; a child under a reference node is reached through that
    // node's join.
    auto add = [](TTblTree* AParent, TFld* AFld) {
        auto n = std::make_unique<TTblTree>();
        n->SetFld(AFld);
        n->Parent = AParent;
        return AParent->TblTreeList.Add(std::move(n));
    };
    TTblTree* field = add(tbl.TblTree.get(), F("FLD", "FLD_FIELD"));
    // The OBJ_ID node gets no column of its own: it only joins OBJ as T1, and its child OBJ_CAPT
    // is read there.
    TTblTree* obj = add(tbl.TblTree.get(), F("FLD", "OBJ_ID"));
    TTblTree* capt = add(obj, F("OBJ", "OBJ_CAPT"));

    TSQL sql;
    sql.SetObj(O("FLD"));
    sql.AddTbl(&tbl);
    // The grid's parent filter keeps only the fields of the CURR object.
    auto parent = Filter(fttEqual, F("FLD", "OBJ_ID"), Variant(O("CURR")->Id()));
    sql.AddFilter(parent.get());
    EXPECT_EQ(sql.GetSelectSQL(), Lines({"select", "  T0.FLD_ID /* Код */,", "  T0.FLD_FIELD /* Поле */,",
                                         "  T1.OBJ_CAPT /* Объект */", "from", "  FLD T0",
                                         "  join OBJ T1 on T1.OBJ_ID = T0.OBJ_ID", "where", "  T0.OBJ_ID = :0",
                                         "order by", "  T0.FLD_ID"}));
    // FLD_ID, the root of the layout, is column 0; FLD_FIELD is column 1 and OBJ_CAPT column 2, as
    // the select list shows.
    EXPECT_EQ(sql.PKSQLFldIndex, 0);
    EXPECT_EQ(field->ColNum, 1);
    EXPECT_EQ(capt->ColNum, 2);
    // and it runs: the fields of one object, each with its object's caption
    sql.SetObj(O("FLD"));
    sql.AddTbl(&tbl);
    sql.AddFilter(parent.get());
    // Column 1 is FLD_FIELD; the rows come ordered by FLD_ID, so they are sorted before comparing.
    QStringList fields = Rows(sql, 1);
    fields.sort();
    EXPECT_EQ(fields, (QStringList{"CURR_BASE", "CURR_CAPT", "CURR_ID"}));
    // Every row belongs to the same object, so the first row's caption stands for all of them.
    EXPECT_EQ(Rows(sql, 2).first(), O("CURR")->Capt());

    // A filter on the key picks one row, the way a grid refreshes a single record.
    auto byKey = Filter(fttEqual, F("FLD", "FLD_ID"), Variant(F("CURR", "CURR_CAPT")->Id()));
    sql.SetObj(O("FLD"));
    sql.AddTbl(&tbl);
    sql.AddFilter(byKey.get());
    EXPECT_TRUE(sql.GetSelectSQL().endsWith("where\r\n  T0.FLD_ID = :0\r\norder by\r\n  T0.FLD_ID\r\n"));
    // A delete needs only the object and the key filter; no fields are added.
    sql.SetObj(O("FLD"));
    sql.AddFilter(byKey.get());
    EXPECT_EQ(sql.GetDeleteSQL(), Lines({"delete", "from", "  FLD T0", "where", "  T0.FLD_ID = :0"}));
}

TEST_F(SQLTest, UpdateAndInsertBindColumnsByName)
{
    F("FLD", "FLD_ID")->SetCapt("Код");
    F("FLD", "FLD_CAPT")->SetCapt("Заголовок");
    TSQL sql;
    sql.SetObj(O("FLD"));
    sql.AddFld(F("FLD", "FLD_CAPT"));
    auto byKey = Filter(fttEqual, F("FLD", "FLD_ID"), Variant(F("CURR", "CURR_CAPT")->Id()));
    sql.AddFilter(byKey.get());
    // Set columns are bound by field name (:FLD_CAPT), while the where clause keeps the numbered
    // :0, so ParamByName and SetParams fill different parameters of the same query.
    const QString update = sql.GetUpdateSQL();
    EXPECT_EQ(update, Lines({"update", "  FLD T0", "set", "  T0.FLD_CAPT = :FLD_CAPT /* Заголовок */", "where",
                             "  T0.FLD_ID = :0"}));
    Db->InTransaction([&] {
        auto q = Db->CreateIBSQLC();
        q->SetSQL(update);
        q->ParamByName("FLD_CAPT").SetAsString("Название валюты");
        sql.SetParams(q.get());
        q->ExecQuery();
    });
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select FLD_CAPT from FLD where FLD_ID = %1").arg(F("CURR", "CURR_CAPT")->Id())),
              Variant("Название валюты"));

    // SetObj drops the key filter, so the insert has no where clause and its columns carry no
    // alias.
    sql.SetObj(O("FLD"));
    sql.AddFld(F("FLD", "FLD_ID"));
    sql.AddFld(F("FLD", "FLD_CAPT"));
    EXPECT_EQ(sql.GetInsertSQL(), Lines({"insert into", "  FLD", "(", "  FLD_ID /* Код */,", "  FLD_CAPT /* Заголовок */",
                                         ") values (", "  :FLD_ID /* Код */,", "  :FLD_CAPT /* Заголовок */", ")"}));
}

TEST_F(SQLTest, JoinsAlongPaths)
{
    TSQL sql;
    sql.SetObj(O("DEP"));
    // the parent filter of the grid of parent links: OBJ_ID of FLD through the link's child field
    auto parent = Filter(fttEqual, F("FLD", "OBJ_ID"), Variant(O("CURRATE")->Id()), {F("DEP", "FLD_ID")});
    sql.AddFilter(parent.get());
    QString text = sql.GetSelectSQL();
    EXPECT_TRUE(text.endsWith("from\r\n  DEP T0\r\n  join FLD T1 on T1.FLD_ID = T0.FLD_ID\r\nwhere\r\n  T1.OBJ_ID = :0\r\n"))
        << text.toStdString();

    // columns along the same step share its join; the same object reached from another
    // occurrence gets one of its own; below an optional step every join is a left join
    sql.SetObj(O("DEP"));
    TFldList viaFld, viaParent, viaAgr;
    viaFld.Add(F("DEP", "FLD_ID"));
    viaFld.Add(F("FLD", "OBJ_ID"));
    viaParent.Add(F("DEP", "OBJ_ID"));
    // Index is the number of the join the column is read from: DEP is T0, FLD T1 and OBJ T2;
    // OBJ_TABLE along the same steps reuses T2, and OBJ through DEP's own OBJ_ID gets T3.
    EXPECT_EQ(sql.AddFldPath(F("OBJ", "OBJ_CAPT"), viaFld, true, false)->Index, 2);
    EXPECT_EQ(sql.AddFldPath(F("OBJ", "OBJ_TABLE"), viaFld, true, false)->Index, 2);
    EXPECT_EQ(sql.AddFldPath(F("OBJ", "OBJ_CAPT"), viaParent, true, false)->Index, 3);
    auto filter = Filter(fttContaining, F("FLD", "FLD_FIELD"), Variant("ID"), {F("DEP", "FLD_ID")});
    sql.AddFilter(filter.get());
    // The filter's step equals the first step of viaFld, so it reuses join 1 rather than adding a
    // fifth; the count of 4 includes T0.
    EXPECT_EQ(filter->RootFilterTree->JoinIndex, Variant(1));
    EXPECT_EQ(sql.JoinList.Count(), 4);
    text = sql.GetSelectSQL();
    EXPECT_TRUE(text.contains("\r\n  join FLD T1 on T1.FLD_ID = T0.FLD_ID\r\n  join OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\r\n"
                              "  join OBJ T3 on T3.OBJ_ID = T0.OBJ_ID\r\n")) << text.toStdString();
    // The builder's select must return as many rows as the same inner join written by hand.
    EXPECT_EQ(Rows(sql).size(), SelectValue(*Db, "select count(*) from DEP D join FLD F on F.FLD_ID = D.FLD_ID"
                                                 " where F.FLD_FIELD containing 'ID'").AsInteger());

    sql.SetObj(O("FLD"));
    // DEP_ID_AGR is an optional step, so it and every join below it are left joins, and no FLD row
    // is lost.
    viaAgr.Add(F("FLD", "DEP_ID_AGR"));
    viaAgr.Add(F("DEP", "OBJ_ID"));
    sql.AddFldPath(F("OBJ", "OBJ_CAPT"), viaAgr, true, false);
    sql.AddFld(F("FLD", "FLD_FIELD"));
    text = sql.GetSelectSQL();
    EXPECT_TRUE(text.contains("  left join DEP T1 on T1.DEP_ID = T0.DEP_ID_AGR\r\n"
                              "  left join OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\r\n")) << text.toStdString();
    // a select of every field, left-joined where nothing is summed
    EXPECT_EQ(Rows(sql, 1).size(), SelectValue(*Db, "select count(*) from FLD").AsInteger());

    // SkipFirstPath starts one step later; the same field twice keeps one column
    sql.SetObj(O("FLD"));
    // Skipping the path's only step leaves the column on T0; with the third argument false no
    // column is added, so the count of 1 is FLD_FIELD, which keeps one column although added
    // twice.
    EXPECT_EQ(sql.AddFldPath(F("OBJ", "OBJ_CAPT"), viaParent, false, true)->Index, 0);
    sql.AddFld(F("FLD", "FLD_FIELD"));
    sql.AddFld(F("FLD", "FLD_FIELD"));
    EXPECT_EQ(sql.SQLFldList.Count(), 1);
}

TEST_F(SQLTest, WhereClauseNumbersAndBindsParameters)
{
    TSQL sql;
    sql.SetObj(O("FLD"));
    // With no fields and no filters the select list is empty.
    EXPECT_EQ(sql.GetSelectSQL(), Lines({"select", "from", "  FLD T0"}));

    F("FLD", "OBJ_ID")->SetCapt("Объект");
    sql.SetObj(O("FLD"));
    sql.AddFld(F("FLD", "FLD_FIELD"));
    auto parent = Filter(fttEqual, F("FLD", "OBJ_ID"), Variant(O("CURR")->Id()));
    TFilter user;
    user.RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
    user.RootFilterTree->AddSomeFilterTree(Variant(), F("FLD", "OBJ_ID"), false, fttEqual, Variant(O("CURR")->Id()));
    user.RootFilterTree->AddSomeFilterTree(Variant(), F("FLD", "FLD_CAPT"), false, fttContaining, Variant("аименов"));
    sql.AddFilter(parent.get());
    sql.AddFilter(&user);
    const QString text = sql.GetSelectSQL();
    // Parameters are numbered by node across all filters in the order they were added: the parent
    // filter's root is 0, the user's And node takes 1 without binding anything, and its children
    // are 2 and 3.
    EXPECT_TRUE(text.endsWith(Lines({"where", "  T0.OBJ_ID = :0", "and", "  (", "    T0.OBJ_ID = :2", "  and",
                                     "    T0.FLD_CAPT containing :3", "  )"})))
        << text.toStdString();
    // Only the CURR_CAPT field of CURR has a caption containing the searched text.
    EXPECT_EQ(Rows(sql), QStringList{"CURR_CAPT"});   // caption "Наименование"
    // values are read when bound: the same text with another value
    user.RootFilterTree->FilterTreeList[1]->SetValue(Variant("NO SUCH CAPTION"));
    EXPECT_TRUE(Rows(sql).isEmpty());

    // a date compared under an And node: parameter 1, bound as a date
    ExecSQL(*Db, "insert into CURR (CURR_ID, CURR_CAPT, CURR_BASE) values (1, 'Рубль', 1)");
    ExecSQL(*Db, "insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values (1, 1, '2026-03-01', 1)");
    ExecSQL(*Db, "insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values (2, 1, '2026-03-02', 1)");
    TFilter byDate;
    byDate.RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
    // The date is given as day, month and year text; in this filter the And root is node 0, so the
    // condition binds :1 and matches only rate 2.
    byDate.RootFilterTree->AddSomeFilterTree(Variant(), F("CURRATE", "CURRATE_DATE"), false, fttEqual, Variant("02.03.2026"));
    sql.NoAcc = true;
    sql.SetObj(O("CURRATE"));
    sql.AddFld(F("CURRATE", "CURRATE_ID"));
    sql.AddFilter(&byDate);
    EXPECT_TRUE(sql.GetSelectSQL().endsWith(Lines({"where", "  (", "    T0.CURRATE_DATE = :1", "  )"})));
    EXPECT_EQ(Rows(sql), QStringList{"2"});
}

TEST_F(SQLTest, ConditionTextsOfEveryNodeType)
{
    TFld* size = F("FLD", "FLD_SIZE");
    TFld* capt = F("FLD", "FLD_CAPT");
    struct Case { TFilterTreeType type; bool no; TFld* fld; const char* want; };
    const Case cases[] = {
        {fttEqual, false, size, "  T0.FLD_SIZE = :0"},
        {fttEqual, true, size, "  T0.FLD_SIZE <> :0"},
        {fttGreater, false, size, "  T0.FLD_SIZE > :0"},
        {fttGreater, true, size, "  T0.FLD_SIZE <= :0"},
        {fttLess, false, size, "  T0.FLD_SIZE < :0"},
        {fttLess, true, size, "  T0.FLD_SIZE >= :0"},
        {fttEmpty, false, capt, "  T0.FLD_CAPT is null"},
        {fttEmpty, true, capt, "  T0.FLD_CAPT is not null"},
        {fttContaining, false, capt, "  T0.FLD_CAPT containing :0"},
        {fttContaining, true, capt, "  T0.FLD_CAPT not containing :0"},
    };
    TSQL sql;
    for (const Case& c : cases) {
        // The same value 30 is given to every case; the Empty conditions write no parameter.
        auto f = Filter(c.type, c.fld, Variant(30));
        // SetNo writes the negated comparison, so Greater becomes <= and Less becomes >=.
        f->RootFilterTree->SetNo(c.no);
        sql.SetObj(O("FLD"));
        sql.AddFld(F("FLD", "FLD_ID"));
        sql.AddFilter(f.get());
        const QString text = sql.GetSelectSQL();
        EXPECT_TRUE(text.endsWith("where\r\n" + QString::fromUtf8(c.want) + "\r\n")) << c.want << "\n" << text.toStdString();
        EXPECT_NO_THROW(Rows(sql)) << c.want;   // and the database takes it
    }
    const int over30 = SelectValue(*Db, "select count(*) from FLD where FLD_SIZE > 30").AsInteger();
    auto greater = Filter(fttGreater, size, Variant(30));
    sql.SetObj(O("FLD"));
    sql.AddFld(F("FLD", "FLD_ID"));
    sql.AddFilter(greater.get());
    EXPECT_EQ(Rows(sql).size(), over30);

    // what has no text is refused when the text is written, never sent half-made
    for (TFilterTreeType t : {fttBetween, fttIn, fttExist}) {
        auto f = Filter(t, size, Variant(1));
        sql.SetObj(O("FLD"));
        sql.AddFilter(f.get());
        EXPECT_TRUE(RaisedText([&] { sql.GetSelectSQL(); }).startsWith("TSQL.AddSQLFilterTree: Условие \"")) << t;
    }
    // A comparison node with no field is refused by name of its type.
    auto noField = Filter(fttEqual, nullptr, Variant(1));
    sql.SetObj(O("FLD"));
    sql.AddFilter(noField.get());
    EXPECT_EQ(RaisedText([&] { sql.GetSelectSQL(); }), "TSQL.AddSQLFilterTree: У условия \"Equal\" не указано поле.");
    // A formula field has no column to compare, so its type is refused by caption.
    auto formula = Filter(fttEqual, F("FLD", "FLD_FRML_V"), Variant(1));
    sql.SetObj(O("FLD"));
    sql.AddFilter(formula.get());
    EXPECT_EQ(RaisedText([&] { sql.GetSelectSQL(); }),
              QStringLiteral("TSQL.AddSQLFilterTree: Нет обработки типа поля \"%1\".").arg(Db->FldTypeToCapt(ftFormula)));
    TSQL none;
    // Without SetObj both adding a field and building a select throw.
    EXPECT_EQ(RaisedText([&] { none.AddFld(size); }), "TSQL: Объект не указан.");
    EXPECT_EQ(RaisedText([&] { none.GetSelectSQL(); }), "TSQL: Объект не указан.");
}

TEST_F(SQLTest, CaptionCannotEndItsComment)
{
    TFld* capt = F("FLD", "FLD_CAPT");
    capt->SetCapt("Имя */ , T0.FLD_ID as X /* ");
    TSQL sql;
    sql.SetObj(O("FLD"));
    sql.AddFld(capt);
    const QString text = sql.GetSelectSQL();
    EXPECT_TRUE(text.contains("  T0.FLD_CAPT /* Имя * / , T0.FLD_ID as X /*  */\r\n")) << text.toStdString();
    EXPECT_EQ(capt->Capt(), "Имя */ , T0.FLD_ID as X /* ");   // the catalogue keeps what was typed
    auto q = Db->CreateIBSQLS();
    q->SetSQL(text);
    q->ExecQuery();
    EXPECT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->Fields(0).Name(), "FLD_CAPT");
    // Insert and update texts must not carry the caption's terminator unbroken either.
    for (const QString& t : {sql.GetInsertSQL(), sql.GetUpdateSQL()})
        EXPECT_FALSE(t.contains("Имя */")) << t.toStdString();
}

} // namespace
