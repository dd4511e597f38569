// Loading a large catalogue: 1 000 objects of 20 fields each, with links,
// formula fields and value templates, against three plain selects of OBJ, FLD
// and DEP on the same database.

#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Objects = 1000;
constexpr int FieldsPerObject = 20;

int Code(TDB& ADB, TFldType AType) { return ADB.FldTypeToCode(AType).AsInteger(); }

void AddSyntheticCatalogue(TDB& ADB)
{
    ADB.InTransaction([&] {
        auto obj = ADB.CreateIBSQLC();
        obj->SetSQL(QStringLiteral("insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS,"
                                   " OBJ_TEMPL, OBJ_HASTREE, OBJ_TREE) values (:ID, :T, :C, :C, 0, 0, 0, '%s', 0, 0)"));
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
                                    " FLD_ID_VALUE, FRMLTREE_HASPATH) values (:ID, :FLD, :L, :R, :FUNC, :VAL, 0)"));
        auto templ = ADB.CreateIBSQLC();
        templ->SetSQL(QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                     " values (:ID, :OBJ, :FLD, 0)"));
        const int pk = Code(ADB, ftPK), str = Code(ADB, ftString), fk = Code(ADB, ftFK), integ = Code(ADB, ftInt);
        const int mul = ADB.FormulaFuncToCode(ffMul).AsInteger(), rule = ADB.FKRuleToCode(fkCascade).AsInteger();
        for (int o = 0; o < Objects; ++o) {
            const int objId = 100000 + o;
            obj->ParamByName("ID").SetAsInteger(objId);
            obj->ParamByName("T").SetAsString(QStringLiteral("SYN%1").arg(o));
            obj->ParamByName("C").SetAsString(QStringLiteral("Объект %1").arg(o));
            obj->ExecQuery();
            int ids[FieldsPerObject];
            for (int f = 0; f < FieldsPerObject; ++f) {
                ids[f] = objId * 100 + f;
                // 0 key, 1 reference to the previous object, 2 and 3 numbers, 4 their product, rest texts
                const int type = f == 0 ? pk : f == 1 ? fk : f <= 4 ? integ : str;
                fld->ParamByName("ID").SetAsInteger(ids[f]);
                fld->ParamByName("OBJ").SetAsInteger(objId);
                fld->ParamByName("F").SetAsString(QStringLiteral("SYN%1_F%2").arg(o).arg(f));
                fld->ParamByName("TYPE").SetAsInteger(type);
                fld->ParamByName("C").SetAsString(QStringLiteral("Поле %1").arg(f));
                fld->ParamByName("FRML").SetAsInteger(f == 4 ? 1 : 0);
                fld->ExecQuery();
            }
            if (o > 0) {
                dep->ParamByName("ID").SetAsInteger(objId);
                dep->ParamByName("OBJ").SetAsInteger(objId - 1);
                dep->ParamByName("FLD").SetAsInteger(ids[1]);
                dep->ParamByName("SID").SetAsString(QStringLiteral("L%1").arg(o));
                dep->ParamByName("RULE").SetAsInteger(rule);
                dep->ExecQuery();
            }
            const int nodes[3][5] = {{1, 1, 6, mul, 0}, {2, 2, 3, 0, ids[2]}, {3, 4, 5, 0, ids[3]}};
            for (const auto& n : nodes) {
                node->ParamByName("ID").SetAsInteger(objId * 10 + n[0]);
                node->ParamByName("FLD").SetAsInteger(ids[4]);
                node->ParamByName("L").SetAsInteger(n[1]);
                node->ParamByName("R").SetAsInteger(n[2]);
                node->ParamByName("FUNC").SetValue(n[3] ? Variant(n[3]) : Variant::Null());
                node->ParamByName("VAL").SetValue(n[4] ? Variant(n[4]) : Variant::Null());
                node->ExecQuery();
            }
            templ->ParamByName("ID").SetAsInteger(objId);
            templ->ParamByName("OBJ").SetAsInteger(objId);
            templ->ParamByName("FLD").SetAsInteger(ids[5]);
            templ->ExecQuery();
        }
        // the first object's reference field refers to nothing: make it a plain number
        auto fix = ADB.CreateIBSQLC();
        fix->SetSQL(QStringLiteral("update FLD set FLDTYPE_ID = %1 where FLD_ID = %2").arg(integ).arg(100000 * 100 + 1));
        fix->ExecQuery();
    });
}

TDB* BenchDb()
{
    static QTemporaryDir dir;
    static TDB* db = [] {
        auto* d = new TDB;
        InstallCatalog(*d);
        TNewDbOptions options;
        options.AdminPassword = QStringLiteral("bench");
        CreateNewDatabase(*d, QDir(dir.path()).filePath(QStringLiteral("catalog.fdb")), options);
        DB = d;
        AddSyntheticCatalogue(*d);
        return d;
    }();
    return db;
}

void BM_CatalogueLoad(benchmark::State& AState)
{
    TDB* db = BenchDb();
    for (auto _ : AState) {
        db->Load();
        if (db->ObjList->Count() < Objects)
            AState.SkipWithError("catalogue incomplete");
    }
    AState.counters["objects"] = db->ObjList->Count();
}

void BM_ThreePlainSelects(benchmark::State& AState)
{
    TDB* db = BenchDb();
    auto q = db->CreateIBSQLS();
    for (auto _ : AState) {
        long long cells = 0;
        for (const char* t : {"select * from OBJ", "select * from FLD", "select * from DEP"}) {
            q->SetSQL(QString::fromLatin1(t));
            for (q->ExecQuery(); !q->Eof(); q->Next())
                for (int i = 0; i < q->FieldCount(); ++i) {
                    Variant v = q->Fields(i).AsVariant();
                    benchmark::DoNotOptimize(v);
                    ++cells;
                }
            q->Close();
        }
        benchmark::DoNotOptimize(cells);
    }
}

} // namespace

BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThreePlainSelects)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchDb();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
