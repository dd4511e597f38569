// The generic grid over a table of a million rows: the first painted screen
// against a table of ten rows and against QSqlQueryModel over Qt's own Firebird
// driver (QIBASE) on the same file and select text, scrolling through the first
// 100 000 rows with both, and the resident memory after the first screen; and
// the database's share of the first screen of the big table sorted by the key
// descending, by an indexed date both ways, by a column without index, and searched.
//
// The database is made once by the project's own creator, its two tables
// through the schema changes and the catalogue generator, and kept in the
// temporary folder between runs (see CachedDbPath).

#include "benchapp.h"
#include "catalog/obj.h"
#include "core/db.h"
#include "db/demo.h"
#include "db/newdb.h"
#include "query/sql.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/schemadesc.h"
#include "ui/data/windata.h"
#include "ui/shell/msgdlg.h"
#include "views/tbl.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

// Change when the made database must be made again.
const char* const CacheVersion = "2";

constexpr int BigRows = 1000000;
constexpr int SmallRows = 10;
constexpr int KindRows = 10;
constexpr int ScrollRows = 100000;
constexpr int WindowWidth = 1000;
constexpr int WindowHeight = 700;

const char* const AdminLogin = "velkor";
const QString AdminPassword = QStringLiteral("bench");

// ---------------------------------------------------------------- the database

using schema::TColumnDesc;
using schema::TTableDesc;

constexpr unsigned KeyFlags = schema::cfNotNull | schema::cfSys | schema::cfRoAdd | schema::cfRoEdt;

// A table of rows with a text, a number, a date and a reference to the kinds.
TTableDesc RowTable(const char* ATable, const char* ACapt, const char* ACapt2, const char* AKey, const char* AName,
                    const char* ANum, const char* ADate, const char* ALinkSId)
{
    return {ATable, ACapt, ACapt2, schema::tfNone, "%s", {AName}, {
        {AKey, ftPK, 0, KeyFlags, "Код", nullptr, nullptr, {}},
        {AName, ftString, 100, schema::cfNotNull, "Наименование", nullptr, nullptr, {}},
        {ANum, ftNum182, 0, schema::cfNotNull | schema::cfDef0, "Сумма", nullptr, nullptr, {}},
        {ADate, ftDate, 0, schema::cfNone, "Дата", nullptr, nullptr, {}},
        {"BENCHKIND_ID", ftFK, 0, schema::cfNotNull, "Вид", "BENCHKIND", nullptr, {ALinkSId}},
    }};
}

const QList<TTableDesc>& BenchTables()
{
    static const QList<TTableDesc> tables = {
        {"BENCHKIND", "Вид строки", "Виды строк", schema::tfRef, "%s", {"BENCHKIND_NAME"}, {
            {"BENCHKIND_ID", ftPK, 0, KeyFlags, "Код", nullptr, nullptr, {}},
            {"BENCHKIND_NAME", ftString, 50, schema::cfNotNull, "Название", nullptr, nullptr, {}},
        }},
        RowTable("BENCHBIG", "Строка большой таблицы", "Большая таблица", "BENCHBIG_ID", "BENCHBIG_NAME",
                 "BENCHBIG_NUM", "BENCHBIG_DATE", "KindBig"),
        RowTable("BENCHSMALL", "Строка малой таблицы", "Малая таблица", "BENCHSMALL_ID", "BENCHSMALL_NAME",
                 "BENCHSMALL_NUM", "BENCHSMALL_DATE", "KindSmall"),
    };
    return tables;
}

int SelectInt(TDB& ADB, const QString& AText)
{
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(AText);
    q->ExecQuery();
    return q->Eof() ? -1 : q->Fields(0).AsInteger();
}

// Rows of one table in one statement: a loop on the server is much faster
// than a million round trips. The colons mark the block's variable, not
// parameters.
void FillRows(TDB& ADB, const QString& ATable, int ACount)
{
    auto q = ADB.CreateIBSQLC();
    q->ParamCheck = false;
    q->SetSQL(QStringList{
        QStringLiteral("execute block as"),
        QStringLiteral("  declare i integer = 0;"),
        QStringLiteral("begin"),
        QStringLiteral("  while (i < %1) do").arg(ACount),
        QStringLiteral("  begin"),
        QStringLiteral("    insert into %1 (%1_ID, %1_NAME, %1_NUM, %1_DATE, BENCHKIND_ID)").arg(ATable),
        QStringLiteral("    values (gen_id(%1_ID, 1), 'Строка № ' || (:i + 1), (mod(:i * 7919, 100000) + 1) * 0.25,").arg(ATable),
        QStringLiteral("            dateadd(mod(:i, 3650) day to date '2015-01-01'), mod(:i, %1) + 1);").arg(KindRows),
        QStringLiteral("    i = i + 1;"),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    });
    q->ExecQuery();
}

void MakeBenchDb(const QString& APath)
{
    TDB db;
    TNewDbOptions options;
    options.AdminPassword = AdminPassword;
    CreateNewDatabase(db, APath, options);
    CreateBusinessTables(db, BenchTables());
    DescribeTables(db, BenchTables());
    db.InTransaction([&] {
        auto kind = db.CreateIBSQLC();
        kind->SetSQL(QStringLiteral("insert into BENCHKIND (BENCHKIND_ID, BENCHKIND_NAME) values (gen_id(BENCHKIND_ID, 1), :NAME)"));
        for (int i = 1; i <= KindRows; ++i) {
            kind->ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Вид %1").arg(i));
            kind->ExecQuery();
        }
        // the administrator's rights on the new objects
        const int admin = SelectInt(db, QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(AdminLogin));
        GrantAll(db, admin);
    });
    db.InTransaction([&] { FillRows(db, QStringLiteral("BENCHSMALL"), SmallRows); });
    db.InTransaction([&] { FillRows(db, QStringLiteral("BENCHBIG"), BigRows); });
    // A sorted grid walks an index only when one leads with its columns in its
    // direction, the key included (the key's own descending one every table has):
    // Firebird reads no index backwards.
    db.InTransaction([&] {
        auto q = db.CreateIBSQLC();
        for (const char* text : {"create index BENCHBIG_DATE_ID on BENCHBIG (BENCHBIG_DATE, BENCHBIG_ID)",
                                 "create descending index BENCHBIG_DATE_ID_DESC on BENCHBIG (BENCHBIG_DATE, BENCHBIG_ID)"}) {
            q->SetSQL(QString::fromLatin1(text));
            q->ExecQuery();
        }
    });
    db.Disconnect();
}

// The made file, named after what it is made from, so that a change of the
// system tables or of these makes it again.
QString CachedDbPath()
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(CacheVersion);
    for (const QList<TTableDesc>* list : {&schema::SystemTables(), &BenchTables()})
        for (const TTableDesc& t : *list) {
            h.addData(t.Name);
            for (const TColumnDesc& c : t.Columns)
                h.addData(QByteArray(c.Name) + ':' + QByteArray::number(static_cast<int>(c.Type)) + ':' +
                          QByteArray::number(c.Size) + ':' + QByteArray::number(c.Flags));
        }
    return QDir::temp().filePath(QStringLiteral("quorvix-grid-bench-%1.fdb")
                                     .arg(QString::fromLatin1(h.result().toHex().left(12))));
}

// ---------------------------------------------------------------- connections

// Only one of the two is attached at a time: the program's connection refuses
// to share the file.
struct TBenchDb {
    QString Path;
    std::unique_ptr<TDB> Db;
    TObj* Big = nullptr;
    TObj* Small = nullptr;
    QString SelectText;         // what our grid sends for the big table
    QString SmallSelectText;    // and for the small one
    int FirstScreenRows = 0;    // rows our grid fetches for the big table's first screen
};

TBenchDb& Bench()
{
    static TBenchDb b;
    return b;
}

const QString QtConnection = QStringLiteral("bench-qibase");

QString LastFailure;

void UseOurs()
{
    TBenchDb& b = Bench();
    if (QSqlDatabase::contains(QtConnection)) {
        QSqlDatabase::database(QtConnection, false).close();
        QSqlDatabase::removeDatabase(QtConnection);
    }
    if (b.Db->Connected())
        return;
    b.Db->Connect();
    b.Db->Load();
    if (!b.Db->Login(Variant(QString::fromLatin1(AdminLogin)), Variant(AdminPassword)))
        throw std::runtime_error("the benchmark user cannot log in");
    b.Big = b.Db->ObjList->GetObjByTable(QStringLiteral("BENCHBIG"));
    b.Small = b.Db->ObjList->GetObjByTable(QStringLiteral("BENCHSMALL"));
}

QSqlDatabase UseQt()
{
    TBenchDb& b = Bench();
    if (b.Db->Connected()) {
        b.Big = b.Small = nullptr;
        b.Db->Clear();
        b.Db->Disconnect();
    }
    if (QSqlDatabase::contains(QtConnection))
        return QSqlDatabase::database(QtConnection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QtConnection);
    db.setDatabaseName(b.Path);
    db.setUserName(b.Db->Settings.UserName);
    db.setPassword(b.Db->Settings.Password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open())
        throw std::runtime_error(("QIBASE: " + db.lastError().text()).toStdString());
    return db;
}

// ---------------------------------------------------------------- windows

// Waits until the view shows a full screen of rows (or all there are) and has
// painted it.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(QAbstractItemView* AView) : FView(AView)
    {
        AView->viewport()->installEventFilter(this);
        connect(AView->model(), &QAbstractItemModel::rowsInserted, this, [this] { FPainted = false; });
        connect(AView->model(), &QAbstractItemModel::modelReset, this, [this] { FPainted = false; });
    }

    bool Wait()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!(Filled() && FPainted)) {
            if (Clock::now() > deadline)
                return false;
            QApplication::processEvents();
        }
        return true;
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // the event is seen before it is handled; it is handled once processEvents returns
        if (AEvent->type() == QEvent::Paint)
            FPainted = true;
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    bool Filled() const
    {
        QAbstractItemModel* m = FView->model();
        if (!FView->isVisible())
            return false;
        if (!m->canFetchMore(QModelIndex()))
            return true;
        const int last = m->rowCount() - 1;
        return last >= 0 && FView->visualRect(m->index(last, 0)).bottom() >= FView->viewport()->height();
    }

    QAbstractItemView* FView;
    bool FPainted = false;
};

// Our data window on an object, as a window of the program shows it.
struct TOurWindow {
    QWidget Window;
    std::unique_ptr<TWinData> Data;
    QTableView* View;
    QAbstractItemModel* Model;

    explicit TOurWindow(TObj* AObj)
    {
        Window.resize(WindowWidth, WindowHeight);
        auto* box = new QVBoxLayout(&Window);
        box->setContentsMargins(0, 0, 0, 0);
        Data = std::make_unique<TWinData>(nullptr, &Window);
        Data->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
        Data->Open();
        View = Data->WinTbl->vt;
        Model = Data->WinTbl->Model;
        Window.show();
    }
};

// The same select in QSqlQueryModel and a plain QTableView.
struct TQtWindow {
    QWidget Window;
    QTableView* View;
    QSqlQueryModel* Model;

    explicit TQtWindow(const QSqlDatabase& ADb)
    {
        Window.resize(WindowWidth, WindowHeight);
        auto* box = new QVBoxLayout(&Window);
        box->setContentsMargins(0, 0, 0, 0);
        View = new QTableView(&Window);
        box->addWidget(View);
        Model = new QSqlQueryModel(&Window);
        QSqlQuery q(ADb);
        q.prepare(Bench().SelectText);
        q.exec();
        if (q.lastError().isValid())
            throw std::runtime_error(("QIBASE: " + q.lastError().text()).toStdString());
        Model->setQuery(std::move(q));
        View->setModel(Model);
        Window.show();
    }
};

// Processor time of the calling thread, which runs the windows, the models and
// the embedded database engine.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The wall time of the measured part as the iteration's time, its processor
// time as a counter averaged over the iterations.
class TPartTimer {
public:
    TPartTimer() : FWall(Clock::now()), FCpu(ThreadCpuSeconds()) {}
    void Stop(benchmark::State& AState, double& ACpuSum) const
    {
        AState.SetIterationTime(std::chrono::duration<double>(Clock::now() - FWall).count());
        ACpuSum += ThreadCpuSeconds() - FCpu;
    }

private:
    Clock::time_point FWall;
    double FCpu;
};

void SetCpuCounter(benchmark::State& AState, double ACpuSum)
{
    AState.counters["cpu_ms"] = benchmark::Counter(ACpuSum * 1000.0, benchmark::Counter::kAvgIterations);
}

long long VmRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A failure ends the benchmark with its message, not the run.
void Run(benchmark::State& AState, const std::function<void()>& AWork)
{
    try {
        AWork();
    } catch (const std::exception& e) {
        AState.SkipWithError(qPrintable(ExceptionText(e)));
    }
}

bool Failed(benchmark::State& AState)
{
    if (LastFailure.isEmpty())
        return false;
    AState.SkipWithError(qPrintable(LastFailure));
    return true;
}

// Creating the window on the object to its first painted screen; the window is
// closed outside the timing. Then the memory of the process, with one more
// window open.
template <typename TWindow, typename TMake>
void FirstScreen(benchmark::State& AState, const TMake& AMake)
{
    {
        std::unique_ptr<TWindow> warm = AMake();
        TPaintWatch(warm->View).Wait();
    }
    double cpu = 0;
    for (auto _ : AState) {
        const TPartTimer timer;
        std::unique_ptr<TWindow> w = AMake();
        TPaintWatch watch(w->View);
        if (!watch.Wait()) {
            AState.SkipWithError("the first screen was never painted");
            return;
        }
        timer.Stop(AState, cpu);
        AState.counters["rows_fetched"] = w->Model->rowCount();
        if (Failed(AState))
            return;
    }
    SetCpuCounter(AState, cpu);
    std::unique_ptr<TWindow> w = AMake();
    TPaintWatch(w->View).Wait();
    AState.counters["VmRSS_MiB"] = static_cast<double>(VmRssKiB()) / 1024.0;
}

// From the first screen to 100 000 fetched rows, moving the scroll bar to its end
// as a person dragging it down would.
template <typename TWindow, typename TMake>
void Scroll(benchmark::State& AState, const TMake& AMake, const std::function<void(TWindow&)>& AOnFirstScreen = {})
{
    long long rows = 0;
    double cpu = 0;
    for (auto _ : AState) {
        std::unique_ptr<TWindow> w = AMake();
        if (!TPaintWatch(w->View).Wait()) {
            AState.SkipWithError("the first screen was never painted");
            return;
        }
        if (AOnFirstScreen)
            AOnFirstScreen(*w);
        QAbstractItemModel* m = w->Model;
        QScrollBar* bar = w->View->verticalScrollBar();
        const int first = m->rowCount();
        const TPartTimer timer;
        while (m->rowCount() < ScrollRows && m->canFetchMore(QModelIndex())) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
        }
        timer.Stop(AState, cpu);
        rows += m->rowCount() - first;
        if (m->rowCount() < ScrollRows) {
            AState.SkipWithError("scrolling ended before 100 000 rows");
            return;
        }
        if (Failed(AState))
            return;
    }
    AState.SetItemsProcessed(rows);
    SetCpuCounter(AState, cpu);
    AState.counters["rows_per_cpu_s"] = static_cast<double>(rows) / cpu;
}

void BM_FirstScreenOurs(benchmark::State& AState, bool ABig)
{
    Run(AState, [&] {
        UseOurs();
        TObj* obj = ABig ? Bench().Big : Bench().Small;
        FirstScreen<TOurWindow>(AState, [obj] { return std::make_unique<TOurWindow>(obj); });
    });
}

void BM_FirstScreenQt(benchmark::State& AState)
{
    Run(AState, [&] {
        const QSqlDatabase db = UseQt();
        FirstScreen<TQtWindow>(AState, [&db] { return std::make_unique<TQtWindow>(db); });
    });
}

void BM_ScrollOurs(benchmark::State& AState)
{
    Run(AState, [&] {
        UseOurs();
        TObj* obj = Bench().Big;
        Scroll<TOurWindow>(AState, [obj] { return std::make_unique<TOurWindow>(obj); });
    });
}

// The same with the grid fetching as many rows per request of the view as
// QSqlQueryModel does, once the first screen is shown: how much of the
// difference is the number of requests.
void BM_ScrollOursBatch(benchmark::State& AState)
{
    Run(AState, [&] {
        UseOurs();
        TObj* obj = Bench().Big;
        const int batch = static_cast<int>(AState.range(0));
        Scroll<TOurWindow>(AState, [obj] { return std::make_unique<TOurWindow>(obj); },
                           [batch](TOurWindow& AWindow) { AWindow.Data->WinTbl->Model->BatchSize = batch; });
    });
}

// Runs the statement and reads its first ARows rows as the grid would; returns how many came.
int ReadFirstRows(TIBSQL* AQuery, int ARows)
{
    int n = 0;
    for (AQuery->ExecQuery(); !AQuery->Eof() && n < ARows; AQuery->Next(), ++n)
        for (int i = 0; i < AQuery->FieldCount(); ++i) {
            Variant v = AQuery->Fields(i).AsVariant();
            benchmark::DoNotOptimize(v);
        }
    AQuery->Close();
    return n;
}

// The database's share of the first screen: the grid's own select text,
// prepared, executed and read for as many rows as the first screen fetches.
void BM_GridSelect(benchmark::State& AState, bool ABig)
{
    Run(AState, [&] {
        UseOurs();
        const QString text = ABig ? Bench().SelectText : Bench().SmallSelectText;
        const int rows = Bench().FirstScreenRows;
        double cpu = 0;
        for (auto _ : AState) {
            const TPartTimer timer;
            auto q = DB->CreateIBSQLS();
            q->SetSQL(text);
            ReadFirstRows(q.get(), rows);
            timer.Stop(AState, cpu);
        }
        SetCpuCounter(AState, cpu);
    });
}

// The same for the big table's select as the grid writes it sorted or searched:
// what the database adds to the first screen when the user clicks a header or
// types into the search box.
enum TVariant { vKeyDesc, vDateAsc, vDateDesc, vNameAsc, vSearch777, vSearch7777 };

void BM_GridSelectVariant(benchmark::State& AState, TVariant AVariant)
{
    Run(AState, [&] {
        UseOurs();
        TObj* obj = Bench().Big;
        TTbl tbl;
        tbl.LoadByUser(obj, nullptr, DB->CurrentUserId, true);
        obj->ReadAcc();
        TSQL sql;
        sql.SetObj(obj);
        sql.AddTbl(&tbl);
        auto column = [&](const QString& AField) {
            for (int i = 0; i < sql.SQLFldList.Count(); ++i)
                if (sql.SQLFldList[i]->Fld->Field() == AField && sql.SQLFldList[i]->Join == sql.JoinList.First())
                    return i;
            throw std::runtime_error(("no column " + AField).toStdString());
        };
        switch (AVariant) {
        case vKeyDesc: sql.SetOrder({{sql.PKSQLFldIndex, true}}); break;
        case vDateAsc: sql.SetOrder({{column(QStringLiteral("BENCHBIG_DATE")), false}}); break;
        case vDateDesc: sql.SetOrder({{column(QStringLiteral("BENCHBIG_DATE")), true}}); break;
        case vNameAsc: sql.SetOrder({{column(QStringLiteral("BENCHBIG_NAME")), false}}); break;
        case vSearch777: sql.SetSearch(QStringLiteral("777")); break;
        case vSearch7777: sql.SetSearch(QStringLiteral("7777")); break;
        }
        const QString text = sql.GetSelectSQL();
        const int rows = Bench().FirstScreenRows;
        double cpu = 0;
        for (auto _ : AState) {
            const TPartTimer timer;
            auto q = DB->CreateIBSQLS();
            q->SetSQL(text);
            sql.SetParams(q.get());
            const int n = ReadFirstRows(q.get(), rows);
            timer.Stop(AState, cpu);
            AState.counters["rows_fetched"] = n;
        }
        SetCpuCounter(AState, cpu);
    });
}

void BM_ScrollQt(benchmark::State& AState)
{
    Run(AState, [&] {
        const QSqlDatabase db = UseQt();
        Scroll<TQtWindow>(AState, [&db] { return std::make_unique<TQtWindow>(db); });
    });
}

// ---------------------------------------------------------------- set-up and summary

void PrepareDb()
{
    TBenchDb& b = Bench();
    b.Path = CachedDbPath();
    if (!QFile::exists(b.Path)) {
        std::fprintf(stderr, "Making %s (1 000 000 rows, once)...\n", qPrintable(b.Path));
        const QString part = b.Path + QStringLiteral(".part");
        QFile::remove(part);
        const auto t0 = Clock::now();
        try {
            MakeBenchDb(part);
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        if (!QFile::rename(part, b.Path))
            throw std::runtime_error("cannot move the made database into place");
        std::fprintf(stderr, "made in %.1f s\n", std::chrono::duration<double>(Clock::now() - t0).count());
    }
    b.Db = std::make_unique<TDB>();
    b.Db->Settings.Database = b.Path;
    InstallCatalog(*b.Db);
    DB = b.Db.get();
    UseOurs();
    if (!b.Big || !b.Small)
        throw std::runtime_error("the benchmark tables are not in the catalogue");
    const int big = SelectInt(*b.Db, QStringLiteral("select count(*) from BENCHBIG"));
    const int small = SelectInt(*b.Db, QStringLiteral("select count(*) from BENCHSMALL"));
    if (big != BigRows || small != SmallRows)
        throw std::runtime_error("the cached database has the wrong row counts; remove it");
    for (TObj* obj : {b.Big, b.Small}) {
        TOurWindow w(obj);
        TPaintWatch(w.View).Wait();
        if (obj == b.Big)
            b.FirstScreenRows = w.Model->rowCount();
        // QSqlQueryModel gets the text as it is, with nothing to bind
        if (!w.Data->WinTbl->IBSQLSelect->ParamNames().isEmpty())
            throw std::runtime_error("the grid's select has parameters");
        (obj == b.Big ? b.SelectText : b.SmallSelectText) = w.Data->WinTbl->IBSQLSelect->Text();
    }
}

// Keeps the figures of every run for the comparisons printed at the end.
class TKeepReporter : public benchmark::ConsoleReporter {
public:
    TKeepReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& ARuns) override
    {
        // one run of a benchmark, or the median of its repetitions
        for (const Run& r : ARuns)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                Runs[r.run_name.function_name] = r;
        ConsoleReporter::ReportRuns(ARuns);
    }
    std::map<std::string, Run> Runs;
};

// The comparisons the figures are for, each as wall time (what the person
// waits; on a busy machine it includes waiting for a processor) and as the
// main thread's processor time.
void PrintSummary(TKeepReporter& AReporter)
{
    auto& runs = AReporter.Runs;
    auto has = [&](const char* AName) { return runs.count(AName) > 0; };
    auto counter = [&](const char* AName, const char* ACounter) { return runs[AName].counters[ACounter].value; };
    auto ratio = [&](const char* AWhat, const char* AUpper, const char* ALower, const char* AAim) {
        if (!has(AUpper) || !has(ALower))
            return;
        const benchmark::BenchmarkReporter::Run& u = runs[AUpper];
        const benchmark::BenchmarkReporter::Run& l = runs[ALower];
        const double uc = u.counters.at("cpu_ms").value, lc = l.counters.at("cpu_ms").value;
        std::printf("  %s: wall %.2f / %.2f ms = %.3f; processor %.2f / %.2f ms = %.3f (%s)\n", AWhat,
                    u.GetAdjustedRealTime(), l.GetAdjustedRealTime(), u.GetAdjustedRealTime() / l.GetAdjustedRealTime(),
                    uc, lc, uc / lc, AAim);
    };
    std::printf("\nSummary\n");
    ratio("first screen, ours, 1 000 000 rows / 10 rows", "FirstScreen/Ours/1000000rows", "FirstScreen/Ours/10rows",
          "aim <= 1.5");
    ratio("first screen, 1 000 000 rows, QSqlQueryModel / ours", "FirstScreen/QSqlQueryModel/1000000rows",
          "FirstScreen/Ours/1000000rows", "aim >= 1.3");
    ratio("the grid's select and its first rows, 1 000 000 rows / 10 rows", "GridSelect/Ours/1000000rows",
          "GridSelect/Ours/10rows", "the database's share");
    for (const auto& [name, what, aim] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"GridSelect/Ours/1000000rows/KeyDesc", "sorted by the key, descending", "aim <= 2"},
             {"GridSelect/Ours/1000000rows/DateAsc", "sorted by the indexed date", "aim <= 2"},
             {"GridSelect/Ours/1000000rows/DateDesc", "sorted by the indexed date, descending", "aim <= 2"},
             {"GridSelect/Ours/1000000rows/NameAsc", "sorted by the name, which has no index", "a sort of the table"},
             {"GridSelect/Ours/1000000rows/Search777", "searched for \"777\" (3 700 rows, 1 in 270)", "first screen"},
             {"GridSelect/Ours/1000000rows/Search7777", "searched for \"7777\" (280 rows, 1 in 3 600)", "first screen"}})
        ratio((std::string("the grid's select and its first rows, 1 000 000 rows, ") + what + " / unsorted").c_str(),
              name, "GridSelect/Ours/1000000rows", aim);
    // the window's own share is the same whatever the select: the first screen of a sorted or searched grid
    if (has("FirstScreen/Ours/1000000rows") && has("GridSelect/Ours/1000000rows"))
        for (const char* name : {"GridSelect/Ours/1000000rows/KeyDesc", "GridSelect/Ours/1000000rows/DateAsc",
                                 "GridSelect/Ours/1000000rows/DateDesc", "GridSelect/Ours/1000000rows/Search777",
                                 "GridSelect/Ours/1000000rows/Search7777"})
            if (has(name)) {
                const double screen = runs["FirstScreen/Ours/1000000rows"].GetAdjustedRealTime();
                const double plain = runs["GridSelect/Ours/1000000rows"].GetAdjustedRealTime();
                const double variant = runs[name].GetAdjustedRealTime();
                std::printf("  first screen estimated as the unsorted one with %s's select: %.2f ms = %.3f of the unsorted"
                            " (aim <= 2)\n", name, screen - plain + variant, (screen - plain + variant) / screen);
            }
    for (const char* ours : {"Scroll100k/Ours", "Scroll100k/Ours/BatchSize"})
        if (has(ours) && has("Scroll100k/QSqlQueryModel")) {
            const double o = counter(ours, "items_per_second");
            const double q = counter("Scroll100k/QSqlQueryModel", "items_per_second");
            const double oc = counter(ours, "rows_per_cpu_s");
            const double qc = counter("Scroll100k/QSqlQueryModel", "rows_per_cpu_s");
            std::printf("  scrolling to row 100 000, %s / QSqlQueryModel: rows per wall second %.0f / %.0f = %.3f;"
                        " rows per processor second %.0f / %.0f = %.3f (aim >= 1)\n",
                        ours, o, q, o / q, oc, qc, oc / qc);
        }
    if (has("FirstScreen/Ours/1000000rows") && has("FirstScreen/Ours/10rows")) {
        const double big = counter("FirstScreen/Ours/1000000rows", "VmRSS_MiB");
        const double small = counter("FirstScreen/Ours/10rows", "VmRSS_MiB");
        std::printf("  VmRSS after the first screen, ours, 1 000 000 rows / 10 rows: %.1f / %.1f MiB = %.3f\n", big,
                    small, big / small);
    }
    if (has("FirstScreen/QSqlQueryModel/1000000rows"))
        std::printf("  VmRSS after the first screen, QSqlQueryModel, 1 000 000 rows: %.1f MiB"
                    " (our catalogue unloaded and our connection closed meanwhile)\n",
                    counter("FirstScreen/QSqlQueryModel/1000000rows", "VmRSS_MiB"));
}

} // namespace

int main(int argc, char** argv)
{
    QuietOffscreen();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // a failure inside Qt's event loop ends the run instead of opening a dialog
    AppExceptionHandler = [](std::exception_ptr AE) { LastFailure = ExceptionText(AE); };
    benchmark::Initialize(&argc, argv);
    try {
        PrepareDb();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(ExceptionText(e)));
        return 1;
    }
    std::printf("Database: %s\nWindow %dx%d; our first screen fetches %d rows\n"
                "Select of the grid and of QSqlQueryModel:\n%s\n",
                qPrintable(Bench().Path), WindowWidth, WindowHeight, Bench().FirstScreenRows,
                qPrintable(Bench().SelectText));

    // The small table first, so that memory after it cannot include the big
    // one's; then QSqlQueryModel, so that the connections change hands twice.
    auto add = [](const char* AName, auto&& AFn, auto... AArgs) {
        return benchmark::RegisterBenchmark(AName, AFn, AArgs...)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    // the short ones repeated on this shared machine: the median of five runs counts
    add("FirstScreen/Ours/10rows", BM_FirstScreenOurs, false)->Iterations(20)->Repetitions(5);
    add("FirstScreen/Ours/1000000rows", BM_FirstScreenOurs, true)->Iterations(20)->Repetitions(5);
    add("FirstScreen/QSqlQueryModel/1000000rows", BM_FirstScreenQt)->Iterations(20)->Repetitions(5);
    add("GridSelect/Ours/10rows", BM_GridSelect, false)->Iterations(20)->Repetitions(5);
    add("GridSelect/Ours/1000000rows", BM_GridSelect, true)->Iterations(20)->Repetitions(5);
    add("GridSelect/Ours/1000000rows/KeyDesc", BM_GridSelectVariant, vKeyDesc)->Iterations(20)->Repetitions(5);
    add("GridSelect/Ours/1000000rows/DateAsc", BM_GridSelectVariant, vDateAsc)->Iterations(20)->Repetitions(5);
    add("GridSelect/Ours/1000000rows/DateDesc", BM_GridSelectVariant, vDateDesc)->Iterations(20)->Repetitions(5);
    add("GridSelect/Ours/1000000rows/NameAsc", BM_GridSelectVariant, vNameAsc)->Iterations(2);
    add("GridSelect/Ours/1000000rows/Search777", BM_GridSelectVariant, vSearch777)->Iterations(5)->Repetitions(3);
    add("GridSelect/Ours/1000000rows/Search7777", BM_GridSelectVariant, vSearch7777)->Iterations(5)->Repetitions(3);
    add("Scroll100k/Ours", BM_ScrollOurs)->Iterations(3);
    add("Scroll100k/Ours/BatchSize", BM_ScrollOursBatch)->Arg(256)->Iterations(3);
    add("Scroll100k/QSqlQueryModel", BM_ScrollQt)->Iterations(3);

    TKeepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    Bench().Db.reset();
    DB = nullptr;
    return 0;
}
