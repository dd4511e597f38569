// Opening a deal's card from the deal grid of the demo company: the statements
// executed and prepared by the first, the second and a third opening (another
// deal), and the time of an opening with the prepared statements and layouts
// kept against one that prepares and reads everything again. Also the login
// (connect, catalogue, password) with its statements. On the embedded engine,
// or through the Firebird server of QUORVIX_TEST_SERVER (host/port:/folder)
// when it is set, where every statement is a round trip.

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
    // The timer fires only when events are processed, which is while EditClick is building the
    // card. If no modal widget is active yet, it arms itself again, so the card is closed on the
    // first pass after it becomes active.
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
        else
            CloseWhenShown();
    });
}

TCost OpenCard(TWinTbl& ADeals, int ADeal)
{
    // The focus is set first so that EditClick opens this deal's card. The counters are read after
    // it, so whatever moving the focus executes is not counted.
    ADeals.SetFocusRecId(ADeal);
    const qint64 execs = DB->ibdb->ExecCount();
    const qint64 prepares = DB->ibdb->PrepareCount();
    const auto t0 = Clock::now();
    // Armed before EditClick, so the closing timer is already queued when the card starts.
    CloseWhenShown();
    ADeals.EditClick();
    TCost c;
    // Measured once EditClick has returned, that is, after the card was built and closed. Execs
    // and Prepares are differences of the engine's running counters.
    c.Ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    c.Execs = DB->ibdb->ExecCount() - execs;
    c.Prepares = DB->ibdb->PrepareCount() - prepares;
    return c;
}

// Takes the vector by value, so the caller's list stays unsorted. With an even size the upper
// middle is returned (size 4 gives index 2); with Repeats = 15 it is index 7.
double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

// A database made on a server is the server's file: dropped through it.
void DropServerCopy(TDB* ADb, const QString& AServer)
{
    // With no server the database is a file in the temporary folder, which goes with it, so there
    // is nothing to drop.
    if (!ADb || AServer.isEmpty())
        return;
    try {
        // DropDatabase works through an attachment, which is missing when the failure came before
        // Connect.
        if (!ADb->Connected())
            ADb->Connect();
        ADb->ibdb->DropDatabase();
    } catch (const std::exception& e) {
        // A failed drop is only reported, so the exit code stays that of the benchmark.
        std::fprintf(stderr, "the bench database stays on the server: %s\n", qPrintable(ExceptionText(e)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Called before QApplication, because the platform is chosen when the application is
    // constructed.
    QuietOffscreen();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QString failure;
    // Errors that reach the application's handler, such as one inside a card, are only recorded
    // here. They are turned into a failure at the check after all openings.
    AppExceptionHandler = [&failure](std::exception_ptr AE) { failure = ExceptionText(AE); };
    QTemporaryDir dir;
    const QString server = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    const QString path = server.isEmpty()
        ? QDir(dir.path()).filePath(QStringLiteral("card-bench.fdb"))
        : server + QStringLiteral("/card-bench-%1.fdb").arg(QCoreApplication::applicationPid());
    const char* engine = server.isEmpty() ? "embedded engine" : "through a Firebird server";
    std::unique_ptr<TDB> db;
    try {
        {
            // The maker attachment is a separate one, so creating the demo adds nothing to the
            // login counters read below.
            TDB maker;
            TNewDbOptions options;
            options.AdminPassword = AdminPassword;
            options.Demo = true;
            options.DemoPassword = QStringLiteral("bench-2");
            CreateNewDatabase(maker, path, options);
            maker.Disconnect();
        }
        db = std::make_unique<TDB>();
        db->Settings.Database = path;
        InstallCatalog(*db);
        // The global DB is what the windows and OpenCard use; it is cleared before returning.
        DB = db.get();
        const auto login0 = Clock::now();
        db->Connect();
        db->Load();
        if (!db->Login(Variant(QStringLiteral("velkor")), Variant(AdminPassword)))
            throw std::runtime_error("the demo's first user cannot log in");
        const double loginMs = std::chrono::duration<double, std::milli>(Clock::now() - login0).count();
        // Read right after Login, so these counts cover connect, catalogue load and password
        // check.
        const qint64 loginExecs = db->ibdb->ExecCount(), loginPrepares = db->ibdb->PrepareCount();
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
        // Each grid row yields its key from the column the select reports as the primary key.
        for (const TRow& row : deals.Rows)
            keys.push_back(row[static_cast<size_t>(deals.SelectSQL->PKSQLFldIndex)].AsInteger());
        // keys[0] is opened twice and keys[1] once, so at least two deals are needed.
        if (keys.size() < 2)
            throw std::runtime_error("the demo has fewer than two deals");

        // The first opening prepares statements and reads layouts. The second, on the same deal,
        // shows what keeping them saves, and the third shows the same for a different record.
        const TCost first = OpenCard(deals, keys[0]);
        const TCost second = OpenCard(deals, keys[0]);
        const TCost other = OpenCard(deals, keys[1]);
        std::vector<double> kept, cold;
        for (int i = 0; i < Repeats; ++i)
            kept.push_back(OpenCard(deals, keys[static_cast<size_t>(i) % keys.size()]).Ms);
        // as before: every statement prepared anew and every layout read again
        TCost coldCost;
        for (int i = 0; i < Repeats; ++i) {
            // Switched off and the layouts cleared on every pass, so each opening prepares and
            // reads everything anew. coldCost keeps the last opening's counts.
            db->ibdb->SetStatementCacheOn(false);
            ClearLayoutRows();
            db->LayoutsChanged();
            coldCost = OpenCard(deals, keys[static_cast<size_t>(i) % keys.size()]);
            cold.push_back(coldCost.Ms);
        }
        // The cache is turned back on before the exit paths, including the one thrown on a
        // recorded failure.
        db->ibdb->SetStatementCacheOn(true);
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());

        std::printf("Login of velkor on the demo company (%s): connect, catalogue, password\n", engine);
        std::printf("  %lld executed, %lld prepared, %.1f ms\n", static_cast<long long>(loginExecs),
                    static_cast<long long>(loginPrepares), loginMs);
        std::printf("Deal card, opened from the deal grid of the demo company (%s)\n", engine);
        std::printf("  %-44s %10s %10s %10s\n", "", "executed", "prepared", "ms");
        std::printf("  %-44s %10lld %10lld %10.1f\n", "first opening", static_cast<long long>(first.Execs),
                    static_cast<long long>(first.Prepares), first.Ms);
        std::printf("  %-44s %10lld %10lld %10.1f\n", "second opening, same deal", static_cast<long long>(second.Execs),
                    static_cast<long long>(second.Prepares), second.Ms);
        std::printf("  %-44s %10lld %10lld %10.1f\n", "third opening, another deal", static_cast<long long>(other.Execs),
                    static_cast<long long>(other.Prepares), other.Ms);
        std::printf("  %-44s %10lld %10lld %10.1f\n", "an opening with nothing kept (as before)",
                    static_cast<long long>(coldCost.Execs), static_cast<long long>(coldCost.Prepares), coldCost.Ms);
        const double keptMs = Median(kept), coldMs = Median(cold);
        // A ratio below 1 means kept openings are faster than cold ones.
        std::printf("  opening time, median of %d: kept %.1f ms, nothing kept %.1f ms, ratio %.2f\n", Repeats, keptMs,
                    coldMs, keptMs / coldMs);
        // Through a server each execute and prepare is a round trip, so their sum estimates the
        // trips of one opening.
        std::printf("  round trips through a server (executed + prepared): %lld kept against %lld before\n",
                    static_cast<long long>(second.Execs + second.Prepares),
                    static_cast<long long>(coldCost.Execs + coldCost.Prepares));
        std::printf("  aim: the second opening prepares none — %s\n", second.Prepares == 0 ? "met" : "NOT MET");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionText(e)));
        // The server copy is dropped on failure as well, before the early return.
        DropServerCopy(db.get(), server);
        return 1;
    }
    DropServerCopy(db.get(), server);
    DB = nullptr;
    return 0;
}
