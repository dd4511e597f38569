#include "catalog/sobj.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/ibsql.h"

void TSObj::CheckEmpty() const
{
    if (!FFlds.empty())
        RaisePos(QStringLiteral("TSObj.AddAllFld: Ошибка программиста - в объекте не должно быть полей."));
}

void TSObj::AddAllFld(const TObj* AObj)
{
    CheckEmpty();
    FFlds.reserve(static_cast<size_t>(AObj->FldList.Count()));
    for (const TFld* f : AObj->FldList)
        AddFld(f->Field(), f->FldType() == ftBoolean ? Variant(false) : Variant::Null());
}

void TSObj::AddAllFld(const TIBSQL* AIBSQL)
{
    CheckEmpty();
    FFlds.reserve(static_cast<size_t>(AIBSQL->FieldCount()));
    for (int i = 0; i < AIBSQL->FieldCount(); ++i)
        AddFld(AIBSQL->Fields(i).Name());
}

TObjFld* TSObj::FindFld(const QString& AField)
{
    for (TObjFld& f : FFlds)
        if (f.Field == AField)
            return &f;
    return nullptr;
}

TObjFld& TSObj::FldByField(const QString& AField)
{
    if (TObjFld* f = FindFld(AField))
        return *f;
    RaisePosFmt(QStringLiteral("TSObj.FldByField: Поле \"%s\" у объекта не найдено."), {AField});
}

const TObjFld& TSObj::FldByField(const QString& AField) const
{
    return const_cast<TSObj*>(this)->FldByField(AField);
}

void TSObj::CopyDataFrom(const TSObj& ASObj)
{
    for (const TObjFld& f : ASObj.FFlds)
        FldByField(f.Field).Value = f.Value;
}

void TSObj::CopyDataFrom(const TIBSQL* AIBSQL)
{
    const int n = AIBSQL->FieldCount();
    for (int i = 0; i < n; ++i) {
        const TIBField col = AIBSQL->Fields(i);
        const QString name = col.Name();
        // records built from the same result keep its column order: try that place first
        TObjFld* f = i < FldCount() && FFlds[static_cast<size_t>(i)].Field == name ? &FFlds[static_cast<size_t>(i)]
                                                                                  : &FldByField(name);
        f->Value = col.AsVariant();
    }
}
