#include "ui/uitest.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers a test left waiting for a dialog must not reach the next test.
class TModalGenerations : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { ++ModalGeneration; }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // each run keeps the users' window preferences in its own file, never in the developer's
    QTemporaryDir prefsDir;
    if (qEnvironmentVariableIsEmpty("QUORVIX_PREFS"))
        qputenv("QUORVIX_PREFS", prefsDir.filePath(QStringLiteral("prefs.ini")).toUtf8());
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TModalGenerations);
    return RUN_ALL_TESTS();
}
