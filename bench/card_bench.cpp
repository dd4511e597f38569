// Opening a deal's card from the deal grid of the demo company: the statements
// executed and prepared by the first, the second and a third opening (another
// deal), and the time of an opening with the prepared statements and layouts
// kept against one that prepares and reads everything again.

#include "benchapp.h"
#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"
#include "ui/card/wincard.h"
#include "ui/data/mdidata.h"
#include "ui/data/windata.h"
#include "ui/data/wintbl.h"
#include "ui/deals/deals.h"
#include "views/layout.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString AdminPassword = QStringLiteral("bench");
constexpr int Repeats = 15;

struct TCost {
    qint64 Execs = 0;
    qint64 Prepares = 0;
    double Ms = 0;
};

// Closes the card as soon as it is shown: the cost is that of building it.
void CloseWhenShown()
{
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
        else
            CloseWhenShown();
    });
}

TCost OpenCard(TWinTbl& ADeals, int ADeal)
{
    ADeals.SetFocusRecId(ADeal);
    const qint64 execs = DB->ibdb->ExecCount();
    const qint64 prepares = DB->ibdb->PrepareCount();
    const auto t0 = Clock::now();
    CloseWhenShown();
    ADeals.EditClick();
    TCost c;
    c.Ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    c.Execs = DB->ibdb->ExecCount() - execs;
    c.Prepares = DB->ibdb->PrepareCount() - prepares;
    return c;
}

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QuietOffscreen();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QString failure;
    AppExceptionHandler = [&failure](std::exception_ptr AE) { failure = ExceptionText(AE); };
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("card-bench.fdb"));
    try {
        {
            TDB maker;
            TNewDbOptions options;
            options.AdminPassword = AdminPassword;
            options.Demo = true;
            options.DemoPassword = QStringLiteral("bench-2");
            CreateNewDatabase(maker, path, options);
            maker.Disconnect();
        }
        auto db = std::make_unique<TDB>();
        db->Settings.Database = path;
        InstallCatalog(*db);
        DB = db.get();
        db->Connect();
        db->Load();
        if (!db->Login(Variant(QStringLiteral("velkor")), Variant(AdminPassword)))
            throw std::runtime_error("the demo's first user cannot log in");
        InstallDataWindows();
        InstallCardFactory();
        InstallDealWindows();

        TObj* deal = db->ObjList->GetObjByTable(QStringLiteral("DEAL"));
        QWidget window;
        window.resize(1000, 700);
        auto* box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        TWinData data(nullptr, &window);
        data.InitByUser(deal, nullptr, db->CurrentUserId, true);
        data.Open();
        window.show();
        TWinTbl& deals = *data.WinTbl;
        deals.GotoEnd();
        std::vector<int> keys;
        for (const TRow& row : deals.Rows)
            keys.push_back(row[static_cast<size_t>(deals.SelectSQL->PKSQLFldIndex)].AsInteger());
        if (keys.size() < 2)
            throw std::runtime_error("the demo has fewer than two deals");

        const TCost first = OpenCard(deals, keys[0]);
        const TCost second = OpenCard(deals, keys[0]);
        const TCost other = OpenCard(deals, keys[1]);
        std::vector<double> kept, cold;
        for (int i = 0; i < Repeats; ++i)
            kept.push_back(OpenCard(deals, keys[static_cast<size_t>(i) % keys.size()]).Ms);
        // as before: every statement prepared anew and every layout read again
        TCost coldCost;
        for (int i = 0; i < Repeats; ++i) {
            db->ibdb->SetStatementCacheOn(false);
            ClearLayoutRows();
            db->LayoutsChanged();
            coldCost = OpenCard(deals, keys[static_cast<size_t>(i) % keys.size()]);
            cold.push_back(coldCost.Ms);
        }
        db->ibdb->SetStatementCacheOn(true);
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());

        std::printf("Deal card, opened from the deal grid of the demo company (embedded engine)\n");
        std::printf("  %-44s %10s %10s\n", "", "executed", "prepared");
        std::printf("  %-44s %10lld %10lld\n", "first opening", static_cast<long long>(first.Execs),
                    static_cast<long long>(first.Prepares));
        std::printf("  %-44s %10lld %10lld\n", "second opening, same deal", static_cast<long long>(second.Execs),
                    static_cast<long long>(second.Prepares));
        std::printf("  %-44s %10lld %10lld\n", "third opening, another deal", static_cast<long long>(other.Execs),
                    static_cast<long long>(other.Prepares));
        std::printf("  %-44s %10lld %10lld\n", "an opening with nothing kept (as before)",
                    static_cast<long long>(coldCost.Execs), static_cast<long long>(coldCost.Prepares));
        const double keptMs = Median(kept), coldMs = Median(cold);
        std::printf("  opening time, median of %d: kept %.1f ms, nothing kept %.1f ms, ratio %.2f\n", Repeats, keptMs,
                    coldMs, keptMs / coldMs);
        std::printf("  round trips through a server (executed + prepared): %lld kept against %lld before\n",
                    static_cast<long long>(second.Execs + second.Prepares),
                    static_cast<long long>(coldCost.Execs + coldCost.Prepares));
        std::printf("  aim: the second opening prepares none — %s\n", second.Prepares == 0 ? "met" : "NOT MET");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionText(e)));
        return 1;
    }
    DB = nullptr;
    return 0;
}
