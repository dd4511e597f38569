#include "support/synthcat.h"
#include "support/testdb.h"

#include "catalog/nestedset.h"
#include "catalog/obj.h"

namespace {

QList<int> Ints(TDB& ADB, const QString& AText)
{
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(AText);
    QList<int> r;
    for (q->ExecQuery(); !q->Eof(); q->Next())
        r.append(q->Fields(0).AsInteger());
    return r;
}

template <class L>
QList<int> Ids(const L& AList)
{
    QList<int> r;
    for (const auto* item : AList)
        r.append(item->Id());
    return r;
}

// The loaded catalogue holds what the tables hold, each owner's rows in the
// order that a select of that owner's rows returns them (the order the
// catalogue has always been read in), formula nodes by left bound, template
// elements and path steps by code.
void ExpectCatalogueAsTheRowsOfEachOwner(TDB& ADB)
{
    ASSERT_EQ(Ids(*ADB.ObjList), Ints(ADB, "select OBJ_ID from OBJ"));
    QHash<const TObj*, QList<int>> parents;
    for (const TObj* o : *ADB.ObjList) {
        SCOPED_TRACE(o->Table().toStdString());
        EXPECT_EQ(Ids(o->FldList), Ints(ADB, QStringLiteral("select FLD_ID from FLD where OBJ_ID = %1").arg(o->Id())));
        EXPECT_EQ(Ids(o->ChildList), Ints(ADB, QStringLiteral("select DEP_ID from DEP where OBJ_ID = %1").arg(o->Id())));
        for (const TObjLink* l : o->ChildList) {
            EXPECT_EQ(l->ParentObj(), o);
            parents[l->ChildFld()->Obj()].append(l->Id());
        }
        EXPECT_EQ(Ids(o->TemplFldList),
                  Ints(ADB, QStringLiteral("select OBJVALUE_ID from OBJVALUE where OBJ_ID = %1 order by OBJVALUE_ID").arg(o->Id())));
        for (const TObjValue* v : o->TemplFldList) {
            EXPECT_EQ(v->Fld()->Id(), v->FldId());
            EXPECT_EQ(Ids(v->Path), Ints(ADB, QStringLiteral("select FLD_ID from OBJVALPT where OBJVALUE_ID = %1"
                                                             " order by OBJVALPT_ID").arg(v->Id())));
        }
        for (const TFld* f : o->FldList) {
            if (!f->HasFormula())
                continue;
            QList<int> nodes;
            if (f->Formula->FormulaTreeRoot)
                PreOrder(f->Formula->FormulaTreeRoot.get(), &TFormulaTree::FormulaTreeList, [&](const TFormulaTree* n) {
                    nodes.append(n->Id());
                    EXPECT_EQ(n->FldValue() ? Variant(n->FldValue()->Id()) : Variant::Null(), n->FldValueId());
                    EXPECT_EQ(Ids(n->Path), Ints(ADB, QStringLiteral("select FLD_ID from FRMLTRPT where FRMLTREE_ID = %1"
                                                                     " order by FRMLTRPT_ID").arg(n->Id())));
                });
            EXPECT_EQ(nodes, Ints(ADB, QStringLiteral("select FRMLTREE_ID from FRMLTREE where FLD_ID = %1"
                                                      " order by FRMLTREE_LFT").arg(f->Id())));
        }
    }
    // a child object's links to its parents come in the order of the parents, then of their links
    for (const TObj* o : *ADB.ObjList)
        EXPECT_EQ(Ids(o->ParentList), parents.value(o)) << o->Table().toStdString();
}

TEST_F(DemoTest, CatalogueKeepsTheOrderOfEachOwnersRows)
{
    // a field and a template element written after all others, with the lowest codes
    const int curr = SelectValue(*Db, "select OBJ_ID from OBJ where OBJ_TABLE = 'CURR'").AsInteger();
    const int str = Db->FldTypeToCode(ftString).AsInteger();
    ExecSQL(*Db, QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT,"
                                " FLD_VIRT, FLD_SYS, FLD_META, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_ACC)"
                                " values (-7, %1, 'CURR_NOTE', %2, 20, 0, 'Заметка', 1, 0, 0, 0, 0, 0, 0, 0)")
                     .arg(curr).arg(str));
    ExecSQL(*Db, QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                " values (-3, %1, -7, 0)").arg(curr));
    ExecSQL(*Db, QStringLiteral("update OBJ set OBJ_TEMPL = OBJ_TEMPL || ' %s' where OBJ_ID = %1").arg(curr));
    Db->Load();
    ExpectCatalogueAsTheRowsOfEachOwner(*Db);
    const TObj* o = Db->ObjList->GetObjByTable("CURR");
    EXPECT_EQ(o->FldList.Last()->Id(), -7);
    EXPECT_EQ(o->TemplFldList.First()->Id(), -3);
}

TEST_F(DbTest, SyntheticCatalogueKeepsTheOrderOfEachOwnersRows)
{
    AddSyntheticCatalogue(*Db, 40, 8, true);
    Db->Load();
    ExpectCatalogueAsTheRowsOfEachOwner(*Db);
    // a formula and a template that reach into the previous object
    const TObj* o = Db->ObjList->GetObjByTable("SYN7");
    EXPECT_EQ(o->GetFldByField("SYN7_F4")->Formula->Text(), "Поле 2 * Поле 3 + Поле 1>Поле 2");
    ASSERT_EQ(o->TemplFldList.Count(), 2);
    EXPECT_EQ(o->TemplFldList[1]->Fld(), Db->ObjList->GetObjByTable("SYN6")->GetFldByField("SYN6_F5"));
}

// The statements a login executes: a new connection object, connect, load
// the catalogue, check the password; then a second login on the same
// connection (clear, load, check).
struct TLoginCount {
    qint64 First;
    qint64 Again;
    int Objects;
};

TLoginCount CountLogin(const QString& APath)
{
    TDB db;
    InstallCatalog(db);
    DB = &db;
    db.Settings.Database = APath;
    TLoginCount r{};
    db.Connect();
    db.Load();
    EXPECT_TRUE(db.Login(Variant("velkor"), Variant(TestAdminPassword)));
    r.First = db.ibdb->ExecCount();
    db.Clear();
    db.Load();
    EXPECT_TRUE(db.Login(Variant("velkor"), Variant(TestAdminPassword)));
    r.Again = db.ibdb->ExecCount() - r.First;
    r.Objects = db.ObjList->Count();
    DB = nullptr;
    return r;
}

TEST(CatalogueLoad, LoginRunsTheSameFewStatementsWhateverTheSizeOfTheCatalogue)
{
    const QString large = NewTestDbPath();
    {
        TDB db;
        db.Settings.Database = large;
        db.Connect();
        AddSyntheticCatalogue(db, 300, 10, true);
    }
    const TLoginCount demo = CountLogin(NewDemoDbPath());
    const TLoginCount synthetic = CountLogin(large);
    EXPECT_GT(synthetic.Objects, demo.Objects + 250);
    EXPECT_EQ(synthetic.First, demo.First);
    EXPECT_EQ(synthetic.Again, demo.Again);
    // a select per catalogue table and per dictionary read while loading, the
    // catalogue version it is read at, and the password check
    EXPECT_LE(demo.First, 12);
    EXPECT_LE(demo.Again, 9);
}

TEST_F(DbTest, OneObjectsFormulasAndTemplateReloadAsTheCatalogueLoadMadeThem)
{
    AddSyntheticCatalogue(*Db, 5, 6, true);
    Db->Load();
    TObj* o = Db->ObjList->GetObjByTable("SYN3");
    TFld* computed = o->GetFldByField("SYN3_F4");
    const QString text = computed->Formula->Text();
    QList<const TFld*> fields, paths;
    for (const TObjValue* v : o->TemplFldList) {
        fields.append(v->Fld());
        for (const TFld* f : v->Path)
            paths.append(f);
    }

    const qint64 before = Db->ibdb->ExecCount();
    computed->Formula->Clear();
    o->LoadFormuls();
    o->TemplFldList.Clear();
    o->LoadTempl();
    EXPECT_EQ(Db->ibdb->ExecCount() - before, 4);   // nodes and their paths, elements and theirs
    EXPECT_EQ(computed->Formula->Text(), text);
    QList<const TFld*> fieldsAgain, pathsAgain;
    for (const TObjValue* v : o->TemplFldList) {
        fieldsAgain.append(v->Fld());
        for (const TFld* f : v->Path)
            pathsAgain.append(f);
    }
    EXPECT_EQ(fieldsAgain, fields);
    EXPECT_EQ(pathsAgain, paths);
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(paths[0], o->GetFldByField("SYN3_F1"));
}

} // namespace
