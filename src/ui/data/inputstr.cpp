/*
 * Shows a modal one-line prompt whose label and edit take their positions from the control with
 * SId "Name", found anywhere in the card "EditStr". The OK handler checks the length against AFld,
 * and AText changes only after an accepted exec.
 */
#include "ui/data/inputstr.h"

#include "core/exceptionpos.h"
#include "record/atr.h"
#include "ui/data/toolbar.h"
#include "ui/shell/msgdlg.h"
#include "views/card.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Depth-first, each node before its children; the first match wins.
TCtrlTree* FindBySId(TCtrlTree* ANode, const QString& ASId)
{
    if (ANode->SId() == ASId)
        return ANode;
    for (TCtrlTree* c : ANode->CtrlTreeList)
        if (TCtrlTree* f = FindBySId(c, ASId))
            return f;
    return nullptr;
}

} // namespace

bool InputStr(const QString& ACapt, QString& AText, QWidget* AOwner, QWidget* ACtrl, const TFld* AFld)
{
    TCard card;
    card.LoadBySId(nullptr, QStringLiteral("EditStr"), true);
    TCtrlTree* node = card.RootCtrlTree ? FindBySId(card.RootCtrlTree.get(), QStringLiteral("Name")) : nullptr;
    // A card without that control fails here, before any window is made.
    if (!node)
        RaisePos(QStringLiteral("InputStr: В карточке \"EditStr\" нет поля \"Name\"."));

    TDialogForm form(AOwner ? AOwner->window() : nullptr);
    form.setWindowTitle(ACapt);
    auto* box = new QVBoxLayout(&form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* atr = new QWidget(&form);
    atr->setFixedHeight(card.HeightAtr());
    box->addWidget(atr);
    if (node->HasLabel()) {
        auto* label = new QLabel(node->Capt(), atr);
        label->setGeometry(node->LLeft(), node->LTop(), node->LWidth(), node->LHeight());
    }
    auto* edit = new QLineEdit(AText, atr);
    edit->setObjectName(QStringLiteral("Name"));
    edit->setGeometry(node->CLeft(), node->CTop(), node->CWidth(), node->CHeight());
    TWinBotBtns bot(&form);
    bot.SetShowLine(true);
    // the dialog stays open on a text too long, so nothing typed is lost
    bot.AddOkCancel(
        [AFld, edit] {
            // Without AFld any length passes; the raise names the edit as its control.
            if (AFld && !TextFits(AFld, edit->text()))
                RaisePos(TextTooLongMsg(AFld, edit->text().size()), edit);
        },
        nullptr);
    // The height is the card's control area plus the fixed bottom strip.
    form.resize(card.Width(), card.HeightAtr() + bot.Height());
    edit->setFocus();
    PlaceFormAtControl(ACtrl, &form);
    if (form.exec() != QDialog::Accepted)
        return false;
    AText = edit->text();
    return true;
}
