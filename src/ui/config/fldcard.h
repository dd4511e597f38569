#pragma once

#include "ui/card/wincard.h"

// The attribute set of a FLD row: keeps type, size, referenced object, delete
// rule, summing link and summed field, formula and access flag consistent.
class TAtrFld : public TAtr {
public:
    void InitNewId() override;
    void AtrItemChange(TAtrItem* AAtrItem) override;
    void CheckInsert() override;
    void SetRecId(int AValue) override;

    // The object that owns the field (its table names proposed columns).
    TObj* OwnerObj() const;

private:
    TAtrItem* Item(const char* AField) const { return GetByField(QString::fromLatin1(AField)); }
    void ClearFormula();
};

// The summing link of a field: the links whose parent is the field's object.
class TWinCtrlTreeDepChild : public TWinCtrlTreeObj {
public:
    using TWinCtrlTreeObj::TWinCtrlTreeObj;
    Variant ObjId = Variant::Null();

protected:
    QString PickerTblSId() const override { return QStringLiteral("AgrLink"); }
    void PreparePicker(TWinSelVal* AWinSelVal) override;
};

// The summed field: the fields of the link's child object of the field's type.
class TWinCtrlTreeFldSum : public TWinCtrlTreeObj {
public:
    using TWinCtrlTreeObj::TWinCtrlTreeObj;
    Variant ObjId = Variant::Null();
    Variant FldTypeId = Variant::Null();

protected:
    QString PickerTblSId() const override { return QStringLiteral("AgrFld"); }
    void PreparePicker(TWinSelVal* AWinSelVal) override;
};

class TWinAtrFld : public TWinAtr {
public:
    using TWinAtr::TWinAtr;

    TWinCtrlTree* WinCtrlTreeObj = nullptr;
    TWinCtrlTree* WinCtrlTreeFldType = nullptr;
    TWinCtrlTree* WinCtrlTreeFKRule = nullptr;
    TWinCtrlTree* WinCtrlTreeFldSize = nullptr;
    TWinCtrlTreeDepChild* WinCtrlTreeAgrLink = nullptr;
    TWinCtrlTreeFldSum* WinCtrlTreeAgrField = nullptr;
    TWinCtrlTree* WinCtrlTreeFormula = nullptr;
    TObj* FCurrentObj = nullptr;

    void WriteRecId(int AValue) override;
    std::unique_ptr<TWinCtrlTree> CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree) override;
    std::unique_ptr<TAtr> CreateAtr() override;
    void InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override;

private:
    void SetCurrentObj(TObj* AObj);
    void TypeChanged();
    void AgrLinkChanged();
    void AccFlagRefresh();
};

// The card of a FLD row: a new field gets its column, with the link and foreign
// key of a reference or the triggers of a summing field, in one unit of work.
class TWinCardFld : public TWinCard {
public:
    using TWinCard::TWinCard;
    void Save() override;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};

// Stores a field's formula tree as FRMLTREE and FRMLTRPT rows, on the open write transaction.
void StoreFormula(const TFormula& AFormula, int AFldId);
