/*
 * Writes a made-up catalogue straight into the catalogue tables, using prepared insert statements
 * inside one InTransaction call. Each object gets its OBJ row and FLD rows, a DEP link to the
 * previous object, FRMLTREE nodes for field 4, and OBJVALUE rows, plus FRMLTRPT and OBJVALPT rows
 * where a path is used. Every id is computed from the object number, so rows can point at one
 * another without reading generators back.
 */
#include "support/synthcat.h"

#include "core/db.h"

#include <vector>

namespace {

// The integer code the database stores for a field type.
int Code(TDB& ADB, TFldType AType)
{
    return ADB.FldTypeToCode(AType).AsInteger();
}

} // namespace

void AddSyntheticCatalogue(TDB& ADB, int AObjects, int AFieldsPerObject, bool APaths)
{
    // Every row below is written inside this single InTransaction call.
    ADB.InTransaction([&] {
        auto obj = ADB.CreateIBSQLC();
        // Each statement is prepared once with named parameters and rebound for every row; :C
        // fills both captions.
        obj->SetSQL(QStringLiteral("insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS,"
                                   " OBJ_TEMPL, OBJ_HASTREE, OBJ_TREE) values (:ID, :T, :C, :C, 0, 0, 0, :TEMPL, 0, 0)"));
        auto fld = ADB.CreateIBSQLC();
        fld->SetSQL(QStringLiteral(
            "insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, FLD_VIRT, FLD_SYS,"
            " FLD_META, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_ACC)"
            " values (:ID, :OBJ, :F, :TYPE, 50, 0, :C, 0, 0, 0, :FRML, 0, 0, 0, 0)"));
        auto dep = ADB.CreateIBSQLC();
        dep->SetSQL(QStringLiteral("insert into DEP (DEP_ID, OBJ_ID, FLD_ID, DEP_CAPT, DEP_SID, DEP_MAIN, DEP_DET, DEP_SYS,"
                                   " FKRULE_ID, DEP_DELTR) values (:ID, :OBJ, :FLD, 'Связь', :SID, 1, 0, 0, :RULE, 0)"));
        auto node = ADB.CreateIBSQLC();
        node->SetSQL(QStringLiteral("insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT, FRMLFUNC_ID,"
                                    " FLD_ID_VALUE, FRMLTREE_HASPATH) values (:ID, :FLD, :L, :R, :FUNC, :VAL, :HASPATH)"));
        auto nodePath = ADB.CreateIBSQLC();
        nodePath->SetSQL(QStringLiteral("insert into FRMLTRPT (FRMLTRPT_ID, FRMLTREE_ID, FLD_ID) values (:ID, :NODE, :FLD)"));
        auto templ = ADB.CreateIBSQLC();
        templ->SetSQL(QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                     " values (:ID, :OBJ, :FLD, :HASPATH)"));
        auto templPath = ADB.CreateIBSQLC();
        templPath->SetSQL(QStringLiteral("insert into OBJVALPT (OBJVALPT_ID, OBJVALUE_ID, FLD_ID) values (:ID, :VAL, :FLD)"));

        // The type, function and rule codes are looked up once, before the loop.
        const int pk = Code(ADB, ftPK), str = Code(ADB, ftString), fk = Code(ADB, ftFK), integ = Code(ADB, ftInt);
        const int add = ADB.FormulaFuncToCode(ffAdd).AsInteger(), mul = ADB.FormulaFuncToCode(ffMul).AsInteger();
        const int rule = ADB.FKRuleToCode(fkCascade).AsInteger();
        // Field ids are the object id times 100 plus the field number: object 100003, field 4 →
        // 10000304. They stay distinct only while an object has fewer than 100 fields.
        auto fldId = [](int AObjId, int AField) { return AObjId * 100 + AField; };
        for (int o = 0; o < AObjects; ++o) {
            const int objId = 100000 + o;
            // the first object refers to nothing: its field 1 is a plain number
            const bool refers = o > 0;
            // Object 0 has no previous object to reach, so it never gets paths.
            const bool paths = APaths && refers;
            obj->ParamByName("ID").SetAsInteger(objId);
            obj->ParamByName("T").SetAsString(QStringLiteral("SYN%1").arg(o));
            obj->ParamByName("C").SetAsString(QStringLiteral("Объект %1").arg(o));
            // One %s for each OBJVALUE row written below: one without paths, two with them.
            obj->ParamByName("TEMPL").SetAsString(paths ? QStringLiteral("%s (%s)") : QStringLiteral("%s"));
            obj->ExecQuery();
            for (int f = 0; f < AFieldsPerObject; ++f) {
                // 0 key, 1 reference to the previous object, 2 and 3 numbers, 4 computed, the rest texts
                const int type = f == 0 ? pk : f == 1 ? (refers ? fk : integ) : f <= 4 ? integ : str;
                fld->ParamByName("ID").SetAsInteger(fldId(objId, f));
                fld->ParamByName("OBJ").SetAsInteger(objId);
                fld->ParamByName("F").SetAsString(QStringLiteral("SYN%1_F%2").arg(o).arg(f));
                fld->ParamByName("TYPE").SetAsInteger(type);
                fld->ParamByName("C").SetAsString(QStringLiteral("Поле %1").arg(f));
                fld->ParamByName("FRML").SetAsInteger(f == 4 ? 1 : 0);
                fld->ExecQuery();
            }
            if (refers) {
                // The link makes the previous object the parent and this object the child through
                // its field 1, with the DEP id equal to the object id.
                dep->ParamByName("ID").SetAsInteger(objId);
                dep->ParamByName("OBJ").SetAsInteger(objId - 1);
                dep->ParamByName("FLD").SetAsInteger(fldId(objId, 1));
                dep->ParamByName("SID").SetAsString(QStringLiteral("L%1").arg(o));
                dep->ParamByName("RULE").SetAsInteger(rule);
                dep->ExecQuery();
            }
            // field 2 * field 3, or with paths (field 2 * field 3) + the previous object's field 2
            struct Node { int n, l, r, func, value, path; };
            // Nodes are stored as nested sets of left and right numbers. Without paths, the mul
            // root (1,6) holds leaves (2,3) and (4,5). With paths, the add root (1,10) holds mul
            // (2,7) with leaves (3,4) and (5,6), plus leaf (8,9).
            const std::vector<Node> nodes = paths
                ? std::vector<Node>{{1, 1, 10, add, 0, 0}, {2, 2, 7, mul, 0, 0}, {3, 3, 4, 0, fldId(objId, 2), 0},
                                    {4, 5, 6, 0, fldId(objId, 3), 0}, {5, 8, 9, 0, fldId(objId - 1, 2), 1}}
                : std::vector<Node>{{1, 1, 6, mul, 0, 0}, {2, 2, 3, 0, fldId(objId, 2), 0}, {3, 4, 5, 0, fldId(objId, 3), 0}};
            for (const Node& n : nodes) {
                // Node ids are objId*10+n; n stays below 10, so nodes of different objects never
                // share an id.
                node->ParamByName("ID").SetAsInteger(objId * 10 + n.n);
                node->ParamByName("FLD").SetAsInteger(fldId(objId, 4));
                node->ParamByName("L").SetAsInteger(n.l);
                node->ParamByName("R").SetAsInteger(n.r);
                // A zero function marks a leaf and a zero value marks an operator node; both are
                // stored as null rather than 0.
                node->ParamByName("FUNC").SetValue(n.func ? Variant(n.func) : Variant::Null());
                node->ParamByName("VAL").SetValue(n.value ? Variant(n.value) : Variant::Null());
                node->ParamByName("HASPATH").SetAsInteger(n.path);
                node->ExecQuery();
                if (n.path) {
                    // Only node 5 has a path, so one path row per object suffices and takes the
                    // object id; it goes through field 1, the reference to the previous object.
                    nodePath->ParamByName("ID").SetAsInteger(objId);
                    nodePath->ParamByName("NODE").SetAsInteger(objId * 10 + n.n);
                    nodePath->ParamByName("FLD").SetAsInteger(fldId(objId, 1));
                    nodePath->ExecQuery();
                }
            }
            // the first text, and with paths the previous object's first text
            templ->ParamByName("ID").SetAsInteger(objId * 2);
            templ->ParamByName("OBJ").SetAsInteger(objId);
            templ->ParamByName("FLD").SetAsInteger(fldId(objId, 5));
            templ->ParamByName("HASPATH").SetAsInteger(0);
            templ->ExecQuery();
            if (paths) {
                // :OBJ keeps the value bound above, so only the id, field and path flag are
                // rebound for the second row.
                templ->ParamByName("ID").SetAsInteger(objId * 2 + 1);
                templ->ParamByName("FLD").SetAsInteger(fldId(objId - 1, 5));
                templ->ParamByName("HASPATH").SetAsInteger(1);
                templ->ExecQuery();
                templPath->ParamByName("ID").SetAsInteger(objId);
                templPath->ParamByName("VAL").SetAsInteger(objId * 2 + 1);
                templPath->ParamByName("FLD").SetAsInteger(fldId(objId, 1));
                templPath->ExecQuery();
            }
        }
    });
}
