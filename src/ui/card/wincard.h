#pragma once

#include "ui/card/winatr.h"
#include "ui/data/toolbar.h"
#include "ui/data/windetbook.h"
#include "ui/data/wintbl.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QSplitter;
class TWinCard;

// A printout offered on record cards, installed by the layer that prints: its
// button at the bottom left of every card it is offered on.
struct TCardPrint {
    QString Capt;
    std::function<bool(TWinCard*)> Offered;
    std::function<void(TWinCard*)> Print;
};
inline std::vector<TCardPrint> CardPrints;

// A record of an object in a form built from a card layout: the attribute area,
// the detail pages below a splitter, and "ОК"/"Отмена" at the bottom.
class TWinCard : public TWinCardIntf {
public:
    TWinCard(QObject* AOwner, QWidget* AParentPosition, TObj* AObj, QWidget* AParent);
    ~TWinCard() override;

    void InitById(int ACardId);
    void InitBySId(const QString& ACardSId);
    void InitByUser(int AUserId);

    int RecId() const { return WinAtr->RecId(); }
    void SetRecId(int AValue) override;
    int ShowModalCard() override;
    void ForEachFieldValue(const std::function<void(TFld*, bool, const Variant&)>& AWork) override;
    void SetViewOnly(bool AValue) override;
    // Whether the loaded record may be changed: its detail pages follow.
    bool CanEdit() const;
    void SetFormCapt(const QString& AValue);
    void SetAllowGrayed(bool AValue) { WinAtr->SetAllowGrayed(AValue); }
    void DisableNotFilterFields() { WinAtr->DisableNotFilterFields(); }
    void AddClearButton();
    // The buttons of the printouts offered on this card (record cards only: not
    // the filter or login card).
    void AddPrintButtons();
    int Width() const;
    int HeightAtr() const;
    int HeightDet() const;

    QObject* Owner;
    QPointer<QWidget> ParentPosition;
    QPointer<QWidget> Parent;
    std::unique_ptr<TCard> Card;
    TDialogForm* Form = nullptr;
    QWidget* AtrPanel = nullptr;
    QWidget* DetPanel = nullptr;
    QSplitter* Sp = nullptr;
    std::unique_ptr<TWinAtr> WinAtr;
    std::unique_ptr<TWinDetBook> WinDetBook;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    Variant UserId;
    std::unique_ptr<TIBSQL> IBSQLC;
    bool NoPost = false;
    bool NoCancel = false;
    bool NoDetail = false;
    // The record was new and stored only so that lines could be added under it.
    bool StoredForDetails = false;

    // Replaceable operations of the card.
    virtual void Save();
    virtual std::unique_ptr<TWinAtr> CreateWinAtr();
    virtual std::unique_ptr<TWinDetBook> CreateWinDetBook();
    virtual void Init();
    void InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override { DoInitDefaultValues(AObjLink, AParentId); }
    virtual void DoInitDefaultValues(TObjLink* AObjLink, const Variant& AParentId);

    void CancelCheck();
    // The attribute panel of class T on this card, laid out by the card's layout.
    template <class T>
    std::unique_ptr<TWinAtr> NewWinAtr()
    {
        auto w = std::make_unique<T>(Form, AtrPanel);
        w->Init(Card.get());
        return w;
    }
    // After a successful save: the record is stored, nothing is modified, the grid hears of it.
    void AfterSave();
    // A save refused because another user changed or deleted the row since the
    // card read it: tells so, offers to read it again, and ends the save.
    [[noreturn]] void RecordChanged(const ERecordChanged& AE);

private:
    void Build();
    void StoreMasterFirst();
    void ApplyDetReadOnly();
};

// Installs the cards the grids open and the login card of the main window: the
// user card for the user table, a plain card otherwise.
void InstallCardFactory();
