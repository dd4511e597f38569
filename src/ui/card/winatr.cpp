/*
 * Builds and drives the tree of wrappers that show a card layout's nodes as widgets bound to the
 * attribute set holding one record. Init creates the attribute set once, binds it to the card's
 * object and makes the root wrapper on Parent. It then calls CreateControls for each layout node,
 * and that call recurses; each wrapper tied to a field gets its attribute item and a change
 * callback into the wrapper. The other methods walk that tree with ForEach or Find to set
 * read-only states, clear values, check and post, or look up a wrapper. Init has to run first,
 * since these methods use Atr.
 */
#include "ui/card/winatr.h"

#include <QLabel>
#include <QWidget>

TWinAtr::TWinAtr(QObject* AOwner, QWidget* AParent) : Owner(AOwner), Parent(AParent)
{
}

TWinAtr::~TWinAtr()
{
    // the attribute set dies first: no attribute may call a wrapper that is gone
    if (Atr)
        for (TAtrItem* i : *Atr)
            i->OnChangeForWinCtrlTree = nullptr;
}

std::unique_ptr<TAtr> TWinAtr::CreateAtr()
{
    return std::make_unique<TAtr>();
}

std::unique_ptr<TWinCtrlTree> TWinAtr::CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    const TFld* fld = ACtrlTree->Fld();
    if (fld && fld->FldType() == ftFK)
        return std::make_unique<TWinCtrlTreeObj>(AOwner, AParent, ACtrlTree);
    if (fld && fld->FldType() == ftObjTempl && CreateWinCtrlTreeObjTempl)
        return CreateWinCtrlTreeObjTempl(AOwner, AParent, ACtrlTree);
    return std::make_unique<TWinCtrlTree>(AOwner, AParent, ACtrlTree);
}

void TWinAtr::Init(TCard* ACard)
{
    // Atr is made only on the first Init, so a later Init keeps the same attribute set.
    if (!Atr)
        Atr = CreateAtr();
    Card = ACard;
    if (ACard->Obj())
        Atr->SetObj(ACard->Obj());
    // The root wrapper has no owner and, for the root node, takes Parent itself as its control.
    RootWinCtrlTree = CreateWinCtrlTree(nullptr, Parent, ACard->RootCtrlTree.get());
    for (TCtrlTree* c : ACard->RootCtrlTree->CtrlTreeList)
        CreateControls(RootWinCtrlTree.get(), c);
}

TWinCtrlTree* TWinAtr::CreateControls(TWinCtrlTree* AParentWinCtrlTree, TCtrlTree* ACtrlTree)
{
    // Each child is built on the parent wrapper's widget, so sheets land in their page control and
    // fields on their sheet.
    std::unique_ptr<TWinCtrlTree> w = CreateWinCtrlTree(Owner, AParentWinCtrlTree->WinControl, ACtrlTree);
    w->ParentWinCtrlTree = AParentWinCtrlTree;
    TWinCtrlTree* raw = AParentWinCtrlTree->Add(std::move(w));
    if (ACtrlTree->Fld()) {
        // A field missing from the attribute set leaves AtrItem null; such a wrapper then keeps
        // its own modified flag.
        raw->AtrItem = Atr->GetByFld(ACtrlTree->Fld());
        if (raw->AtrItem) {
            raw->AtrItem->ForCard = true;
            // The callback holds the raw wrapper pointer; DeleteWinCtrlTree and the destructor
            // reset it so the item stops calling into the wrapper.
            raw->AtrItem->OnChangeForWinCtrlTree = [raw](TAtrItem* AItem) { raw->AtrItemChange(AItem); };
        }
    }
    const TCtrlType kind = ACtrlTree->CtrlTreeType();
    // Only page controls and tab sheets have their nested nodes turned into wrappers.
    if (kind == ctPageControl || kind == ctTabSheet)
        for (TCtrlTree* c : ACtrlTree->CtrlTreeList)
            CreateControls(raw, c);
    return raw;
}

void TWinAtr::ForEach(const std::function<void(TWinCtrlTree*)>& AWork) const
{
    // The walk is depth-first: a node comes before its children, and each whole subtree before the
    // next sibling; the start node itself is never passed to AWork.
    std::function<void(TWinCtrlTree*)> walk = [&](TWinCtrlTree* AW) {
        for (TWinCtrlTree* c : *AW) {
            AWork(c);
            walk(c);
        }
    };
    if (RootWinCtrlTree)
        walk(RootWinCtrlTree.get());
}

TWinCtrlTree* TWinAtr::Find(const std::function<bool(const TWinCtrlTree*)>& AMatch) const
{
    if (!RootWinCtrlTree)
        return nullptr;
    // The root is tested on its own because ForEach never visits it.
    if (AMatch(RootWinCtrlTree.get()))
        return RootWinCtrlTree.get();
    TWinCtrlTree* found = nullptr;
    ForEach([&](TWinCtrlTree* AW) {
        // ForEach cannot stop early, so after a match the rest of the walk skips the test; the
        // first match in pre-order wins.
        if (!found && AMatch(AW))
            found = AW;
    });
    return found;
}

void TWinAtr::ApplyReadOnly()
{
    TObj* obj = Atr->Obj();
    // Editing needs ViewOnly off and a bound object that is either meta or grants aEdit.
    const bool canEdit = !ViewOnly && obj && (obj->Meta() || Atr->CanAcc(aEdit));
    ForEach([&](TWinCtrlTree* AW) {
        // A new record follows only the layout's read-only-on-add flag; a stored one is read-only
        // when the layout marks it so for editing or when canEdit is false.
        AW->SetReadOnly(Atr->New ? AW->CtrlTree->ROAdd() : (AW->CtrlTree->ROEdt() || !canEdit));
    });
}

void TWinAtr::WriteRecId(int AValue)
{
    Atr->SetRecId(AValue);
    // Read-only states depend on the record that is loaded, so they are recomputed after every id
    // change.
    ApplyReadOnly();
}

void TWinAtr::InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    Atr->SetDefaultValues(AObjLink, AParentId);
    ApplyReadOnly();
}

void TWinAtr::Post()
{
    try {
        // Every control's text is checked first, so a non-number stops the post before Atr->Post
        // writes anything.
        ForEach([](TWinCtrlTree* AW) { AW->CheckValue(); });
        Atr->Post();
    } catch (ECheckFldException& e) {
        // The failing item's control is focused and its widget is put into the exception, so the
        // message appears at that control; the exception is then rethrown as it is.
        if (TWinCtrlTree* w = e.AtrItem ? GetWinCtrlTreeByFld(e.AtrItem->Fld) : nullptr) {
            w->SetFocus();
            e.Parent = w->WinControl.data();
        }
        throw;
    }
}

bool TWinAtr::Modified() const
{
    // The result is true as soon as one wrapper reports a change, the root included.
    return Find([](const TWinCtrlTree* AW) { return AW->Modified(); }) != nullptr;
}

void TWinAtr::ClearValues()
{
    ForEach([](TWinCtrlTree* AW) {
        // Virtual fields are skipped; every other field-bound control gets Null.
        if (AW->CtrlTree->Fld() && !AW->CtrlTree->Fld()->Virt())
            AW->SetValue(Variant::Null());
    });
}

void TWinAtr::DisableNotFilterFields()
{
    ForEach([](TWinCtrlTree* AW) {
        const TFld* f = AW->CtrlTree->Fld();
        // Fields that cannot serve as filter conditions are locked: virtual and secret fields,
        // plus the two named columns.
        if (f && (f->Virt() || f->Secret() || f->Field() == QLatin1String("DEP_ID_AGR")
                  || f->Field() == QLatin1String("FLD_ID_AGR")))
            AW->SetReadOnly(true);
    });
}

void TWinAtr::SetAllowGrayed(bool AValue)
{
    ForEach([&](TWinCtrlTree* AW) {
        // Only check boxes have an undecided state to allow.
        if (AW->CtrlTree->CtrlTreeType() == ctCheckBx)
            AW->SetAllowGrayed(AValue);
    });
}

TWinCtrlTree* TWinAtr::GetWinCtrlTreeByCtrlTree(const TCtrlTree* ACtrlTree) const
{
    return Find([&](const TWinCtrlTree* AW) { return AW->CtrlTree == ACtrlTree; });
}

TWinCtrlTree* TWinAtr::GetWinCtrlTreeByFld(const TFld* AFld) const
{
    return Find([&](const TWinCtrlTree* AW) { return AW->CtrlTree->Fld() == AFld; });
}

TWinCtrlTree* TWinAtr::GetWinCtrlTreeByField(const QString& AField) const
{
    return Find([&](const TWinCtrlTree* AW) { return AW->CtrlTree->Fld() && AW->CtrlTree->Fld()->Field() == AField; });
}

TWinCtrlTree* TWinAtr::GetWinCtrlTreeByCtrlTreeSId(const QString& ASId) const
{
    return Find([&](const TWinCtrlTree* AW) { return AW->CtrlTree->SId() == ASId; });
}

void TWinAtr::DeleteWinCtrlTree(TWinCtrlTree* AWinCtrlTree)
{
    if (AWinCtrlTree->AtrItem)
        AWinCtrlTree->AtrItem->OnChangeForWinCtrlTree = nullptr;
    // LabelControl is a QPointer, so when there is no label this deletes null, which does nothing.
    delete AWinCtrlTree->LabelControl.data();
    // The root's control is the panel it was given, not a widget of its own, so it is left alone.
    if (AWinCtrlTree->WinControl && AWinCtrlTree->CtrlTree->CtrlTreeType() != ctRoot)
        delete AWinCtrlTree->WinControl.data();
    if (TWinCtrlTree* p = AWinCtrlTree->ParentWinCtrlTree)
        p->Remove(AWinCtrlTree);
}
