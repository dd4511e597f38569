#pragma once

#include <QPointer>

#include <memory>

class QLineEdit;
class QWidget;
class TDialogForm;
class TWinBotBtns;

// The logged-in user's own password change: the current password, the new one
// and its repetition. "ОК" stores the new one only when the current one is right;
// any refusal keeps the dialog open with nothing written.
class TWinPasChange {
public:
    explicit TWinPasChange(QWidget* AParentPosition);
    ~TWinPasChange();
    TWinPasChange(const TWinPasChange&) = delete;
    TWinPasChange& operator=(const TWinPasChange&) = delete;

    int ShowModal();

    TDialogForm* Form = nullptr;
    QLineEdit* edCurrent = nullptr;
    QLineEdit* edNew = nullptr;
    QLineEdit* edRepeat = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;

private:
    void Save();
    QPointer<QWidget> FParentPosition;
};
