/*
 * Builds OBJVALUE template elements whose object and field pointers are kept in step with their id
 * columns, and copies template lists element by element.
 */
#include "catalog/objvalue.h"

#include "catalog/obj.h"

const TSObjColumns TObjValue::Columns{"OBJVALUE_ID", "OBJ_ID", "FLD_ID", "OBJVALUE_HASPATH"};

TObjValue::TObjValue() : TSObj(Columns)
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("OBJVALUE")));
}

void TObjValue::SetObj(TObj* AObj)
{
    FObj = AObj;
    SetVar(OBJ_ID, AObj ? Variant(AObj->Id()) : Variant::Null());
}

void TObjValue::SetFld(TFld* AFld)
{
    FFld = AFld;
    SetVar(FLD_ID, AFld ? Variant(AFld->Id()) : Variant::Null());
}

void TTemplFldList::Assign(const TTemplFldList& AList)
{
    if (&AList == this)
        return;
    Clear();
    for (const TObjValue* src : AList) {
        auto v = std::make_unique<TObjValue>();
        v->CopyDataFrom(*src);
        // Setting the pointers after the data copy rewrites OBJ_ID and FLD_ID from them.
        v->SetObj(src->Obj());
        v->SetFld(src->Fld());
        v->Path.Assign(src->Path);
        Add(std::move(v));
    }
}
