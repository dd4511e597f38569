/*
 * Runs database work off the user interface thread in two ways. RunOffThread blocks its caller: it
 * marks the shared attachment busy, runs the work on a worker while the caller's waiting callback
 * spins an event loop, and rethrows on the caller's thread what the worker raised.
 * TBackgroundSelect returns at once instead: Start opens a private attachment, a read transaction
 * and a prepared statement, a worker fetches the first row and closes them, and the outcome is
 * queued to a context QObject that lives on the starting thread. A fresh TState for each start and
 * a shared alive flag let the queued delivery tell whether its run and its owner are still
 * current.
 */
#include "core/offthread.h"

#include "core/db.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QThread>

void RunOffThread(const std::function<void()>& AWork,
                  const std::function<void(const std::function<bool()>& AFinished)>& AWaiting)
{
    // finished is atomic because the worker writes it and AFinished reads it on this thread;
    // failure needs no atomic, since it is read only after the join.
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    // Taken on the calling thread before the worker starts: wakeUp from the worker makes a loop
    // blocked in WaitForMoreEvents return and poll AFinished again. It is null when this thread
    // has no event dispatcher, and then no wake-up is sent.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    TIBDatabase* ibdb = DB && DB->ibdb ? DB->ibdb.get() : nullptr;
    // Busy from before the worker starts until it has ended: a cancel between two
    // statements of the work still reaches the engine, and what the event loop
    // runs meanwhile (a catalogue event) keeps off the attachment from the start.
    std::unique_ptr<TIBDatabase::TBusy> busy;
    if (ibdb)
        busy = std::make_unique<TIBDatabase::TBusy>(ibdb);
    // The lambda captures locals by reference, so every way out of this function joins the worker
    // before those locals go.
    std::thread worker([&] {
        try {
            AWork();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        if (dispatcher)
            dispatcher->wakeUp();
    });
    try {
        AWaiting([&finished] { return finished.load(); });
    } catch (...) {
        // The worker is still on the attachment here: the engine is asked to cancel so the join
        // need not wait for the whole work, and the join must come before the rethrow, or
        // destroying a joinable std::thread would call std::terminate.
        if (ibdb)
            ibdb->CancelOperation();
        worker.join();
        throw;
    }
    worker.join();
    // Rethrown only after the join, so the caller never sees the exception while the worker still
    // runs.
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- TBackgroundSelect

struct TBackgroundSelect::TState {
    // Set by Cancel on the owner's thread and read by the worker, both before and after ExecQuery.
    std::atomic<bool> Cancelled{false};
};

namespace {

const QString CancelledText = QStringLiteral("Выполнение запроса отменено.");

} // namespace

// FAlive is shared with every queued delivery; the destructor sets it false, so a delivery that
// arrives later returns without touching this.
TBackgroundSelect::TBackgroundSelect(const QString& ASQL, const std::function<void(TIBSQL*)>& ABind)
    : FSQL(ASQL), FBind(ABind), FAlive(std::make_shared<bool>(true))
{
}

// Cancel and join come first: only then has the worker stopped using FDb, FTra and FQuery, which
// are reset below.
TBackgroundSelect::~TBackgroundSelect()
{
    *FAlive = false;
    Cancel();
    if (FThread.joinable())
        FThread.join();
    // destroyed by its own callback: Qt is still delivering to the context
    if (FContext) {
        if (FInCallback)
            FContext->deleteLater();
        else
            delete FContext;
    }
    // Statement, then transaction, then attachment, each released before the one it depends on;
    // errors are swallowed because a destructor must not throw.
    try {
        FQuery.reset();
        FTra.reset();
        FDb.reset();
    } catch (...) {
    }
}

// Before the first Start FState is null and this does nothing. The flag is set first, so a worker
// that has not reached ExecQuery skips it; CancelOperation interrupts a statement already running
// on the private attachment.
void TBackgroundSelect::Cancel()
{
    if (!FState)
        return;
    FState->Cancelled.store(true);
    if (FDb)
        FDb->CancelOperation();
}

// Called by the worker after its fetch and on the calling thread when Start fails. The statement
// goes before the commit; FDb is only closed, not reset, and the next Start replaces it.
void TBackgroundSelect::Finish()
{
    try {
        FQuery.reset();
        if (FTra && FTra->InTransaction())
            FTra->Commit();
    } catch (...) {
        // only read; the attachment's end rolls it back
    }
    try {
        FDb->Close();
    } catch (...) {
    }
}

void TBackgroundSelect::Start(std::function<void(std::vector<Variant> ARow)> ADone,
                              std::function<void(const QString& AMessage, bool ACancelled)> AFailed)
{
    // FRunning is cleared only by the queued delivery, so a second Start before a callback has run
    // raises.
    if (FRunning)
        RaisePos(QStringLiteral("TBackgroundSelect.Start: запрос уже выполняется."));
    if (!DB || !DB->ibdb || !DB->ibdb->Connected())
        RaisePos(QStringLiteral("Нет подключения к базе данных."));
    // A std::thread must be joined before FThread is assigned again at the end of Start.
    if (FThread.joinable())
        FThread.join();
    FQuery.reset();
    FTra.reset();
    // A separate attachment with the main connection's database name and parameters, so the select
    // does not occupy DB's attachment.
    FDb = std::make_unique<TIBDatabase>();
    FDb->DatabaseName = DB->ibdb->DatabaseName;
    FDb->Params = DB->ibdb->Params;
    FDb->SetStatementCacheOn(false);
    FDb->Helper = true;
    try {
        FDb->Open();
        FTra = std::make_unique<TIBTransaction>(FDb.get());
        // one snapshot: the count and the sums describe the same rows
        FTra->Params = {QStringLiteral("read"), QStringLiteral("concurrency"), QStringLiteral("nowait")};
        FTra->StartTransaction();
        FQuery = std::make_unique<TIBSQL>(FDb.get(), FTra.get());
        FQuery->SetSQL(FSQL);
        FQuery->Prepare();
        // FBind runs here on the calling thread, before any worker exists.
        if (FBind)
            FBind(FQuery.get());
    } catch (...) {
        // Releases what was opened and rethrows; FRunning is still false, so Start may be called
        // again.
        Finish();
        throw;
    }
    // Created once and reused by every run; it belongs to the thread that first called Start, and
    // queued deliveries run there.
    if (!FContext)
        FContext = new QObject;
    FState = std::make_shared<TState>();
    FRunning = true;
    std::shared_ptr<TState> state = FState;
    std::shared_ptr<bool> alive = FAlive;
    QObject* context = FContext;
    // The worker reaches FDb and FQuery through this; the destructor joins it before releasing
    // them.
    FThread = std::thread([this, state, alive, context, done = std::move(ADone), failed = std::move(AFailed)]() mutable {
        std::vector<Variant> row;
        QString message;
        bool ok = false;
        bool cancelled = false;
        try {
            TIBDatabase::TBusy busy(FDb.get());
            if (!state->Cancelled.load()) {
                TCursorGuard guard(FQuery.get());
                FQuery->ExecQuery();
                // One value per field, each null when there is no row: "select count(*), sum(X)"
                // over no rows gives two nulls.
                for (int i = 0; i < FQuery->FieldCount(); ++i)
                    row.push_back(FQuery->Eof() ? Variant::Null() : FQuery->Fields(i).AsVariant());
                ok = true;
            }
        } catch (const EIBError& e) {
            cancelled = IsCancelled(e);
            // The user's message is the engine's error description, a line break, then the
            // engine's own text.
            message = cancelled ? CancelledText : EngineErrorMessage(e) + QStringLiteral("\r\n") + e.Message();
        } catch (...) {
            message = ExceptionText(std::current_exception());
        }
        if (state->Cancelled.load()) {
            // asked to stop: a result that came in time is not wanted either
            ok = false;
            cancelled = true;
            message = CancelledText;
        }
        // the attachment is given back at once, not when the owner goes
        Finish();
        // Queued to context, so the lambda runs in the calling thread's event loop; the worker
        // ends right after posting, so the join inside does not wait long.
        QMetaObject::invokeMethod(
            context,
            [this, state, alive, ok, cancelled, message, row = std::move(row), done = std::move(done),
             failed = std::move(failed)]() mutable {
                // Dropped when the owner is gone or when FState no longer holds the state this run
                // was started with.
                if (!*alive || state != FState)
                    return;
                if (FThread.joinable())
                    FThread.join();
                FRunning = false;
                // Tells the destructor, should a callback destroy the owner, to defer deleting the
                // context.
                FInCallback = true;
                if (ok) {
                    if (done)
                        done(std::move(row));
                } else if (failed) {
                    failed(message, cancelled);
                }
                // A false alive means this object was destroyed inside the callback, so no member
                // may be touched.
                if (*alive)
                    FInCallback = false;
            },
            Qt::QueuedConnection);
    });
}
