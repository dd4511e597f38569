/*
 * Edits FLD rows, the catalogue's fields, and saves each field together with the column, link,
 * foreign key and formula rows it implies. TAtrFld keeps dependent items consistent as the type,
 * the referenced object, the sum link, the summed field or the formula change. For an existing
 * field it loads the formula and reference from the catalogue. TWinAtrFld applies the same type
 * rules as read-only states on the controls and feeds the sum pickers the object and type they
 * filter by. TWinCardFld::Save checks and posts in one transaction, fills sums in a second unit,
 * then updates the catalogue in memory.
 */
#include "ui/config/fldcard.h"

#include "sysdesc/catdelete.h"

#include "ui/config/cfgwork.h"
#include "ui/config/depcard.h"
#include "ui/data/windata.h"

namespace {

TFldType TypeOf(const Variant& ACode)
{
    // An unset type is ftNone, so rules and checks treat it as no type.
    return ACode.IsNullOrEmpty() ? ftNone : DB->CodeToFldType(ACode);
}

TObj* CatalogueObj(const char* ATable)
{
    // Raises when the catalogue has no object over that table, so callers never get null.
    TObj* o = DB->ObjList->GetObjByTable(QString::fromLatin1(ATable));
    if (!o)
        RaisePosFmt(QStringLiteral("В каталоге нет объекта с таблицей \"%s\"."), {QString::fromLatin1(ATable)});
    return o;
}

bool ColumnExists(const QString& ATable, const QString& AColumn)
{
    // Looks the column up in Firebird's RDB$RELATION_FIELDS. Unquoted names are stored there
    // upper-case, which is why callers pass an upper-cased name.
    auto q = DB->CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("select 1 from RDB$RELATION_FIELDS"),
                          QStringLiteral("where RDB$RELATION_NAME = :T and RDB$FIELD_NAME = :F")});
    q->ParamByName(QStringLiteral("T")).SetAsString(ATable);
    q->ParamByName(QStringLiteral("F")).SetAsString(AColumn);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return !q->Eof();
}

} // namespace

// ---------------------------------------------------------------- TAtrFld

TObj* TAtrFld::OwnerObj() const
{
    // Null when OBJ_ID is empty or names an object the catalogue does not hold.
    return FindObj(Item("OBJ_ID")->Value());
}

void TAtrFld::InitNewId()
{
    // After the base assigns the new key, an empty column name becomes FLD followed by that key
    // (key 57 gives FLD57). A typed name is upper-cased, so amount becomes AMOUNT.
    TAtr::InitNewId();
    TAtrItem* field = Item("FLD_FIELD");
    if (field->Value().IsNullOrEmpty() || field->AsString().isEmpty())
        field->InitValue(Variant(QStringLiteral("FLD") + GetByFld(FObj->PKFld)->AsString()), true);
    else
        field->InitValue(Variant(field->AsString().toUpper()), true);
}

void TAtrFld::ClearFormula()
{
    TAtrItem* frml = Item("FLD_FRML_V");
    // The tree is cleared along with the value, so neither the value nor the tree still holds a
    // formula.
    frml->Formula->Clear();
    frml->SetValue(Variant::Null());
}

void TAtrFld::AtrItemChange(TAtrItem* AAtrItem)
{
    // The base handles the item first; the branches below then reset the items that depend on it.
    TAtr::AtrItemChange(AAtrItem);
    const QString name = AAtrItem->Fld->Field();
    const Variant value = AAtrItem->Value();
    const Variant null = Variant::Null();
    if (name == QLatin1String("FLDTYPE_ID")) {
        // A non-reference type drops the referenced object and rule, and a type that allows no sum
        // drops the sum link. Size becomes null (to be typed) when the type has one, and 0 when it
        // does not. Not-null and default-0 take the type's proposals.
        const TFldType t = TypeOf(value);
        const TFldTypeRule rule = FldTypeRule(t);
        if (t != ftFK) {
            Item("OBJ_ID_V")->SetValue(null);
            Item("FKRULE_ID_V")->SetValue(null);
            TObj* owner = OwnerObj();
            // In DevMode, a type other than key or reference with no column name proposes the
            // owner's table name plus an underscore: table DOC gives DOC_.
            if (DevMode && t != ftPK && Item("FLD_FIELD")->Value().IsNullOrEmpty() && owner)
                Item("FLD_FIELD")->SetValue(Variant(owner->Table() + QStringLiteral("_")));
        }
        if (!rule.MayAgr)
            Item("DEP_ID_AGR")->SetValue(null);
        Item("FLD_SIZE")->SetValue(rule.HasSize ? null : Variant(0));
        if (!rule.MayFormula)
            ClearFormula();
        Item("FLD_NOTNULL")->SetValue(Variant(rule.NotNull));
        Item("FLD_DEF0")->SetValue(Variant(rule.Def0));
    } else if (name == QLatin1String("OBJ_ID_V")) {
        // A chosen object proposes its caption and, in DevMode, its primary key's column name. The
        // rule is no action for a Ref object and set null otherwise. FLD_ACC is cleared unless the
        // object is USR. Clearing the object drops the rule, the DevMode name and FLD_ACC.
        if (TObj* r = FindObj(value)) {
            Item("FLD_CAPT")->SetValue(Variant(r->Capt()));
            if (DevMode && r->PKFld)
                Item("FLD_FIELD")->SetValue(Variant(r->PKFld->Field()));
            Item("FKRULE_ID_V")->SetValue(DB->FKRuleToCode(r->Ref() ? fkNoAction : fkSetNull));
            if (r->Table() != QLatin1String("USR"))
                Item("FLD_ACC")->SetValue(Variant(false));
        } else {
            Item("FKRULE_ID_V")->SetValue(null);
            if (DevMode)
                Item("FLD_FIELD")->SetValue(null);
            Item("FLD_ACC")->SetValue(Variant(false));
        }
    } else if (name == QLatin1String("DEP_ID_AGR")) {
        // A new sum link invalidates the summed field. A set link clears the formula and sets both
        // FLD_RO flags; a cleared link unsets them.
        Item("FLD_ID_AGR")->SetValue(null);
        const bool set = !value.IsNullOrEmpty();
        if (set)
            ClearFormula();
        Item("FLD_ROADDACC")->SetValue(Variant(set));
        Item("FLD_ROEDTACC")->SetValue(Variant(set));
    } else if (name == QLatin1String("FLD_ID_AGR")) {
        const Variant link = Item("DEP_ID_AGR")->Value();
        // The caption is proposed only when both the field and the link are set and the link is in
        // the catalogue; the field is looked up in the link's child object.
        if (!value.IsNullOrEmpty() && !link.IsNullOrEmpty())
            if (TObjLink* l = DB->ObjList->GetObjLinkById(link.AsInteger()))
                Item("FLD_CAPT")->SetValue(Variant(l->ChildFld()->Obj()->GetFldById(value.AsInteger())->Capt()));
    } else if (name == QLatin1String("FLD_FRML_V")) {
        // FLD_HASFRML is true exactly when the formula has a tree root.
        Item("FLD_HASFRML")->SetValue(Variant(AAtrItem->Formula->FormulaTreeRoot != nullptr));
    }
}

void TAtrFld::CheckInsert()
{
    TAtr::CheckInsert();
    // A sum link without a summed field is refused on FLD_ID_AGR, so the card focuses that picker.
    if (!Item("DEP_ID_AGR")->Value().IsNullOrEmpty() && Item("FLD_ID_AGR")->Value().IsNullOrEmpty())
        throw ECheckFldException(QStringLiteral("Суммирующее поле не указано."), Item("FLD_ID_AGR"));
}

void TAtrFld::SetRecId(int AValue)
{
    TAtr::SetRecId(AValue);
    TFld* f = DB->ObjList->GetFldById(AValue);
    TAtrItem* frml = Item("FLD_FRML_V");
    // The formula is copied from the catalogue's field, not read from FLD rows. Its text becomes
    // the initial value, with empty text stored as null.
    frml->Formula->Assign(*f->Formula);
    const QString text = f->Formula->Text();
    frml->InitValue(text.isEmpty() ? Variant::Null() : Variant(text), false);
    // Only a stored (non-virtual) reference field shows a referenced object and rule; every other
    // field shows null in both.
    const bool ref = f->FldType() == ftFK && !f->Virt();
    Item("OBJ_ID_V")->InitValue(ref && f->FKObj() ? Variant(f->FKObj()->Id()) : Variant::Null(), false);
    Item("FKRULE_ID_V")->InitValue(ref ? f->FKRuleId() : Variant::Null(), false);
}

// ---------------------------------------------------------------- pickers

namespace {

TFilter* PickerFilter(TWinTbl* AWinTbl, const QString& ASId)
{
    // Raises when the picker's table has no such filter or the filter has no conditions.
    TFilter* f = AWinTbl->FilterList->GetBySId(ASId);
    if (!f || !f->RootFilterTree)
        RaisePosFmt(QStringLiteral("В таблице выбора нет фильтра \"%s\"."), {ASId});
    return f;
}

void SetFilterNode(TFilter* AFilter, const QString& ASId, const Variant& AValue)
{
    // Raises when the filter lacks that condition.
    TFilterTree* n = AFilter->GetFilterTreeBySId(ASId);
    if (!n)
        RaisePosFmt(QStringLiteral("В фильтре \"%s\" нет условия \"%s\"."), {AFilter->SId(), ASId});
    n->SetValue(AValue);
}

} // namespace

void TWinCtrlTreeDepChild::PreparePicker(TWinSelVal* AWinSelVal)
{
    // ObjId is captured by value here, so a picker already prepared keeps the object it had. The
    // callback sets the AgrLink filter's Obj condition whenever the picker's table loads its
    // filters.
    if (ObjId.IsNullOrEmpty())
        RaisePos(QStringLiteral("Связь суммы можно выбрать, когда известен объект поля."));
    AWinSelVal->WinData->WinTbl->OnFilterListLoad = [obj = ObjId](TWinTbl* ATbl) {
        SetFilterNode(PickerFilter(ATbl, QStringLiteral("AgrLink")), QStringLiteral("Obj"), obj);
    };
}

void TWinCtrlTreeFldSum::PreparePicker(TWinSelVal* AWinSelVal)
{
    // Both the object and the type are captured when the picker opens. AgrFld filters the
    // summed-field picker by the link's child object and by the field's own type.
    if (ObjId.IsNullOrEmpty() || FldTypeId.IsNullOrEmpty())
        RaisePos(QStringLiteral("Суммируемое поле можно выбрать, когда указаны тип поля и связь суммы."));
    AWinSelVal->WinData->WinTbl->OnFilterListLoad = [obj = ObjId, type = FldTypeId](TWinTbl* ATbl) {
        TFilter* f = PickerFilter(ATbl, QStringLiteral("AgrFld"));
        SetFilterNode(f, QStringLiteral("Obj"), obj);
        SetFilterNode(f, QStringLiteral("Type"), type);
    };
}

// ---------------------------------------------------------------- TWinAtrFld

std::unique_ptr<TAtr> TWinAtrFld::CreateAtr()
{
    return std::make_unique<TAtrFld>();
}

std::unique_ptr<TWinCtrlTree> TWinAtrFld::CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    // The sum link, the summed field and the formula get their own controls. The rest come from
    // the base and are remembered, so TypeChanged, AgrLinkChanged and AccFlagRefresh can reach
    // them. Pointers stay null for fields the layout lacks, which is why each use checks them.
    const QString field = ACtrlTree->Fld() ? ACtrlTree->Fld()->Field() : QString();
    if (field == QLatin1String("DEP_ID_AGR")) {
        auto w = std::make_unique<TWinCtrlTreeDepChild>(AOwner, AParent, ACtrlTree);
        WinCtrlTreeAgrLink = w.get();
        // Changing the sum link re-evaluates the summed-field picker and the formula.
        w->OnChange = [this] { AgrLinkChanged(); };
        return w;
    }
    if (field == QLatin1String("FLD_ID_AGR")) {
        auto w = std::make_unique<TWinCtrlTreeFldSum>(AOwner, AParent, ACtrlTree);
        WinCtrlTreeAgrField = w.get();
        return w;
    }
    if (field == QLatin1String("FLD_FRML_V")) {
        auto w = CreateFormulaCtrl(AOwner, AParent, ACtrlTree);
        WinCtrlTreeFormula = w.get();
        return w;
    }
    auto w = TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
    if (field == QLatin1String("FLDTYPE_ID")) {
        WinCtrlTreeFldType = w.get();
        w->OnChange = [this] { TypeChanged(); };
    } else if (field == QLatin1String("FLD_SIZE")) {
        WinCtrlTreeFldSize = w.get();
    } else if (field == QLatin1String("OBJ_ID_V")) {
        WinCtrlTreeObj = w.get();
        // Both pickers list catalogue rows of their table; CatalogueObj raises if the table is not
        // in the catalogue.
        if (auto* o = dynamic_cast<TWinCtrlTreeObj*>(w.get()))
            o->Obj = CatalogueObj("OBJ");
        // Changing the referenced object re-evaluates whether FLD_ACC is editable.
        w->OnChange = [this] { AccFlagRefresh(); };
    } else if (field == QLatin1String("FKRULE_ID_V")) {
        WinCtrlTreeFKRule = w.get();
        if (auto* o = dynamic_cast<TWinCtrlTreeObj*>(w.get()))
            o->Obj = CatalogueObj("FKRULE");
    }
    return w;
}

void TWinAtrFld::SetCurrentObj(TObj* AObj)
{
    // The owner object feeds the formula control and the sum-link picker's ObjId; a null owner
    // clears ObjId, so the picker refuses to open.
    FCurrentObj = AObj;
    if (WinCtrlTreeFormula)
        SetFormulaCtrlObj(WinCtrlTreeFormula, AObj);
    if (WinCtrlTreeAgrLink)
        WinCtrlTreeAgrLink->ObjId = AObj ? Variant(AObj->Id()) : Variant::Null();
}

void TWinAtrFld::TypeChanged()
{
    if (!WinCtrlTreeFldType)
        return;
    // Mirrors AtrItemChange on control states. Reference pickers are editable only for FK, the sum
    // link only when the type allows sums, the size only with HasSize and the formula only with
    // MayFormula. AgrLinkChanged runs last, so a set sum link can lock the formula again.
    const Variant code = WinCtrlTreeFldType->Value();
    const TFldType t = TypeOf(code);
    const TFldTypeRule rule = FldTypeRule(t);
    if (WinCtrlTreeObj)
        WinCtrlTreeObj->SetReadOnly(t != ftFK);
    if (WinCtrlTreeFKRule)
        WinCtrlTreeFKRule->SetReadOnly(t != ftFK);
    if (WinCtrlTreeAgrLink)
        WinCtrlTreeAgrLink->SetReadOnly(!rule.MayAgr);
    if (WinCtrlTreeFldSize)
        WinCtrlTreeFldSize->SetReadOnly(!rule.HasSize);
    if (WinCtrlTreeFormula)
        WinCtrlTreeFormula->SetReadOnly(!rule.MayFormula);
    if (WinCtrlTreeAgrField)
        WinCtrlTreeAgrField->FldTypeId = code;
    AgrLinkChanged();
}

void TWinAtrFld::AgrLinkChanged()
{
    if (!WinCtrlTreeAgrLink)
        return;
    // The summed field is editable only with a sum link. With a link, the formula is locked and
    // the summed-field picker is narrowed to the link's child object, found in the owner's
    // ChildList. A link not found there leaves ObjId null.
    const Variant link = WinCtrlTreeAgrLink->Value();
    if (WinCtrlTreeAgrField)
        WinCtrlTreeAgrField->SetReadOnly(link.IsNullOrEmpty());
    if (link.IsNullOrEmpty()) {
        if (WinCtrlTreeAgrField)
            WinCtrlTreeAgrField->ObjId = Variant::Null();
        return;
    }
    if (WinCtrlTreeFormula)
        WinCtrlTreeFormula->SetReadOnly(true);
    TObjLink* l = FCurrentObj ? FCurrentObj->ChildList.GetById(link.AsInteger()) : nullptr;
    if (WinCtrlTreeAgrField)
        WinCtrlTreeAgrField->ObjId = l ? Variant(l->ChildFld()->Obj()->Id()) : Variant::Null();
}

void TWinAtrFld::AccFlagRefresh()
{
    // FLD_ACC is editable only when the referenced object is the USR table, matching
    // AtrItemChange, which clears it for any other object.
    TWinCtrlTree* acc = GetWinCtrlTreeByField(QStringLiteral("FLD_ACC"));
    if (!acc)
        return;
    TObj* r = WinCtrlTreeObj ? FindObj(WinCtrlTreeObj->Value()) : nullptr;
    acc->SetReadOnly(!(r && r->Table() == QLatin1String("USR")));
}

void TWinAtrFld::InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    TWinAtr::InitDefaultValues(AObjLink, AParentId);
    // For a new field the parent id is the owner object.
    SetCurrentObj(FindObj(AParentId));
    // a new field starts without a type: what depends on the type waits for it
    TypeChanged();
    AccFlagRefresh();
}

void TWinAtrFld::WriteRecId(int AValue)
{
    TWinAtr::WriteRecId(AValue);
    TFld* f = DB->ObjList->GetFldById(AValue);
    // For an existing field the owner comes from the catalogue's field.
    SetCurrentObj(f->Obj());
    // an existing field's column, link and triggers stay as they were made: what
    // describes them is not edited, or the catalogue would describe another column
    for (const char* field : {"FLD_FIELD", "FLDTYPE_ID", "FLD_SIZE", "FLD_VIRT", "OBJ_ID_V", "FKRULE_ID_V",
                              "DEP_ID_AGR", "FLD_ID_AGR"})
        if (TWinCtrlTree* w = GetWinCtrlTreeByField(QString::fromLatin1(field)))
            w->SetReadOnly(true);
    // The formula also stays locked when the type allows none or when the field sums a link.
    if (WinCtrlTreeFormula && (!FldTypeRule(f->FldType()).MayFormula || f->AgrObjLink()))
        WinCtrlTreeFormula->SetReadOnly(true);
    AccFlagRefresh();
}

// ---------------------------------------------------------------- formula rows

void StoreFormula(const TFormula& AFormula, int AFldId)
{
    // Writes the tree depth-first: each node becomes a FRMLTREE row of the field, then one
    // FRMLTRPT row per field on its path, then its children. A formula without a root writes
    // nothing.
    if (!AFormula.FormulaTreeRoot)
        return;
    TAtr node;
    node.SetObj(CatalogueObj("FRMLTREE"));
    TAtr step;
    step.SetObj(CatalogueObj("FRMLTRPT"));
    std::function<void(const TFormulaTree*)> store = [&](const TFormulaTree* ANode) {
        // Both attribute sets are reused. Defaults are reset and the node key is nulled before
        // each post, so every post inserts a new row. nodeId is read right after the post, before
        // the children overwrite node.
        node.SetDefaultValues();
        node.CopyDataFrom(*ANode);
        node.GetByField(QStringLiteral("FRMLTREE_ID"))->SetValue(Variant::Null());
        node.GetByField(QStringLiteral("FLD_ID"))->SetValue(Variant(AFldId));
        node.Post();
        const int nodeId = node.RecId();
        // Each path step is stored against the node just posted.
        for (const TFld* p : ANode->Path) {
            step.SetDefaultValues();
            step.GetByField(QStringLiteral("FRMLTREE_ID"))->SetValue(Variant(nodeId));
            step.GetByField(QStringLiteral("FLD_ID"))->SetValue(Variant(p->Id()));
            step.Post();
        }
        // std::function lets the lambda call itself for the children.
        for (const TFormulaTree* c : ANode->FormulaTreeList)
            store(c);
    };
    store(AFormula.FormulaTreeRoot.get());
}

// ---------------------------------------------------------------- TWinCardFld

std::unique_ptr<TWinAtr> TWinCardFld::CreateWinAtr()
{
    return NewWinAtr<TWinAtrFld>();
}

void TWinCardFld::Save()
{
    // Nothing is written for a card that does not post, for a nested card, or for a card without
    // an object.
    if (NoPost || Parent || !Card->Obj())
        return;
    TAtr& a = *WinAtr->Atr;
    auto item = [&](const char* AField) { return a.GetByField(QString::fromLatin1(AField)); };
    const bool isNew = a.New;
    // Formula rows, and the catalogue's formula, are replaced only when the formula item changed.
    const bool frmlModified = item("FLD_FRML_V")->Modified;
    // d is the DEP row of a new stored reference field. It is kept for the catalogue update after
    // the commit.
    TAtrDep d;

    // what the unit of work decides and the catalogue in memory takes after the commit
    TObj* owner = nullptr;
    TObj* ref = nullptr;
    TObjLink* agrLink = nullptr;
    TFld* summed = nullptr;
    // The values below are set inside the transaction and read again after it, for the catalogue
    // in memory.
    bool withLink = false;

    // the sizes of the owner's cards, which a new field's control grows, for the undo of a failed second step
    TRowsImage cardRows;

    // keep records what the post may change in a, so any failure gives the card back what was
    // typed.
    TAtrKeep keep(a);
    try {
        DB->InTransaction([&] {
            if (isNew) {
                // A new field is checked before anything is written. It needs a type, a referenced
                // object for FK, a nonzero size where the type has one, and an owner object. Each
                // refusal names its own control.
                const TFldType t = TypeOf(item("FLDTYPE_ID")->Value());
                if (t == ftNone)
                    throw ECheckFldException(QStringLiteral("Не указан тип поля."), item("FLDTYPE_ID"));
                if (t == ftFK && !FindObj(item("OBJ_ID_V")->Value()))
                    throw ECheckFldException(QStringLiteral("Внешний объект не указан."), item("OBJ_ID_V"));
                if (FldTypeRule(t).HasSize && item("FLD_SIZE")->Value() == Variant(0))
                    throw ECheckFldException(QStringLiteral("Размер поля не может быть 0."), item("FLD_SIZE"));
                owner = FindObj(item("OBJ_ID")->Value());
                if (!owner)
                    throw ECheckFldException(QStringLiteral("Не указан объект поля."), item("OBJ_ID"));
                // a typed column name is checked and looked for before anything is written
                const bool virt = item("FLD_VIRT")->AsBoolean();
                const QString typed = item("FLD_FIELD")->AsString().toUpper();
                if (!virt && !typed.isEmpty()) {
                    if (!TDB::IsValidName(typed))
                        try {
                            TDB::CheckName(typed);
                        } catch (const ExceptionPos& e) {
                            throw ECheckFldException(e.Message(), item("FLD_FIELD"));
                        }
                    // An existing column is refused here, with a message that names the table and
                    // column, and FLD_FIELD is focused.
                    if (ColumnExists(owner->Table(), typed))
                        throw ECheckFldException(
                            Format(QStringLiteral("В таблице \"%s\" уже есть поле \"%s\"."), {owner->Table(), typed}),
                            item("FLD_FIELD"));
                }
            }
            // Post runs for new and existing fields; the remaining steps touch only new fields or
            // a changed formula.
            WinAtr->Post();
            if (isNew) {
                // The column name is read back after the post, which may have upper-cased or
                // generated it.
                const QString column = item("FLD_FIELD")->AsString();
                const TFldType t = TypeOf(item("FLDTYPE_ID")->Value());
                const bool virt = item("FLD_VIRT")->AsBoolean();
                QString agrTable, agrField, keyField, agrChild;
                const Variant dep = item("DEP_ID_AGR")->Value();
                // The sum link must be a child link of the owner. The summed field is looked up in
                // the link's child object, and its table and column, the owner's key and the
                // link's column are passed to CreateField.
                if (!dep.IsNullOrEmpty()) {
                    agrLink = owner->ChildList.GetById(dep.AsInteger());
                    if (!agrLink)
                        throw ECheckFldException(QStringLiteral("Связь суммы не принадлежит объекту поля."),
                                                 item("DEP_ID_AGR"));
                    summed = agrLink->ChildFld()->Obj()->GetFldById(item("FLD_ID_AGR")->AsInteger());
                    agrTable = summed->Obj()->Table();
                    agrField = summed->Field();
                    keyField = owner->PKFld->Field();
                    agrChild = agrLink->ChildFld()->Field();
                }
                // a virtual field is computed or edited elsewhere and has no column
                if (!virt)
                    DB->CreateField(owner->Table(), column, item("FLD_NOTNULL")->AsBoolean(),
                                    item("FLD_DEF0")->AsBoolean(), t, item("FLD_SIZE")->AsInteger(), agrTable,
                                    agrField, keyField, agrChild);
                // A stored reference field gets a DEP row and a foreign key. The DEP row receives
                // the owner and column as initial virtual values, and the key uses the rule posted
                // in it.
                if (t == ftFK && !virt) {
                    ref = FindObj(item("OBJ_ID_V")->Value());
                    withLink = true;
                    InsertRow(d, QStringLiteral("DEP"),
                              {{QStringLiteral("FKRULE_ID"), item("FKRULE_ID_V")->Value()},
                               {QStringLiteral("FLD_ID"), Variant(a.RecId())},
                               {QStringLiteral("OBJ_ID"), item("OBJ_ID_V")->Value()},
                               {QStringLiteral("DEP_SYS"), item("FLD_SYS")->Value()}},
                              {{QStringLiteral("OBJ_ID_V"), Variant(owner->Id())},
                               {QStringLiteral("FLD_FIELD_V"), Variant(column)}});
                    DB->CreateFK(owner->Table(), ref->Table(), column, ref->PKFld->Field(),
                                 DB->CodeToFKRule(d.GetByField(QStringLiteral("FKRULE_ID"))->Value()));
                }
                // the sums of the rows there are follow in a unit of their own
                if (agrLink)
                    AddPendingWork(*DB, {TPendingKind::pkAgrFill, a.RecId()});
                // The owner's CARD rows are read before AddToDefaultLayouts changes them, so the
                // undo can write their values back.
                cardRows.Read(QStringLiteral("CARD"), {QStringLiteral("select * from CARD where OBJ_ID = :OBJ_ID")},
                              {{QStringLiteral("OBJ_ID"), Variant(owner->Id())}});
                // For a field that is not a reference, FindObj gets a null or unknown id and
                // passes null.
                AddToDefaultLayouts(a, owner, FindObj(item("OBJ_ID_V")->Value()));
            }
            // A changed formula replaces all its rows. Path rows go first because they are
            // selected through their nodes, which must still exist for that select. Then the nodes
            // go, then the new tree is stored.
            if (frmlModified) {
                const QList<QPair<QString, Variant>> id{{QStringLiteral("FLD_ID"), Variant(a.RecId())}};
                ExecWrite({QStringLiteral("delete from FRMLTRPT where FRMLTREE_ID in"),
                           QStringLiteral("  (select FRMLTREE_ID from FRMLTREE where FLD_ID = :FLD_ID)")},
                          id);
                ExecWrite({QStringLiteral("delete from FRMLTREE where FLD_ID = :FLD_ID")}, id);
                StoreFormula(*item("FLD_FRML_V")->Formula, a.RecId());
            }
        });
        // After the commit, a new summed field's sums are filled by the second step. If that step
        // fails, the lambda removes in its own unit everything the first unit made.
        if (isNew && agrLink) {
            const int id = a.RecId();
            const QString table = owner->Table();
            const QString column = item("FLD_FIELD")->AsString();
            SecondStep({TPendingKind::pkAgrFill, id},
                [&] {
                    // Drops the three triggers named after the column, so column TOTAL gives
                    // TOTAL_AI, TOTAL_AD and TOTAL_AU. Each name is checked first because it is
                    // spliced into the statement.
                    for (const char* suffix : {"_AI", "_AD", "_AU"}) {
                        const QString trigger = column + QString::fromLatin1(suffix);
                        TDB::CheckName(trigger);
                        ExecWrite({QStringLiteral("drop trigger ") + trigger});
                    }
                    // After the triggers go the column, the formula rows and the layout nodes. The
                    // card rows get their old values back, and the FLD row goes last, once no row
                    // that names its id remains.
                    DB->DropField(table, column);
                    const QList<QPair<QString, Variant>> key{{QStringLiteral("FLD_ID"), Variant(id)}};
                    ExecWrite({QStringLiteral("delete from FRMLTRPT where FRMLTREE_ID in"),
                               QStringLiteral("  (select FRMLTREE_ID from FRMLTREE where FLD_ID = :FLD_ID)")},
                              key);
                    ExecWrite({QStringLiteral("delete from FRMLTREE where FLD_ID = :FLD_ID")}, key);
                    DeleteFldLayoutNodes(*DB, id);
                    cardRows.Update(QStringLiteral("CARD_ID"));
                    ExecWrite({QStringLiteral("delete from FLD where FLD_ID = :FLD_ID")}, key);
                });
        }
    } catch (ECheckFldException& e) {
        // A refused check restores the typed values, focuses the refused control and rethrows. Any
        // other failure only restores and rethrows.
        keep.Restore();
        FocusCheckFld(*WinAtr, e);
        throw;
    } catch (...) {
        keep.Restore();
        throw;
    }

    // the catalogue in memory follows the committed change; nothing below reads the database
    TFld* fld = nullptr;
    if (!isNew) {
        // For an existing field, each modified stored (non-virtual) item is copied into the
        // catalogue field.
        fld = DB->ObjList->GetFldById(a.RecId());
        for (TAtrItem* i : a)
            if (i->Modified && !i->Fld->Virt())
                fld->FldByField(i->Fld->Field()).Value = i->Value();
    } else {
        // For a new field, a catalogue field is built from the posted row. It gets its sum link
        // and summed field, and its referenced object when the id names one. With a link, the link
        // joins the referenced object's ChildList and the owner's ParentList. The field joins the
        // owner's FldList.
        auto f = std::make_unique<TFld>();
        a.CopyDataTo(*f, true);
        f->SetObj(owner);
        if (agrLink) {
            f->SetAgrObjLink(agrLink);
            f->SetAgrFld(summed);
        }
        if (TObj* r = FindObj(f->FKObjId()))
            f->SetFKObj(r);
        if (withLink) {
            auto link = std::make_unique<TObjLink>();
            d.CopyDataTo(*link, true);
            link->SetParentObj(ref);
            link->SetChildFld(f.get());
            owner->ParentList.Add(ref->ChildList.Add(std::move(link)));
        }
        fld = owner->FldList.Add(std::move(f));
    }
    // The catalogue's formula follows the card's only when the formula changed.
    if (frmlModified)
        fld->Formula->Assign(*item("FLD_FRML_V")->Formula);

    // The card is marked saved only after the catalogue is updated. OnCardChange receives the id
    // and whether the field was new.
    a.New = false;
    a.SetModifiedFalse();
    WinAtr->ApplyReadOnly();
    if (OnCardChange)
        OnCardChange(a.RecId(), isNew);
}
