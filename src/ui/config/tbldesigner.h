#pragma once

#include "ui/card/wincard.h"

#include <QPointer>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

// The attribute set of a TBL row: a new grid layout gets the root of its column
// tree, the key of the object whose rows it shows.
class TAtrTbl : public TAtr {
public:
    void Post() override;
};

class TWinAtrTbl : public TWinAtr {
public:
    using TWinAtr::TWinAtr;
    std::unique_ptr<TAtr> CreateAtr() override;
};

// The card of a TBL row.
class TWinCardTbl : public TWinCard {
public:
    using TWinCard::TWinCard;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};

// The grid designer: every field reachable from an object along its references
// as a tree; fields that are not references carry a check box. The columns of
// the shown grid layout are ticked; "Сохранить" stores the ticked paths as the
// layout's column tree in one unit of work.
class TWinTreeTbl {
public:
    // The designer fills AParent (a box layout is put on it when it has none).
    TWinTreeTbl(QObject* AOwner, QWidget* AParent);
    ~TWinTreeTbl();
    TWinTreeTbl(const TWinTreeTbl&) = delete;
    TWinTreeTbl& operator=(const TWinTreeTbl&) = delete;

    // The field tree of that object (none: empty), with the shown layout's columns ticked.
    void Init(TObj* AObj);
    Variant TblId() const { return FTblId; }
    // Ticks the columns of that grid layout (null: no layout, no check boxes).
    void SetTblId(const Variant& AValue);
    // Stores the ticked paths; a failure leaves the stored column tree and the
    // one in memory as they were, and is raised.
    void Save();

    // The item reached by these captions from the top (suffix included), or none;
    // references on the way get their fields as a person opening them would.
    QTreeWidgetItem* ItemByPath(const QStringList& ACapts);
    static TFld* FldOf(const QTreeWidgetItem* AItem);
    bool ChecksOn() const { return FChecksOn; }
    // Whether the ticks differ from the shown layout's stored columns.
    bool Modified() const;

    QObject* Owner;
    QPointer<QWidget> Parent;
    QPointer<QWidget> Panel;   // the designer's widgets, freed with it
    QTreeWidget* vt = nullptr;
    std::unique_ptr<TTbl> Tbl;
    std::unique_ptr<TWinToolBar> WinToolBar;

private:
    void AddFields(QTreeWidgetItem* AParentItem, TObj* AObj, const QList<TFld*>& APath);
    // A reference's fields are made when it is first opened or marked: the paths
    // of a large catalogue are many.
    void EnsureChildren(QTreeWidgetItem* AItem);
    void Mark(TTblTree* ANode, QTreeWidgetItem* AParentItem);
    void SetChecks(bool AOn);
    void ShowTbl(bool ARaise);
    bool Counts(QTreeWidgetItem* AItem);
    void Collect(QTreeWidgetItem* AItem, TTblTree* AParentNode);

    QList<QTreeWidgetItem*> Checked() const;
    TObj* FObj = nullptr;
    Variant FTblId = Variant::Null();
    bool FChecksOn = false;
    QList<QTreeWidgetItem*> FStored;   // the ticks as the layout was shown or last saved
};
