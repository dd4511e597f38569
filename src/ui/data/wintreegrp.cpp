/*
 * Shows a TTree of groups in a one-column Qt tree view with a toolbar to add, rename and delete
 * groups. TTreeGrpModel uses each TTreeItem pointer as its index's internal pointer, with the root
 * item as the only top-level row. TTreeGrpView accepts drops only from its DragSource widget and
 * only onto a row. TWinTreeGrp builds the panel, toolbar, view and model. It keeps FRecId in step
 * with the current row, tells OnChangeFocus, and passes a dropped-on group's id to OnDragDrop.
 * Shape changes go through Model->Restructure, so persistent indexes, the current row among them,
 * follow their items.
 */
#include "ui/data/wintreegrp.h"

#include "ui/data/inputstr.h"
#include "ui/shell/msgdlg.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TTreeGrpModel

TTreeGrpModel::TTreeGrpModel(TTree* ATree, QObject* AParent) : QAbstractItemModel(AParent), FTree(ATree)
{
}

TTreeItem* TTreeGrpModel::Item(const QModelIndex& AIndex) const
{
    // An invalid index stands for the invisible top and gives null.
    return AIndex.isValid() ? static_cast<TTreeItem*>(AIndex.internalPointer()) : nullptr;
}

QModelIndex TTreeGrpModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    // Only column 0 exists.
    if (AColumn != 0 || ARow < 0)
        return QModelIndex();
    if (!AParent.isValid())
        return ARow == 0 && FTree->RootTreeItem ? createIndex(0, 0, FTree->RootTreeItem.get()) : QModelIndex();
    TTreeItem* p = Item(AParent);
    // Children are found by position in the parent's list; a row past its end gives an invalid
    // index.
    return ARow < p->TreeItemList.Count() ? createIndex(ARow, 0, p->TreeItemList[ARow]) : QModelIndex();
}

QModelIndex TTreeGrpModel::IndexOf(TTreeItem* AItem) const
{
    if (!AItem)
        return QModelIndex();
    // The row is the item's position under its parent; the root has no parent and is row 0.
    const int row = AItem->Parent ? AItem->Parent->TreeItemList.IndexOf(AItem) : 0;
    return createIndex(row, 0, AItem);
}

QModelIndex TTreeGrpModel::parent(const QModelIndex& AChild) const
{
    TTreeItem* item = Item(AChild);
    // The root's parent is null, so its parent index is invalid, the top.
    return item ? IndexOf(item->Parent) : QModelIndex();
}

int TTreeGrpModel::rowCount(const QModelIndex& AParent) const
{
    if (!AParent.isValid())
        return FTree->RootTreeItem ? 1 : 0;
    return Item(AParent)->TreeItemList.Count();
}

int TTreeGrpModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TTreeGrpModel::data(const QModelIndex& AIndex, int ARole) const
{
    TTreeItem* item = Item(AIndex);
    // The tooltip repeats the caption, so a name too long for the view can still be read.
    if (!item || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return QVariant();
    return item->Capt();
}

Qt::ItemFlags TTreeGrpModel::flags(const QModelIndex& AIndex) const
{
    // Every row takes drops; TTreeGrpView decides whether a drop counts.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled : Qt::NoItemFlags;
}

void TTreeGrpModel::Restructure(const std::function<void()>& AWork, const std::set<const TTreeItem*>& ARemoved)
{
    Q_EMIT layoutAboutToBeChanged();
    // Items are taken from the persistent indexes before the work and found again by IndexOf
    // afterwards. Removed items map to an invalid index and must all be in ARemoved, because
    // IndexOf reads a freed item's Parent.
    const QModelIndexList old = persistentIndexList();
    std::vector<TTreeItem*> items;
    for (const QModelIndex& i : old)
        items.push_back(Item(i));
    try {
        AWork();
    } catch (...) {
        // On failure layoutChanged still ends the change started above, with the persistent
        // indexes left as they were.
        Q_EMIT layoutChanged();
        throw;
    }
    QModelIndexList now;
    for (TTreeItem* item : items)
        now.append(ARemoved.count(item) ? QModelIndex() : IndexOf(item));
    changePersistentIndexList(old, now);
    Q_EMIT layoutChanged();
}

void TTreeGrpModel::Reset()
{
    // An empty reset makes the view drop every index and read the tree again.
    beginResetModel();
    endResetModel();
}

void TTreeGrpModel::ItemChanged(TTreeItem* AItem)
{
    const QModelIndex i = IndexOf(AItem);
    // Only the changed row is repainted.
    Q_EMIT dataChanged(i, i);
}

// ---------------------------------------------------------------- TTreeGrpView

TTreeGrpView::TTreeGrpView(QWidget* AParent) : TKeyedView<QTreeView>(AParent)
{
    setAcceptDrops(true);
    // Drops only, with no drop indicator drawn.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
}

bool TTreeGrpView::Accepts(QDropEvent* AEvent) const
{
    // The drop must come from DragSource and land on a row; the empty area below the rows is
    // refused.
    return DragSource && AEvent->source() == DragSource.data()
        && indexAt(AEvent->position().toPoint()).isValid();
}

void TTreeGrpView::dragEnterEvent(QDragEnterEvent* AEvent)
{
    // Enter accepts any position from the source, so that move events follow; the row check is
    // done on move and drop.
    if (DragSource && AEvent->source() == DragSource.data())
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TTreeGrpView::dragMoveEvent(QDragMoveEvent* AEvent)
{
    if (Accepts(AEvent))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TTreeGrpView::dropEvent(QDropEvent* AEvent)
{
    if (!Accepts(AEvent)) {
        AEvent->ignore();
        return;
    }
    const QModelIndex target = indexAt(AEvent->position().toPoint());
    // The drop is accepted before the handler runs, and a failure in the handler is kept inside
    // Guarded.
    AEvent->acceptProposedAction();
    if (OnDropOnRow)
        Guarded([&] { OnDropOnRow(target); });
}

// ---------------------------------------------------------------- TWinTreeGrp

TWinTreeGrp::TWinTreeGrp(QObject* AOwner, QWidget* AParent) : QObject(AOwner), Tree(std::make_unique<TTree>())
{
    FPanel = new QWidget(AParent);
    auto* box = new QVBoxLayout(FPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    WinToolBar = std::make_unique<TWinToolBar>(FPanel);
    WinToolBar->AddBtn(btAdd, QStringLiteral("Добавить"), [this] { AddClick(); });
    WinToolBar->AddBtn(btEdit, QStringLiteral("Изменить"), [this] { EditClick(); });
    WinToolBar->AddBtn(btDel, QStringLiteral("Удалить"), [this] { DelClick(); });

    vt = new TTreeGrpView(FPanel);
    box->addWidget(vt);
    vt->header()->hide();
    vt->setSelectionMode(QAbstractItemView::SingleSelection);
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model is parented to the panel and deleted with it.
    Model = new TTreeGrpModel(Tree.get(), FPanel);
    vt->setModel(Model);
    vt->OnDropOnRow = [this](const QModelIndex& AIndex) {
        // A drop on a row becomes the group's id for OnDragDrop; without a handler it is ignored.
        TTreeItem* item = Model->Item(AIndex);
        if (item && OnDragDrop)
            OnDragDrop(item->Id());
    };
    vt->OnKeyDown = [this](QKeyEvent* AEvent) { KeyDown(AEvent); };
    connect(vt->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Guarded([this] { SelectionChanged(); }); });
    // The hook reads OnBeforeDelete when called, so the handler may be set after construction.
    Tree->OnBeforeDelete = [this](TTreeItem* AItem) {
        if (OnBeforeDelete)
            OnBeforeDelete(AItem);
    };
}

TWinTreeGrp::~TWinTreeGrp()
{
    // FPanel is a QPointer, so a panel already deleted with its parent widget reads as null and
    // nothing is deleted twice.
    delete FPanel.data();
}

void TWinTreeGrp::Init(TObj* AObj)
{
    // Resetting before Load keeps the view from holding indexes to items Load replaces; the second
    // reset shows the new items, and the root is opened.
    Model->Reset();
    Tree->Load(AObj);
    Model->Reset();
    if (Tree->RootTreeItem)
        vt->expand(Model->index(0, 0));
}

TTreeItem* TWinTreeGrp::SelectedItem() const
{
    return Model->Item(vt->currentIndex());
}

void TWinTreeGrp::SelectionChanged()
{
    TTreeItem* item = SelectedItem();
    // While a group is being deleted, FRecId is null, so no listener takes a group about to go.
    FRecId = (!item || Deleting) ? Variant::Null() : Variant(item->Id());
    if (OnChangeFocus)
        OnChangeFocus();
}

void TWinTreeGrp::Select(const QModelIndex& AIndex)
{
    // ClearAndSelect moves the single selection with the current row, and currentChanged then runs
    // SelectionChanged.
    vt->selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::ClearAndSelect);
    vt->scrollTo(AIndex, QAbstractItemView::PositionAtCenter);
}

bool TWinTreeGrp::SetFocusRecId(const Variant& AGrpId)
{
    if (AGrpId.IsNull() || !Tree->RootTreeItem)
        return false;
    // A depth-first search from the root returns the first item whose id equals AGrpId. A null id,
    // an empty tree or no match returns false and keeps the selection.
    std::function<TTreeItem*(TTreeItem*)> find = [&](TTreeItem* AItem) -> TTreeItem* {
        if (Variant(AItem->Id()) == AGrpId)
            return AItem;
        for (TTreeItem* c : AItem->TreeItemList)
            if (TTreeItem* f = find(c))
                return f;
        return nullptr;
    };
    TTreeItem* item = find(Tree->RootTreeItem.get());
    if (!item)
        return false;
    Select(Model->IndexOf(item));
    return true;
}

void TWinTreeGrp::SetReadOnly(bool AValue)
{
    WinToolBar->SetEnabled(!AValue);
}

void TWinTreeGrp::KeyDown(QKeyEvent* AEvent)
{
    // The key is accepted even when its button is off, so Insert, Delete and F2 never go further.
    // The work runs only when the button exists and is enabled, so SetReadOnly blocks the keys
    // too.
    auto act = [&](TBtnType AType, const std::function<void()>& AWork) {
        TWinToolBtn* b = WinToolBar->GetByBtnType(AType);
        if (b && b->Enabled())
            Guarded(AWork);
        AEvent->accept();
    };
    if (AEvent->modifiers() & ~Qt::KeypadModifier)
        return;
    switch (AEvent->key()) {
    case Qt::Key_Insert: act(btAdd, [this] { AddClick(); }); break;
    case Qt::Key_Delete: act(btDel, [this] { DelClick(); }); break;
    case Qt::Key_F2: act(btEdit, [this] { EditClick(); }); break;
    default: break;
    }
}

void TWinTreeGrp::AddClick()
{
    // The new group goes under the selected one; with nothing selected nothing is added.
    TTreeItem* parent = SelectedItem();
    if (!parent)
        return;
    QString name;
    if (!InputStr(QStringLiteral("Добавление группы"), name, FPanel, vt, Tree->FldCapt))
        return;
    std::unique_ptr<TTreeItem> item = Tree->CreateTreeItem();
    item->SetCapt(name);
    // The item is handed to Tree->Add inside Restructure, so the view follows the new row.
    Model->Restructure([&] { Tree->Add(parent, std::move(item)); });
    vt->expand(Model->IndexOf(parent));
}

void TWinTreeGrp::EditClick()
{
    TTreeItem* item = SelectedItem();
    if (!item)
        return;
    if (!item->Parent)
        RaisePos(QStringLiteral("Корневой элемент изменить нельзя."), vt);
    QString name = item->Capt();
    if (!InputStr(QStringLiteral("Изменение группы"), name, FPanel, vt, Tree->FldCapt))
        return;
    const QString old = item->Capt();
    // The caption is set first and put back if the save throws, so the tree never shows an unsaved
    // name.
    item->SetCapt(name);
    try {
        Tree->Update(item);
    } catch (...) {
        item->SetCapt(old);
        throw;
    }
    Model->ItemChanged(item);
}

void TWinTreeGrp::DelClick()
{
    TTreeItem* item = SelectedItem();
    if (!item)
        return;
    if (!item->Parent)
        RaisePos(QStringLiteral("Корневой элемент удалить нельзя."), vt);
    if (!AskYesNo(QStringLiteral("Удалить группу?"), vt))
        return;
    // The parent and row are taken now, since the item is gone after the delete.
    TTreeItem* parent = item->Parent;
    const int row = parent->TreeItemList.IndexOf(item);
    std::set<const TTreeItem*> removed;
    // The whole subtree is collected, so persistent indexes to any descendant become invalid
    // rather than left pointing at freed items.
    std::function<void(const TTreeItem*)> collect = [&](const TTreeItem* AItem) {
        removed.insert(AItem);
        for (const TTreeItem* c : AItem->TreeItemList)
            collect(c);
    };
    collect(item);
    // the row to select afterwards: the next sibling, else the previous one, else the parent
    TTreeItem* next = row + 1 < parent->TreeItemList.Count() ? parent->TreeItemList[row + 1]
                    : row > 0                                ? parent->TreeItemList[row - 1]
                                                             : parent;
    // Deleting stays set while the tree deletes, so any SelectionChanged in between leaves FRecId
    // null.
    Deleting = true;
    try {
        Model->Restructure([&] { Tree->Delete(item); }, removed);
    } catch (...) {
        Deleting = false;
        throw;
    }
    FRecId = Variant::Null();
    Deleting = false;
    // With siblings A, B, C, deleting B selects C, deleting C selects B, and an only child selects
    // the parent. Deleting is already false here, so SelectionChanged sets FRecId to that group.
    Select(Model->IndexOf(next));
}
