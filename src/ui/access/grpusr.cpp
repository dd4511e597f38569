/*
 * Shows groups of users and their members in a one-column tree view. The model reaches its root
 * through a pointer to FRootRaw, so Init can rebuild the nodes without handing the model a new
 * root. Init loads the USRGRP hierarchy and copies each group as a "(caption)" node, with its
 * users after its subgroups. A change of the current item stores the selected node and reports it
 * through OnChange.
 */
#include "ui/access/grpusr.h"

#include "core/db.h"
#include "core/ibsql.h"
#include "catalog/obj.h"
#include "tree/tree.h"
#include "ui/shell/msgdlg.h"

#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TGrpUsrModel

QModelIndex TGrpUsrModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    if (AColumn != 0 || ARow < 0)
        return {};
    if (!AParent.isValid())
        return *FRoot && ARow == 0 ? createIndex(0, 0, *FRoot) : QModelIndex();
    TGrpUsrNode* p = NodeOf(AParent);
    return ARow < p->Count() ? createIndex(ARow, 0, (*p)[ARow]) : QModelIndex();
}

QModelIndex TGrpUsrModel::parent(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return {};
    // The root has no parent, so its parent index is invalid and it stays at the top level.
    return IndexOf(NodeOf(AIndex)->Parent);
}

int TGrpUsrModel::rowCount(const QModelIndex& AParent) const
{
    if (!AParent.isValid())
        return *FRoot ? 1 : 0;
    return NodeOf(AParent)->Count();
}

QVariant TGrpUsrModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return {};
    // The same caption serves as both the text and the tooltip.
    return NodeOf(AIndex)->Capt;
}

QModelIndex TGrpUsrModel::IndexOf(TGrpUsrNode* ANode) const
{
    if (!ANode)
        return {};
    // The root is always row 0 of the top level.
    if (!ANode->Parent)
        return createIndex(0, 0, ANode);
    return createIndex(ANode->Parent->IndexOf(ANode), 0, ANode);
}

// ---------------------------------------------------------------- TWinTreeGrpUsr

TWinTreeGrpUsr::TWinTreeGrpUsr(QWidget* AParent) : FModel(std::make_unique<TGrpUsrModel>(&FRootRaw))
{
    Panel = new QWidget(AParent);
    auto* box = new QVBoxLayout(Panel);
    box->setContentsMargins(0, 0, 0, 0);
    vt = new QTreeView(Panel);
    vt->setHeaderHidden(true);
    vt->setModel(FModel.get());
    box->addWidget(vt);
    // The view is the context object, so the connection ends when the view is destroyed.
    QObject::connect(vt->selectionModel(), &QItemSelectionModel::currentChanged, vt,
                     [this](const QModelIndex& ACurrent) { Guarded([&] { FocusChanged(ACurrent); }); });
}

TWinTreeGrpUsr::~TWinTreeGrpUsr()
{
    // the views go first, so that nothing reports to a half-freed tree
    delete Panel.data();
}

void TWinTreeGrpUsr::Init()
{
    // The tree is only read here. Its items are copied into nodes of their own and freed when Init
    // returns.
    TTree tree;
    tree.Load(DB->ObjList->GetObjByTable(QStringLiteral("USRGRP")));
    auto users = DB->CreateIBSQLS();
    users->SetSQL(QStringLiteral("select USR_ID, USR_NAME from USR where USRGRP_ID = :USRGRP_ID"));
    // Subgroups are added first and recursively, then the group's own users. The shared users
    // query runs only after the recursion returns, so no two runs of it overlap.
    std::function<void(TGrpUsrNode*, TTreeItem*)> fill = [&](TGrpUsrNode* AGrp, TTreeItem* AItem) {
        for (TTreeItem* child : AItem->TreeItemList) {
            TGrpUsrNode* n = AGrp->Add(std::make_unique<TGrpUsrNode>(
                guntGrp, Variant(child->Id()), QStringLiteral("(%1)").arg(child->Capt()), AGrp));
            fill(n, child);
        }
        users->ParamByName(QStringLiteral("USRGRP_ID")).SetAsInteger(AItem->Id());
        TCursorGuard guard(users.get());
        for (users->ExecQuery(); !users->Eof(); users->Next())
            AGrp->Add(std::make_unique<TGrpUsrNode>(guntUsr, users->FieldByName(QStringLiteral("USR_ID")).AsVariant(),
                                                    users->FieldByName(QStringLiteral("USR_NAME")).AsString(), AGrp));
    };
    FModel->Reset([&] {
        if (TTreeItem* root = tree.RootTreeItem.get()) {
            RootGrpUsrItem = std::make_unique<TGrpUsrNode>(guntGrp, Variant(root->Id()),
                                                           QStringLiteral("(%1)").arg(root->Capt()), nullptr);
            fill(RootGrpUsrItem.get(), root);
        }
        FRootRaw = RootGrpUsrItem.get();
    });
    // The root is expanded so its groups and users show at once. With no root the index is
    // invalid.
    vt->expand(FModel->IndexOf(FRootRaw));
}

void TWinTreeGrpUsr::FocusChanged(const QModelIndex& ACurrent)
{
    // An invalid index (nothing current) clears the selected node.
    FGrpUsrNode = ACurrent.isValid() ? TGrpUsrModel::NodeOf(ACurrent) : nullptr;
    if (OnChange)
        OnChange(this);
}
