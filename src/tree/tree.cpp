/*
 * Loads a group table stored as a nested set into a tree of items and changes it while keeping
 * memory and database in step. Load reads the rows by left number and hangs each under the node
 * found from that number. Add and Delete first check the hierarchy right through CanEditTree. Each
 * then changes the items and renumbers the whole tree. The new numbers are written in one
 * transaction, and a failure restores a snapshot of the old numbers. Load must run first, because
 * it sets the object and the Lft, Rgt, Name and key fields that the other methods use.
 */
#include "tree/tree.h"

#include "catalog/nestedset.h"
#include "core/exceptionpos.h"
#include "record/atr.h"
#include "record/recacc.h"

// ---------------------------------------------------------------- TTreeItem

TTreeItem::TTreeItem(TObj* AObj) : FObj(AObj)
{
    // The item takes every field of the object, so it can hold a whole row; the getters below look
    // up their field by SId on each call.
    AddAllFld(AObj);
}

int TTreeItem::Id() const { return Int(FObj->PKFld->Field()); }
int TTreeItem::Lft() const { return Int(FObj->GetFldBySId(QStringLiteral("Lft"))->Field()); }
void TTreeItem::SetLft(int AValue) { SetInt(FObj->GetFldBySId(QStringLiteral("Lft"))->Field(), AValue); }
int TTreeItem::Rgt() const { return Int(FObj->GetFldBySId(QStringLiteral("Rgt"))->Field()); }
void TTreeItem::SetRgt(int AValue) { SetInt(FObj->GetFldBySId(QStringLiteral("Rgt"))->Field(), AValue); }
QString TTreeItem::Capt() const { return Str(FObj->GetFldBySId(QStringLiteral("Name"))->Field()); }
void TTreeItem::SetCapt(const QString& AValue) { SetStr(FObj->GetFldBySId(QStringLiteral("Name"))->Field(), AValue); }

// ---------------------------------------------------------------- TTree

TTree::TTree() : IBSQLS(DB->CreateIBSQLS()), IBSQLC(DB->CreateIBSQLC())
{
}

TTree::~TTree() = default;

// The item is bound to the object given to the last Load, and FObj is null before Load.
std::unique_ptr<TTreeItem> TTree::CreateTreeItem() const
{
    return std::make_unique<TTreeItem>(FObj);
}

void TTree::Load(TObj* AObj)
{
    FObj = AObj;
    FldPK = AObj->PKFld;
    FldLft = AObj->GetFldBySId(QStringLiteral("Lft"));
    FldRgt = AObj->GetFldBySId(QStringLiteral("Rgt"));
    FldCapt = AObj->GetFldBySId(QStringLiteral("Name"));
    // a reload (every "Обновить" of a group panel) starts from an empty tree
    RootTreeItem.reset();
    // Ordering by left number puts every parent before its descendants. With root (1,6), A (2,3)
    // and B (4,5), the rows come as root, A, B, so each parent is already in the tree when its
    // child is read.
    IBSQLS->SetSQL(QStringList{QStringLiteral("select *"), Format(QStringLiteral("from %s"), {AObj->Table()}),
                               Format(QStringLiteral("order by %s"), {FldLft->Field()})});
    TCursorGuard guard(IBSQLS.get());
    for (IBSQLS->ExecQuery(); !IBSQLS->Eof(); IBSQLS->Next()) {
        auto node = CreateTreeItem();
        node->CopyDataFrom(IBSQLS.get());
        // The first row has the smallest left number, which is the root of a nested set.
        if (!RootTreeItem) {
            RootTreeItem = std::move(node);
            continue;
        }
        TTreeItem* parent = FindParentByLft(RootTreeItem.get(), node->Lft(), &TTreeItem::TreeItemList);
        if (!parent)
            RaisePosFmt(QStringLiteral("Обнаружено нарушение структуры дерева для объекта \"%s\"."), {AObj->Capt()});
        node->Parent = parent;
        parent->TreeItemList.Add(std::move(node));
    }
}

void TTree::Renumber()
{
    // An empty tree (a table with no rows) has nothing to renumber.
    if (RootTreeItem)
        RenumberTree(RootTreeItem.get(), &TTreeItem::TreeItemList);
}

// Writes the left and right numbers of every node except ASkip, by key. Add skips the node it has
// just posted, because that row already carries its new numbers.
void TTree::SaveNumbers(const TTreeItem* ASkip)
{
    CheckAdminObj(FObj);
    const QString lft = FldLft->Field(), rgt = FldRgt->Field(), pk = FldPK->Field();
    // One update is prepared and then run once for each node with new parameters.
    IBSQLC->SetSQL(QStringList{Format(QStringLiteral("update %s set"), {FObj->Table()}),
                               Format(QStringLiteral("%s = :%s,"), {lft, lft}),
                               Format(QStringLiteral("%s = :%s"), {rgt, rgt}), QStringLiteral("where"),
                               Format(QStringLiteral("%s = :%s"), {pk, pk})});
    PreOrder(RootTreeItem.get(), &TTreeItem::TreeItemList, [&](TTreeItem* ANode) {
        if (ANode == ASkip)
            return;
        IBSQLC->ParamByName(lft).SetAsInteger(ANode->Lft());
        IBSQLC->ParamByName(rgt).SetAsInteger(ANode->Rgt());
        IBSQLC->ParamByName(pk).SetAsInteger(ANode->Id());
        TCursorGuard guard(IBSQLC.get());
        IBSQLC->ExecQuery();
    });
}

namespace {

// The numbers of every node, to put back when a unit of work fails.
struct TNumbers {
    // Holds each node with its left and right numbers as they were. The pointers stay valid
    // because Add and Delete keep the old nodes alive until Restore.
    std::vector<std::tuple<TTreeItem*, int, int>> Saved;
    explicit TNumbers(TTreeItem* ARoot)
    {
        if (ARoot)
            PreOrder(ARoot, &TTreeItem::TreeItemList, [&](TTreeItem* n) { Saved.emplace_back(n, n->Lft(), n->Rgt()); });
    }
    void Restore() const
    {
        for (const auto& [n, l, r] : Saved) {
            n->SetLft(l);
            n->SetRgt(r);
        }
    }
};

} // namespace

// When AAccObj is given, its tree right alone decides. Otherwise, if objects A and B are grouped
// by this tree and only B has the right, the result is true. If some object is grouped and none of
// them has the right, the result is false. The tree object's own right counts only when no object
// is grouped by the tree.
bool TTree::CanEditTree(TObj* AAccObj) const
{
    // meta objects too: the right to change a hierarchy is read for every object
    if (AAccObj)
        return AAccObj->CurrentAcc()->Tree();
    bool grouped = false;
    for (TObj* o : *DB->ObjList)
        for (TObjLink* l : o->ParentList)
            if (l->ParentObj() == FObj && FObj->Tree() && o->HasTree()) {
                grouped = true;
                if (o->CurrentAcc()->Tree())
                    return true;
            }
    return !grouped && FObj->CurrentAcc()->Tree();
}

void TTree::CheckTreeAcc(TObj* AAccObj) const
{
    if (!CanEditTree(AAccObj))
        RaisePosFmt(QStringLiteral("У вас нет доступа изменять иерархию \"%s\"."), {FObj->Capt()});
}

// Only the row's reference to its group changes here. The tree's nodes and numbers stay as they
// are, because rows of AObj are not nodes of this tree.
void TTree::MoveRec(TObj* AObj, int ARecId, int AGrpId)
{
    CheckTreeAcc(AccObj ? AccObj : AObj);
    TObjLink* link = AObj->GetObjTreeLink();
    if (link->ParentObj() != FObj)
        RaisePosFmt(QStringLiteral("TTree.MoveRec: Объект \"%s\" не сгруппирован по иерархии \"%s\"."),
                    {AObj->Capt(), FObj->Capt()});
    TAtr atr;
    atr.SetObj(AObj);
    atr.SetRecId(ARecId);
    atr.GetByFld(link->ChildFld())->SetValue(Variant(AGrpId));
    DB->InTransaction([&] { atr.Post(); });
}

TTreeItem* TTree::Add(TTreeItem* AParentTreeItem, std::unique_ptr<TTreeItem> ANewTreeItem)
{
    CheckTreeAcc(AccObj);
    // Memory follows the database: on a failed unit of work the tree is put back as it was.
    const TNumbers before(RootTreeItem.get());
    TTreeItem* node = ANewTreeItem.get();
    node->Parent = AParentTreeItem;
    AParentTreeItem->TreeItemList.Add(std::move(ANewTreeItem));
    // Renumbering before the transaction gives the node its final numbers, and Post writes them
    // with the row.
    Renumber();
    try {
        DB->InTransaction([&] {
            TAtr atr;
            atr.SetObj(FObj);
            // Defaults are set first, and the node's own values then overwrite them.
            atr.SetDefaultValues();
            atr.CopyDataFrom(*node);
            atr.Post();
            // Posted values such as the new key are copied back into the node, so later saves find
            // its row.
            atr.CopyDataTo(*node, false);
            SaveNumbers(node);
        });
    } catch (...) {
        // The new node is detached first, so the restored numbers once more describe only the old
        // nodes.
        AParentTreeItem->TreeItemList.Remove(node);
        before.Restore();
        throw;
    }
    return node;
}

void TTree::Update(TTreeItem* ATreeItem)
{
    // The length is checked before the transaction, so a caption that is too long writes nothing.
    // Only the caption column is updated, and the numbers stay as they are.
    CheckTreeAcc(AccObj);
    const QString capt = FldCapt->Field(), pk = FldPK->Field();
    if (!TextFits(FldCapt, ATreeItem->Capt()))
        RaisePos(TextTooLongMsg(FldCapt, ATreeItem->Capt().size()));
    DB->InTransaction([&] {
        CheckAdminObj(FObj);
        IBSQLC->SetSQL(QStringList{Format(QStringLiteral("update %s"), {FObj->Table()}),
                                   Format(QStringLiteral("set %s = :%s"), {capt, capt}),
                                   Format(QStringLiteral("where %s = :%s"), {pk, pk})});
        IBSQLC->ParamByName(capt).SetValue(DB->StrToVarByFldType(ATreeItem->Capt(), ftString));
        IBSQLC->ParamByName(pk).SetAsInteger(ATreeItem->Id());
        TCursorGuard guard(IBSQLC.get());
        IBSQLC->ExecQuery();
    });
}

void TTree::Delete(TTreeItem* ATreeItem)
{
    CheckTreeAcc(AccObj);
    TTreeItem* parent = ATreeItem->Parent;
    // The root holds the whole range, so deleting it would empty the table.
    if (!parent)
        RaisePosFmt(QStringLiteral("TTree.Delete: Корень дерева объекта \"%s\" удалить нельзя."), {FObj->Capt()});
    const TNumbers before(RootTreeItem.get());
    // The position is kept so a failed deletion can put the node back in its old place.
    const int index = parent->TreeItemList.IndexOf(ATreeItem);
    std::unique_ptr<TTreeItem> removed;
    try {
        DB->InTransaction([&] {
            // the groups of users are an administrator's (the rows moved out of a
            // deleted group are written before the group goes)
            CheckAdminObj(FObj);
            // The handler runs inside the same transaction before the rows go, so its writes
            // commit or fail together with the deletion.
            if (OnBeforeDelete)
                OnBeforeDelete(ATreeItem);
            const QString lft = FldLft->Field(), rgt = FldRgt->Field();
            // The range deletes the node and all its descendants in one statement: for a node
            // (2,7) it takes the rows (2,7), (3,4) and (5,6).
            IBSQLC->SetSQL(QStringList{Format(QStringLiteral("delete from %s"), {FObj->Table()}),
                                       Format(QStringLiteral("where %s >= :%s"), {lft, lft}),
                                       Format(QStringLiteral("and %s <= :%s"), {rgt, rgt})});
            IBSQLC->ParamByName(lft).SetAsInteger(ATreeItem->Lft());
            IBSQLC->ParamByName(rgt).SetAsInteger(ATreeItem->Rgt());
            {
                TCursorGuard guard(IBSQLC.get());
                IBSQLC->ExecQuery();
            }
            // kept aside until the commit, so a failure can put it back
            removed = parent->TreeItemList.Extract(ATreeItem);
            Renumber();
            // Renumbering closes the gap left by the deleted range, so every remaining node is
            // written again.
            SaveNumbers(nullptr);
        });
    } catch (...) {
        // removed is still empty when the failure came before the extraction, and then there is
        // nothing to put back.
        if (removed)
            parent->TreeItemList.Insert(index, std::move(removed));
        before.Restore();
        throw;
    }
}
