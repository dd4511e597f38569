/*
 * Supports rows held as name/value pairs. Column lists map a class's column numbers to positions
 * among a record's pair names, caching one position table for each distinct name order. Records
 * are filled from a catalogue object's fields or from a statement's result columns, and are then
 * copied by name. AddAllFld needs an empty record, and CopyDataFrom needs every source name to
 * exist in the target.
 */
#include "catalog/sobj.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/ibsql.h"

#include <algorithm>

TSObjColumns::TSObjColumns(std::initializer_list<const char*> ANames)
{
    for (const char* n : ANames)
        FNames.append(QString::fromLatin1(n));
}

const int* TSObjColumns::Positions(const std::vector<TObjFld>& AFlds) const
{
    // Shapes match only with the same names in the same order, so a reordering of the same names
    // makes a new shape.
    auto same = [&](const TShape& AShape) {
        if (AShape.Names.size() != static_cast<qsizetype>(AFlds.size()))
            return false;
        for (size_t i = 0; i < AFlds.size(); ++i)
            if (AShape.Names[static_cast<qsizetype>(i)] != AFlds[i].Field)
                return false;
        return true;
    };
    for (auto it = FShapes.begin(); it != FShapes.end(); ++it) {
        if (!same(**it))
            continue;
        // Moves the matched shape to the front so the next lookup usually succeeds at once; only
        // the unique_ptrs move, so Pos arrays that records already point into stay where they are.
        std::rotate(FShapes.begin(), it, it + 1);
        return FShapes.front()->Pos.data();
    }
    // A record class meets few shapes (its catalogue description, a select or
    // two of its table), so they are all kept: records point into them.
    auto shape = std::make_unique<TShape>();
    for (const TObjFld& f : AFlds)
        shape->Names.append(f.Field);
    // With class columns A, B and record names C, A, Pos becomes {1, -1}; the -1 raises only when
    // column B is used through ColPos.
    for (const QString& name : FNames)
        shape->Pos.push_back(static_cast<int>(shape->Names.indexOf(name)));
    FShapes.insert(FShapes.begin(), std::move(shape));
    return FShapes.front()->Pos.data();
}

void TSObj::RaiseNoColumn(int AColumn) const
{
    RaisePosFmt(QStringLiteral("TSObj.FldByField: Поле \"%s\" у объекта не найдено."), {FColumns->Name(AColumn)});
}

void TSObj::CheckEmpty() const
{
    if (!FFlds.empty())
        RaisePos(QStringLiteral("TSObj.AddAllFld: Ошибка программиста - в объекте не должно быть полей."));
}

void TSObj::AddAllFld(const TObj* AObj)
{
    CheckEmpty();
    FFlds.reserve(static_cast<size_t>(AObj->FldList.Count()));
    // Boolean fields start as false, every other field as null.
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
    // The non-const search only reads, so the const overload can reuse it through the cast.
    return const_cast<TSObj*>(this)->FldByField(AField);
}

void TSObj::CopyDataFrom(const TSObj& ASObj)
{
    // A source name missing from the target raises through FldByField after the earlier pairs were
    // already copied.
    for (size_t i = 0; i < ASObj.FFlds.size(); ++i) {
        const TObjFld& f = ASObj.FFlds[i];
        // records of one table mostly list their columns in the same order: try that place first
        TObjFld* t = i < FFlds.size() && FFlds[i].Field == f.Field ? &FFlds[i] : &FldByField(f.Field);
        t->Value = f.Value;
    }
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
