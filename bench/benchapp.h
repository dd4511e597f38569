#pragma once

#include <QApplication>
#include <QLocale>

// The window benchmarks run on the offscreen platform, which warns of every
// window shown; nothing else it says is hidden.
inline void QuietOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType AType, const QMessageLogContext& AContext, const QString& AMsg) {
            if (!AMsg.contains(QLatin1String("propagateSizeHints")))
                previous(AType, AContext, AMsg);
        });
}
