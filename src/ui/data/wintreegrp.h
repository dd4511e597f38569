#pragma once

#include "tree/tree.h"
#include "ui/data/keyedview.h"
#include "ui/data/toolbar.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <set>

class TWinTreeGrp;

// The group hierarchy as Qt sees it: one row per item of the nested-set tree,
// the root item the only top-level row.
class TTreeGrpModel : public QAbstractItemModel {
    Q_OBJECT
public:
    TTreeGrpModel(TTree* ATree, QObject* AParent);

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    TTreeItem* Item(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(TTreeItem* AItem) const;
    // Runs a change of the tree's structure; the view follows what it did.
    // Items in ARemoved are gone afterwards.
    void Restructure(const std::function<void()>& AWork, const std::set<const TTreeItem*>& ARemoved = {});
    void Reset();
    void ItemChanged(TTreeItem* AItem);

private:
    TTree* FTree;
};

// The tree control: takes drops only from the grid it serves, and only on a row.
class TTreeGrpView : public TKeyedView<QTreeView> {
    Q_OBJECT
public:
    explicit TTreeGrpView(QWidget* AParent);
    QPointer<QWidget> DragSource;
    std::function<void(const QModelIndex&)> OnDropOnRow;

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    bool Accepts(QDropEvent* AEvent) const;
};

using TGrpDragDropEvent = std::function<void(int AGrpId)>;

// The group tree beside a grid: shows the hierarchy, adds, renames and deletes
// groups, reports the chosen group and takes grid rows dropped on a group.
class TWinTreeGrp : public QObject {
    Q_OBJECT
public:
    TWinTreeGrp(QObject* AOwner, QWidget* AParent);
    ~TWinTreeGrp() override;

    void Init(TObj* AObj);
    bool SetFocusRecId(const Variant& AGrpId);
    Variant RecId() const { return FRecId; }
    void SetReadOnly(bool AValue);

    void AddClick();
    void EditClick();
    void DelClick();

    QWidget* Panel() const { return FPanel; }
    std::unique_ptr<TWinToolBar> WinToolBar;
    TTreeGrpView* vt = nullptr;
    TTreeGrpModel* Model = nullptr;
    std::unique_ptr<TTree> Tree;
    bool Deleting = false;
    QPointer<QWidget> DragSource;   // kept in step with the view's

    TNotifyEvent OnChangeFocus;
    TGrpDragDropEvent OnDragDrop;
    TTreeItemEvent OnBeforeDelete;

    TTreeItem* SelectedItem() const;

private:
    void SelectionChanged();
    void Select(const QModelIndex& AIndex);
    void KeyDown(QKeyEvent* AEvent);

    QPointer<QWidget> FPanel;
    Variant FRecId = Variant::Null();
};
