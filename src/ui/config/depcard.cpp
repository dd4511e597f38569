/*
 * Edits a DEP row, a link from a parent object to a child's reference field, and keeps the
 * database and the catalogue in memory in step with it. TAtrDep proposes defaults from the parent
 * object and, for an existing link, loads the child field's values into the virtual _V items.
 * TWinAtrDep points the child-object picker at the OBJ catalogue. TWinCardDepChild::Save does
 * everything in one transaction: for a new link it inserts the FLD row, creates its column, adds
 * it to layouts, posts the DEP row and creates the foreign key. A changed delete-trigger flag
 * creates or drops the trigger. Only after the commit is the catalogue in memory updated.
 */
#include "ui/config/depcard.h"

#include "ui/config/cfgwork.h"
#include "ui/config/fldcard.h"

namespace {

// Null or empty reads as false, so a flag that was never set compares equal to an explicit false.
bool AsFlag(const Variant& AValue)
{
    return !AValue.IsNullOrEmpty() && AValue.AsBoolean();
}

} // namespace

// ---------------------------------------------------------------- TAtrDep

void TAtrDep::SetDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    TAtr::SetDefaultValues(AObjLink, AParentId);
    // Parent defaults apply only when a link is given and the parent id is an object the catalogue
    // already holds: its caption and, in DevMode, its primary key's column name are proposed.
    if (AObjLink)
        if (TObj* p = FindObj(AParentId)) {
            GetByField(QStringLiteral("FLD_CAPT_V"))->InitValue(Variant(p->Capt()), false);
            if (DevMode && p->PKFld)
                GetByField(QStringLiteral("FLD_FIELD_V"))->InitValue(Variant(p->PKFld->Field()), false);
        }
    // Every new link starts with cascading deletes and with DEP_DET and DEP_MAIN set, whether or
    // not a link was passed.
    GetByField(QStringLiteral("FKRULE_ID"))->InitValue(DB->FKRuleToCode(fkCascade), true);
    GetByField(QStringLiteral("DEP_DET"))->InitValue(Variant(true), true);
    GetByField(QStringLiteral("DEP_MAIN"))->InitValue(Variant(true), true);
}

void TAtrDep::SetRecId(int AValue)
{
    TAtr::SetRecId(AValue);
    // The link must be in the catalogue in memory. Its child field supplies the virtual items
    // (child object, column, caption, not-null), and OBJ_ID is set to the parent, so the card
    // shows the child's side without reading FLD.
    TObjLink* l = DB->ObjList->GetObjLinkById(AValue);
    if (!l)
        RaisePosFmt(QStringLiteral("В каталоге нет связи с кодом \"%d\"."), {AValue});
    TFld* child = l->ChildFld();
    GetByField(QStringLiteral("OBJ_ID_V"))->InitValue(Variant(child->Obj()->Id()), false);
    GetByField(QStringLiteral("FLD_FIELD_V"))->InitValue(Variant(child->Field()), false);
    GetByField(QStringLiteral("FLD_CAPT_V"))->InitValue(Variant(child->Capt()), false);
    GetByField(QStringLiteral("FLD_NOTNULL_V"))->InitValue(Variant(child->NotNull()), false);
    GetByField(QStringLiteral("OBJ_ID"))->InitValue(Variant(l->ParentObj()->Id()), false);
}

// ---------------------------------------------------------------- TWinAtrDep

std::unique_ptr<TAtr> TWinAtrDep::CreateAtr()
{
    return std::make_unique<TAtrDep>();
}

std::unique_ptr<TWinCtrlTree> TWinAtrDep::CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    auto w = TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
    // Only the OBJ_ID_V control is narrowed. When it is an object picker, it lists rows of the OBJ
    // catalogue table, so the child is chosen among catalogue objects.
    if (ACtrlTree->Fld() && ACtrlTree->Fld()->Field() == QLatin1String("OBJ_ID_V"))
        if (auto* o = dynamic_cast<TWinCtrlTreeObj*>(w.get()))
            o->Obj = DB->ObjList->GetObjByTable(QStringLiteral("OBJ"));
    return w;
}

// ---------------------------------------------------------------- TWinCardDepChild

std::unique_ptr<TWinAtr> TWinCardDepChild::CreateWinAtr()
{
    return NewWinAtr<TWinAtrDep>();
}

void TWinCardDepChild::Save()
{
    // Nothing is written for a card that does not post, for a card nested in another card, or for
    // a card without an object.
    if (NoPost || Parent || !Card->Obj())
        return;
    TAtr& a = *WinAtr->Atr;
    auto item = [&](const char* AField) { return a.GetByField(QString::fromLatin1(AField)); };
    const bool isNew = a.New;
    TAtrItem* delTr = item("DEP_DELTR");
    // The flags are compared as booleans, so going from null to false does not count as a trigger
    // change.
    const bool trChanged = delTr->Modified && AsFlag(delTr->OldValue()) != AsFlag(delTr->Value());
    // f is the FLD row a new link inserts. It lives outside the transaction so its data can be
    // copied into the catalogue after the commit.
    TAtrFld f;
    TObj* child = nullptr;
    TObj* parent = nullptr;

    // keep records what a post may change in a, so that both failure paths give the card back what
    // was typed.
    TAtrKeep keep(a);
    try {
        DB->InTransaction([&] {
            if (isNew) {
                // A new link needs a child object the catalogue holds. Both a null id and an
                // unknown id are refused on OBJ_ID_V, which focuses that control.
                if (item("OBJ_ID_V")->Value().IsNullOrEmpty())
                    a.RaiseCheckInsertAtrItem(item("OBJ_ID_V"));
                child = FindObj(item("OBJ_ID_V")->Value());
                if (!child)
                    a.RaiseCheckInsertAtrItem(item("OBJ_ID_V"));
                // the typed column name is checked before anything is written
                const QString typed = item("FLD_FIELD_V")->AsString().toUpper();
                // An invalid upper-cased name is passed to CheckName only to get its message,
                // which is rethrown against FLD_FIELD_V.
                if (!typed.isEmpty() && !TDB::IsValidName(typed))
                    try {
                        TDB::CheckName(typed);
                    } catch (const ExceptionPos& e) {
                        throw ECheckFldException(e.Message(), item("FLD_FIELD_V"));
                    }
                // the type goes first: its rules reset what depends on it
                InsertRow(f, QStringLiteral("FLD"),
                          {{QStringLiteral("OBJ_ID"), Variant(child->Id())},
                           {QStringLiteral("FLDTYPE_ID"), DB->FldTypeToCode(ftFK)},
                           {QStringLiteral("FLD_FIELD"), item("FLD_FIELD_V")->Value()},
                           {QStringLiteral("FLD_CAPT"), item("FLD_CAPT_V")->Value()},
                           {QStringLiteral("FLD_NOTNULL"), Variant(AsFlag(item("FLD_NOTNULL_V")->Value()))},
                           {QStringLiteral("FLD_SYS"), Variant(AsFlag(item("DEP_SYS")->Value()))},
                           {QStringLiteral("FLD_SIZE"), Variant(0)},
                           {QStringLiteral("FLD_ROADDACC"), Variant(true)},
                           {QStringLiteral("FLD_ROEDTACC"), Variant(true)}},
                          {{QStringLiteral("OBJ_ID_V"), item("OBJ_ID")->Value()},
                           {QStringLiteral("FKRULE_ID_V"), item("FKRULE_ID")->Value()}});
                // The column name is read back from the posted FLD row, which may have upper-cased
                // or generated it, rather than taken from what was typed.
                const QString column = f.GetByField(QStringLiteral("FLD_FIELD"))->AsString();
                // The column takes the not-null and default-0 flags the FLD row holds after its FK
                // type's rules ran.
                DB->CreateField(child->Table(), column, f.GetByField(QStringLiteral("FLD_NOTNULL"))->AsBoolean(),
                                f.GetByField(QStringLiteral("FLD_DEF0"))->AsBoolean(), ftFK, 0);
                // The parent (OBJ_ID) is the referenced object, so the layouts show its name
                // field.
                AddToDefaultLayouts(f, child, FindObj(item("OBJ_ID")->Value()));
                // The link now points at the new FLD row and carries the stored column name, which
                // the DEP post and the foreign key below use.
                item("FLD_ID")->SetValue(Variant(f.RecId()));
                item("FLD_FIELD_V")->SetValue(Variant(column));
            }
            // Post writes the DEP row for new and existing links alike. Both objects are then
            // looked up again from the posted values.
            WinAtr->Post();
            child = FindObj(item("OBJ_ID_V")->Value());
            parent = FindObj(item("OBJ_ID")->Value());
            if (!child || !parent)
                RaisePos(QStringLiteral("У связи не указан родительский или дочерний объект."));
            const QString childColumn = item("FLD_FIELD_V")->AsString();
            const QString parentKey = parent->PKFld->Field();
            // A foreign key is created only for a new link; for an existing link only the trigger
            // can change.
            if (isNew)
                DB->CreateFK(child->Table(), parent->Table(), childColumn, parentKey,
                             DB->CodeToFKRule(item("FKRULE_ID")->Value()));
            // The trigger follows the flag's new value: set creates it, cleared drops it.
            if (trChanged) {
                if (AsFlag(delTr->Value()))
                    DB->CreateFKTrigger(parent->Table(), child->Table(), parentKey, childColumn);
                else
                    DB->DropFKTrigger(parent->Table(), child->Table());
            }
        });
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
    if (!isNew) {
        // For an existing link, each modified stored (non-virtual) item is copied into the
        // catalogue link.
        TObjLink* l = DB->ObjList->GetObjLinkById(a.RecId());
        for (TAtrItem* i : a)
            if (i->Modified && !i->Fld->Virt())
                l->FldByField(i->Fld->Field()).Value = i->Value();
    } else {
        // For a new link, catalogue objects are built from the posted rows. The link hangs in the
        // parent's ChildList and the child's ParentList. The new field becomes a reference to the
        // parent under the link's rule and joins the child's FldList.
        auto link = std::make_unique<TObjLink>();
        a.CopyDataTo(*link, true);
        link->SetParentObj(parent);
        auto fld = std::make_unique<TFld>();
        f.CopyDataTo(*fld, true);
        fld->SetObj(child);
        fld->SetFKObj(parent);
        fld->SetFKRule(link->FKRule());
        link->SetChildFld(fld.get());
        child->FldList.Add(std::move(fld));
        child->ParentList.Add(parent->ChildList.Add(std::move(link)));
    }

    // The card is marked saved only after the catalogue is updated. OnCardChange receives the id
    // and whether the link was new.
    a.New = false;
    a.SetModifiedFalse();
    WinAtr->ApplyReadOnly();
    if (OnCardChange)
        OnCardChange(a.RecId(), isNew);
}
