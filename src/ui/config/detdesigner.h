#pragma once

#include "ui/card/wincard.h"

#include <QPointer>

#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The attribute set, panel and card of a DETBOOK row: the standard ones.
class TAtrDetBook : public TAtr {
};

class TWinAtrDetBook : public TWinAtr {
public:
    using TWinAtr::TWinAtr;
    std::unique_ptr<TAtr> CreateAtr() override;
};

class TWinCardDetBook : public TWinCard {
public:
    using TWinCard::TWinCard;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};

// One line of the detail book designer: a child link of the object.
struct TCheckItem {
    TObjLink* ObjLink;
};

// The detail book designer: the object's child links marked as details, as a
// check list; the links of the shown detail book are ticked, "Сохранить" stores
// the ticked ones, in list order, in one unit of work.
class TWinDetCheckList {
public:
    // The designer fills AParent (a box layout is put on it when it has none).
    TWinDetCheckList(QObject* AOwner, QWidget* AParent);
    ~TWinDetCheckList();
    TWinDetCheckList(const TWinDetCheckList&) = delete;
    TWinDetCheckList& operator=(const TWinDetCheckList&) = delete;

    TObj* Obj() const { return FObj; }
    // Lists that object's detail links (none: an empty list); no ticks.
    void SetObj(TObj* AValue);
    Variant DetBookId() const { return FDetBookId; }
    // Ticks the links of that detail book (null: nothing can be ticked).
    void SetDetBookId(const Variant& AValue);
    // Stores the ticked links as the book's; a failure leaves the stored ones as they were.
    void Save();

    // Whether the ticks differ from the shown book's stored pages.
    bool Modified() const;
    // The list line of that link, or none.
    QTreeWidgetItem* ItemOf(const TObjLink* AObjLink) const;

    QObject* Owner;
    QPointer<QWidget> Parent;
    QPointer<QWidget> Panel;   // the designer's widgets, freed with it
    std::unique_ptr<TWinToolBar> WinToolBar;
    QTreeWidget* vt = nullptr;
    std::vector<std::unique_ptr<TCheckItem>> Items;
    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;

private:
    TCheckItem* ItemData(const QTreeWidgetItem* AItem) const;
    QList<const TObjLink*> Checked() const;

    QList<const TObjLink*> FStored;   // the ticks as the book was shown or last saved
    TObj* FObj = nullptr;
    Variant FDetBookId = Variant::Null();
};
