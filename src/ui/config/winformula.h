#pragma once

#include "catalog/obj.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <memory>

class QMenu;
class QTreeView;
class QWidget;
class TDialogForm;
class TWinBotBtns;

// A formula tree as a model over its nodes. An expanded node shows its own
// short text, a collapsed one the full text of its subtree.
class TFormulaModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFormulaModel(const TFormula* AFormula) : FFormula(AFormula) {}

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;

    QModelIndex IndexOf(const TFormulaTree* ANode) const;
    TFormulaTree* ParentOf(const TFormulaTree* ANode) const;
    void Reset(const std::function<void()>& AWork)
    {
        beginResetModel();
        AWork();
        endResetModel();
    }
    // Adds a node as the last child of AParent (none: as the root) through AWork.
    void Insert(TFormulaTree* AParent, const std::function<void()>& AWork);
    // Takes the node out of the tree through AWork.
    void Delete(TFormulaTree* ANode, const std::function<void()>& AWork);
    static TFormulaTree* NodeOf(const QModelIndex& AIndex) { return static_cast<TFormulaTree*>(AIndex.internalPointer()); }

private:
    const TFormula* FFormula;

public:
    const QTreeView* View = nullptr;   // tells which items are expanded
};

// The formula editor: builds a formula tree node by node from the context menu,
// checks its shape on OK and numbers its nodes as a nested set.
class TWinFormula {
public:
    TWinFormula(QObject* AOwner, QWidget* AParentPosition, const QString& ACaption);
    ~TWinFormula();
    TWinFormula(const TWinFormula&) = delete;
    TWinFormula& operator=(const TWinFormula&) = delete;

    bool Execute();
    // Fills the context menu for the focused item; runs each time it opens.
    void RebuildPM();
    void AddFunc();
    void AddFldValue();
    void AddConst();
    void Del();
    TFormulaTree* FocusedFormulaTree() const;

    TDialogForm* Form = nullptr;
    QWidget* Panel = nullptr;
    QTreeView* vt = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    QMenu* PM = nullptr;
    bool Modified = false;
    TObj* Obj = nullptr;
    std::unique_ptr<TFormula> Formula;

private:
    void AddNode(std::unique_ptr<TFormulaTree> ANode);
    void OkClick();
    void CancelClick();
    void Check(TFormulaTree* ANode, bool AIsRoot);
    [[noreturn]] void Refuse(TFormulaTree* ANode, const QString& AFmt, const QString& AArg);
    void Number(TFormulaTree* ANode, int& ACounter);

    QPointer<QWidget> FParentPosition;
    std::unique_ptr<TFormulaModel> FModel;
};
