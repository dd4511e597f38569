#include "core/stopsignals.h"
#include "ui/access/mdiacc.h"
#include "ui/config/configcards.h"
#include "ui/config/designercards.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/templctl.h"
#include "ui/data/importwin.h"
#include "ui/data/mdidata.h"
#include "ui/deals/deals.h"
#include "ui/shell/mainform.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
    // before anything starts a thread
    InstallQuitOnStopSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Платформа Quorvix"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    InstallDataWindows();
    InstallGridImport();
    InstallAccessWindows();
    InstallConfigWindows();
    InstallConfigCards();
    InstallDesignerCards();
    InstallDealWindows();
    InstallConfigControls();
    if (StopSignal() != 0)
        return 0;
    TMainForm w;
    w.show();
    return app.exec();
}
