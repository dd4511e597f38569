#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // each run keeps the users' window preferences in its own file, never in the developer's
    QTemporaryDir prefsDir;
    if (qEnvironmentVariableIsEmpty("QUORVIX_PREFS"))
        qputenv("QUORVIX_PREFS", prefsDir.filePath(QStringLiteral("prefs.ini")).toUtf8());
    // Tests set the locale they need; the default is the Russian one the program is made for.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
