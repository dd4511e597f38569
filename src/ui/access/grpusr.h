#pragma once

#include "catalog/ptrlist.h"
#include "core/variant.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTreeView;
class QWidget;

enum TGrpUsrNodeType { guntGrp, guntUsr };

// A group or a user of the users and groups tree; a group holds its subgroups,
// then its users.
class TGrpUsrNode : public TPtrList<TGrpUsrNode, true> {
public:
    TGrpUsrNode(TGrpUsrNodeType ANodeType, const Variant& AId, const QString& ACapt, TGrpUsrNode* AParent)
        : NodeType(ANodeType), Id(AId), Capt(ACapt), Parent(AParent)
    {
    }

    TGrpUsrNodeType NodeType;
    Variant Id;
    QString Capt;
    TGrpUsrNode* Parent;   // none for the root group
};

// The users and groups tree as a model; the node objects are the tree's own.
class TGrpUsrModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TGrpUsrModel(TGrpUsrNode** ARoot) : FRoot(ARoot) {}

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;

    QModelIndex IndexOf(TGrpUsrNode* ANode) const;
    void Reset(const std::function<void()>& AWork)
    {
        beginResetModel();
        AWork();
        endResetModel();
    }
    static TGrpUsrNode* NodeOf(const QModelIndex& AIndex)
    {
        return static_cast<TGrpUsrNode*>(AIndex.internalPointer());
    }

private:
    TGrpUsrNode** FRoot;
};

class TWinTreeGrpUsr;
using TWinTreeGrpUsrNotify = std::function<void(TWinTreeGrpUsr*)>;

// The hierarchy of user groups with the users of each group, read once.
class TWinTreeGrpUsr {
public:
    explicit TWinTreeGrpUsr(QWidget* AParent);
    ~TWinTreeGrpUsr();
    TWinTreeGrpUsr(const TWinTreeGrpUsr&) = delete;
    TWinTreeGrpUsr& operator=(const TWinTreeGrpUsr&) = delete;

    void Init();
    TGrpUsrNode* GrpUsrNode() const { return FGrpUsrNode; }
    QModelIndex IndexOf(TGrpUsrNode* ANode) const { return FModel->IndexOf(ANode); }

    QPointer<QWidget> Panel;
    QPointer<QTreeView> vt;
    std::unique_ptr<TGrpUsrNode> RootGrpUsrItem;
    TWinTreeGrpUsrNotify OnChange;

private:
    void FocusChanged(const QModelIndex& ACurrent);

    TGrpUsrNode* FGrpUsrNode = nullptr;
    TGrpUsrNode* FRootRaw = nullptr;
    std::unique_ptr<TGrpUsrModel> FModel;
};
