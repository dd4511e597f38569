/*
 * Loads and edits one user's access record for one object. The row is read by user and object
 * through a statement prepared once in the constructor, and defaults are filled in when no row
 * exists.
 */
#include "catalog/uoa.h"

#include "catalog/obj.h"

TUOA::TUOA() : FIBSQLS(DB->CreateIBSQLS())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("UOA")));
    FIBSQLS->SetSQL(QStringLiteral("select * from UOA where USR_ID = :USR_ID and OBJ_ID = :OBJ_ID"));
}

TUOA::~TUOA() = default;

TAcc TUOA::NoOwn() const
{
    return DB->CodeToAcc(NoOwnId());
}

void TUOA::SetNoOwn(TAcc AValue)
{
    SetVar(QStringLiteral("NOOWNACC_ID"), DB->AccToCode(AValue));
}

TAcc TUOA::Own() const
{
    return DB->CodeToAcc(OwnId());
}

void TUOA::SetOwn(TAcc AValue)
{
    SetVar(QStringLiteral("OWNACC_ID"), DB->AccToCode(AValue));
}

void TUOA::InitData()
{
    SetVar(QStringLiteral("UOA_ID"), Variant::Null());
    SetVar(QStringLiteral("USR_ID"), Variant::Null());
    SetVar(QStringLiteral("OBJ_ID"), Variant::Null());
    SetNoOwn(aNoAcc);
    SetOwn(aNoAcc);
    SetAddNew(false);
    SetTree(false);
}

void TUOA::Load(int AUsrId, int AObjId)
{
    FIBSQLS->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(AUsrId);
    FIBSQLS->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(AObjId);
    TCursorGuard guard(FIBSQLS.get());
    FIBSQLS->ExecQuery();
    if (FIBSQLS->Eof()) {
        // No row yet: defaults, a null UOA_ID, and the requested user and object.
        InitData();
        SetVar(QStringLiteral("USR_ID"), Variant(AUsrId));
        SetVar(QStringLiteral("OBJ_ID"), Variant(AObjId));
        return;
    }
    CopyDataFrom(FIBSQLS.get());
    // A loaded level that maps to aNone is taken as aNoAcc, so callers meet aNoAcc instead.
    if (NoOwn() == aNone)
        SetNoOwn(aNoAcc);
    if (Own() == aNone)
        SetOwn(aNoAcc);
}
