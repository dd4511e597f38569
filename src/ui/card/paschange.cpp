/*
 * Builds the modal dialog in which the logged-in user changes her own password: three masked edits
 * above an OK/Cancel bar, with OK running Save. Save checks that the new password is non-empty and
 * matches its repetition, raising at the offending edit when it is not. Only then does it hand the
 * current and new text to ChangeOwnPassword.
 */
#include "ui/card/paschange.h"

#include "core/db.h"
#include "core/password.h"
#include "ui/data/toolbar.h"
#include "ui/shell/msgdlg.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

TWinPasChange::TWinPasChange(QWidget* AParentPosition) : FParentPosition(AParentPosition)
{
    Form = new TDialogForm(AParentPosition ? AParentPosition->window() : nullptr);
    Form->setWindowTitle(QStringLiteral("Смена пароля: ") + DB->CurrentUserName);
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* fields = new QWidget(Form);
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(12, 12, 12, 4);
    auto edit = [&](const QString& ACapt) {
        auto* e = new QLineEdit(fields);
        e->setEchoMode(QLineEdit::Password);
        // 32767 is QLineEdit's largest length, so a password of any length is taken whole.
        e->setMaxLength(32767);
        form->addRow(ACapt, e);
        return e;
    };
    edCurrent = edit(QStringLiteral("Текущий пароль:"));
    edNew = edit(QStringLiteral("Новый пароль:"));
    edRepeat = edit(QStringLiteral("Повторите новый пароль:"));
    box->addWidget(fields, 1);
    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    WinBotBtns->SetShowLine(true);
    WinBotBtns->AddOkCancel([this] { Save(); }, [] {});
    // The dialog is 400 pixels wide and exactly tall enough for the three rows plus the button
    // bar.
    Form->resize(400, fields->sizeHint().height() + WinBotBtns->Height());
    PlaceFormAtControl(AParentPosition, Form);
}

TWinPasChange::~TWinPasChange()
{
    // The button bar was built on Form, so it is released while Form still exists.
    WinBotBtns.reset();
    delete Form;
}

int TWinPasChange::ShowModal()
{
    edCurrent->setFocus();
    return Form->exec();
}

void TWinPasChange::Save()
{
    if (edNew->text().isEmpty())
        RaisePos(QStringLiteral("Новый пароль не может быть пустым."), edNew);
    // The match test comes after the emptiness test, so an empty pair is reported at the new
    // field, not as a mismatch.
    if (edNew->text() != edRepeat->text())
        RaisePos(QStringLiteral("Новый пароль и его повтор не совпадают."), edRepeat);
    ChangeOwnPassword(*DB, edCurrent->text(), edNew->text());
}
