#pragma once

#include "core/variant.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <initializer_list>

// The exception of every failure shown to the user: a message, the control near
// which it is shown (or none) and the exception that was being handled when it
// was raised, if any.
class ExceptionPos : public std::exception {
public:
    explicit ExceptionPos(const QString& AMsg, QObject* AParent = nullptr,
                          std::exception_ptr AInner = nullptr);
    static ExceptionPos CreateFmt(const QString& AFmt, std::initializer_list<Variant> AArgs,
                                  QObject* AParent = nullptr, std::exception_ptr AInner = nullptr);

    const char* what() const noexcept override { return FWhat.constData(); }
    QString Message() const { return FMessage; }

    QPointer<QObject> Parent;
    std::exception_ptr Inner;

private:
    QString FMessage;
    QByteArray FWhat;
};

// Raise an ExceptionPos; inside a handler the handled exception becomes its inner one.
[[noreturn]] void RaisePos(const QString& AMsg, QObject* AParent = nullptr);
[[noreturn]] void RaisePosFmt(const QString& AFmt, std::initializer_list<Variant> AArgs,
                              QObject* AParent = nullptr);

// The message of one exception, without its chain.
QString ExceptionMessage(const std::exception& AE);
// The message of an exception followed by those of its inner exceptions, one a line (CR LF),
// outermost first.
QString ExceptionText(std::exception_ptr AE);
QString ExceptionText(const std::exception& AE);

// Global switches, set from the main menu.
inline bool DebMsgOn = false;   // show the generated statements before they run
inline bool DevMode = false;    // developer mode

// Showing a debug message needs a window; the user interface installs the handler.
using TDebMsgHandler = std::function<void(const QString&)>;
inline TDebMsgHandler DebMsgHandler;

void ShowDebMsg(const QString& AMsg);
void ShowDebMsgFmt(const QString& AFmt, std::initializer_list<Variant> AArgs);

// The application-wide handler of unhandled exceptions, installed by the user interface.
using TAppExceptionHandler = std::function<void(std::exception_ptr)>;
inline TAppExceptionHandler AppExceptionHandler;
