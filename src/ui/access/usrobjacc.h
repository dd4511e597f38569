#pragma once

#include "catalog/uoa.h"
#include "ui/access/grpusr.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QListView;
class QMenu;
class QTreeView;
class QWidget;
class TIBSQL;
class TObj;
class TObjFld;

// ---------------------------------------------------------------- the object list

class TObjListModel : public QAbstractListModel {
    Q_OBJECT
public:
    int rowCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : int(Objs.size()); }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    void Reset(const std::function<void()>& AWork)
    {
        beginResetModel();
        AWork();
        endResetModel();
    }
    std::vector<TObj*> Objs;
};

class TWinObjAcc;
using TWinObjAccNotify = std::function<void(TWinObjAcc*)>;

// The catalogue objects whose access is edited, one row each.
class TWinObjAcc {
public:
    explicit TWinObjAcc(QWidget* AParent);
    ~TWinObjAcc();
    TWinObjAcc(const TWinObjAcc&) = delete;
    TWinObjAcc& operator=(const TWinObjAcc&) = delete;

    void Init();
    TObj* Obj() const { return FObj; }
    QModelIndex IndexOf(const TObj* AObj) const;

    QPointer<QWidget> Panel;
    QPointer<QListView> vt;
    TWinObjAccNotify OnChange;

private:
    TObj* FObj = nullptr;
    std::unique_ptr<TObjListModel> FModel;
};

// ---------------------------------------------------------------- the editor

enum TNodeType { ntSome, ntGrpUsr };
enum class TCheckType { None, CheckBox, RadioButton, Button };

// One node of the editor's tree.
class TNodeClass {
public:
    TNodeType NodeType = ntSome;
    TCheckType CheckType = TCheckType::None;
    TAcc Acc = aNone;
    TGrpUsrNode* GrpUsrNode = nullptr;
    bool Modified = false;
    Variant RecId = Variant::Null();
    TObjFld* ObjFld = nullptr;
    QString Capt;

    TNodeClass* Parent = nullptr;
    std::vector<std::unique_ptr<TNodeClass>> Children;
    int Row() const;
};

class TWinUsrObjAcc;

// The editor's tree as a model; check marks are the access entries.
class TUsrObjAccModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // the kind of mark a node shows (a TCheckType), read by the view's style
    static constexpr int CheckTypeRole = Qt::UserRole + 1;

    explicit TUsrObjAccModel(TWinUsrObjAcc* AOwner) : FOwner(AOwner) {}

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    QModelIndex IndexOf(TNodeClass* ANode) const;
    static TNodeClass* NodeOf(const QModelIndex& AIndex) { return static_cast<TNodeClass*>(AIndex.internalPointer()); }
    void Refresh(TNodeClass* ANode);
    void Reset(const std::function<void()>& AWork)
    {
        beginResetModel();
        AWork();
        endResetModel();
    }

private:
    TWinUsrObjAcc* FOwner;
};

// The access of one user to one object: the add and tree rights, the levels for
// unowned and owned rows, and the owned rows' levels per owner group and user.
class TWinUsrObjAcc {
public:
    explicit TWinUsrObjAcc(QWidget* AParent);
    ~TWinUsrObjAcc();
    TWinUsrObjAcc(const TWinUsrObjAcc&) = delete;
    TWinUsrObjAcc& operator=(const TWinUsrObjAcc&) = delete;

    void Init(TGrpUsrNode* ARootGrpUsrNode);

    Variant UsrId() const { return FUsrId; }
    void SetUsrId(const Variant& AValue);
    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AValue);
    void Save();
    bool Modified() const;
    void SetModified(bool AValue);
    bool CheckSupport() const { return FCheckSupport; }
    void SetCheckSupport(bool AValue);

    // The node mirroring a group or a user, or none.
    TNodeClass* NodeOfGrpUsr(const TGrpUsrNode* AGrpUsrNode) const;
    QModelIndex IndexOf(TNodeClass* ANode) const { return FModel->IndexOf(ANode); }
    // Whether a node shows its mark now.
    bool ShowsMark(const TNodeClass* ANode) const;
    // Whether a node stands for what the object lacks (a group hierarchy, an access field).
    bool NotApplicable(const TNodeClass* ANode) const;
    // A mark changed by the user.
    void vtChecked(TNodeClass* ANode, bool AChecked);

    QPointer<QWidget> Panel;
    QPointer<QTreeView> vt;
    QPointer<QMenu> pmGrp;
    QPointer<QMenu> pmUsr;
    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;
    std::unique_ptr<TUOA> UOA;

    TNodeClass* AddNode = nullptr;
    TNodeClass* NoOwnNode = nullptr;
    TNodeClass* NoOwnNoAccNode = nullptr;
    TNodeClass* NoOwnReadTableNode = nullptr;
    TNodeClass* NoOwnReadCardNode = nullptr;
    TNodeClass* NoOwnEditNode = nullptr;
    TNodeClass* NoOwnFullNode = nullptr;
    TNodeClass* OwnNode = nullptr;
    TNodeClass* OwnNoAccNode = nullptr;
    TNodeClass* OwnReadTableNode = nullptr;
    TNodeClass* OwnReadCardNode = nullptr;
    TNodeClass* OwnEditNode = nullptr;
    TNodeClass* OwnFullNode = nullptr;
    TNodeClass* OwnDetailNode = nullptr;
    TNodeClass* TreeNode = nullptr;
    TNodeClass* CheckedButtonNode = nullptr;

    // the invisible root above the fixed nodes
    TNodeClass Root;

private:
    void Reset();
    void Load();
    void ShowMarks();
    void MenuChosen(const Variant& ACode);
    void ForEachNode(const std::function<void(TNodeClass*)>& AWork);
    void ForEachGrpUsrNode(const std::function<void(TNodeClass*)>& AWork);
    QMenu* CreateMenu(const std::vector<TAcc>& ALevels);

    Variant FUsrId = Variant::Null();
    TObj* FObj = nullptr;
    TNodeClass* FRootGrpUsrNode = nullptr;
    bool FCheckSupport = false;
    std::unique_ptr<TUsrObjAccModel> FModel;
};
