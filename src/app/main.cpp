/*
 * GUI entry point: it sets the application name and locale, installs Qt's own translations for the
 * default locale when they load, and registers each window, export, import, printing, designer and
 * control module through its Install call. It then shows the main form and runs the event loop.
 */
#include "core/stopsignals.h"
#include "ui/access/mdiacc.h"
#include "ui/config/configcards.h"
#include "ui/config/designercards.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/templctl.h"
#include "ui/data/gridexport.h"
#include "ui/data/importwin.h"
#include "ui/data/mdidata.h"
#include "ui/deals/deals.h"
#include "ui/print/printing.h"
#include "ui/shell/mainform.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    // before anything starts a thread
    InstallQuitOnStopSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Платформа Quorvix"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Qt's own dialogs (files, print preview, message buttons) in Russian too
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    InstallDataWindows();
    InstallGridExport();
    InstallGridImport();
    InstallAccessWindows();
    InstallConfigWindows();
    InstallConfigCards();
    InstallDesignerCards();
    InstallDealWindows();
    InstallPrinting();
    InstallConfigControls();
    // A stop signal received while the modules were being installed ends the program with code 0
    // before the main form opens.
    if (StopSignal() != 0)
        return 0;
    TMainForm w;
    w.show();
    return app.exec();
}
