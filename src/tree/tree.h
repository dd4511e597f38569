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

    // Moves a row of AObj (an object grouped by this tree) into another group:
    // a change of the hierarchy, and a change of the row. A unit of work of its own.
    void MoveRec(TObj* AObj, int ARecId, int AGrpId);

    // Refuses, with nothing written, a user without the right to change this
    // hierarchy: the tree right of AccObj's access record, or, when no AccObj is
    // given (null), of an object grouped by the tree (of the tree's own object when none is).
    void CheckTreeAcc(TObj* AAccObj) const;
    bool CanEditTree(TObj* AAccObj) const;

    TObj* Obj() const { return FObj; }
    TObj* AccObj = nullptr;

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
