#pragma once

#include "catalog/obj.h"
#include "catalog/ptrlist.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>

#include <memory>

class QTreeView;
class QWidget;
class TDialogForm;
class TWinBotBtns;

// One item of the field tree: a field and, for a reference, the fields of the
// object it refers to. A reference already on the way to it is cut off.
class TTreeObjItem : public TPtrList<TTreeObjItem, true> {
public:
    TTreeObjItem(TFld* AFld, bool ACutOff, TTreeObjItem* AParent) : Fld(AFld), CutOff(ACutOff), Parent(AParent) {}

    TFld* Fld;
    bool CutOff;
    TTreeObjItem* Parent;      // none at the top level
    TObj* RefObj = nullptr;    // the object whose fields are the children; none for a leaf
    bool Built = false;        // the children are made when the item is first opened
    QString Text() const { return CutOff ? Fld->Capt() + QStringLiteral("*") : Fld->Capt(); }
};

// The field tree as a model; the items are the tree's own.
class TTreeObjModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TTreeObjModel(TTreeObjItem* ARoot) : FRoot(ARoot) {}

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    bool hasChildren(const QModelIndex& AParent = {}) const override;
    bool canFetchMore(const QModelIndex& AParent) const override;
    void fetchMore(const QModelIndex& AParent) override;

    QModelIndex IndexOf(const TTreeObjItem* AItem) const;
    // Adds the fields of AObj under AParent, references with the object they lead to.
    static void BuildLevel(TObj* AObj, TTreeObjItem* AParent);
    void Reset(const std::function<void()>& AWork)
    {
        beginResetModel();
        AWork();
        endResetModel();
    }
    static TTreeObjItem* ItemOf(const QModelIndex& AIndex) { return static_cast<TTreeObjItem*>(AIndex.internalPointer()); }

private:
    TTreeObjItem* FRoot;   // an invisible root holding the top-level items
};

// Every field reachable from an object through its reference fields; reports the
// focused field and the references leading to it.
class TWinTreeObj {
public:
    TWinTreeObj(QObject* AOwner, QWidget* AParent);
    ~TWinTreeObj();
    TWinTreeObj(const TWinTreeObj&) = delete;
    TWinTreeObj& operator=(const TWinTreeObj&) = delete;

    void Init(TObj* AObj);
    // The item the user chose (highlighted), or none.
    TTreeObjItem* FocusedItem() const;

    QPointer<QTreeView> vt;
    TFld* Fld = nullptr;   // field of the focused item
    TFldList Path;         // the references leading to it, outermost first

private:
    void FocusChanged();

    std::unique_ptr<TTreeObjItem> FRoot;
    std::unique_ptr<TTreeObjModel> FModel;
};

// The modal field picker: a field tree with "ОК" and "Отмена".
class TWinSelFld {
public:
    TWinSelFld(QObject* AOwner, QWidget* AParentPosition);
    ~TWinSelFld();
    TWinSelFld(const TWinSelFld&) = delete;
    TWinSelFld& operator=(const TWinSelFld&) = delete;

    void Init(TObj* AObj);
    bool Execute();

    TDialogForm* Form = nullptr;
    std::unique_ptr<TWinTreeObj> WinTreeObj;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    TFld* Fld = nullptr;
    TFldList Path;   // a copy of the tree's path at OK; the fields belong to the catalogue

private:
    QPointer<QWidget> FParentPosition;
};
