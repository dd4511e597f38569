#pragma once

#include "catalog/lists.h"
#include "catalog/ptrlist.h"
#include "catalog/sobj.h"

class TObj;

// One element of an object's value template (an OBJVALUE row): the field whose
// value fills the next "%s", possibly reached through reference fields.
class TObjValue : public TSObj {
public:
    TObjValue();   // names from the catalogue's "OBJVALUE"

    int Id() const { return Int(QStringLiteral("OBJVALUE_ID")); }
    int ObjId() const { return Int(QStringLiteral("OBJ_ID")); }
    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AObj);
    int FldId() const { return Int(QStringLiteral("FLD_ID")); }
    TFld* Fld() const { return FFld; }
    void SetFld(TFld* AFld);
    bool HasPath() const { return Bool(QStringLiteral("OBJVALUE_HASPATH")); }
    void SetHasPath(bool AValue) { SetBool(QStringLiteral("OBJVALUE_HASPATH"), AValue); }

    TFldList Path;

private:
    TObj* FObj = nullptr;
    TFld* FFld = nullptr;
};

class TTemplFldList : public TPtrList<TObjValue, true> {
public:
    void Assign(const TTemplFldList& AList);
    bool Modified = false;   // the template editor changed the elements
};
