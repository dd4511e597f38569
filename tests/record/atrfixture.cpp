/*
 * Builds a small catalogue and data set for the attribute-set tests. SetUp creates physical tables
 * and columns through the schema-change calls, then describes them in OBJ, FLD, DEP, FRMLTREE and
 * FRMLTRPT. Fld, Tables and Dep map names to the generated ids, so later rows and the tests refer
 * to ids by name. Formulas are nested sets: a node's children lie between its left and right
 * numbers, and leaves have right = left + 1. Db->Load rereads the catalogue, and it must follow
 * any catalogue change before O or NewAtr are used.
 */
#include "record/atrfixture.h"

void AtrTest::Exec(const QString& AText)
{
    // Outside a transaction the statement runs through ExecSQL on its own. Inside one, it joins
    // the open transaction, so SetUp's inserts commit or fail together.
    if (!Db->InTransaction()) {
        ExecSQL(*Db, AText);
        return;
    }
    auto q = Db->CreateIBSQLC();
    q->SetSQL(AText);
    q->ExecQuery();
}

int AtrTest::AddObj(const char* ATable, const char* ACapt, bool AMeta)
{
    // The id comes from the OBJ_ID generator, and the caption is written to both caption columns.
    const int id = Db->GetGenId("OBJ_ID");
    Exec(QStringLiteral("insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS, OBJ_HASTREE,"
                        " OBJ_TREE) values (%1, '%2', '%3', '%3', %4, 0, 0, 0, 0)")
             .arg(id).arg(ATable).arg(QString::fromUtf8(ACapt)).arg(AMeta ? 1 : 0));
    // AddFld reads this map to build its "TABLE.FIELD" keys, so an object must be added before its
    // fields.
    Tables.insert(id, QString::fromLatin1(ATable));
    return id;
}

int AtrTest::AddFld(int AObj, const char* AField, TFldType AType, int ASize, const char* ACapt, bool ANotNull,
                    bool ADef0, bool AFormula)
{
    const int id = Db->GetGenId("FLD_ID");
    Exec(QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, FLD_VIRT,"
                        " FLD_SYS, FLD_META, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_ACC)"
                        " values (%1, %2, '%3', %4, %5, %6, '%7', 0, 0, 0, %8, %9, 0, 0, 0)")
             .arg(id).arg(AObj).arg(AField).arg(Db->FldTypeToCode(AType).AsInteger()).arg(ASize).arg(ANotNull)
             .arg(QString::fromUtf8(ACapt)).arg(AFormula).arg(ADef0));
    Fld.insert(Tables.value(AObj) + u'.' + QString::fromLatin1(AField), id);
    return id;
}

int AtrTest::AddDep(const char* AParentTable, int AChildFld, const char* ASId, bool AMain, bool ADet)
{
    const int id = Db->GetGenId("DEP_ID");
    // The parent object is found by table name. If no OBJ row has that table, the select yields no
    // row and nothing is inserted, but the id is still recorded.
    Exec(QStringLiteral("insert into DEP (DEP_ID, OBJ_ID, FLD_ID, DEP_CAPT, DEP_SID, DEP_MAIN, DEP_DET, DEP_SYS, FKRULE_ID,"
                        " DEP_DELTR) select %1, OBJ_ID, %2, '%3', '%3', %4, %5, 0, %6, 0 from OBJ where OBJ_TABLE = '%7'")
             .arg(id).arg(AChildFld).arg(ASId).arg(AMain).arg(ADet).arg(Db->FKRuleToCode(fkNoAction).AsInteger())
             .arg(AParentTable));
    Dep.insert(QString::fromLatin1(ASId), id);
    return id;
}

void AtrTest::AddNode(int AOwnerFld, int ALft, int ARgt, TFormulaFunc AFunc, int AValueFld, const char* AConst,
                      std::initializer_list<int> APath)
{
    // Node ids count from 1 for each fixture instance, and its path rows get id × 10 + step: node
    // 5 with one step gives 51.
    const int id = NextNode++;
    const Variant func = Db->FormulaFuncToCode(AFunc);
    Exec(QStringLiteral("insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT, FRMLFUNC_ID, FLD_ID_VALUE,"
                        " FRMLTREE_VALUE, FRMLTREE_HASPATH) values (%1, %2, %3, %4, %5, %6, %7, %8)")
             .arg(id).arg(AOwnerFld).arg(ALft).arg(ARgt).arg(func.IsNull() ? "null" : func.AsString())
             .arg(AValueFld ? QString::number(AValueFld) : "null")
             .arg(AConst ? QStringLiteral("'%1'").arg(AConst) : "null").arg(APath.size() > 0));
    int step = 0;
    for (int f : APath)
        Exec(QStringLiteral("insert into FRMLTRPT (FRMLTRPT_ID, FRMLTREE_ID, FLD_ID) values (%1, %2, %3)")
                 .arg(id * 10 + ++step).arg(id).arg(f));
}

std::unique_ptr<TAtr> AtrTest::NewAtr(const char* ATable)
{
    auto atr = std::make_unique<TAtr>();
    // O looks the object up in the loaded catalogue, so the table must have been loaded by
    // Db->Load.
    atr->SetObj(O(ATable));
    return atr;
}

void AtrTest::SetUp()
{
    // The base setup comes first, so the database and the Db connection exist.
    DbTest::SetUp();
    struct Col { const char* name; TFldType type; int size; bool notNull; bool def0; };
    const std::pair<const char*, std::vector<Col>> tables[] = {
        {"CLIENT", {{"CLIENT_NAME", ftString, 50, false, false}}},
        {"PROD", {{"PROD_NAME", ftString, 50, false, false}, {"PROD_PRICE", ftNum182, 0, false, false}}},
        {"ORD", {{"ORD_NAME", ftString, 50, true, false}, {"CLIENT_ID", ftFK, 0, false, false},
                 {"ORD_DAY", ftDate, 0, false, false}}},
        {"LINE", {{"ORD_ID", ftFK, 0, false, false}, {"PROD_ID", ftFK, 0, false, false},
                  {"CURR_ID", ftFK, 0, false, false}, {"CLIENT_ID", ftFK, 0, false, false},
                  {"LINE_CNT", ftInt, 0, false, false}, {"LINE_PRICE", ftNum182, 0, false, false},
                  {"LINE_A", ftInt, 0, false, false}, {"LINE_B", ftInt, 0, false, false},
                  {"LINE_C", ftInt, 0, false, false}, {"LINE_FLAG", ftBoolean, 0, false, true},
                  {"LINE_DAY", ftDate, 0, false, false}, {"LINE_N3", ftNum183, 0, false, false},
                  {"LINE_N4", ftNum184, 0, false, false}, {"LINE_TEXT", ftString, 5, false, false},
                  {"LINE_ZERO", ftInt, 0, false, true}, {"LINE_SUM", ftNum182, 0, false, false},
                  {"LINE_LIST", ftNum182, 0, false, false}, {"LINE_PLUS", ftNum182, 0, false, false},
                  {"LINE_DED", ftInt, 0, false, false}, {"LINE_X", ftInt, 0, false, false},
                  {"LINE_Y", ftInt, 0, false, false}, {"LINE_RATE", ftNum184, 0, false, false}}},
    };
    // The tables and columns are made and committed in a transaction of their own, before the
    // second transaction inserts catalogue rows and data that use them.
    Db->InTransaction([&] {
        for (const auto& [table, cols] : tables) {
            const QString t = QString::fromLatin1(table);
            Db->CreateTable(t, t + "_ID");
            for (const Col& c : cols)
                Db->CreateField(t, c.name, c.notNull, c.def0, c.type, c.size);
        }
    });
    Db->InTransaction([&] {
        const QStringList formulas = {"LINE_SUM", "LINE_LIST", "LINE_PLUS", "LINE_DED", "LINE_X", "LINE_Y", "LINE_RATE"};
        for (const auto& [table, cols] : tables) {
            const int obj = AddObj(table, table);
            // Each object gets a not-null primary key field named TABLE_ID ahead of its columns.
            AddFld(obj, (QString::fromLatin1(table) + "_ID").toLatin1().constData(), ftPK, 0, "Код", true);
            for (const Col& c : cols)
                AddFld(obj, c.name, c.type, c.size, c.name, c.notNull, c.def0,
                       formulas.contains(c.name) || (QLatin1String(table) == "LINE" && QLatin1String(c.name) == "CLIENT_ID"));
        }
        // Only ORD→CLIENT and LINE→ORD are main, detail links. OrdLine is the one the tests use to
        // make child lines.
        AddDep("CLIENT", Fld["ORD.CLIENT_ID"], "OrdClient", true, true);
        AddDep("ORD", Fld["LINE.ORD_ID"], "OrdLine", true, true);
        AddDep("PROD", Fld["LINE.PROD_ID"], "ProdLine", false, false);
        AddDep("CURR", Fld["LINE.CURR_ID"], "CurrLine", false, false);
        AddDep("CLIENT", Fld["LINE.CLIENT_ID"], "ClientLine", false, false);

        // LINE_SUM: (1,6) is the multiply, and (2,3) and (4,5) are PRICE and CNT.
        AddNode(Fld["LINE.LINE_SUM"], 1, 6, ffMul);
        AddNode(Fld["LINE.LINE_SUM"], 2, 3, ffNone, Fld["LINE.LINE_PRICE"]);
        AddNode(Fld["LINE.LINE_SUM"], 4, 5, ffNone, Fld["LINE.LINE_CNT"]);
        AddNode(Fld["LINE.LINE_LIST"], 1, 6, ffMul);
        // The path through LINE.PROD_ID makes this leaf read PROD_PRICE of the referenced product.
        AddNode(Fld["LINE.LINE_LIST"], 2, 3, ffNone, Fld["PROD.PROD_PRICE"], nullptr, {Fld["LINE.PROD_ID"]});
        AddNode(Fld["LINE.LINE_LIST"], 4, 5, ffNone, Fld["LINE.LINE_CNT"]);
        AddNode(Fld["LINE.LINE_PLUS"], 1, 6, ffAdd);
        AddNode(Fld["LINE.LINE_PLUS"], 2, 3, ffNone, Fld["PROD.PROD_PRICE"], nullptr, {Fld["LINE.PROD_ID"]});
        AddNode(Fld["LINE.LINE_PLUS"], 4, 5, ffNone, 0, "1");
        // Minus over three leaves, so (1,8) encloses them: A − B − C.
        AddNode(Fld["LINE.LINE_DED"], 1, 8, ffDed);
        AddNode(Fld["LINE.LINE_DED"], 2, 3, ffNone, Fld["LINE.LINE_A"]);
        AddNode(Fld["LINE.LINE_DED"], 4, 5, ffNone, Fld["LINE.LINE_B"]);
        AddNode(Fld["LINE.LINE_DED"], 6, 7, ffNone, Fld["LINE.LINE_C"]);
        AddNode(Fld["LINE.LINE_Y"], 1, 6, ffMul);
        AddNode(Fld["LINE.LINE_Y"], 2, 3, ffNone, Fld["LINE.LINE_X"]);
        AddNode(Fld["LINE.LINE_Y"], 4, 5, ffNone, 0, "2");
        AddNode(Fld["LINE.LINE_X"], 1, 6, ffAdd);
        AddNode(Fld["LINE.LINE_X"], 2, 3, ffNone, Fld["LINE.LINE_A"]);
        AddNode(Fld["LINE.LINE_X"], 4, 5, ffNone, 0, "1");
        AddNode(Fld["LINE.LINE_RATE"], 1, 6, ffRate);
        AddNode(Fld["LINE.LINE_RATE"], 2, 3, ffNone, Fld["LINE.CURR_ID"]);
        AddNode(Fld["LINE.LINE_RATE"], 4, 5, ffNone, Fld["LINE.LINE_DAY"]);
        // A lone ffParId node with no children: CLIENT_ID takes the parent's value.
        AddNode(Fld["LINE.CLIENT_ID"], 1, 2, ffParId);

        Exec("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (1, 'Ромашка')");
        Exec("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (2, 'Василёк')");
        Exec("insert into PROD (PROD_ID, PROD_NAME, PROD_PRICE) values (1, 'Гвозди', 10)");
        Exec("insert into PROD (PROD_ID, PROD_NAME, PROD_PRICE) values (2, 'Шурупы', 2.5)");
        // Order 1 belongs to client 2, which the parent-id test expects.
        Exec("insert into ORD (ORD_ID, ORD_NAME, CLIENT_ID) values (1, 'Заказ 1', 2)");
        Exec("insert into CURR (CURR_ID, CURR_CAPT, CURR_BASE) values (1, 'Рубль', 1)");
        Exec("insert into CURR (CURR_ID, CURR_CAPT, CURR_BASE) values (2, 'Доллар', 0)");
        // Only currency 2 has rates: one from 1 Jan and one from 1 Feb.
        Exec("insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values (1, 2, '2026-01-01', 90.5)");
        Exec("insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values (2, 2, '2026-02-01', 92.25)");
        // The LINE_ID sequence is restarted here, and the insert test expects the first new line
        // to be 100.
        Exec("alter sequence LINE_ID restart with 99");
    });
    // Loads the catalogue written above, so O and NewAtr see the new objects.
    Db->Load();
}
