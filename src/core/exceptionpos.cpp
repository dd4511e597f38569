/*
 * Builds, raises and prints the program's ExceptionPos failures. RaisePos and RaisePosFmt throw
 * one that wraps whatever exception is being handled, and ExceptionText walks that chain of inner
 * exceptions into one text. The debug-message functions pass text to the installed handler.
 */
#include "core/exceptionpos.h"

#include "core/format.h"

// The UTF-8 copy is kept in the object so the pointer what() returns lives as long as the
// exception.
ExceptionPos::ExceptionPos(const QString& AMsg, QObject* AParent, std::exception_ptr AInner)
    : Parent(AParent), Inner(std::move(AInner)), FMessage(AMsg), FWhat(AMsg.toUtf8())
{
}

ExceptionPos ExceptionPos::CreateFmt(const QString& AFmt, std::initializer_list<Variant> AArgs,
                                     QObject* AParent, std::exception_ptr AInner)
{
    return ExceptionPos(Format(AFmt, AArgs), AParent, std::move(AInner));
}

void RaisePos(const QString& AMsg, QObject* AParent)
{
    // Outside a catch, std::current_exception() is null, so the new exception has no inner one.
    throw ExceptionPos(AMsg, AParent, std::current_exception());
}

void RaisePosFmt(const QString& AFmt, std::initializer_list<Variant> AArgs, QObject* AParent)
{
    throw ExceptionPos(Format(AFmt, AArgs), AParent, std::current_exception());
}

QString ExceptionMessage(const std::exception& AE)
{
    if (auto* e = dynamic_cast<const ExceptionPos*>(&AE))
        return e->Message();
    return QString::fromUtf8(AE.what());
}

QString ExceptionText(const std::exception& AE)
{
    QString text = ExceptionMessage(AE);
    if (auto* e = dynamic_cast<const ExceptionPos*>(&AE); e && e->Inner)
        text += QStringLiteral("\r\n") + ExceptionText(e->Inner);
    return text;
}

QString ExceptionText(std::exception_ptr AE)
{
    if (!AE)
        return QString();
    // Rethrowing reaches the object inside the exception_ptr; one not derived from std::exception
    // gets a fixed text.
    try {
        std::rethrow_exception(AE);
    } catch (const std::exception& e) {
        return ExceptionText(e);
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}

void ShowDebMsg(const QString& AMsg)
{
    if (DebMsgOn && DebMsgHandler)
        DebMsgHandler(AMsg);
}

void ShowDebMsgFmt(const QString& AFmt, std::initializer_list<Variant> AArgs)
{
    if (DebMsgOn && DebMsgHandler)
        DebMsgHandler(Format(AFmt, AArgs));
}
