#pragma once

#include "catalog/sobj.h"
#include "core/types.h"

#include <memory>

class TIBSQL;

// The access record of one user for one object (a UOA row): the level for rows
// without an owner, the level for owned rows, and the rights to add rows and to
// edit the object's group tree. In memory "no access" is held as its code; in
// the table it is null.
class TUOA : public TSObj {
public:
    TUOA();
    ~TUOA() override;

    Variant Id() const { return Var(QStringLiteral("UOA_ID")); }
    Variant UsrId() const { return Var(QStringLiteral("USR_ID")); }
    Variant ObjId() const { return Var(QStringLiteral("OBJ_ID")); }
    Variant NoOwnId() const { return Var(QStringLiteral("NOOWNACC_ID")); }
    TAcc NoOwn() const;
    void SetNoOwn(TAcc AValue);
    Variant OwnId() const { return Var(QStringLiteral("OWNACC_ID")); }
    TAcc Own() const;
    void SetOwn(TAcc AValue);
    bool AddNew() const { return Bool(QStringLiteral("UOA_ADD")); }
    void SetAddNew(bool AValue) { SetBool(QStringLiteral("UOA_ADD"), AValue); }
    bool Tree() const { return Bool(QStringLiteral("UOA_TREE")); }
    void SetTree(bool AValue) { SetBool(QStringLiteral("UOA_TREE"), AValue); }

    void InitData();
    void Load(int AUsrId, int AObjId);
    // Inserts or updates the row inside the caller's unit of work; a new row
    // takes its key into Id. Written through an attribute set, so it is
    // defined with the record layer.
    void Save();

private:
    std::unique_ptr<TIBSQL> FIBSQLS;
};
