/*
 * Shows every message box of the program and turns exceptions into one. ShowMsgDlg builds a modal
 * QMessageBox parented to the control's window or to MainForm, relabels Yes and No, sets the
 * title, and has PlaceFormAtControl centre it and keep it inside the screen's work area before it
 * runs. AppException rethrows an exception to pick its text and control, then either gives up the
 * connection or shows the error. Guarded wraps a piece of work so that anything it throws reaches
 * the installed handler, and DbLostPending silences all of it while set.
 */
#include "ui/shell/msgdlg.h"

#include "core/db.h"
#include "core/dberror.h"
#include "core/exceptionpos.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Maps the dialog kind to the box's icon; mtCustom gets no icon.
QMessageBox::Icon IconOf(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// The available geometry of the screen the widget is on, without task bars. It falls back to the
// primary screen, then to a fixed 1024x768 rectangle when no screen is known at all.
QRect WorkArea(QWidget* AWidget)
{
    QScreen* screen = AWidget ? AWidget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

int ShowMsgDlg(const QString& AMsg, TMsgDlgType ADlgType, QMessageBox::StandardButtons AButtons, QWidget* ACtrl)
{
    // Parented to the window that holds the control, so the box is modal over it; with no control
    // the main form is the parent.
    QMessageBox dlg(IconOf(ADlgType), QApplication::applicationName(), AMsg, AButtons,
                    ACtrl ? ACtrl->window() : MainForm);
    // button() gives null for a button not in AButtons, so only requested buttons are relabelled.
    if (QAbstractButton* b = dlg.button(QMessageBox::Yes))
        b->setText(QStringLiteral("&Да"));
    if (QAbstractButton* b = dlg.button(QMessageBox::No))
        b->setText(QStringLiteral("&Нет"));
    // Other kinds keep the application name set as the title above.
    if (ADlgType == TMsgDlgType::mtError)
        dlg.setWindowTitle(QStringLiteral("Ошибка"));
    else if (ADlgType == TMsgDlgType::mtConfirmation)
        dlg.setWindowTitle(QStringLiteral("Подтверждение"));
    // Placed before exec so the box opens at its final spot; exec returns the StandardButton
    // pressed.
    PlaceFormAtControl(ACtrl, &dlg);
    return dlg.exec();
}

void ShowErrorMsg(const QString& AMsg, QWidget* ACtrl)
{
    ShowMsgDlg(AMsg, TMsgDlgType::mtError, QMessageBox::Ok, ACtrl);
}

bool AskYesNo(const QString& AMsg, QWidget* ACtrl)
{
    // Anything but Yes, a closed box included, counts as No.
    return ShowMsgDlg(AMsg, TMsgDlgType::mtConfirmation, QMessageBox::Yes | QMessageBox::No, ACtrl)
        == QMessageBox::Yes;
}

void PlaceFormAtControl(QWidget* ACtrl, QWidget* AForm)
{
    // The size the form will have when shown.
    if (!AForm->testAttribute(Qt::WA_Resized))
        AForm->adjustSize();
    // A form already resized by code keeps its size; otherwise adjustSize has given it its
    // layout's preferred size, so the centring uses the real size.
    const QSize size = AForm->size();
    QRect area;
    QPoint pos;
    if (!ACtrl) {
        // Centring over the form itself would be circular, so the form then falls back to its
        // screen's work area.
        QWidget* owner = MainForm ? MainForm : QApplication::activeWindow();
        if (owner == AForm)
            owner = nullptr;
        area = WorkArea(owner);
        const QRect over = owner ? owner->frameGeometry() : area;
        pos = over.center() - QPoint(size.width() / 2, size.height() / 2);
    } else {
        area = WorkArea(ACtrl);
        // A top-level control's pos() is already in screen coordinates; a child control's origin
        // has to be mapped to them.
        const QPoint p = ACtrl->isWindow() ? ACtrl->pos() : ACtrl->mapToGlobal(QPoint(0, 0));
        // Example: a control at (100,200) sized 80x20 and a form of 300x100 give x = 100+40-150 =
        // -10 and y = 200+10-50 = 160; the clamp below then moves x to the area's left.
        pos = QPoint(p.x() + ACtrl->width() / 2 - size.width() / 2, p.y() + ACtrl->height() / 2 - size.height() / 2);
    }
    if (pos.x() < area.left())
        pos.setX(area.left());
    // QRect's right() is inclusive, hence the +1. In a work area of 0..1919, a 300-wide form at
    // x=1800 moves to 1620. A form wider than the area keeps its right edge on screen, since this
    // check runs after the left one.
    if (pos.x() + size.width() > area.right() + 1)
        pos.setX(area.right() + 1 - size.width());
    if (pos.y() < area.top())
        pos.setY(area.top());
    if (pos.y() + size.height() > area.bottom() + 1)
        pos.setY(area.bottom() + 1 - size.height());
    AForm->move(pos);
}

void AppException(QObject* ASender, std::exception_ptr AE)
{
    Q_UNUSED(ASender);
    // While the connection is being left, follow-up failures are dropped without a box.
    if (DbLostPending)
        return;
    QWidget* ctrl = nullptr;
    QString text;
    // Rethrowing is how the type of an exception held in an exception_ptr is found.
    try {
        std::rethrow_exception(AE);
    } catch (const ExceptionPos& e) {
        // A parent that is not a widget, or is gone, leaves ctrl null, and the box is centred
        // instead.
        ctrl = qobject_cast<QWidget*>(e.Parent.data());
        text = ExceptionText(e);
    } catch (const EIBError& e) {
        text = e.Message();
        // A known engine failure gets the explanatory message first and the engine's own text on
        // the next line.
        if (EngineErrorKind(e) != TEngineErrorKind::eekOther)
            text = EngineErrorMessage(e, {}, DB ? DB->EngineErrorSource() : TEngineErrorSource())
                   + QStringLiteral("\r\n") + text;
    } catch (...) {
        text = ExceptionText(AE);
    }
    // Only when a handler for giving up exists and the connection is still up; otherwise the error
    // is shown like any other.
    if (IsDbUnusable(AE) && DB && DB->OnAbandon && DB->Connected()) {
        // a failure outside a unit of work: the connection is given up here, and
        // the logged-out state tells why
        DB->Abandon(text);
        return;
    }
    ShowErrorMsg(text, ctrl);
}

void InstallAppException()
{
    // The sender is not passed on; both handlers use no control.
    AppExceptionHandler = [](std::exception_ptr AE) { AppException(nullptr, AE); };
    DebMsgHandler = [](const QString& AMsg) {
        ShowMsgDlg(AMsg, TMsgDlgType::mtInformation, QMessageBox::Ok, nullptr);
    };
}

// EAbort ends the work silently with false; every other exception is shown and also gives false.
bool Guarded(const std::function<void()>& AWork, QObject* ASender)
{
    try {
        AWork();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        // The installed handler wins over AppException; if it throws in turn, that is swallowed so
        // the event loop keeps running.
        try {
            if (AppExceptionHandler)
                AppExceptionHandler(e);
            else
                AppException(ASender, e);
        } catch (...) {
            // showing the error failed as well; the program goes on
        }
        return false;
    }
}
