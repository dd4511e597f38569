/*
 * Shows an object's fields as a tree in which every reference field opens into the fields of the
 * object it refers to, and lets the user pick one field together with the references leading to
 * it. TWinTreeObj::Init resets the model and builds the top level with BuildLevel. Deeper levels
 * are made only when the view expands an item: canFetchMore and fetchMore build that one level.
 * Each selection change reruns FocusChanged, which refreshes Fld and Path. TWinSelFld puts the
 * tree into a modal dialog and copies Fld and Path when OK is pressed.
 */
#include "ui/config/wintreeobj.h"

#include "ui/data/toolbar.h"
#include "ui/shell/msgdlg.h"

#include <QBoxLayout>
#include <QTreeView>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TTreeObjModel

QModelIndex TTreeObjModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    // Only column 0 exists, and there are no rows before a root is set.
    if (AColumn != 0 || ARow < 0 || !FRoot)
        return {};
    const TTreeObjItem* p = AParent.isValid() ? ItemOf(AParent) : FRoot;
    // Each index carries its item as the internal pointer, which ItemOf reads back.
    return ARow < p->Count() ? createIndex(ARow, 0, (*p)[ARow]) : QModelIndex();
}

QModelIndex TTreeObjModel::parent(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return {};
    return IndexOf(ItemOf(AIndex)->Parent);
}

int TTreeObjModel::rowCount(const QModelIndex& AParent) const
{
    if (!FRoot)
        return 0;
    return AParent.isValid() ? ItemOf(AParent)->Count() : FRoot->Count();
}

QVariant TTreeObjModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return {};
    return ItemOf(AIndex)->Text();
}

bool TTreeObjModel::hasChildren(const QModelIndex& AParent) const
{
    if (!AParent.isValid())
        return FRoot->Count() > 0;
    const TTreeObjItem* i = ItemOf(AParent);
    // An item that is not built yet counts as having children when it has an object to open, so
    // the view draws an expander before fetchMore runs. Once built, the real count decides, so a
    // reference that yields no fields loses its expander.
    return i->Built ? i->Count() > 0 : i->RefObj != nullptr;
}

bool TTreeObjModel::canFetchMore(const QModelIndex& AParent) const
{
    return AParent.isValid() && !ItemOf(AParent)->Built && ItemOf(AParent)->RefObj;
}

void TTreeObjModel::fetchMore(const QModelIndex& AParent)
{
    if (!canFetchMore(AParent))
        return;
    TTreeObjItem* item = ItemOf(AParent);
    // The level is built into a scratch item first, because beginInsertRows needs the last row
    // before any row exists. Its Parent is the opened item, so BuildLevel's path walk sees the
    // opened field and every field above it.
    TTreeObjItem level(nullptr, false, item);
    BuildLevel(item->RefObj, &level);
    if (level.IsEmpty()) {
        item->Built = true;
        return;
    }
    beginInsertRows(AParent, 0, level.Count() - 1);
    while (!level.IsEmpty()) {
        auto child = level.Extract(level.First());
        // The children were made with no parent, since the scratch item has no field, so they are
        // re-parented here.
        child->Parent = item;
        item->Add(std::move(child));
    }
    // Marked built before endInsertRows, so anything the insert notification asks sees
    // canFetchMore false and no second fetch starts.
    item->Built = true;
    endInsertRows();
}

void TTreeObjModel::BuildLevel(TObj* AObj, TTreeObjItem* AParent)
{
    // the references on the way here, to cut off a second pass through one of them
    TFldList path;
    for (TTreeObjItem* p = AParent; p; p = p->Parent)
        if (p->Fld)
            path.Add(p->Fld);
    // An item without a field (the root, or the scratch level) makes top-level children with no
    // parent.
    TTreeObjItem* parent = AParent->Fld ? AParent : nullptr;
    for (TFld* f : AObj->FldList) {
        if (f->Virt() || f->Meta() || f->Secret())
            continue;
        // Example: A's field f refers to B, and B's field g refers back to A. Opening g lists A's
        // fields, and the path holds g and f, so f is shown with "*" and cannot be opened again.
        const bool cutOff = f->FldType() == ftFK && path.IndexOf(f) >= 0;
        TTreeObjItem* item = AParent->Add(std::make_unique<TTreeObjItem>(f, cutOff, parent));
        // Every item starts out as a leaf; only a reference whose link has a parent object becomes
        // openable.
        item->Built = true;
        if (f->FldType() != ftFK || cutOff)
            continue;
        TObjLink* link = AObj->ParentList.GetByFld(f);
        if (link && link->ParentObj()) {
            item->RefObj = link->ParentObj();
            item->Built = false;
        }
    }
}

QModelIndex TTreeObjModel::IndexOf(const TTreeObjItem* AItem) const
{
    if (!AItem || AItem == FRoot)
        return {};
    // The row is found by searching the parent's list.
    const TTreeObjItem* p = AItem->Parent ? AItem->Parent : FRoot;
    return createIndex(p->IndexOf(AItem), 0, const_cast<TTreeObjItem*>(AItem));
}

// ---------------------------------------------------------------- TWinTreeObj

TWinTreeObj::TWinTreeObj(QObject* AOwner, QWidget* AParent)
    : FRoot(std::make_unique<TTreeObjItem>(nullptr, false, nullptr)),
      FModel(std::make_unique<TTreeObjModel>(FRoot.get()))
{
    Q_UNUSED(AOwner);
    vt = new QTreeView(AParent);
    vt->setHeaderHidden(true);
    vt->setSelectionMode(QAbstractItemView::SingleSelection);
    vt->setModel(FModel.get());
    // The tree joins the parent's box layout with stretch 1 when the parent has a box layout.
    if (auto* box = qobject_cast<QBoxLayout*>(AParent ? AParent->layout() : nullptr))
        box->addWidget(vt, 1);
    QObject::connect(vt->selectionModel(), &QItemSelectionModel::selectionChanged, vt,
                     [this] { Guarded([&] { FocusChanged(); }); });
}

TWinTreeObj::~TWinTreeObj()
{
    // the view goes first, so that nothing reports to a half-freed tree
    delete vt.data();
}

void TWinTreeObj::Init(TObj* AObj)
{
    // Clearing inside the reset keeps the view from holding indexes into freed items. FocusChanged
    // is then called directly, so that Fld and Path match the new, unselected tree.
    FModel->Reset([&] {
        FRoot->Clear();
        if (AObj)
            TTreeObjModel::BuildLevel(AObj, FRoot.get());
    });
    FocusChanged();
}

TTreeObjItem* TWinTreeObj::FocusedItem() const
{
    const QModelIndexList sel = vt->selectionModel()->selectedIndexes();
    // Single selection with one column gives at most one index.
    return sel.isEmpty() ? nullptr : TTreeObjModel::ItemOf(sel.first());
}

void TWinTreeObj::FocusChanged()
{
    Path.Clear();
    TTreeObjItem* item = FocusedItem();
    Fld = item ? item->Fld : nullptr;
    if (!item)
        return;
    std::vector<TFld*> up;
    // Example: a field x under g, with g under f, gives up = [g, f], and the reversed walk yields
    // Path = [f, g].
    for (TTreeObjItem* p = item->Parent; p; p = p->Parent)
        up.push_back(p->Fld);
    for (auto it = up.rbegin(); it != up.rend(); ++it)
        Path.Add(*it);
}

// ---------------------------------------------------------------- TWinSelFld

TWinSelFld::TWinSelFld(QObject* AOwner, QWidget* AParentPosition) : FParentPosition(AParentPosition)
{
    Q_UNUSED(AOwner);
    Form = new TDialogForm(AParentPosition ? AParentPosition->window() : nullptr);
    Form->setWindowTitle(QStringLiteral("Выбор поля"));
    Form->resize(300, 300);
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // TWinTreeObj's constructor adds its view to the form's vertical layout.
    WinTreeObj = std::make_unique<TWinTreeObj>(nullptr, Form);
    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    WinBotBtns->AddOkCancel(
        [this] {
            if (!WinTreeObj->FocusedItem())
                RaisePos(QStringLiteral("Нужно выделить поле."), Form);
            Fld = WinTreeObj->Fld;
            Path.Assign(WinTreeObj->Path);
        },
        nullptr);
}

TWinSelFld::~TWinSelFld()
{
    // The tree and the buttons go before the form, while the widgets they hold still exist.
    WinBotBtns.reset();
    WinTreeObj.reset();
    delete Form;
}

void TWinSelFld::Init(TObj* AObj)
{
    WinTreeObj->Init(AObj);
}

bool TWinSelFld::Execute()
{
    PlaceFormAtControl(FParentPosition, Form);
    return Form->exec() == QDialog::Accepted;
}
