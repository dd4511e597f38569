#pragma once

#include "catalog/lists.h"
#include "catalog/ptrlist.h"
#include "catalog/sobj.h"

class TObj;

// One element of an object's value template (an OBJVALUE row): the field whose
// value fills the next "%s", possibly reached through reference fields.
class TObjValue : public TSObj {
    // The columns its properties read and write, in the order of Columns.
    enum TCol { OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH };
    static const TSObjColumns Columns;

public:
    TObjValue();   // names from the catalogue's "OBJVALUE"

    int Id() const { return Int(OBJVALUE_ID); }
    int ObjId() const { return Int(OBJ_ID); }
    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AObj);
    int FldId() const { return Int(FLD_ID); }
    TFld* Fld() const { return FFld; }
    void SetFld(TFld* AFld);
    bool HasPath() const { return Bool(OBJVALUE_HASPATH); }
    void SetHasPath(bool AValue) { SetBool(OBJVALUE_HASPATH, AValue); }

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
