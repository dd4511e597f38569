#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

class QObject;
class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The message dialog of every error and every yes/no question: Russian captions
// of Yes and No, the titles "Ошибка" and "Подтверждение", placed at the control.
int ShowMsgDlg(const QString& AMsg, TMsgDlgType ADlgType, QMessageBox::StandardButtons AButtons,
               QWidget* ACtrl);
// The two ways the program asks.
void ShowErrorMsg(const QString& AMsg, QWidget* ACtrl);
bool AskYesNo(const QString& AMsg, QWidget* ACtrl);

// Centres a form on a control and keeps it inside the work area of the screen;
// without a control the form is centred over the main window.
void PlaceFormAtControl(QWidget* ACtrl, QWidget* AForm);

// The window dialogs are centred over when they are placed at no control.
inline QWidget* MainForm = nullptr;

// Shows an exception: an ExceptionPos at its control, anything else centred. An
// engine failure of a known class is shown in Russian, the engine's text on the
// next line. A failure after which the connection cannot be used is handed to the
// connection's OnAbandon (the main window tells it once, in the logged-out state).
void AppException(QObject* ASender, std::exception_ptr AE);

// While the program is leaving a connection it gave up (or is ending), the
// failures that follow from it are not shown one by one.
inline bool DbLostPending = false;

// Installs AppException and the debug message box as the handlers the lower layers call.
void InstallAppException();

// A silent stop: the action ends, nothing is shown (a question answered No).
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] inline void Abort() { throw EAbort(); }

// The boundary between Qt's event loop and the program: runs the work and hands
// anything it throws to AppException, so no failure ends the program.
// Returns whether the work finished.
bool Guarded(const std::function<void()>& AWork, QObject* ASender = nullptr);
