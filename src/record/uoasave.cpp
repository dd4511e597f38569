// The access record is written through an attribute set, so its save lives
// with the record layer.

#include "catalog/uoa.h"
#include "record/atr.h"

void TUOA::Save()
{
    TAtr atr;
    atr.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("UOA")));
    const bool isNew = Id().IsNull();
    if (isNew)
        atr.SetDefaultValues();
    else
        atr.SetRecId(Id().AsInteger());
    atr.CopyDataFrom(*this);
    // "no access" is held as its code in memory and as null in the table
    if (NoOwn() == aNoAcc)
        atr.GetByField(QStringLiteral("NOOWNACC_ID"))->SetValue(Variant::Null());
    if (Own() == aNoAcc)
        atr.GetByField(QStringLiteral("OWNACC_ID"))->SetValue(Variant::Null());
    atr.Post();
    if (isNew)
        SetVar(QStringLiteral("UOA_ID"), Variant(atr.RecId()));
}
