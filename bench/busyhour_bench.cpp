// A firm's busy hour: N workstations (N = 1, 2, 4, 8), each a process of this
// program with its own attachment through a Firebird server, work on one demo
// company for a fixed time. Each adds deals with products, pays deals (the
// payment split over the products' rests with the products locked), ships, and
// edits the notes of deals the others added. A refusal (another workstation
// changes the same rows right now, or changed them since they were read) is
// retried, as a person presses OK again. At the end:
//   - every sum kept by triggers equals the sum of its rows;
//   - no lost update: a deal's note counts the edits made to it, and each edit
//     wrote the count it read plus one, so the note equals the number of edits
//     that succeeded on it only if none overwrote another;
//   - every refusal was one the program describes in Russian, and was retried.
// Printed: units of work per second for each N and the ratio against N = 1.
//
//   quorvix_busyhour_bench [seconds per N, default 20] [largest N, default 8]
// Uses the server of QUORVIX_TEST_SERVER (with QUORVIX_DB_PASSWORD); without it,
// starts a private one with scripts/fbserver.sh and stops it at the end. Then
// runs quorvix_card_bench through the same server: the statements and the time
// of a login and of a deal card opened twice.

#include "catalog/obj.h"
#include "core/db.h"
#include "db/newdb.h"
#include "record/atr.h"
#include "record/dealsplit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const QString AdminPassword = QStringLiteral("bench");
constexpr int MaxTries = 500;

// ---------------------------------------------------------------- a workstation

// The kinds of refusal a workstation may meet and retry.
enum TRefusal { rfLock, rfChanged, rfRest, rfOther, rfCount };
const char* const RefusalNames[rfCount] = {"lock", "changed", "rest", "other"};

TRefusal Classify(std::exception_ptr AE, QString& AText)
{
    AText = ExceptionText(AE);
    try {
        std::rethrow_exception(AE);
    } catch (const EDealProdsChanged&) {
        return rfRest;
    } catch (const ERecordLocked&) {
        return rfLock;
    } catch (const ERecordChanged&) {
        return rfChanged;
    } catch (...) {
    }
    return rfOther;
}

class TWorkstation {
public:
    explicit TWorkstation(int AIndex) : FIndex(AIndex), FRng(static_cast<unsigned>(AIndex) * 7919u + 17u)
    {
        auto obj = [](const char* ATable) { return DB->ObjList->GetObjByTable(QString::fromLatin1(ATable)); };
        FDeal = obj("DEAL");
        FDealProd = obj("DEALPROD");
        FDealPaym = obj("DEALPAYM");
        FDealShip = obj("DEALSHIP");
        for (TObj* o : {FDeal, FDealProd, FDealPaym, FDealShip, obj("PRODPAYM"), obj("PRODSHIP")})
            o->ReadAcc();
        FLinkProd = FDeal->ChildList.GetBySId(QStringLiteral("DealProd"));
        FLinkPaym = FDeal->ChildList.GetBySId(QStringLiteral("DealPaym"));
        FLinkShip = FDeal->ChildList.GetBySId(QStringLiteral("DealShip"));
        FProds = Keys(QStringLiteral("select PROD_ID from PROD where PROD_PRICE > 0"));
        FClients = Keys(QStringLiteral("select CLIENT_ID from CLIENT"));
        FCurrs = Keys(QStringLiteral("select CURR_ID from CURR"));
        FDeals = Keys(QStringLiteral("select DEAL_ID from DEAL order by 1"));
        if (FProds.isEmpty() || FClients.isEmpty() || FCurrs.isEmpty())
            throw std::runtime_error("the demo company has no products, clients or currencies");
    }

    // Works until ASeconds have passed; what is begun is finished.
    void Run(double ASeconds)
    {
        const auto t0 = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - t0).count() < ASeconds) {
            const int pick = Random(100);
            bool done = false;
            if (pick < 20 || FDeals.isEmpty())
                AddDeal();
            else if (pick < 60)
                done = PayDeal(AnyDeal());
            else if (pick < 80)
                done = ShipDeal(AnyDeal());
            else
                done = EditDeal(OthersDeal());
            if (done)
                ++FUnits;
            if (++FRound % 25 == 0)
                FDeals = Keys(QStringLiteral("select DEAL_ID from DEAL order by 1"));
        }
        FSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }

    void Report() const
    {
        std::printf("UNITS %lld %.3f\n", static_cast<long long>(FUnits), FSeconds);
        for (int k = 0; k < rfCount; ++k)
            std::printf("REFUSED %s %lld\n", RefusalNames[k], static_cast<long long>(FRefused[k]));
        std::printf("GAVEUP %lld\n", static_cast<long long>(FGaveUp));
        for (auto it = FEdits.cbegin(); it != FEdits.cend(); ++it)
            std::printf("EDIT %d %d\n", it.key(), it.value());
        for (const QString& t : FOtherTexts)
            std::printf("OTHER %s\n", qPrintable(QString(t).replace(QStringLiteral("\r\n"), QStringLiteral(" | "))));
        std::fflush(stdout);
    }

private:
    int Random(int ABound) { return std::uniform_int_distribution<int>(0, ABound - 1)(FRng); }
    template <class T> T Pick(const QList<T>& AList) { return AList[Random(static_cast<int>(AList.size()))]; }

    static QList<int> Keys(const QString& ASelect)
    {
        QList<int> r;
        auto q = DB->CreateIBSQLS();
        q->SetSQL(ASelect);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.append(q->Fields(0).AsInteger());
        return r;
    }

    // The busy hour's deals are the recent ones: payments, shipments and edits
    // meet on them, as in a firm where everyone works on this week's deals.
    template <class T> T PickRecent(const QList<T>& AList)
    {
        const int n = static_cast<int>(AList.size());
        return AList[n - 1 - Random(std::min(n, 12))];
    }
    int AnyDeal() { return PickRecent(FDeals); }
    // A deal another workstation added, when there is one yet.
    int OthersDeal()
    {
        const QList<int> others = Keys(QStringLiteral("select DEAL_ID from DEAL where DEAL_NUM starting with 'W'"
                                                      " and DEAL_NUM not starting with 'W%1-' order by 1").arg(FIndex));
        const QList<int> mine = Keys(QStringLiteral("select DEAL_ID from DEAL where DEAL_NUM starting with 'W%1-' order by 1")
                                         .arg(FIndex));
        return !others.isEmpty() ? PickRecent(others) : !mine.isEmpty() ? PickRecent(mine) : 0;
    }

    // Runs one attempt after another until one is not refused; false when it gave up.
    bool Unit(const std::function<void()>& AAttempt)
    {
        for (int tries = 0; tries < MaxTries; ++tries) {
            try {
                AAttempt();
                return true;
            } catch (...) {
                QString text;
                const TRefusal r = Classify(std::current_exception(), text);
                ++FRefused[r];
                if (r == rfOther) {
                    if (FOtherTexts.size() < 5)
                        FOtherTexts.append(text);
                    ++FGaveUp;
                    return false;
                }
                // as a person would: a moment, then OK again
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + Random(5)));
            }
        }
        ++FGaveUp;
        return false;
    }

    // A new deal, then its products one by one, each in a unit of its own: as
    // the deal card does, which stores the deal for its lines first (their
    // amounts to pay are reckoned from the deal's currency and date as stored).
    void AddDeal()
    {
        TAtr deal;
        deal.SetObj(FDeal);
        const bool stored = Unit([&] {
            deal.SetDefaultValues();
            deal.GetByField(QStringLiteral("DEAL_NUM"))->SetValue(Variant(QStringLiteral("W%1-%2").arg(FIndex).arg(++FAdded)));
            deal.GetByField(QStringLiteral("CLIENT_ID"))->SetValue(Variant(Pick(FClients)));
            deal.GetByField(QStringLiteral("CURR_ID"))->SetValue(Variant(Pick(FCurrs)));
            deal.GetByField(QStringLiteral("DEAL_NOTE"))->SetValue(Variant(QStringLiteral("0")));
            DB->InTransaction([&] { deal.Post(); });
        });
        if (!stored)
            return;
        ++FUnits;
        FDeals.append(deal.RecId());
        const int lines = 2 + Random(3);
        for (int i = 0; i < lines; ++i)
            if (Unit([&] {
                    TAtr prod;
                    prod.SetObj(FDealProd);
                    prod.SetDefaultValues(FLinkProd, Variant(deal.RecId()));
                    prod.GetByField(QStringLiteral("PROD_ID"))->SetValue(Variant(Pick(FProds)));
                    prod.GetByField(QStringLiteral("DEALPROD_CNT"))->SetValue(Variant::Fixed(1 + Random(20)));
                    DB->InTransaction([&] { prod.Post(); });
                }))
                ++FUnits;
    }

    // Pays part of what is left on a deal, as the payment card does: the rests
    // shown are read first, the split is made on the rests locked in the unit.
    bool PayDeal(int ADeal)
    {
        bool work = false;
        return Unit([&] {
            QList<int> ids;
            qint64 shown = 0;
            auto q = DB->CreateIBSQLS();
            q->SetSQL(QStringLiteral("select DEALPROD_ID, DEALPROD_PAY - DEALPROD_PAID from DEALPROD"
                                     " where DEAL_ID = %1 order by 1").arg(ADeal));
            for (q->ExecQuery(); !q->Eof(); q->Next())
                if (const qint64 rest = q->Fields(1).AsVariant().AsScaled(); rest > 0) {
                    ids.append(q->Fields(0).AsInteger());
                    shown += rest;
                }
            work = !ids.isEmpty();
            if (!work)
                return;   // paid in full
            constexpr qint64 cent = Variant::FixedScale / 100;
            const qint64 sum = std::max<qint64>(cent, shown * (1 + Random(60)) / 100 / cent * cent);
            TDealProdSumList shares;
            DB->InTransaction([&] {
                TAtr paym;
                paym.SetObj(FDealPaym);
                paym.SetDefaultValues(FLinkPaym, Variant(ADeal));
                paym.GetByField(QStringLiteral("DEALPAYM_SUM"))->SetValue(Variant::FromScaled(sum));
                paym.Post();
                PostDealPaymSplit(FDealPaym, paym.RecId(), sum, ids, shown, shares);
            });
        }) && work;
    }

    bool ShipDeal(int ADeal)
    {
        bool work = false;
        return Unit([&] {
            QList<QPair<int, qint64>> lines;
            auto q = DB->CreateIBSQLS();
            q->SetSQL(QStringLiteral("select DEALPROD_ID, DEALPROD_SHIP - DEALPROD_SHPD from DEALPROD"
                                     " where DEAL_ID = %1 order by 1").arg(ADeal));
            for (q->ExecQuery(); !q->Eof(); q->Next())
                if (const qint64 rest = q->Fields(1).AsVariant().AsScaled(); rest > 0)
                    lines.append({q->Fields(0).AsInteger(), std::min<qint64>(rest, Variant::FixedScale)});
            work = !lines.isEmpty();
            if (!work)
                return;
            TDealProdRows rows(QStringLiteral("PRODSHIP"), FDealShip, QStringLiteral("Ship-ProdShip"));
            DB->InTransaction([&] {
                TAtr ship;
                ship.SetObj(FDealShip);
                ship.SetDefaultValues(FLinkShip, Variant(ADeal));
                ship.Post();
                for (const auto& [prod, cnt] : lines)
                    rows.Post(ship.RecId(), prod, QStringLiteral("PRODSHIP_CNT"), Variant::FromScaled(cnt));
            });
        }) && work;
    }

    // Reads a deal as a card does, thinks a moment, and writes its note: the
    // count of edits it read, plus one.
    bool EditDeal(int ADeal)
    {
        if (!ADeal)
            return false;
        const bool done = Unit([&] {
            TAtr deal;
            deal.SetObj(FDeal);
            // as on a card that shows the note: read with the row
            deal.GetByField(QStringLiteral("DEAL_NOTE"))->ForCard = true;
            deal.SetRecId(ADeal);
            const int count = deal.GetByField(QStringLiteral("DEAL_NOTE"))->Value().AsString().toInt();
            std::this_thread::sleep_for(std::chrono::milliseconds(Random(4)));
            deal.GetByField(QStringLiteral("DEAL_NOTE"))->SetValue(Variant(QString::number(count + 1)));
            DB->InTransaction([&] { deal.Post(); });
        });
        if (done)
            ++FEdits[ADeal];
        return done;
    }

    int FIndex;
    std::mt19937 FRng;
    TObj *FDeal, *FDealProd, *FDealPaym, *FDealShip;
    TObjLink *FLinkProd, *FLinkPaym, *FLinkShip;
    QList<int> FProds, FClients, FCurrs, FDeals;
    int FAdded = 0;
    qint64 FRound = 0;
    qint64 FUnits = 0;
    double FSeconds = 0;
    qint64 FRefused[rfCount] = {};
    qint64 FGaveUp = 0;
    QMap<int, int> FEdits;
    QStringList FOtherTexts;
};

int RunWorkstation(const QString& APath, int AIndex, double ASeconds)
{
    TDB db;
    db.Settings.Database = APath;
    db.Settings.ManyWorkstations = true;
    InstallCatalog(db);
    DB = &db;
    try {
        db.Connect();
        db.Load();
        if (!db.Login(Variant(QStringLiteral("velkor")), Variant(AdminPassword)))
            throw std::runtime_error("velkor cannot log in");
        TWorkstation w(AIndex);
        std::printf("READY\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        w.Run(ASeconds);
        w.Report();
        db.Disconnect();
    } catch (const std::exception& e) {
        std::printf("FAILED %s\n", qPrintable(ExceptionText(e)));
        DB = nullptr;
        return 1;
    }
    DB = nullptr;
    return 0;
}

// ---------------------------------------------------------------- the soak

struct TServer {
    QString Place;     // host/port:/folder
    QString Folder;    // the folder on this machine
    QString Script;    // stops it at the end, when started here
    QString Dir;
    ~TServer()
    {
        if (!Script.isEmpty())
            QProcess::execute(QStringLiteral("bash"), {Script, QStringLiteral("stop"), Dir});
    }
};

void StartServer(TServer& AServer)
{
    AServer.Place = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    if (AServer.Place.isEmpty()) {
        AServer.Script = QStringLiteral(QUORVIX_SOURCE_DIR "/scripts/fbserver.sh");
        AServer.Dir = QDir::temp().filePath(QStringLiteral("quorvix-busyhour-%1").arg(QCoreApplication::applicationPid()));
        QProcess p;
        p.start(QStringLiteral("bash"), {AServer.Script, QStringLiteral("start"), AServer.Dir});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            throw std::runtime_error("the private Firebird server did not start: " + p.readAllStandardError().toStdString());
        static const QRegularExpression line(QStringLiteral("^export (\\w+)='(.*)'$"));
        for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
            if (const auto m = line.match(l); m.hasMatch())
                qputenv(m.captured(1).toUtf8().constData(), m.captured(2).toUtf8());
        AServer.Place = qEnvironmentVariable("QUORVIX_TEST_SERVER");
    }
    const qsizetype colon = AServer.Place.indexOf(u':');
    if (colon < 0)
        throw std::runtime_error("QUORVIX_TEST_SERVER is not host:/folder");
    AServer.Folder = AServer.Place.mid(colon + 1);
}

struct TRound {
    int N = 0;
    qint64 Units = 0;
    double Rate = 0;          // units of work per second, all workstations together
    qint64 Refused[rfCount] = {};
    qint64 GaveUp = 0;
    int Failed = 0;           // workstations that did not finish
    int WrongSums = 0;
    int LostUpdates = 0;
    int Edits = 0;
    QStringList Notes;
};

TRound Soak(const TServer& AServer, const QString& ATemplate, int AN, double ASeconds)
{
    TRound r;
    r.N = AN;
    const QString name = QStringLiteral("busyhour-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(AN);
    const QString local = QDir(AServer.Folder).filePath(name);
    QFile::remove(local);
    if (!QFile::copy(ATemplate, local))
        throw std::runtime_error("cannot copy the demo database into the server's folder");
    QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner);
    const QString path = AServer.Place.left(AServer.Place.indexOf(u':') + 1) + local;

    std::vector<std::unique_ptr<QProcess>> ws;
    for (int i = 0; i < AN; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--workstation"), path, QString::number(i + 1), QString::number(ASeconds)});
        ws.push_back(std::move(p));
    }
    for (auto& p : ws)
        while (!p->canReadLine())
            if (!p->waitForReadyRead(120000))
                throw std::runtime_error("a workstation did not get ready: " + p->readAll().toStdString());
    for (auto& p : ws) {
        const QByteArray ready = p->readLine().trimmed();
        if (ready != "READY")
            throw std::runtime_error("a workstation failed: " + ready.toStdString());
    }
    for (auto& p : ws) {
        p->write("GO\n");
        p->waitForBytesWritten();
    }
    QMap<int, int> edits;
    for (auto& p : ws) {
        if (!p->waitForFinished(static_cast<int>(ASeconds * 1000) + 300000) || p->exitCode() != 0)
            ++r.Failed;
        double seconds = 0;
        for (const QString& l : QString::fromUtf8(p->readAllStandardOutput()).split(u'\n')) {
            const QStringList f = l.split(u' ');
            if (f[0] == QLatin1String("UNITS") && f.size() == 3) {
                r.Units += f[1].toLongLong();
                seconds = f[2].toDouble();
                r.Rate += seconds > 0 ? f[1].toDouble() / seconds : 0;
            } else if (f[0] == QLatin1String("REFUSED") && f.size() == 3) {
                for (int k = 0; k < rfCount; ++k)
                    if (f[1] == QLatin1String(RefusalNames[k]))
                        r.Refused[k] += f[2].toLongLong();
            } else if (f[0] == QLatin1String("GAVEUP") && f.size() == 2) {
                r.GaveUp += f[1].toLongLong();
            } else if (f[0] == QLatin1String("EDIT") && f.size() == 3) {
                edits[f[1].toInt()] += f[2].toInt();
                r.Edits += f[2].toInt();
            } else if (f[0] == QLatin1String("OTHER") || f[0] == QLatin1String("FAILED")) {
                r.Notes.append(l);
            }
        }
    }

    // the checks, on a connection of its own after every workstation has gone
    TDB db;
    db.Settings.Database = path;
    db.Connect();
    auto value = [&](const QString& ASelect) {
        auto q = db.CreateIBSQLS();
        q->SetSQL(ASelect);
        q->ExecQuery();
        return q->Fields(0).AsVariant();
    };
    r.WrongSums = value(QStringLiteral(
        "select count(*) from DEALPROD dp where"
        " dp.DEALPROD_PAID <> (select coalesce(sum(PRODPAYM_SUM), 0) from PRODPAYM p where p.DEALPROD_ID = dp.DEALPROD_ID)"
        " or dp.DEALPROD_SHPD <> (select coalesce(sum(PRODSHIP_CNT), 0) from PRODSHIP s where s.DEALPROD_ID = dp.DEALPROD_ID)"))
                      .AsInteger();
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        const int note = value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(it.key())).AsString().toInt();
        if (note != it.value()) {
            ++r.LostUpdates;
            if (r.Notes.size() < 10)
                r.Notes.append(QStringLiteral("deal %1: note %2 after %3 edits").arg(it.key()).arg(note).arg(it.value()));
        }
    }
    db.Disconnect();
    QFile::remove(local);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--workstation"))
        return RunWorkstation(args[2], args[3].toInt(), args[4].toDouble());

    const double seconds = args.size() > 1 ? args[1].toDouble() : 20;
    const int most = args.size() > 2 ? args[2].toInt() : 8;
    try {
        TServer server;
        StartServer(server);
        // the demo company, made once on this machine and copied for every round
        QTemporaryDir dir;
        const QString demo = QDir(dir.path()).filePath(QStringLiteral("busyhour.fdb"));
        {
            TDB maker;
            InstallCatalog(maker);
            TNewDbOptions options;
            options.AdminPassword = AdminPassword;
            options.Demo = true;
            options.DemoPassword = QStringLiteral("bench-2");
            CreateNewDatabase(maker, demo, options);
            maker.Disconnect();
        }
        std::printf("A firm's busy hour through the Firebird server %s, %.0f s per round\n",
                    qPrintable(server.Place.left(server.Place.indexOf(u':'))), seconds);
        std::printf("  %3s %8s %10s %7s   %-28s %6s %6s %6s %6s\n", "N", "units", "units/s", "ratio",
                    "refused: lock/changed/rest", "gaveup", "edits", "lost", "sums");
        // the server's first attachments load what it keeps for all later ones
        Soak(server, demo, 1, std::min(seconds, 2.0));
        bool ok = true;
        double base = 0;
        for (int n = 1; n <= most; n *= 2) {
            const TRound r = Soak(server, demo, n, seconds);
            if (n == 1)
                base = r.Rate;
            const QString refused = QStringLiteral("%1/%2/%3").arg(r.Refused[rfLock]).arg(r.Refused[rfChanged]).arg(r.Refused[rfRest]);
            std::printf("  %3d %8lld %10.1f %7.2f   %-28s %6lld %6d %6d %6s\n", n, static_cast<long long>(r.Units), r.Rate,
                        base > 0 ? r.Rate / base : 0.0, qPrintable(refused), static_cast<long long>(r.GaveUp), r.Edits,
                        r.LostUpdates, r.WrongSums == 0 ? "right" : qPrintable(QString::number(r.WrongSums) + " wrong"));
            for (const QString& note : r.Notes)
                std::printf("      %s\n", qPrintable(note));
            std::fflush(stdout);
            ok = ok && r.Failed == 0 && r.WrongSums == 0 && r.LostUpdates == 0 && r.Refused[rfOther] == 0 && r.GaveUp == 0;
        }
        std::printf("  checks: every sum kept by triggers equals its rows, no lost update, every refusal known and retried — %s\n",
                    ok ? "met" : "NOT MET");
        std::printf("\n");
        std::fflush(stdout);
        // a login and a deal card, opened twice, through the same server
        const QString card = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorvix_card_bench"));
        if (QFile::exists(card)) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(card, {});
            if (!p.waitForFinished(600000) || p.exitCode() != 0)
                ok = false;
        }
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionText(e)));
        return 1;
    }
}
