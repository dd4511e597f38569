/*
 * Checks the loaded catalogue against its tables, the messages lookups raise when something is
 * missing, key generation and the Clear/Load cycle. BrokenCatalogTest changes catalogue rows and
 * table columns directly with SQL and expects Load to fail with a message that names the fault, or
 * to accept the change. The last test logs in as the administrator and checks its access to every
 * object that is under access control.
 */
#include "support/testdb.h"

#include "catalog/obj.h"

namespace {

TEST_F(CatalogTest, FreshDatabaseDescribesEveryTableCompletely)
{
    ExpectEveryTableDescribed(*Db);
}

TEST_F(CatalogTest, ObjectsLookedUpByTableNameExist)
{
    // GetObjByTable raises for an unknown table; streaming t names the failing table in the
    // report.
    for (const char* t : {"OBJ", "FLD", "DEP", "FRMLTREE", "FRMLTRPT", "FRMLFUNC", "FKRULE", "OBJVALUE", "OBJVALPT",
                          "TBL", "TBLTREE", "CARD", "CTRLTREE", "DETBOOK", "DETDEP", "FLTR", "FLTRTREE", "USR",
                          "USRGRP", "UOA", "UGA", "UUA", "CURR", "CURRATE"})
        EXPECT_NO_THROW(Db->ObjList->GetObjByTable(t)) << t;
    // the group hierarchy is a tree with its three named fields, and users hang under it
    TObj* grp = Db->ObjList->GetObjByTable("USRGRP");
    EXPECT_TRUE(grp->Tree());
    for (const char* sid : {"Name", "Lft", "Rgt"})
        EXPECT_NO_THROW(grp->GetFldBySId(sid)) << sid;
    // The root of the group hierarchy opens the nested set at left bound 1.
    EXPECT_EQ(SelectValue(*Db, "select USRGRP_LFT from USRGRP where USRGRP_ID = 1"), Variant(1));
    // the virtual fields of fields and links
    TObj* fld = Db->ObjList->GetObjByTable("FLD");
    // These columns come from the catalogue's own description of the FLD and DEP tables, not from
    // stored table columns.
    for (const char* f : {"OBJ_ID_V", "FKRULE_ID_V", "FLD_FRML_V"})
        EXPECT_TRUE(fld->GetFldByField(f)->Virt()) << f;
    TObj* dep = Db->ObjList->GetObjByTable("DEP");
    for (const char* f : {"OBJ_ID_V", "FLD_FIELD_V", "FLD_CAPT_V", "FLD_NOTNULL_V"})
        EXPECT_TRUE(dep->GetFldByField(f)->Virt()) << f;
}

TEST_F(CatalogTest, LookupFailuresNameWhatIsMissing)
{
    TObj* obj = Db->ObjList->GetObjByTable("OBJ");
    // A failed lookup gives two lines joined by "\r\n": the object's method first, then its field
    // list's. Names match case exactly, so "obj_capt" is not OBJ_CAPT.
    EXPECT_EQ(RaisedText([&] { obj->GetFldByField("obj_capt"); }),
              QStringLiteral("TObj.GetFldByField: В объекте \"%1\" поле с именем \"obj_capt\" не найдено.\r\n"
                             "TFldList.GetFldByField: В списке полей поле с именем \"obj_capt\" не найдено.")
                  .arg(obj->Capt()));
    EXPECT_EQ(RaisedText([&] { obj->GetFldById(-5); }),
              QStringLiteral("TObj.GetFldById: В объекте \"%1\" поле с кодом \"-5\" не найдено.\r\n"
                             "TFldList.GetFldById: В списке полей поле с кодом \"-5\" не найдено.")
                  .arg(obj->Capt()));
    // Only the prefix is compared; the rest of the message is not fixed here.
    EXPECT_TRUE(RaisedText([&] { obj->GetFldBySId("Nope"); }).startsWith("TObj.GetFldBySId: В объекте"));
    EXPECT_EQ(RaisedText([&] { Db->ObjList->GetObjByTable("obj"); }), QStringLiteral("Объект с таблицей \"obj\" не найден."));
    EXPECT_EQ(RaisedText([&] { Db->ObjList->GetObjById(-1); }), QStringLiteral("Объект с кодом \"-1\" не найден."));
    EXPECT_EQ(RaisedText([&] { Db->ObjList->GetFldById(-2); }),
              QStringLiteral("Поле с кодом \"-2\" среди объектов не найдено."));
    EXPECT_EQ(RaisedText([&] { Db->ObjList->GetObjLinkById(-3); }),
              QStringLiteral("Связь с кодом -3 среди объектов не найдена."));
    // OBJ has no hierarchy, so asking for its tree link raises.
    EXPECT_EQ(RaisedText([&] { obj->GetObjTreeLink(); }),
              QStringLiteral("TObj.GetObjTreeLink: У объекта \"%1\" связь с иерархией не найдена.").arg(obj->Capt()));
    // A link looked up by string id returns null instead of raising.
    EXPECT_EQ(obj->ChildList.GetBySId("no such link"), nullptr);
    // users are grouped: their hierarchy link leads to the groups
    EXPECT_EQ(Db->ObjList->GetObjByTable("USR")->GetObjTreeLink()->ParentObj(), Db->ObjList->GetObjByTable("USRGRP"));
}

TEST_F(CatalogTest, NewKeysComeFromTheTablesSequence)
{
    TObj* curr = Db->ObjList->GetObjByTable("CURR");
    const int a = curr->GetNewId();
    // Each call takes the next value, so two calls in a row give a and a + 1.
    EXPECT_EQ(curr->GetNewId(), a + 1);
}

TEST_F(CatalogTest, ClearFreesTheCatalogueAndLoadRebuildsIt)
{
    const int objects = Db->ObjList->Count();
    // Clear empties the object list and drops the loaded flag; Load must then bring back the same
    // number of objects.
    Db->Clear();
    EXPECT_FALSE(Db->Loaded);
    EXPECT_EQ(Db->ObjList->Count(), 0);
    Db->Load();
    EXPECT_TRUE(Db->Loaded);
    EXPECT_EQ(Db->ObjList->Count(), objects);
}

// ---------------------------------------------------------------- broken catalogues

class BrokenCatalogTest : public DbTest {
protected:
    int FldId(const char* ATable, const char* AField)
    {
        // The table and field names go straight into the SQL text.
        return SelectValue(*Db, QStringLiteral("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID"
                                               " where O.OBJ_TABLE = '%1' and F.FLD_FIELD = '%2'")
                                    .arg(ATable, AField))
            .AsInteger();
    }
    // a formula on CURR_CAPT with nodes of the given bounds
    void AddFormula(std::initializer_list<std::pair<int, int>> ABounds)
    {
        const int fld = FldId("CURR", "CURR_CAPT");
        // Without FLD_HASFRML the loader would not read the FRMLTREE rows added below.
        ExecSQL(*Db, QStringLiteral("update FLD set FLD_HASFRML = 1 where FLD_ID = %1").arg(fld));
        int id = 100;
        // Node codes start at 101. Each pair gives the left and right bound of one node, whose
        // value is 'x' with no path.
        for (const auto& [l, r] : ABounds)
            ExecSQL(*Db, QStringLiteral("insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT,"
                                        " FRMLTREE_VALUE, FRMLTREE_HASPATH) values (%1, %2, %3, %4, 'x', 0)")
                             .arg(++id).arg(fld).arg(l).arg(r));
    }
};

TEST_F(BrokenCatalogTest, LinkNamingNoFieldFailsTheLoad)
{
    Db->Load();
    ASSERT_TRUE(Db->Loaded);   // a catalogue that loaded once is not whole after a failed load
    const int obj = SelectValue(*Db, "select OBJ_ID from OBJ where OBJ_TABLE = 'CURR'").AsInteger();
    // FLD_ID 987654 has no FLD row, so resolving the link's field fails, and the whole load fails
    // with the object list's message.
    ExecSQL(*Db, QStringLiteral("insert into DEP (DEP_ID, OBJ_ID, FLD_ID, DEP_CAPT, DEP_SID, DEP_MAIN, DEP_DET,"
                                " DEP_SYS, FKRULE_ID, DEP_DELTR) values (9999, %1, 987654, 'x', 'x', 0, 0, 0, 1, 0)")
                     .arg(obj));
    EXPECT_EQ(RaisedText([&] { Db->Load(); }), QStringLiteral("Поле с кодом \"987654\" среди объектов не найдено."));
    EXPECT_FALSE(Db->Loaded);
}

TEST_F(BrokenCatalogTest, FormulaTreeWhoseBoundsFitNowhere)
{
    // The root spans 1 to 6 and the node 2–3 fits under it, but the node 5–6 ends on the root's
    // own right bound.
    AddFormula({{1, 6}, {2, 3}, {5, 6}});
    const QString capt = SelectValue(*Db, QStringLiteral("select FLD_CAPT from FLD where FLD_ID = %1")
                                              .arg(FldId("CURR", "CURR_CAPT"))).AsString();
    EXPECT_EQ(RaisedText([&] { Db->Load(); }),
              QStringLiteral("TObj.LoadFormuls: Нарушение структуры дерева формулы для поля \"%1\".").arg(capt));
}

TEST_F(BrokenCatalogTest, FormulaColumnTheCatalogueDoesNotDescribe)
{
    // A FRMLTREE column that FLD does not describe stops the load, because the record built from
    // the row has no field by that name.
    ExecSQL(*Db, "alter table FRMLTREE add FRMLTREE_EXTRA integer");
    AddFormula({{1, 2}});
    EXPECT_EQ(RaisedText([&] { Db->Load(); }), QStringLiteral("TSObj.FldByField: Поле \"FRMLTREE_EXTRA\" у объекта не найдено."));
}

TEST_F(BrokenCatalogTest, ExtraObjColumnBecomesAFieldOfEveryObject)
{
    // An unknown column of OBJ, by contrast, is read into every object; 'n' || OBJ_ID lets each
    // value be checked against its own object's code.
    ExecSQL(*Db, "alter table OBJ add OBJ_NOTE varchar(20)");
    ExecSQL(*Db, "update OBJ set OBJ_NOTE = 'n' || OBJ_ID");
    Db->Load();
    for (TObj* o : *Db->ObjList)
        EXPECT_EQ(o->FldByField("OBJ_NOTE").AsString(), "n" + QString::number(o->Id()));
}

TEST_F(BrokenCatalogTest, ReferenceFieldOutsideEveryLinkIsReported)
{
    // With the DEP row gone, the reference field CURRATE.CURR_ID belongs to no link, and the load
    // reports it.
    ExecSQL(*Db, QStringLiteral("delete from DEP where FLD_ID = %1").arg(FldId("CURRATE", "CURR_ID")));
    EXPECT_TRUE(RaisedText([&] { Db->Load(); }).startsWith("TObj.SetFldFKData: Ссылочное поле"));
}

TEST_F(BrokenCatalogTest, TemplateElementOfAnotherObjectShowsThreeLines)
{
    const int obj = SelectValue(*Db, "select OBJ_ID from OBJ where OBJ_TABLE = 'CURR'").AsInteger();
    const int foreign = FldId("USR", "USR_NAME");
    ExecSQL(*Db, "delete from OBJVALUE");
    // The element names a USR field while its row belongs to CURR, so the lookup in CURR's own
    // fields fails inside the template load.
    ExecSQL(*Db, QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                " values (1, %1, %2, 0)").arg(obj).arg(foreign));
    const QString text = RaisedText([&] { Db->Load(); });
    const QStringList lines = text.split("\r\n");
    // Three lines: the object and the template step, then the two lines of the failed field
    // lookup.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Объект \"")) << text.toStdString();
    EXPECT_TRUE(lines[0].endsWith("\": Загрузка шаблона.")) << text.toStdString();
    EXPECT_TRUE(lines[1].startsWith("TObj.GetFldById:")) << text.toStdString();
    EXPECT_TRUE(lines[2].startsWith("TFldList.GetFldById:")) << text.toStdString();
}

TEST_F(BrokenCatalogTest, ProgressOfTenObjects)
{
    // ten objects without links, formulas or templates
    ExecSQL(*Db, "delete from OBJ where OBJ_TABLE not in ('FLDTYPE', 'FKRULE', 'FRMLFUNC', 'FLTRTRTP', 'CTRLTRTP',"
                 " 'ACC', 'OBJ', 'USRGRP', 'CURR')");
    ExecSQL(*Db, "insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_META, OBJ_REF, OBJ_SYS, OBJ_HASTREE, OBJ_TREE)"
                 " values (5000, 'EXTRA', 'Дополнительно', 0, 0, 0, 0, 0)");
    ExecSQL(*Db, "delete from DEP");
    ExecSQL(*Db, "delete from OBJVALUE");
    QList<std::pair<int, int>> calls;
    Db->ObjList->NotifyPosition = [&](int APos, int AMax) { calls.append({APos, AMax}); };
    Db->Load();
    // Thirty reports, from 0 to 9 out of 10, several per object; the position never reaches the
    // maximum.
    const QList<std::pair<int, int>> want = {
        {0, 10}, {0, 10}, {1, 10}, {1, 10}, {1, 10}, {2, 10}, {2, 10}, {2, 10}, {3, 10}, {3, 10},
        {3, 10}, {3, 10}, {3, 10}, {4, 10}, {4, 10}, {4, 10}, {5, 10}, {5, 10}, {5, 10}, {6, 10},
        {6, 10}, {6, 10}, {6, 10}, {7, 10}, {7, 10}, {7, 10}, {8, 10}, {8, 10}, {8, 10}, {9, 10}};
    EXPECT_EQ(calls, want);

    // With no objects at all, Load leaves the list empty and sends no progress report, not even a
    // zero.
    ExecSQL(*Db, "delete from OBJ");
    calls.clear();
    Db->Load();
    EXPECT_EQ(Db->ObjList->Count(), 0);
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace

namespace {

TEST_F(CatalogTest, AdministratorMayDoEverythingWithObjectsUnderAccess)
{
    // velkor is the administrator of the test database.
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    int underAccess = 0;
    for (TObj* o : *Db->ObjList) {
        // Meta objects are skipped; the loop checks only objects under access control.
        if (o->Meta())
            continue;
        ++underAccess;
        const TUOA* acc = o->CurrentAcc();
        EXPECT_EQ(acc->NoOwn(), aFull) << o->Table().toStdString();
        EXPECT_EQ(acc->Own(), aFull) << o->Table().toStdString();
        EXPECT_TRUE(acc->AddNew() && acc->Tree()) << o->Table().toStdString();
    }
    EXPECT_GT(underAccess, 0);
    // Each object under access control has exactly one UOA row, so the table's row count equals
    // the loop's count.
    EXPECT_EQ(SelectValue(*Db, "select count(*) from UOA"), Variant(underAccess));   // one record each
}

} // namespace
