/*
 * Helpers the configurator uses when it writes catalogue rows. TAtrKeep snapshots an attribute set
 * so that a failed post can be rolled back in memory. ExecWrite runs administrator-only SQL on the
 * shared DB->IBSQLC query, and TRowsImage uses it to replay rows it read as inserts or keyed
 * updates. SecondStep runs a pending work item in one transaction, and on failure it runs an undo
 * and drops the work item in a second transaction. The remaining functions map field types to
 * rules, make formula and template controls, and add a new field to the default layouts.
 */
#include "ui/config/cfgwork.h"

#include "core/admin.h"
#include "sysdesc/catalogue.h"

#include "ui/config/formulactl.h"
#include "ui/config/templctl.h"

// ---------------------------------------------------------------- TAtrKeep

TAtrKeep::TAtrKeep(TAtr& AAtr) : FAtr(AAtr), FNew(AAtr.New)
{
    // The snapshot holds each item's value, ForInsert and Modified, plus New. A reference to AAtr
    // is kept, so Restore must run while that object lives.
    for (TAtrItem* i : AAtr)
        FItems.append({i, i->Value(), i->ForInsert, i->Modified});
}

void TAtrKeep::Restore()
{
    // only what the post changed is put back: an untouched item keeps its old value
    for (const TItem& k : FItems) {
        const Variant now = k.Item->Value();
        // Null and empty count as equal, and such items are skipped. For example, old "" and now
        // null is skipped. Old 5 and now 7 is re-initialised to 5 and gets back its old Modified
        // flag.
        if (now.IsNullOrEmpty() ? k.Value.IsNullOrEmpty() : (!k.Value.IsNullOrEmpty() && now == k.Value))
            continue;
        k.Item->InitValue(k.Value, k.ForInsert);
        k.Item->Modified = k.Modified;
    }
    // New is put back unconditionally, even when no item changed.
    FAtr.New = FNew;
}

void FocusCheckFld(TWinAtr& AWinAtr, ECheckFldException& AE)
{
    // This applies only when the exception names an item and the layout has a control for its
    // field. That control gets focus, and its widget is recorded in the exception.
    if (TWinCtrlTree* w = AE.AtrItem ? AWinAtr.GetWinCtrlTreeByFld(AE.AtrItem->Fld) : nullptr) {
        w->SetFocus();
        AE.Parent = w->WinControl.data();
    }
}

// ---------------------------------------------------------------- units of work

TObj* FindObj(const Variant& AId)
{
    if (AId.IsNullOrEmpty())
        return nullptr;
    // Linear search comparing each object's Id with AId converted to an integer; a null or empty
    // id returns before any conversion.
    for (TObj* o : *DB->ObjList)
        if (o->Id() == AId.AsInteger())
            return o;
    return nullptr;
}

void InsertRow(TAtr& AAtr, const QString& ATable, const TColValues& AValues, const TColValues& AInit)
{
    TObj* obj = DB->ObjList->GetObjByTable(ATable);
    if (!obj)
        RaisePosFmt(QStringLiteral("В каталоге нет объекта с таблицей \"%s\"."), {ATable});
    AAtr.SetObj(obj);
    // Defaults come first, so the given values override them; AInit is applied after AValues, so
    // it wins when both name the same field.
    AAtr.SetDefaultValues();
    for (const auto& v : AValues)
        AAtr.GetByField(v.first)->SetValue(v.second);
    for (const auto& v : AInit)
        AAtr.GetByField(v.first)->InitValue(v.second, false);
    AAtr.Post();
}

void ExecWrite(const QStringList& ALines, const QList<QPair<QString, Variant>>& AParams)
{
    // the configurator writes catalogue rows: an administrator's work only
    CheckMayAdminister(*DB);
    // The query object is shared, and SetSQL replaces whatever it held.
    TIBSQL* q = DB->IBSQLC.get();
    q->SetSQL(ALines);
    for (const auto& p : AParams)
        q->ParamByName(p.first).SetValue(p.second);
    TCursorGuard guard(q);
    q->ExecQuery();
}

void SecondStep(const TPendingWork& AWork, const std::function<void()>& AUndo)
{
    try {
        // The work and the removal of its pending record commit together, so a success leaves
        // nothing pending.
        DB->InTransaction([&] {
            DoPendingWork(*DB, AWork);
            DropPendingWork(*DB, AWork);
        });
    } catch (...) {
        // After a successful undo the pending record is removed in the same transaction, and the
        // first step's own exception is rethrown below.
        try {
            DB->InTransaction([&] {
                AUndo();
                DropPendingWork(*DB, AWork);
            });
        } catch (...) {
            // the change is left half made: say so, with the undo's own failure chained
            RaisePos(QStringLiteral("Изменение сохранено не полностью: не удалось отменить его первую часть."));
        }
        throw;
    }
}

void TRowsImage::Read(const QString& ATable, const QStringList& ASelect, const QList<QPair<QString, Variant>>& AParams)
{
    // Read replaces the previous image. Column names come from the result set, so the select's
    // column names must match the target table's columns for Insert and Update.
    FTable = ATable;
    FCols.clear();
    FRows.clear();
    TIBSQL* q = DB->IBSQLC.get();
    q->SetSQL(ASelect);
    for (const auto& p : AParams)
        q->ParamByName(p.first).SetValue(p.second);
    TCursorGuard guard(q);
    q->ExecQuery();
    for (int i = 0; i < q->FieldCount(); ++i)
        FCols.append(q->Fields(i).Name());
    for (; !q->Eof(); q->Next()) {
        QList<Variant> row;
        for (int i = 0; i < q->FieldCount(); ++i)
            row.append(q->Fields(i).AsVariant());
        FRows.append(row);
    }
}

void TRowsImage::Insert() const
{
    QStringList params;
    for (const QString& c : FCols)
        params.append(QStringLiteral(":") + c);
    // One statement per row, each through ExecWrite and so each checked for administrator rights.
    // For example, columns ID, NAME give "insert into T (ID, NAME) values (:ID, :NAME)". An empty
    // image writes nothing.
    for (const QList<Variant>& row : FRows) {
        QList<QPair<QString, Variant>> values;
        for (int i = 0; i < FCols.size(); ++i)
            values.append({FCols[i], row[i]});
        ExecWrite({QStringLiteral("insert into %1 (%2)").arg(FTable, FCols.join(QStringLiteral(", "))),
                   QStringLiteral("values (%1)").arg(params.join(QStringLiteral(", ")))},
                  values);
    }
}

void TRowsImage::Update(const QString& AKeyField) const
{
    QStringList sets;
    for (const QString& c : FCols)
        if (c != AKeyField)
            sets.append(c + QStringLiteral(" = :") + c);
    for (const QList<Variant>& row : FRows) {
        QList<QPair<QString, Variant>> values;
        for (int i = 0; i < FCols.size(); ++i)
            values.append({FCols[i], row[i]});
        ExecWrite({QStringLiteral("update %1 set %2").arg(FTable, sets.join(QStringLiteral(", "))),
                   QStringLiteral("where %1 = :%1").arg(AKeyField)},
                  values);
    }
}

TFldTypeRule FldTypeRule(TFldType AFldType)
{
    switch (AFldType) {
    case ftPK:       return {false, false, false, true, false};
    case ftString:   return {false, true, true, false, false};
    case ftFK:       return {false, false, true, false, false};
    case ftInt:      return {true, false, true, true, true};
    case ftBoolean:  return {false, false, true, true, true};
    case ftNum182:
    case ftNum183:
    case ftNum184:   return {true, false, true, true, true};
    case ftDate:     return {false, false, true, false, false};
    case ftObjTempl: return {false, true, false, false, false};
    // ftNone, ftFormula and any type not listed get all five flags false.
    case ftNone:
    case ftFormula:
    default:         return {false, false, false, false, false};
    }
}

// ---------------------------------------------------------------- formula and template controls

std::unique_ptr<TWinCtrlTree> CreateFormulaCtrl(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    return std::make_unique<TWinCtrlTreeFormula>(AOwner, AParent, ACtrlTree);
}

void SetFormulaCtrlObj(TWinCtrlTree* ACtrl, TObj* AObj)
{
    // With dynamic_cast, these setters take any control: a control of another class is ignored
    // without error.
    if (auto* c = dynamic_cast<TWinCtrlTreeFormula*>(ACtrl))
        c->SetObj(AObj);
}

std::unique_ptr<TWinCtrlTree> CreateObjTemplCtrl(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    return std::make_unique<TWinCtrlTreeObjTempl>(AOwner, AParent, ACtrlTree);
}

void SetObjTemplCtrlObj(TWinCtrlTree* ACtrl, TObj* AObj)
{
    if (auto* c = dynamic_cast<TWinCtrlTreeObjTempl*>(ACtrl))
        c->SetObj(AObj);
}

namespace {

int NameFldId(const TObj* AObj)
{
    // The preferred choice is a template value without a path whose field belongs to the object
    // itself. Failing that, it is the first non-virtual string field, and 0 when neither exists or
    // there is no object.
    if (!AObj)
        return 0;
    for (const TObjValue* v : AObj->TemplFldList)
        if (!v->HasPath() && v->Fld() && v->Fld()->Obj() == AObj)
            return v->Fld()->Id();
    for (const TFld* f : AObj->FldList)
        if (f->FldType() == ftString && !f->Virt())
            return f->Id();
    return 0;
}

} // namespace

void AddToDefaultLayouts(TAtr& AAtr, TObj* AOwner, TObj* ARef)
{
    TNewFldDesc d;
    d.ObjId = AOwner->Id();
    d.FldId = AAtr.RecId();
    d.Type = DB->CodeToFldType(AAtr.GetByField(QStringLiteral("FLDTYPE_ID"))->Value());
    d.Virt = AAtr.GetByField(QStringLiteral("FLD_VIRT"))->AsBoolean();
    d.Size = AAtr.GetByField(QStringLiteral("FLD_SIZE"))->AsInteger();
    d.Capt = AAtr.GetByField(QStringLiteral("FLD_CAPT"))->AsString();
    // Only foreign-key fields get a display field, taken from the referenced object ARef; a null
    // ARef gives 0.
    d.DisplayFldId = d.Type == ftFK ? NameFldId(ARef) : 0;
    AddFldToDefaultLayouts(*DB, d);
}
