#pragma once

#include "ui/card/wincard.h"

// The attribute set of a DEP row, with the child field it describes.
class TAtrDep : public TAtr {
public:
    void SetDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override;
    void SetRecId(int AValue) override;
    using TAtr::SetDefaultValues;
};

class TWinAtrDep : public TWinAtr {
public:
    using TWinAtr::TWinAtr;
    std::unique_ptr<TWinCtrlTree> CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree) override;
    std::unique_ptr<TAtr> CreateAtr() override;
};

// The card of a link of the focused (parent) object: a new link gets the child's
// reference field, its column and the foreign key in one unit of work; the
// delete-trigger flag creates or drops the trigger.
class TWinCardDepChild : public TWinCard {
public:
    using TWinCard::TWinCard;
    void Save() override;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};
