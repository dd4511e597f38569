/*
 * Handles deletion in the catalogue grids of objects, fields and links. Each DoDelete drops schema
 * objects (triggers, columns, tables) and queues catalogue rows on a TCatalogueDeleter, runs the
 * grid's own delete, then calls the deleter's Check. DoAfterDelete tells OnBeforeFree which
 * objects are touched, then removes the same items from the in-memory catalogue lists. The current
 * entry is resolved in DoChangeFocus, and DoAfterDelete relies on it.
 */
#include "ui/config/wintblconf.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "sysdesc/catdelete.h"

namespace {

void ExecDDL(const QString& AText)
{
    // Each statement runs on a query of its own.
    auto q = DB->CreateIBSQLC();
    q->SetSQL(AText);
    TCursorGuard guard(q.get());
    q->ExecQuery();
}

// The schema and catalogue rows of a field, inside the caller's unit of work:
// a summing field's three triggers, the trigger that deletes the rows of its
// link before their parent, its column, the layout nodes that show it, and
// what goes with its FLD row (its formula, its link); the row itself too
// unless ADeleteRow is false.
void DeleteFldWork(TCatalogueDeleter& ADeleter, TFld* AFld, bool ADeleteRow)
{
    TObj* obj = AFld->Obj();
    if (AFld->AgrObjLink()) {
        // The field name is checked before it is spliced into DDL text. For example, a field SUMQ
        // loses SUMQ_AI, SUMQ_AU and SUMQ_AD.
        TDB::CheckName(AFld->Field());
        for (const char* suffix : {"AI", "AU", "AD"})
            ExecDDL(Format(QStringLiteral("drop trigger %s_%s"), {AFld->Field(), QString::fromLatin1(suffix)}));
    }
    if (AFld->FldType() == ftFK)
        if (TObjLink* l = obj->ParentList.GetByFld(AFld); l && l->DelTr())
            DB->DropFKTrigger(l->ParentObj()->Table(), obj->Table());
    // A virtual field has no column to drop.
    if (!AFld->Virt())
        DB->DropField(obj->Table(), AFld->Field());
    DeleteFldLayoutNodes(*DB, AFld->Id());
    // When ADeleteRow is false, only the rows that depend on the FLD row are queued, and the row
    // itself is left to the caller.
    if (ADeleteRow)
        ADeleter.Delete(QStringLiteral("FLD"), {AFld->Id()});
    else
        ADeleter.DeleteDependents(QStringLiteral("FLD"), {AFld->Id()});
}

// After the commit: the field and, for a reference, its link leave the catalogue.
void ForgetFld(TFld* AFld)
{
    TObj* obj = AFld->Obj();
    if (AFld->FldType() == ftFK)
        if (TObjLink* l = obj->ParentList.GetByFld(AFld)) {
            obj->ParentList.Remove(l);
            l->ParentObj()->ChildList.Remove(l);
        }
    obj->FldList.Remove(AFld);
}

// The summing fields of other objects that add up rows of AObj: they lose
// their meaning with its table and go with it.
std::vector<TFld*> SummingFldsOver(TObj* AObj)
{
    std::vector<TFld*> flds;
    // For example, if AObj has a parent link to ORDER and an ORDER field sums over that link, that
    // field is collected. AObj's own fields are excluded.
    for (TObjLink* l : AObj->ParentList)
        for (TFld* f : l->ParentObj()->FldList)
            if (f->AgrObjLink() == l && f->Obj() != AObj)
                flds.push_back(f);
    return flds;
}

} // namespace

TObj* FindObjById(const Variant& AId)
{
    // A null id or a missing object list gives none. Otherwise the list is searched linearly.
    if (AId.IsNull() || !DB->ObjList)
        return nullptr;
    const int id = AId.AsInteger();
    for (TObj* o : *DB->ObjList)
        if (o->Id() == id)
            return o;
    return nullptr;
}

// ---------------------------------------------------------------- TWinTblObj

// The current entries are set before the grid tells its listeners, which read them.
void TWinTblObj::DoChangeFocus()
{
    // No row counts as focused while a delete is in progress.
    FocusedRow = !Deleting && vt->currentIndex().isValid();
    CurrentObj = FindObjById(FocusedRecId());
    TWinTbl::DoChangeFocus();
}

bool TWinTblObj::DoConfirmDelete()
{
    // A system object can be deleted only in DevMode.
    if (CurrentObj && CurrentObj->Sys() && !DevMode)
        RaisePos(QStringLiteral("Системный объект удалить нельзя."), vt);
    // False from the base means the deletion was declined.
    if (!TWinTbl::DoConfirmDelete())
        return false;
    if (TObj* obj = CurrentObj) {
        if (OnBeforeDrop)
            OnBeforeDrop(Touched(obj));
        TObj* grp = obj->HasTree() ? obj->GetObjTreeLink()->ParentObj() : nullptr;
        // The statement handles of the object and its group are freed and the read transaction
        // restarted before the tables are dropped.
        for (TObj* o : {obj, grp})
            if (o)
                for (TIBSQL* q : {o->IBSQLS.get(), o->IBSQLS2.get()})
                    if (q)
                        q->FreeHandle();
        DB->RestartReadTransaction();
    }
    return true;
}

TObjSet TWinTblObj::Touched(TObj* AObj) const
{
    // A set is used, so a parent that is also the tree group appears once.
    TObjSet touched = {AObj};
    if (AObj->HasTree())
        touched.insert(AObj->GetObjTreeLink()->ParentObj());
    for (TObjLink* l : AObj->ParentList)
        touched.insert(l->ParentObj());
    return touched;
}

void TWinTblObj::DoDelete()
{
    TObj* obj = CurrentObj;
    if (!obj)
        RaisePosFmt(QStringLiteral("TWinTblObj.Delete: Объекта с кодом \"%s\" нет в каталоге."),
                    {FocusedRecId().AsString()}, vt);
    // The group and the summing fields are kept for DoAfterDelete, which forgets them in memory.
    FDelGrp = obj->HasTree() ? obj->GetObjTreeLink()->ParentObj() : nullptr;
    FDelAgrFlds = SummingFldsOver(obj);
    TCatalogueDeleter deleter(*DB);
    // Summing fields of other objects go first, together with their FLD rows.
    for (TFld* f : FDelAgrFlds)
        DeleteFldWork(deleter, f, true);
    // The triggers on parent tables for links marked DelTr are dropped before the table.
    for (TObjLink* l : obj->ParentList)
        if (l->DelTr())
            DB->DropFKTrigger(l->ParentObj()->Table(), obj->Table());
    DB->DropTable(obj->Table(), obj->PKFld->Field());
    // its fields, links, layouts, filters, template and access rows
    deleter.DeleteDependents(QStringLiteral("OBJ"), {obj->Id()});
    // The tree's group object loses its table and its OBJ row as well.
    if (FDelGrp) {
        DB->DropTable(FDelGrp->Table(), FDelGrp->PKFld->Field());
        deleter.Delete(QStringLiteral("OBJ"), {FDelGrp->Id()});
    }
    TWinTbl::DoDelete();
    // Check runs only after the grid's own delete.
    deleter.Check();
}

void TWinTblObj::DoAfterDelete()
{
    TObj* obj = CurrentObj;
    // Listeners are told before any catalogue list changes.
    if (OnBeforeFree)
        OnBeforeFree(Touched(obj));

    for (TFld* f : FDelAgrFlds)
        ForgetFld(f);
    FDelAgrFlds.clear();
    // Each parent link is taken out of its parent's child list, then the object's list is cleared.
    for (int i = obj->ParentList.Count() - 1; i >= 0; --i) {
        TObjLink* l = obj->ParentList[i];
        l->ParentObj()->ChildList.Remove(l);
    }
    obj->ParentList.Clear();
    // CurrentObj is cleared before the objects leave ObjList.
    CurrentObj = nullptr;
    if (FDelGrp)
        DB->ObjList->Remove(FDelGrp);
    FDelGrp = nullptr;
    DB->ObjList->Remove(obj);
}

// ---------------------------------------------------------------- TWinTblFld

void TWinTblFld::WriteParentId(const Variant& AValue)
{
    FParentObj = FindObjById(AValue);
    // The previous field belonged to the old parent, so it is dropped before the base changes the
    // parent.
    CurrentFld = nullptr;
    TWinTbl::WriteParentId(AValue);
}

void TWinTblFld::DoChangeFocus()
{
    FocusedRow = !Deleting && vt->currentIndex().isValid();
    CurrentFld = nullptr;
    const Variant id = FocusedRecId();
    // A focused id not among the parent's fields leaves CurrentFld as none.
    if (FParentObj && !id.IsNull())
        for (TFld* f : FParentObj->FldList)
            if (f->Id() == id.AsInteger())
                CurrentFld = f;
    TWinTbl::DoChangeFocus();
}

bool TWinTblFld::DoConfirmDelete()
{
    if (CurrentFld && CurrentFld->Sys() && !DevMode)
        RaisePos(QStringLiteral("Системное поле удалить нельзя."), vt);
    return TWinTbl::DoConfirmDelete();
}

void TWinTblFld::DoDelete()
{
    if (!CurrentFld)
        RaisePosFmt(QStringLiteral("TWinTblFld.Delete: Поля с кодом \"%s\" нет в каталоге."),
                    {FocusedRecId().AsString()}, vt);
    TCatalogueDeleter deleter(*DB);
    // False, because the grid's own delete removes the FLD row shown.
    DeleteFldWork(deleter, CurrentFld, false);
    TWinTbl::DoDelete();
    deleter.Check();
}

void TWinTblFld::DoAfterDelete()
{
    TFld* fld = CurrentFld;
    TObjSet touched = {fld->Obj()};
    // For a reference, the referenced object is touched too.
    if (fld->FldType() == ftFK)
        if (TObjLink* l = fld->Obj()->ParentList.GetByFld(fld))
            touched.insert(l->ParentObj());
    if (OnBeforeFree)
        OnBeforeFree(touched);
    // The current field is cleared before it leaves its object's list.
    CurrentFld = nullptr;
    ForgetFld(fld);
}

// ---------------------------------------------------------------- TWinTblDepChild

void TWinTblDepChild::WriteParentId(const Variant& AValue)
{
    FParentObj = FindObjById(AValue);
    CurrentObjLink = nullptr;
    TWinTbl::WriteParentId(AValue);
}

void TWinTblDepChild::DoChangeFocus()
{
    FocusedRow = !Deleting && vt->currentIndex().isValid();
    const Variant id = FocusedRecId();
    // The link is looked up among the parent object's child links by its id.
    CurrentObjLink = FParentObj && !id.IsNull() ? FParentObj->ChildList.GetById(id.AsInteger()) : nullptr;
    TWinTbl::DoChangeFocus();
}

bool TWinTblDepChild::DoConfirmDelete()
{
    if (CurrentObjLink && CurrentObjLink->Sys() && !DevMode)
        RaisePos(QStringLiteral("Системную связь удалить нельзя."), vt);
    return TWinTbl::DoConfirmDelete();
}

void TWinTblDepChild::DoDelete()
{
    TObjLink* link = CurrentObjLink;
    if (!link)
        RaisePosFmt(QStringLiteral("TWinTblDepChild.Delete: Связи с кодом \"%s\" нет в каталоге."),
                    {FocusedRecId().AsString()}, vt);
    TCatalogueDeleter deleter(*DB);
    // The DEP row's dependents are queued first, the grid deletes the DEP row, and then the link's
    // child field goes with its FLD row.
    deleter.DeleteDependents(QStringLiteral("DEP"), {link->Id()});
    TWinTbl::DoDelete();
    DeleteFldWork(deleter, link->ChildFld(), true);
    deleter.Check();
}

void TWinTblDepChild::DoAfterDelete()
{
    TObjLink* link = CurrentObjLink;
    TFld* fld = link->ChildFld();
    TObj* child = fld->Obj();
    if (OnBeforeFree)
        OnBeforeFree({link->ParentObj(), child});
    CurrentObjLink = nullptr;
    // The link leaves the child's parent list, the child field leaves the child, and the link
    // leaves the parent's child list.
    child->ParentList.Remove(link);
    child->FldList.Remove(fld);
    link->ParentObj()->ChildList.Remove(link);
}

// ---------------------------------------------------------------- TWinTblDepParent

void TWinTblDepParent::DoLayoutLoaded()
{
    // The base load runs first, then the filter root is repointed.
    TWinTbl::DoLayoutLoaded();
    // the links whose child field belongs to the object: FLD.OBJ_ID reached from DEP.FLD_ID
    TObj* fld = DB->ObjList->GetObjByTable(QStringLiteral("FLD"));
    TFilterTree* root = ParentFilter->RootFilterTree.get();
    root->SetFld(fld->GetFldByField(QStringLiteral("OBJ_ID")));
    root->SetHasPath(true);
    // The path is cleared first, so repeated loads do not lengthen it.
    root->Path.Clear();
    root->Path.Add(Tbl->GetObj()->GetFldByField(QStringLiteral("FLD_ID")));
}
