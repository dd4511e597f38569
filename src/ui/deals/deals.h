#pragma once

#include "ui/card/wincard.h"
#include "record/dealsplit.h"

#include <vector>

// The products of a deal, with what a payment or a shipment card does to them:
// all on the fetched rows in memory, nothing written.
class TWinTblProd : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // "Отметить неоплаченные" and "Снять все отметки".
    void AddPaymBtns();
    // "Установить остатки" and "Сбросить все в ноль".
    void AddShipBtns();

    // Checks exactly the products not yet paid in full.
    void SetPaym();
    void ClearChecks();
    // Remembers the quantity shipped so far of every row.
    void MemCount();
    // Puts the quantity still to ship into the shipped column of every row.
    void SetShip();
    void ZeroShip();
    // Reads the rows again (what another workstation paid or shipped meanwhile),
    // the same products checked.
    void Reread();
    // What is still to ship on that row: its quantity less what was shipped
    // before (MemCount), in ten-thousandths.
    qint64 ShipRest(int AIndex) const;

    // The deal-product field of that column; refuses a catalogue without it.
    TFld* Fld(const QString& AField) const;

private:
    std::vector<qint64> CountList;   // per row: shipped so far, in ten-thousandths
};

// A deal's payments: a new one opens the payment card.
class TWinTblPay : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

protected:
    std::unique_ptr<TWinCardIntf> DoCreateCard(bool AAdd) override;
};

// A deal's shipments: a new one opens the shipment card.
class TWinTblShip : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

protected:
    std::unique_ptr<TWinCardIntf> DoCreateCard(bool AAdd) override;
};

// The one page of a payment or shipment card: the products of the deal.
class TWinDetBookProd : public TWinDetBook {
public:
    using TWinDetBook::TWinDetBook;

    void LoadBook(TObj* AObj, int AUserId) override;
    // The products grid of the page.
    TWinTblProd* Grid() const;

protected:
    // Refuses a products grid whose layout lacks the column of that field.
    void NeedColumn(const QString& AField, QObject* AParent = nullptr) const;
    // Leaves only the grid's own buttons added after this.
    void HideToolBar() const;
};

class TWinDetBookPay : public TWinDetBookProd {
public:
    using TWinDetBookProd::TWinDetBookProd;
    void Init(TObj* AObj, int AUserId) override;
};

class TWinDetBookShip : public TWinDetBookProd {
public:
    using TWinDetBookProd::TWinDetBookProd;
    void Init(TObj* AObj, int AUserId) override;
};

// A new payment of a deal, split over the products checked on its page.
class TWinCardPay : public TWinCard {
public:
    using TWinCard::TWinCard;

    void Save() override;
    std::unique_ptr<TWinDetBook> CreateWinDetBook() override;
    void DoInitDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override;

    TWinTblProd* Grid() const;
};

// A new shipment of a deal: the quantities typed on its page.
class TWinCardShip : public TWinCard {
public:
    using TWinCard::TWinCard;

    void Save() override;
    std::unique_ptr<TWinDetBook> CreateWinDetBook() override;
    void DoInitDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override;

    TWinTblProd* Grid() const;
};

// The deal card's pages of products, payments and shipments use the grids above.
void InstallDealWindows();
