/*
 * Implements the card that edits an OBJ catalogue row. TAtrObj holds the row's values plus a
 * value-template item, whose field list tracks its own Modified flag. TWinAtrObj wires the
 * OBJ_REF, OBJ_HASTREE and OBJ_TEMPL controls and locks the table name once a record id is
 * written. TWinCardObj::Save posts everything in one transaction: the table and key field of a new
 * object, a rewritten template, and the group object of a hierarchy switched on or off. Only after
 * the commit does it rebuild the catalogue in memory from the posted attribute sets. A hierarchy
 * switched on also registers a second step, with an undo that removes what the first step made.
 */
#include "ui/config/objcard.h"

#include "sysdesc/catalogue.h"
#include "sysdesc/catdelete.h"

#include "ui/config/cfgwork.h"
#include "ui/config/depcard.h"
#include "ui/config/fldcard.h"
#include "ui/config/mdiconfig.h"

#include <QMdiSubWindow>

namespace {

// A null or empty value reads as false, so a flag never set compares equal to an explicit false.
bool AsFlag(const Variant& AValue)
{
    return !AValue.IsNullOrEmpty() && AValue.AsBoolean();
}

using TParams = QList<QPair<QString, Variant>>;

// The literals are decoded as UTF-8; the Cyrillic captions and messages below rely on that.
QString S(const char* AText)
{
    return QString::fromUtf8(AText);
}

// A field of the catalogue in memory made of the values its row was inserted with.
std::unique_ptr<TFld> FldOf(const TAtr& AAtr, TObj* AObj)
{
    auto f = std::make_unique<TFld>();
    AAtr.CopyDataTo(*f, true);
    f->SetObj(AObj);
    return f;
}

// Inserts the key field row of an object whose table is ATable.
void InsertKeyField(TAtrFld& AFld, int AObjId, const QString& ATable)
{
    // The key row is a not-null system field of size 0. Its column name is given only in DevMode;
    // otherwise FLD_FIELD is whatever the insert fills in, which is why callers read it back with
    // StrOf after inserting.
    TColValues v{{S("OBJ_ID"), Variant(AObjId)},
                 {S("FLDTYPE_ID"), DB->FldTypeToCode(ftPK)},
                 {S("FLD_NOTNULL"), Variant(true)},
                 {S("FLD_CAPT"), Variant(S("Код"))},
                 {S("FLD_SYS"), Variant(true)},
                 {S("FLD_SIZE"), Variant(0)},
                 {S("FLD_ROADDACC"), Variant(true)},
                 {S("FLD_ROEDTACC"), Variant(true)}};
    // For example, table TBL42 gets the key column TBL42_ID.
    if (DevMode)
        v.append({S("FLD_FIELD"), Variant(ATable + S("_ID"))});
    InsertRow(AFld, S("FLD"), v);
}

QString StrOf(const TAtr& AAtr, const char* AField)
{
    // Precondition: the attribute set has that field; the result of GetByField is used without a
    // null check.
    return AAtr.GetByField(QString::fromLatin1(AField))->AsString();
}

} // namespace

// ---------------------------------------------------------------- TAtrObj

void TAtrObj::InitNewId()
{
    // Runs after the base has assigned the new id. An empty table name becomes "TBL" plus the key
    // value (key 42 gives TBL42); a typed name is only upper-cased.
    TAtr::InitNewId();
    TAtrItem* table = GetByField(S("OBJ_TABLE"));
    if (table->AsString().isEmpty())
        table->InitValue(Variant(S("TBL") + GetByFld(FObj->PKFld)->AsString()), true);
    else
        table->InitValue(Variant(table->AsString().toUpper()), true);
}

void TAtrObj::AtrItemChange(TAtrItem* AAtrItem)
{
    TAtr::AtrItemChange(AAtrItem);
    // Clearing OBJ_REF, whether to false or to empty, clears OBJ_HASTREE too, so a hierarchy
    // cannot stay on without it.
    if (AAtrItem->Fld->Field() == QLatin1String("OBJ_REF") && !AsFlag(AAtrItem->Value()))
        if (TAtrItem* tree = GetByField(S("OBJ_HASTREE")))
            tree->SetValue(Variant(false));
}

std::unique_ptr<TAtrItem> TAtrObj::CreateAtrItem(TFld* AFld)
{
    // Only OBJ_TEMPL gets the template item; TemplItem later finds it by its type.
    if (AFld->Field() == QLatin1String("OBJ_TEMPL"))
        return std::make_unique<TAtrItemObjTempl>();
    return TAtr::CreateAtrItem(AFld);
}

TAtrItemObjTempl* TAtrObj::TemplItem() const
{
    // Returns the first template item, or nullptr when the set has no OBJ_TEMPL field.
    for (TAtrItem* i : *this)
        if (auto* t = dynamic_cast<TAtrItemObjTempl*>(i))
            return t;
    return nullptr;
}

bool TAtrObj::Modified() const
{
    // Template edits live in TemplFldList rather than in the item's value, so the base check alone
    // would miss them.
    if (TAtr::Modified())
        return true;
    TAtrItemObjTempl* t = TemplItem();
    return t && t->TemplFldList.Modified;
}

void TAtrObj::SetRecId(int AValue)
{
    TAtr::SetRecId(AValue);
    if (TAtrItemObjTempl* t = TemplItem()) {
        // Copies the template of the catalogue object with this id and marks it unmodified, so a
        // freshly loaded card does not count as changed. The id must be present in ObjList.
        t->TemplFldList.Assign(DB->ObjList->GetObjById(AValue)->TemplFldList);
        t->TemplFldList.Modified = false;
    }
}

// ---------------------------------------------------------------- TWinAtrObj

std::unique_ptr<TAtr> TWinAtrObj::CreateAtr()
{
    return std::make_unique<TAtrObj>();
}

std::unique_ptr<TWinCtrlTree> TWinAtrObj::CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    // A control without a field gets an empty name, which matches none of the special cases below.
    const QString field = ACtrlTree->Fld() ? ACtrlTree->Fld()->Field() : QString();
    if (field == QLatin1String("OBJ_TEMPL")) {
        auto w = CreateObjTemplCtrl(AOwner, AParent, ACtrlTree);
        // Kept so WriteRecId can bind the control to the object once a record id is known.
        WCTTempl = w.get();
        return w;
    }
    auto w = TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
    if (field == QLatin1String("OBJ_REF")) {
        WCTRef = w.get();
        // Every change of OBJ_REF re-evaluates whether OBJ_HASTREE may be edited.
        w->OnChange = [this] { RefreshHasTree(); };
    } else if (field == QLatin1String("OBJ_HASTREE")) {
        WCTHasTree = w.get();
    }
    return w;
}

void TWinAtrObj::RefreshHasTree()
{
    // Either control may be missing from the layout; then nothing is locked or unlocked.
    if (!WCTHasTree || !WCTRef)
        return;
    const Variant ref = WCTRef->Value();
    // Only an explicit false locks here. A null or empty OBJ_REF leaves the switch editable,
    // unlike AtrItemChange, which clears it.
    if (!ref.IsNullOrEmpty() && !ref.AsBoolean()) {
        WCTHasTree->SetReadOnly(true);
        return;
    }
    // A new object is not in the catalogue yet, so it stays editable. An existing object whose
    // table is USR keeps the switch read-only.
    TObj* obj = Atr->New ? nullptr : DB->ObjList->GetObjById(Atr->RecId());
    WCTHasTree->SetReadOnly(obj && obj->Table() == QLatin1String("USR"));
}

void TWinAtrObj::InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    TWinAtr::InitDefaultValues(AObjLink, AParentId);
    // Runs after the defaults are set, so the lock reflects the default OBJ_REF.
    RefreshHasTree();
}

void TWinAtrObj::WriteRecId(int AValue)
{
    TWinAtr::WriteRecId(AValue);
    // the table of an existing object is not renamed: the catalogue would name a table that is not there
    if (TWinCtrlTree* table = GetWinCtrlTreeByField(QStringLiteral("OBJ_TABLE")))
        table->SetReadOnly(true);
    if (WCTTempl)
        SetObjTemplCtrlObj(WCTTempl, DB->ObjList->GetObjById(AValue));
    RefreshHasTree();
}

// ---------------------------------------------------------------- TWinCardObj

std::unique_ptr<TWinAtr> TWinCardObj::CreateWinAtr()
{
    return NewWinAtr<TWinAtrObj>();
}

void TWinCardObj::Save()
{
    // Nothing is posted when NoPost or Parent is set, or when the card has no object.
    if (NoPost || Parent || !Card->Obj())
        return;
    auto& a = static_cast<TAtrObj&>(*WinAtr->Atr);
    const bool isNew = a.New;
    TAtrItem* hasTree = a.GetByField(S("OBJ_HASTREE"));
    // Flags are compared, not raw values. For example, old null and new false both read false, so
    // that is not a switch.
    const bool treeChanged = hasTree->Modified && AsFlag(hasTree->OldValue()) != AsFlag(hasTree->Value());
    const bool treeOn = treeChanged && AsFlag(hasTree->Value());
    const bool treeOff = treeChanged && !treeOn;
    TAtrItemObjTempl* templ = a.TemplItem();
    // A new object's template is not rewritten here; only an existing object's edited template is.
    const bool templModified = !isNew && templ && templ->TemplFldList.Modified;
    TObj* existing = isNew ? nullptr : DB->ObjList->GetObjById(a.RecId());
    TObjLink* treeLink = treeOff && existing ? existing->GetObjTreeLink() : nullptr;

    // the rows posted for this change; the catalogue in memory is made of them after the commit
    TAtrFld keyFld, grpKeyFld, lftFld, rgtFld, nameFld, grpRefFld;
    TAtrObj grpObj;
    TAtrDep dep;
    TAtr grpValue, value, valuePt;
    // what the undo of a failed second step writes back
    TRowsImage objRow, valueRows, valuePtRows;

    // A window still showing the object or its group object stops the save before anything is
    // written. Otherwise the tables are released so the drop inside the transaction can proceed.
    if (treeOff && treeLink) {
        // the group table is dropped below: nothing may hold it then
        TObj* g = treeLink->ParentObj();
        if (TMDI* m = WindowOn(Owner, existing, {g}))
            RaisePosFmt(S("Нельзя убрать иерархию объекта \"%s\", пока открыто окно \"%s\". "
                          "Закройте это окно и сохраните карточку снова."),
                        {existing->Capt(), m->Form ? m->Form->windowTitle() : existing->Capt2()});
        ReleaseTables(Owner, {existing, g});
    }

    QString table;
    std::unique_ptr<TObj> grp;
    // keep is restored in both catch paths, so after any failure the card shows the values it had
    // before saving.
    TAtrKeep keep(a);
    try {
        DB->InTransaction([&] {
            if (isNew) {
                // a typed table name is checked before anything is written
                const QString typed = a.GetByField(S("OBJ_TABLE"))->AsString().toUpper();
                // Only a name that fails IsValidName reaches CheckName. Its error is rethrown as a
                // field error, so the catch below focuses OBJ_TABLE.
                if (!typed.isEmpty() && !TDB::IsValidName(typed))
                    try {
                        TDB::CheckName(typed);
                    } catch (const ExceptionPos& e) {
                        throw ECheckFldException(e.Message(), a.GetByField(S("OBJ_TABLE")));
                    }
            } else if (treeOn) {
                const TParams id{{S("OBJ_ID"), Variant(a.RecId())}};
                // Before anything is written, snapshots the OBJ row and the template rows. The
                // undo of the second step writes these back.
                objRow.Read(S("OBJ"), {S("select * from OBJ where OBJ_ID = :OBJ_ID")}, id);
                valueRows.Read(S("OBJVALUE"), {S("select * from OBJVALUE where OBJ_ID = :OBJ_ID")}, id);
                valuePtRows.Read(S("OBJVALPT"),
                                 {S("select P.* from OBJVALPT P"),
                                  S("join OBJVALUE V on V.OBJVALUE_ID = P.OBJVALUE_ID"),
                                  S("where V.OBJ_ID = :OBJ_ID")},
                                 id);
            }
            // Posting gives the record id, and the OBJ_TABLE value that is read next, before the
            // table is created.
            WinAtr->Post();
            if (isNew) {
                table = StrOf(a, "OBJ_TABLE");
                InsertKeyField(keyFld, a.RecId(), table);
                DB->CreateTable(table, StrOf(keyFld, "FLD_FIELD"));
                DescribeNewObject(*DB, a.RecId(), keyFld.RecId(), StrOf(a, "OBJ_CAPT"), DB->CurrentUserId);
            } else {
                table = existing->Table();
                if (templModified) {
                    const TParams id{{S("OBJ_ID"), Variant(a.RecId())}};
                    // Path rows are deleted before their OBJVALUE rows, since OBJVALPT rows refer
                    // to OBJVALUE_ID.
                    ExecWrite({S("delete from OBJVALPT where OBJVALUE_ID in"),
                               S("  (select OBJVALUE_ID from OBJVALUE where OBJ_ID = :OBJ_ID)")},
                              id);
                    ExecWrite({S("delete from OBJVALUE where OBJ_ID = :OBJ_ID")}, id);
                    for (const TObjValue* v : templ->TemplFldList) {
                        // Each element falls back to its stored ids when its object or field
                        // pointer is null. value.RecId() after each insert becomes the parent of
                        // that element's path rows.
                        InsertRow(value, S("OBJVALUE"),
                                  {{S("OBJ_ID"), Variant(v->Obj() ? v->Obj()->Id() : v->ObjId())},
                                   {S("FLD_ID"), Variant(v->Fld() ? v->Fld()->Id() : v->FldId())},
                                   {S("OBJVALUE_HASPATH"), Variant(v->HasPath())}});
                        for (const TFld* p : v->Path)
                            InsertRow(valuePt, S("OBJVALPT"),
                                      {{S("OBJVALUE_ID"), Variant(value.RecId())}, {S("FLD_ID"), Variant(p->Id())}});
                    }
                }
            }
            if (treeOn) {
                // The group object is a system, meta, tree object with template "%s". Its table
                // name is given only in DevMode: TBL42 gets TBL42GRP.
                TColValues g{{S("OBJ_TREE"), Variant(true)},
                             {S("OBJ_CAPT"), Variant(S("Иерархия"))},
                             {S("OBJ_CAPT2"), Variant(S("Иерархия"))},
                             {S("OBJ_TEMPL"), Variant(S("%s"))},
                             {S("OBJ_SYS"), Variant(true)},
                             {S("OBJ_META"), Variant(true)}};
                if (DevMode)
                    g.append({S("OBJ_TABLE"), Variant(table + S("GRP"))});
                InsertRow(grpObj, S("OBJ"), g);
                const QString gt = StrOf(grpObj, "OBJ_TABLE");
                const int gid = grpObj.RecId();
                InsertKeyField(grpKeyFld, gid, gt);
                DB->CreateTable(gt, StrOf(grpKeyFld, "FLD_FIELD"));
                // Each group field is inserted first, then created with the not-null and FLD_DEF0
                // values the insert left in the row, so the column matches its catalogue row.
                auto addField = [&](TAtrFld& AFld, TFldType AType, int ASize, TColValues AValues, const char* ASuffix) {
                    TColValues v{{S("OBJ_ID"), Variant(gid)}, {S("FLDTYPE_ID"), DB->FldTypeToCode(AType)}};
                    v.append({S("FLD_SIZE"), Variant(ASize)});
                    v.append(AValues);
                    if (DevMode)
                        v.append({S("FLD_FIELD"), Variant(gt + QString::fromLatin1(ASuffix))});
                    InsertRow(AFld, S("FLD"), v);
                    DB->CreateField(gt, StrOf(AFld, "FLD_FIELD"), AFld.GetByField(S("FLD_NOTNULL"))->AsBoolean(),
                                    AFld.GetByField(S("FLD_DEF0"))->AsBoolean(), AType, ASize);
                };
                addField(lftFld, ftInt, 0,
                         {{S("FLD_NOTNULL"), Variant(true)}, {S("FLD_SYS"), Variant(true)},
                          {S("FLD_CAPT"), Variant(S("Левый код"))}, {S("FLD_SID"), Variant(S("Lft"))},
                          {S("FLD_META"), Variant(true)}},
                         "_LFT");
                addField(rgtFld, ftInt, 0,
                         {{S("FLD_NOTNULL"), Variant(true)}, {S("FLD_SYS"), Variant(true)},
                          {S("FLD_CAPT"), Variant(S("Правый код"))}, {S("FLD_SID"), Variant(S("Rgt"))},
                          {S("FLD_META"), Variant(true)}},
                         "_RGT");
                addField(nameFld, ftString, 50,
                         {{S("FLD_SYS"), Variant(true)}, {S("FLD_CAPT"), Variant(S("Название"))},
                          {S("FLD_SID"), Variant(S("Name"))}},
                         "_NAME");
                // The reference to the group lives in the object's own table. In DevMode it is
                // named after the group table, for example TBL42GRP_ID.
                TColValues r{{S("OBJ_ID"), Variant(a.RecId())},
                             {S("FLDTYPE_ID"), DB->FldTypeToCode(ftFK)},
                             {S("FLD_CAPT"), Variant(S("Группа"))},
                             {S("FLD_SYS"), Variant(true)},
                             {S("FLD_SIZE"), Variant(0)},
                             {S("FLD_ROADDACC"), Variant(true)},
                             {S("FLD_ROEDTACC"), Variant(true)}};
                if (DevMode)
                    r.append({S("FLD_FIELD"), Variant(gt + S("_ID"))});
                InsertRow(grpRefFld, S("FLD"), r,
                          {{S("OBJ_ID_V"), Variant(gid)}, {S("FKRULE_ID_V"), DB->FKRuleToCode(fkNoAction)}});
                const QString refColumn = StrOf(grpRefFld, "FLD_FIELD");
                DB->CreateField(table, refColumn, grpRefFld.GetByField(S("FLD_NOTNULL"))->AsBoolean(),
                                grpRefFld.GetByField(S("FLD_DEF0"))->AsBoolean(), ftFK, 0);
                // The DEP row has the group as OBJ_ID. Its FKRULE_ID is read back to build the
                // foreign key, so the constraint matches the row.
                InsertRow(dep, S("DEP"),
                          {{S("OBJ_ID"), Variant(gid)},
                           {S("FLD_ID"), Variant(grpRefFld.RecId())},
                           {S("FKRULE_ID"), DB->FKRuleToCode(fkNoAction)},
                           {S("DEP_SYS"), Variant(true)}},
                          {{S("OBJ_ID_V"), Variant(a.RecId())}, {S("FLD_FIELD_V"), Variant(refColumn)}});
                DB->CreateFK(table, gt, refColumn, StrOf(grpKeyFld, "FLD_FIELD"),
                             DB->CodeToFKRule(dep.GetByField(S("FKRULE_ID"))->Value()));
                // The group's template shows its Name field.
                InsertRow(grpValue, S("OBJVALUE"),
                          {{S("OBJ_ID"), Variant(gid)}, {S("FLD_ID"), Variant(nameFld.RecId())}});
                // its root row, and every row under it, follow in a unit of their own
                AddPendingWork(*DB, {TPendingKind::pkTreeRoot, gid});
            }
            if (treeOff) {
                TFld* childFld = treeLink->ChildFld();
                TObj* g = treeLink->ParentObj();
                // The reference column goes before the group table, because that column's foreign
                // key points into the group table. Then its layout nodes, its FLD row and the
                // group's OBJ row follow.
                DB->DropField(childFld->Obj()->Table(), childFld->Field());
                DB->DropTable(g->Table(), g->PKFld->Field());
                // the grids and cards that showed the group field let go of it
                DeleteFldLayoutNodes(*DB, childFld->Id());
                ExecWrite({S("delete from FLD where FLD_ID = :FLD_ID")}, {{S("FLD_ID"), Variant(childFld->Id())}});
                ExecWrite({S("delete from OBJ where OBJ_ID = :OBJ_ID")}, {{S("OBJ_ID"), Variant(g->Id())}});
            }
        });

        if (treeOn) {
            // the group object as the catalogue will hold it
            grp = std::make_unique<TObj>();
            grpObj.CopyDataTo(*grp, true);
            for (TAtrFld* f : {&grpKeyFld, &lftFld, &rgtFld, &nameFld}) {
                TFld* raw = grp->FldList.Add(FldOf(*f, grp.get()));
                if (raw->FldType() == ftPK)
                    grp->PKFld = raw;
            }
            const QString refColumn = StrOf(grpRefFld, "FLD_FIELD");
            const QString gt = grp->Table();
            const QString gKey = grp->PKFld->Field();
            const QString key = isNew ? StrOf(keyFld, "FLD_FIELD") : QString();
            // The undo reverses the first step. It drops the new table or the reference column,
            // then the group table. It deletes the DEP, group value, reference FLD, group FLD and
            // group OBJ rows. For a new object it also removes that object's rows; for an existing
            // one it writes back the snapshotted OBJ row and template rows.
            SecondStep({TPendingKind::pkTreeRoot, grp->Id()},
                [&] {
                    if (isNew)
                        DB->DropTable(table, key);
                    else
                        DB->DropField(table, refColumn);
                    DB->DropTable(gt, gKey);
                    const int gid = grp->Id();
                    ExecWrite({S("delete from DEP where DEP_ID = :DEP_ID")}, {{S("DEP_ID"), Variant(dep.RecId())}});
                    ExecWrite({S("delete from OBJVALUE where OBJ_ID = :OBJ_ID")}, {{S("OBJ_ID"), Variant(gid)}});
                    ExecWrite({S("delete from FLD where FLD_ID = :FLD_ID")}, {{S("FLD_ID"), Variant(grpRefFld.RecId())}});
                    ExecWrite({S("delete from FLD where OBJ_ID = :OBJ_ID")}, {{S("OBJ_ID"), Variant(gid)}});
                    ExecWrite({S("delete from OBJ where OBJ_ID = :OBJ_ID")}, {{S("OBJ_ID"), Variant(gid)}});
                    if (isNew) {
                        DeleteNewObjectRows(*DB, a.RecId());
                        const TParams id{{S("OBJ_ID"), Variant(a.RecId())}};
                        ExecWrite({S("delete from FLD where OBJ_ID = :OBJ_ID")}, id);
                        ExecWrite({S("delete from OBJ where OBJ_ID = :OBJ_ID")}, id);
                    } else {
                        objRow.Update(S("OBJ_ID"));
                        if (templModified) {
                            const TParams id{{S("OBJ_ID"), Variant(a.RecId())}};
                            ExecWrite({S("delete from OBJVALPT where OBJVALUE_ID in"),
                                       S("  (select OBJVALUE_ID from OBJVALUE where OBJ_ID = :OBJ_ID)")},
                                      id);
                            ExecWrite({S("delete from OBJVALUE where OBJ_ID = :OBJ_ID")}, id);
                            valueRows.Insert();
                            valuePtRows.Insert();
                        }
                    }
                });
        }
    } catch (ECheckFldException& e) {
        // The offending control is focused, then the error goes on to the caller.
        keep.Restore();
        FocusCheckFld(*WinAtr, e);
        throw;
    } catch (...) {
        keep.Restore();
        throw;
    }

    // the catalogue in memory follows the committed change; nothing below reads the database
    TObj* obj = existing;
    std::unique_ptr<TObj> created;
    if (isNew) {
        created = std::make_unique<TObj>();
        a.CopyDataTo(*created, true);
        created->PKFld = created->FldList.Add(FldOf(keyFld, created.get()));
        obj = created.get();
    } else {
        // Only modified, non-virtual items are copied into the catalogue object's field values.
        for (TAtrItem* i : a)
            if (i->Modified && !i->Fld->Virt())
                obj->FldByField(i->Fld->Field()).Value = i->Value();
    }
    if (treeOn) {
        auto v = std::make_unique<TObjValue>();
        grpValue.CopyDataTo(*v, true);
        v->SetObj(grp.get());
        v->SetFld(grp->GetFldBySId(S("Name")));
        grp->TemplFldList.Add(std::move(v));
        // The reference field points at the group. The link joins the group's ChildList and the
        // object's ParentList before the group itself moves into ObjList.
        TFld* ref = obj->FldList.Add(FldOf(grpRefFld, obj));
        ref->SetFKObj(grp.get());
        auto link = std::make_unique<TObjLink>();
        dep.CopyDataTo(*link, true);
        link->SetParentObj(grp.get());
        link->SetChildFld(ref);
        obj->ParentList.Add(grp->ChildList.Add(std::move(link)));
        DB->ObjList->Add(std::move(grp));
    }
    if (treeOff) {
        TFld* childFld = treeLink->ChildFld();
        TObj* g = treeLink->ParentObj();
        // windows that show the hierarchy or its field let go of them first
        CloseWindowsReferring(Owner, {obj, g});
        obj->ParentList.Remove(treeLink);
        DB->ObjList->Remove(g);
        obj->FldList.Remove(childFld);
    }
    // The catalogue template is replaced by the card's copy. The new object enters ObjList last,
    // after its fields and links are set.
    if (templ)
        obj->TemplFldList.Assign(templ->TemplFldList);
    if (created)
        DB->ObjList->Add(std::move(created));

    // The card now shows a saved, clean record. Read-only rules are reapplied, and OnCardChange
    // learns the id and whether the object was created.
    a.New = false;
    a.SetModifiedFalse();
    if (templ)
        templ->TemplFldList.Modified = false;
    WinAtr->ApplyReadOnly();
    if (OnCardChange)
        OnCardChange(a.RecId(), isNew);
}
