#pragma once

#include "ui/card/wincard.h"

// The user table's attribute set: the password column is written as its salted
// digest (PasswordDigest), never read back.
class TAtrUsr : public TAtr {
public:
    void SetAtrItemParam(TAtrItem* AAtrItem) override;
    QString StoredText(const TAtrItem* AAtrItem) const override;

private:
    const QString& Digest(const TAtrItem* AAtrItem) const;
    mutable bool FDigestMade = false;
    mutable QString FDigestOf;
    mutable QString FDigest;
};

// The password edit: masks what is typed and never shows what is stored.
class TWinCtrlTreePas : public TWinCtrlTree {
public:
    TWinCtrlTreePas(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);

protected:
    void WriteValue(const Variant& AValue) override;
};

class TWinAtrUsr : public TWinAtr {
public:
    using TWinAtr::TWinAtr;
    std::unique_ptr<TWinCtrlTree> CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree) override;
    std::unique_ptr<TAtr> CreateAtr() override;
};

// The card of a user row, and the login dialog.
class TWinCardUsr : public TWinCard {
public:
    using TWinCard::TWinCard;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};
