/*
 * Checks how TSObj records hold their fields and how lookups by name behave. A record built from a
 * catalogue object starts each field at false or null. A record built from a statement has its
 * columns but no values until CopyDataFrom reads a row. The typed properties of TObj and TFld find
 * their column by name, so records of one class made from results with different column orders
 * answer alike. Each error is checked by the text RaisedText returns for it.
 */
#include "support/testdb.h"

#include "catalog/obj.h"

namespace {

TEST_F(CatalogTest, RecordFromTheCatalogueStartsFalseAndNull)
{
    TObj* fld = Db->ObjList->GetObjByTable("FLD");
    TSObj r;
    r.AddAllFld(fld);
    ASSERT_EQ(r.FldCount(), fld->FldList.Count());
    for (int i = 0; i < r.FldCount(); ++i) {
        const TFld* f = fld->FldList[i];
        EXPECT_EQ(r.Fld(i).Field, f->Field());
        // Only boolean fields start at false; every other type starts null, and the field's name
        // is streamed so a failure says which field it was.
        EXPECT_EQ(r.Fld(i).Value, f->FldType() == ftBoolean ? Variant(false) : Variant::Null()) << f->Field().toStdString();
    }
    EXPECT_EQ(r.FldByField("FLD_CAPT").AsString(), QString());
    EXPECT_EQ(RaisedText([&] { r.FldByField("FLD_SIZE").AsInteger(); }), "Variant is null");
    // Lookup is case-sensitive: the lower-case name of a field that exists is not found.
    EXPECT_EQ(RaisedText([&] { r.FldByField("fld_capt"); }), "TSObj.FldByField: Поле \"fld_capt\" у объекта не найдено.");
    // AddAllFld only fills an empty record; a second call raises.
    EXPECT_EQ(RaisedText([&] { r.AddAllFld(fld); }),
              "TSObj.AddAllFld: Ошибка программиста - в объекте не должно быть полей.");
}

TEST_F(CatalogTest, RecordFromAStatementIsUnsetUntilCopied)
{
    auto q = Db->CreateIBSQLS();
    q->SetSQL("select OBJ_ID, OBJ_META, OBJ_CAPT from OBJ where OBJ_TABLE = 'OBJ'");
    q->ExecQuery();
    // Built from the statement, the object has the columns but no values, so a property raises on
    // the empty variant until CopyDataFrom reads the current row.
    TObj obj(q.get());
    EXPECT_EQ(RaisedText([&] { obj.Meta(); }), "Variant is empty");
    obj.CopyDataFrom(q.get());
    EXPECT_TRUE(obj.Meta());
    EXPECT_EQ(obj.Capt(), Db->ObjList->GetObjByTable("OBJ")->Capt());

    // copying a record with a name the target lacks stops at that name, after copying what came before
    auto q2 = Db->CreateIBSQLS();
    q2->SetSQL("select OBJ_ID, 7 as OBJ_EXTRA, OBJ_CAPT from OBJ where OBJ_TABLE = 'CURR'");
    q2->ExecQuery();
    TSObj source;
    source.AddAllFld(q2.get());
    source.CopyDataFrom(q2.get());
    TSObj target;
    target.AddAllFld(q.get());
    EXPECT_EQ(RaisedText([&] { target.CopyDataFrom(source); }),
              "TSObj.FldByField: Поле \"OBJ_EXTRA\" у объекта не найдено.");
    // OBJ_ID, which comes before the failing name, already holds the CURR object's key; OBJ_CAPT,
    // which comes after it, was never reached and is still empty.
    EXPECT_EQ(target.FldByField("OBJ_ID").Value, Variant(Db->ObjList->GetObjByTable("CURR")->Id()));
    EXPECT_TRUE(target.FldByField("OBJ_CAPT").Value.IsEmpty());
}

TEST_F(CatalogTest, PropertiesFindTheirColumnsInRecordsOfEveryShape)
{
    // records of one class made from results with their columns in other
    // orders, one with two names swapped, all alive at once
    const TFld* known = Db->ObjList->GetObjByTable("CURR")->GetFldByField("CURR_CAPT");
    const QString where = QStringLiteral(" from FLD where FLD_ID = %1").arg(known->Id());
    std::vector<std::unique_ptr<TIBSQL>> statements;
    std::vector<std::unique_ptr<TFld>> records;
    // Two rounds of the three column shapes give six records; i % 3 picks the shape, so records 2
    // and 5 have the swapped names.
    for (int round = 0; round < 2; ++round)
        for (const char* columns : {"select *", "select FLD_SID, FLD_CAPT, FLD_ID, FLD_FIELD",
                                    "select FLD_CAPT as FLD_FIELD, FLD_ID, FLD_FIELD as FLD_CAPT"}) {
            auto q = Db->CreateIBSQLS();
            q->SetSQL(QString::fromLatin1(columns) + where);
            q->ExecQuery();
            auto f = std::make_unique<TFld>(q.get());
            f->CopyDataFrom(q.get());
            records.push_back(std::move(f));
            statements.push_back(std::move(q));
        }
    for (size_t i = 0; i < records.size(); ++i) {
        const bool swapped = i % 3 == 2;
        EXPECT_EQ(records[i]->Id(), known->Id()) << i;
        // In the swapped shape the column called FLD_FIELD holds the caption, so Field() returning
        // the caption shows that the lookup goes by name, not by position.
        EXPECT_EQ(records[i]->Field(), swapped ? known->Capt() : known->Field()) << i;
        EXPECT_EQ(records[i]->Capt(), swapped ? known->Field() : known->Capt()) << i;
    }
    // Setting the caption changes only this record: records[4] has the same shape from the other
    // round and keeps the catalogue's caption.
    records[1]->SetCapt("Новое");
    EXPECT_EQ(records[1]->FldByField("FLD_CAPT").AsString(), "Новое");
    EXPECT_EQ(records[4]->Capt(), known->Capt());
    // The second shape selects no FLD_SID, so its property raises instead of reading another
    // column.
    EXPECT_EQ(RaisedText([&] { records[2]->SId(); }), "TSObj.FldByField: Поле \"FLD_SID\" у объекта не найдено.");
}

} // namespace
