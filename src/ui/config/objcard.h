#pragma once

#include "ui/card/wincard.h"

// The attribute set of an OBJ row, with the elements of its value template.
class TAtrObj : public TAtr {
public:
    void InitNewId() override;
    void AtrItemChange(TAtrItem* AAtrItem) override;
    std::unique_ptr<TAtrItem> CreateAtrItem(TFld* AFld) override;
    bool Modified() const override;
    void SetRecId(int AValue) override;

    TAtrItemObjTempl* TemplItem() const;
};

class TWinAtrObj : public TWinAtr {
public:
    using TWinAtr::TWinAtr;

    TWinCtrlTree* WCTRef = nullptr;
    TWinCtrlTree* WCTHasTree = nullptr;
    TWinCtrlTree* WCTTempl = nullptr;

    void WriteRecId(int AValue) override;
    std::unique_ptr<TWinCtrlTree> CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree) override;
    std::unique_ptr<TAtr> CreateAtr() override;
    void InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override;

private:
    void RefreshHasTree();
};

// The card of an OBJ row: a new object gets its table; the hierarchy switch
// creates or removes the group object with its table, fields, link and foreign
// key; an edited value template is rewritten.
class TWinCardObj : public TWinCard {
public:
    using TWinCard::TWinCard;
    void Save() override;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};
