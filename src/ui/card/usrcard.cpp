#include "ui/card/usrcard.h"

#include "core/admin.h"
#include "core/password.h"

#include <QLineEdit>
#include <QRandomGenerator>

namespace {
const QString PasField = QStringLiteral("USR_PAS");
}

const QString& TAtrUsr::Digest(const TAtrItem* AAtrItem) const
{
    // the length check and the write see one digest: a second one would have its own salt
    const QString typed = AAtrItem->AsString();
    if (!FDigestMade || FDigestOf != typed) {
        FDigest = PasswordDigest(typed);
        FDigestOf = typed;
        FDigestMade = true;
    }
    return FDigest;
}

void TAtrUsr::SetAtrItemParam(TAtrItem* AAtrItem)
{
    if (AAtrItem->Fld->Field() == PasField) {
        // her own password she changes only after typing the current one, which
        // this card does not ask for; an administrator sets any password
        if (!New && RecId() == DB->CurrentUserId && !IsAdminUser(*DB, DB->CurrentUserId))
            RaisePos(QStringLiteral("Свой пароль меняется в меню \"Файл\" → \"Сменить пароль…\": "
                                    "там сначала вводится текущий."));
        IBSQLC->ParamByName(PasField).SetAsString(Digest(AAtrItem));
    } else {
        TAtr::SetAtrItemParam(AAtrItem);
    }
}

QString TAtrUsr::StoredText(const TAtrItem* AAtrItem) const
{
    if (AAtrItem->Fld->Field() == PasField && !AAtrItem->Value().IsNullOrEmpty())
        return Digest(AAtrItem);
    return TAtr::StoredText(AAtrItem);
}

TWinCtrlTreePas::TWinCtrlTreePas(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
    : TWinCtrlTree(AOwner, AParent, ACtrlTree)
{
    if (auto* e = qobject_cast<QLineEdit*>(WinControl.data())) {
        e->setEchoMode(QLineEdit::Password);
        // the column holds the digest: a password may be of any length
        e->setMaxLength(32767);
    }
}

void TWinCtrlTreePas::WriteValue(const Variant&)
{
    // what is stored is a digest: the edit shows some stars, never it or its length
    TWinCtrlTree::WriteValue(Variant(QString::number(QRandomGenerator::global()->bounded(1000000))));
}

std::unique_ptr<TWinCtrlTree> TWinAtrUsr::CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
{
    if (ACtrlTree->Fld() && ACtrlTree->Fld()->Field() == PasField)
        return std::make_unique<TWinCtrlTreePas>(AOwner, AParent, ACtrlTree);
    return TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
}

std::unique_ptr<TAtr> TWinAtrUsr::CreateAtr()
{
    return std::make_unique<TAtrUsr>();
}

std::unique_ptr<TWinAtr> TWinCardUsr::CreateWinAtr()
{
    return NewWinAtr<TWinAtrUsr>();
}
