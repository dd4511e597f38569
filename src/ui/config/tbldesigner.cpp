/*
 * Implements the grid-layout card and the column designer. TAtrTbl::Post gives a new layout a root
 * TBLTREE row on the key field of its object. TWinTreeTbl shows an object's fields as a tree,
 * filling a reference field's branch with the referred object's fields only when it is expanded.
 * Init builds the tree; SetTblId loads the layout FTblId and checks its columns. Modified compares
 * the checked items with FStored, the set taken at load or after a save. Save rebuilds the
 * layout's column tree from the checked leaves and writes it in one transaction, putting the old
 * tree back in memory if that fails.
 */
#include "ui/config/tbldesigner.h"

#include "ui/config/cardfactory.h"
#include "ui/config/cfgwork.h"
#include "ui/shell/msgdlg.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr int FldRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;    // the reference fields above, for the (break) rule
constexpr int FilledRole = Qt::UserRole + 2;  // a reference whose fields are made

const QString BreakSuffix = QStringLiteral(" (break)");

bool IsRef(const TFld* AFld)
{
    return AFld->FldType() == ftFK;
}

// The object a reference field of AObj points at.
TObj* RefObj(TObj* AObj, TFld* AFld)
{
    // A link in the object's ParentList is preferred over the field's own FK object.
    if (TObjLink* l = AObj->ParentList.GetByFld(AFld))
        return l->ParentObj();
    return AFld->FKObj();
}

} // namespace

// ---------------------------------------------------------------- TAtrTbl

void TAtrTbl::Post()
{
    const bool isNew = New;
    TAtr::Post();
    if (!isNew)
        return;
    // The object comes from OBJ_ID, or else from the child field of the DEP_ID link; with neither,
    // the post fails.
    TObj* obj = FindObj(GetByField(QStringLiteral("OBJ_ID"))->Value());
    if (!obj) {
        const Variant dep = GetByField(QStringLiteral("DEP_ID"))->Value();
        TObjLink* link = dep.IsNullOrEmpty() ? nullptr : DB->ObjList->GetObjLinkById(dep.AsInteger());
        if (link)
            obj = link->ChildFld()->Obj();
    }
    if (!obj || !obj->PKFld)
        RaisePos(QStringLiteral("У таблицы не указан ни объект, ни связь."));
    TAtr root;
    // The root covers the object's key field. Codes 1 and 2 mark a root with nothing under it yet.
    InsertRow(root, QStringLiteral("TBLTREE"),
              {{QStringLiteral("TBL_ID"), Variant(RecId())},
               {QStringLiteral("FLD_ID"), Variant(obj->PKFld->Id())},
               {QStringLiteral("TBLTREE_LFT"), Variant(1)},
               {QStringLiteral("TBLTREE_RGT"), Variant(2)}});
}

std::unique_ptr<TAtr> TWinAtrTbl::CreateAtr()
{
    return std::make_unique<TAtrTbl>();
}

std::unique_ptr<TWinAtr> TWinCardTbl::CreateWinAtr()
{
    return NewWinAtr<TWinAtrTbl>();
}

// ---------------------------------------------------------------- TWinTreeTbl

TWinTreeTbl::TWinTreeTbl(QObject* AOwner, QWidget* AParent) : Owner(AOwner), Parent(AParent), Tbl(std::make_unique<TTbl>())
{
    Panel = new QWidget(AParent);
    FillPane(AParent, Panel);
    auto* box = new QVBoxLayout(Panel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    WinToolBar = std::make_unique<TWinToolBar>(Panel);
    WinToolBar->AddBtn(btSave, QStringLiteral("Сохранить"), [this] { Save(); });
    vt = new QTreeWidget(Panel);
    vt->setHeaderHidden(true);
    box->addWidget(vt, 1);
    // Expanding an item fills its children on demand; Guarded wraps any error with vt.
    QObject::connect(vt, &QTreeWidget::itemExpanded, Panel,
                     [this](QTreeWidgetItem* AItem) { Guarded([this, AItem] { EnsureChildren(AItem); }, vt); });
    // Save stays disabled until ShowTbl has loaded a layout.
    WinToolBar->GetByBtnType(btSave)->SetEnabled(false);
    Panel->show();
}

TWinTreeTbl::~TWinTreeTbl()
{
    // Panel is a QPointer. If Qt already destroyed it with its parent, data() is null and the
    // delete does nothing.
    WinToolBar.reset();
    delete Panel.data();
    Tbl.reset();
}

TFld* TWinTreeTbl::FldOf(const QTreeWidgetItem* AItem)
{
    // The role holds a raw TFld pointer; the items do not own the fields.
    return AItem ? static_cast<TFld*>(AItem->data(0, FldRole).value<void*>()) : nullptr;
}

void TWinTreeTbl::Init(TObj* AObj)
{
    // FStored is cleared first because it holds items of the tree that vt->clear() deletes.
    FStored.clear();
    vt->clear();
    FObj = AObj;
    if (AObj)
        AddFields(nullptr, AObj, {});
    SetChecks(false);
    // the shown layout's marks come back on the new tree; a layout that is
    // gone meanwhile leaves nothing shown
    if (!FTblId.IsNull())
        ShowTbl(false);
}

void TWinTreeTbl::AddFields(QTreeWidgetItem* AParentItem, TObj* AObj, const QList<TFld*>& APath)
{
    for (TFld* f : AObj->FldList) {
        // Virtual, meta and secret fields are never listed.
        if (f->Virt() || f->Meta() || f->Secret())
            continue;
        auto* item = AParentItem ? new QTreeWidgetItem(AParentItem) : new QTreeWidgetItem(vt);
        item->setData(0, FldRole, QVariant::fromValue(static_cast<void*>(f)));
        QString text = f->Capt();
        if (IsRef(f)) {
            QVariantList path;
            for (TFld* p : APath)
                path.append(QVariant::fromValue(static_cast<void*>(p)));
            // A reference already on the path is shown with " (break)" and marked filled, so it
            // never expands. For example, a self-reference Parent on A expands once into A's
            // fields, where the next Parent is a break.
            if (APath.contains(f)) {
                text += BreakSuffix;
                item->setData(0, FilledRole, true);
            } else {
                path.append(QVariant::fromValue(static_cast<void*>(f)));
                item->setData(0, FilledRole, false);
                // The expand indicator shows before any children exist.
                item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            }
            item->setData(0, PathRole, path);
        }
        item->setText(0, text);
        item->setToolTip(0, f->Field());
    }
}

void TWinTreeTbl::EnsureChildren(QTreeWidgetItem* AItem)
{
    TFld* f = FldOf(AItem);
    // Non-references and already filled items return at once, so a branch is filled only once.
    if (!f || !IsRef(f) || AItem->data(0, FilledRole).toBool())
        return;
    AItem->setData(0, FilledRole, true);
    AItem->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    QList<TFld*> path;
    for (const QVariant& v : AItem->data(0, PathRole).toList())
        path.append(static_cast<TFld*>(v.value<void*>()));
    if (TObj* o = RefObj(f->Obj(), f))
        AddFields(AItem, o, path);
    // SetChecks only touched the items that existed then, so new non-reference children get their
    // boxes here.
    if (FChecksOn)
        for (int i = 0; i < AItem->childCount(); ++i)
            if (!IsRef(FldOf(AItem->child(i))))
                AItem->child(i)->setCheckState(0, Qt::Unchecked);
}

void TWinTreeTbl::SetChecks(bool AOn)
{
    FChecksOn = AOn;
    for (QTreeWidgetItemIterator it(vt); *it; ++it) {
        // References never get check boxes; only leaves count as columns.
        if (IsRef(FldOf(*it)))
            continue;
        if (AOn) {
            (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
            (*it)->setCheckState(0, Qt::Unchecked);
        } else {
            (*it)->setFlags((*it)->flags() & ~Qt::ItemIsUserCheckable);
            (*it)->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
}

void TWinTreeTbl::SetTblId(const Variant& AValue)
{
    // An empty value is stored as Null, which ShowTbl treats as no layout.
    FTblId = AValue.IsNullOrEmpty() ? Variant::Null() : AValue;
    ShowTbl(true);
}

QList<QTreeWidgetItem*> TWinTreeTbl::Checked() const
{
    QList<QTreeWidgetItem*> r;
    if (FChecksOn)
        for (QTreeWidgetItemIterator it(vt); *it; ++it)
            if ((*it)->checkState(0) == Qt::Checked && !IsRef(FldOf(*it)))
                r.append(*it);
    return r;
}

bool TWinTreeTbl::Modified() const
{
    // element by element: QList's own comparison hands memcmp a null pointer for an empty list
    return !std::ranges::equal(Checked(), FStored);
}

void TWinTreeTbl::ShowTbl(bool ARaise)
{
    FStored.clear();
    // Everything is reset first. When LoadById returns false the id is cleared, and Tbl is
    // replaced only on success.
    SetChecks(false);
    vt->collapseAll();
    WinToolBar->GetByBtnType(btSave)->SetEnabled(false);
    if (FTblId.IsNull())
        return;
    auto tbl = std::make_unique<TTbl>();
    if (!tbl->LoadById(FTblId.AsInteger(), ARaise)) {
        FTblId = Variant::Null();
        return;
    }
    Tbl = std::move(tbl);
    // Without a column tree the checks stay off and Save does nothing.
    if (Tbl->TblTree) {
        SetChecks(true);
        for (TTblTree* n : Tbl->TblTree->TblTreeList)
            Mark(n, nullptr);
        if (vt->topLevelItemCount() > 0)
            vt->scrollToItem(vt->topLevelItem(0));
    }
    // The baseline for Modified; Save is enabled from here on.
    FStored = Checked();
    WinToolBar->GetByBtnType(btSave)->SetEnabled(true);
}

void TWinTreeTbl::Mark(TTblTree* ANode, QTreeWidgetItem* AParentItem)
{
    // Siblings are matched by field pointer, and only the first match is used.
    const int count = AParentItem ? AParentItem->childCount() : vt->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = AParentItem ? AParentItem->child(i) : vt->topLevelItem(i);
        if (FldOf(item) != ANode->Fld())
            continue;
        if (IsRef(ANode->Fld())) {
            // Children must exist before the nested nodes can be matched.
            EnsureChildren(item);
            for (TTblTree* c : ANode->TblTreeList)
                Mark(c, item);
            item->setExpanded(true);
        } else {
            item->setCheckState(0, Qt::Checked);
        }
        return;
    }
    // a column the tree does not list (a virtual or removed field) is not shown
}

// Steps by captions, so a break item needs its suffix. Any missing step returns nullptr, and so
// does an empty list.
QTreeWidgetItem* TWinTreeTbl::ItemByPath(const QStringList& ACapts)
{
    QTreeWidgetItem* parent = nullptr;
    for (const QString& capt : ACapts) {
        if (parent)
            EnsureChildren(parent);
        QTreeWidgetItem* found = nullptr;
        const int count = parent ? parent->childCount() : vt->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : vt->topLevelItem(i);
            if (item->text(0) == capt)
                found = item;
        }
        if (!found)
            return nullptr;
        parent = found;
    }
    return parent;
}

bool TWinTreeTbl::Counts(QTreeWidgetItem* AItem)
{
    // A leaf counts when it is a checked non-reference. An unexpanded reference has no children
    // and is a reference, so it does not count.
    if (AItem->childCount() == 0)
        return !IsRef(FldOf(AItem)) && AItem->checkState(0) == Qt::Checked;
    for (int i = 0; i < AItem->childCount(); ++i)
        if (Counts(AItem->child(i)))
            return true;
    return false;
}

void TWinTreeTbl::Collect(QTreeWidgetItem* AItem, TTblTree* AParentNode)
{
    // A reference node is added only when something under it counts, so empty branches are left
    // out.
    if (!Counts(AItem))
        return;
    auto node = std::make_unique<TTblTree>();
    node->SetFld(FldOf(AItem));
    node->Parent = AParentNode;
    TTblTree* raw = AParentNode->TblTreeList.Add(std::move(node));
    for (int i = 0; i < AItem->childCount(); ++i)
        Collect(AItem->child(i), raw);
}

void TWinTreeTbl::Save()
{
    if (FTblId.IsNull() || !Tbl->TblTree)
        return;
    TTblTree* root = Tbl->TblTree.get();
    // the columns in memory come back when the unit of work fails
    std::vector<std::unique_ptr<TTblTree>> old;
    // The old children and the root's codes are set aside, so a failed save can put them back.
    while (TTblTree* c = root->TblTreeList.First())
        old.push_back(root->TblTreeList.Extract(c));
    const Variant lft = root->FldByField(QStringLiteral("TBLTREE_LFT")).Value;
    const Variant rgt = root->FldByField(QStringLiteral("TBLTREE_RGT")).Value;
    try {
        for (int i = 0; i < vt->topLevelItemCount(); ++i)
            Collect(vt->topLevelItem(i), root);
        DB->InTransaction([&] { Tbl->SaveTree(); });
        // The new baseline is taken only after the commit.
        FStored = Checked();
    } catch (...) {
        root->TblTreeList.Clear();
        for (auto& c : old)
            root->TblTreeList.Add(std::move(c));
        root->FldByField(QStringLiteral("TBLTREE_LFT")).Value = lft;
        root->FldByField(QStringLiteral("TBLTREE_RGT")).Value = rgt;
        throw;
    }
}
