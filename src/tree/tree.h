#pragma once

#include "catalog/obj.h"

#include <functional>
#include <memory>

// One node of a group hierarchy: a whole row of the group table.
class TTreeItem : public TSObj {
public:
    explicit TTreeItem(TObj* AObj);

    int Id() const;
    int Lft() const;
    void SetLft(int AValue);
    int Rgt() const;
    void SetRgt(int AValue);
    QString Capt() const;
    void SetCapt(const QString& AValue);

    TTreeItem* Parent = nullptr;
    TPtrList<TTreeItem, true> TreeItemList;

private:
    TObj* FObj;
};

using TTreeItemEvent = std::function<void(TTreeItem*)>;

// A group table stored as a nested set (left and right numbers), loaded into a
// tree; adding, renaming and deleting keep the stored numbers contiguous.
class TTree {
public:
    TTree();
    ~TTree();
    TTree(const TTree&) = delete;
    TTree& operator=(const TTree&) = delete;

    void Load(TObj* AObj);
    std::unique_ptr<TTreeItem> CreateTreeItem() const;
    // Each is a unit of work of its own; the tree in memory changes only when it commits.
    TTreeItem* Add(TTreeItem* AParentTreeItem, std::unique_ptr<TTreeItem> ANewTreeItem);
    void Update(TTreeItem* ATreeItem);
    void Delete(TTreeItem* ATreeItem);

    TObj* Obj() const { return FObj; }

    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;
    TFld* FldPK = nullptr;
    TFld* FldLft = nullptr;
    TFld* FldRgt = nullptr;
    TFld* FldCapt = nullptr;
    std::unique_ptr<TTreeItem> RootTreeItem;
    TTreeItemEvent OnBeforeDelete;

private:
    void Renumber();
    void SaveNumbers(const TTreeItem* ASkip);

    TObj* FObj = nullptr;
};
