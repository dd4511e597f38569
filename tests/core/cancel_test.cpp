/*
 * Tests the cancelling of running statements and the helpers that run database work off the
 * calling thread, against a test database seeded with forty rows in NUMS. Slow catalogue cross
 * joins keep a statement inside the engine long enough to be interrupted by TCanceller, by a
 * waiting loop that calls CancelOperation, or by TBackgroundSelect::Cancel. The tests then check
 * that IsCancelled recognises the failure and that ExpectUsable still passes on the same
 * attachment. RunOffThread takes the work and a waiter that pumps the event loop until AFinished
 * turns true. TBackgroundSelect reports its row or failure through callbacks that the tests
 * receive while pumping events.
 */
#include "core/offthread.h"

#include "support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// Status codes placed in an EIBError's status list when building errors by hand for the
// IsCancelled test.
constexpr qint64 IscCancelled = 335544794;      // isc_cancelled
constexpr qint64 IscLockConflict = 335544345;   // isc_lock_conflict

// Runs for minutes unless cancelled: every combination of three catalogue tables, sorted.
const QString SlowSelect = QStringLiteral(
    "select a.RDB$FIELD_NAME, b.RDB$FIELD_NAME, c.RDB$FIELD_NAME\r\n"
    "from RDB$RELATION_FIELDS a, RDB$RELATION_FIELDS b, RDB$RELATION_FIELDS c\r\n"
    "order by 3 desc, 2, 1\r\n");
// A single count over a four-way cross join returns nothing until the engine has walked the whole
// product, so the background tests have a long window in which to cancel it.
const QString SlowCount = QStringLiteral(
    "select count(*) from RDB$RELATION_FIELDS a, RDB$RELATION_FIELDS b, RDB$RELATION_FIELDS c,"
    " RDB$RELATION_FIELDS d\r\n");

// Calls ACancel again and again from another thread until AStop: a cancel that
// comes before the statement reaches the engine is a no-op by design.
class TCanceller {
public:
    // The thread starts at once and sleeps 20 ms before each call, so cancels come about every 20
    // ms. The lambda reads FStop through this, which works because FStop is declared, and so
    // initialised, before FThread.
    explicit TCanceller(std::function<void()> ACancel)
        : FThread([this, c = std::move(ACancel)] {
              while (!FStop.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  c();
              }
          })
    {
    }
    // Joining means no cancel is still in flight once the destructor returns. If the thread was
    // already sleeping when FStop was set, ACancel is still called once more before the loop sees
    // the flag.
    ~TCanceller()
    {
        FStop.store(true);
        FThread.join();
    }

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class CancelTest : public DbTest {
protected:
    // N_SUM is 1.25 times the id, so ids 21 to 40 have a sum above 25 (20 rows). Every fourth id
    // (10 rows) is named Ёж and the other 30 are named Кот, and later tests count on these
    // numbers.
    void SetUp() override
    {
        DbTest::SetUp();
        ExecSQL(*Db, "create table NUMS (N_ID integer not null primary key, N_SUM numeric(18,2), N_NAME varchar(20))");
        Db->InTransaction([&] {
            auto q = Db->CreateIBSQLC();
            q->SetSQL("insert into NUMS values (:ID, :S, :NAME)");
            for (int i = 1; i <= 40; ++i) {
                q->ParamByName("ID").SetAsInteger(i);
                q->ParamByName("S").SetValue(Variant::FromScaled(i * 12500));      // 1.25 * i
                q->ParamByName("NAME").SetAsString(i % 4 == 0 ? QStringLiteral("Ёж") : QStringLiteral("Кот"));
                q->ExecQuery();
            }
        });
    }

    // The attachment still answers, on the read transaction and in a unit of work.
    void ExpectUsable()
    {
        EXPECT_EQ(SelectValue(*Db, "select count(*) from NUMS"), Variant(40));
        // The update runs in a unit of work, and the read-back shows that both the write path and
        // the read path still work after a cancel.
        ExecSQL(*Db, "update NUMS set N_NAME = 'Лис' where N_ID = 1");
        EXPECT_EQ(SelectValue(*Db, "select N_NAME from NUMS where N_ID = 1"), Variant(QStringLiteral("Лис")));
    }

    // Spins this thread's event loop until ADone, as a window waiting for a result does.
    static void WaitFor(const std::function<bool()>& ADone)
    {
        // Gives up silently after 120 s, leaving the caller's following ASSERT to report the
        // timeout. Each round waits at most 50 ms for events, so ADone is checked about that
        // often.
        QElapsedTimer t;
        t.start();
        while (!ADone() && t.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
};

// The canceller lives only inside the block, so its destructor stops and joins it before q is
// reused. Fetching with Next lets a cancel also land while rows are being fetched, not only during
// ExecQuery.
TEST_F(CancelTest, ASlowSelectCancelledFromAnotherThreadFailsAsCancelledAndTheConnectionStaysUsable)
{
    auto q = Db->CreateIBSQLS();
    q->SetSQL(SlowSelect);
    std::exception_ptr failure;
    {
        TCanceller canceller([&] { Db->CancelOperation(); });
        try {
            q->ExecQuery();
            while (!q->Eof())
                q->Next();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ASSERT_TRUE(failure) << "the select ran to its end";
    EXPECT_TRUE(IsCancelled(failure)) << ExceptionText(failure).toStdString();
    q->Close();
    // the same statement runs again, and so does everything else
    q->SetSQL("select count(*) from NUMS where N_SUM > 25");
    // Same TIBSQL after Close; only ids 21 to 40 have N_SUM above 25, hence 20.
    q->ExecQuery();
    EXPECT_EQ(q->Fields(0).AsVariant(), Variant(20));
    q->Close();
    ExpectUsable();
}

TEST_F(CancelTest, ACancelWhenNothingRunsTouchesNoLaterStatement)
{
    // nothing running at all
    Db->CancelOperation();
    // Passes only if the earlier cancel was not kept for this later select.
    EXPECT_EQ(SelectValue(*Db, "select count(*) from NUMS"), Variant(40));
    // a job that is between two statements when the cancel comes: the later
    // statements of that job may be cancelled, those after it never
    {
        // While busy is alive the cancel falls between two statements of a job, so the select
        // inside may either succeed or fail as cancelled. Both outcomes are accepted, but any
        // other EIBError fails the check.
        TIBDatabase::TBusy busy(Db->ibdb.get());
        Db->CancelOperation();
        try {
            SelectValue(*Db, "select count(*) from NUMS");
        } catch (const EIBError& e) {
            EXPECT_TRUE(IsCancelled(e)) << e.what();
        }
    }
    ExpectUsable();
}

// Covers an EIBError itself and an exception_ptr in which RaisePos raised a new error while the
// engine error was being handled. A plain ExceptionPos with no engine error behind it is not a
// cancel.
TEST_F(CancelTest, IsCancelledTellsACancelFromOtherFailuresAlsoInAChain)
{
    const EIBError cancelled(QStringLiteral("operation was cancelled"), QList<qint64>{IscCancelled});
    const EIBError other(QStringLiteral("lock conflict"), QList<qint64>{IscLockConflict});
    EXPECT_TRUE(IsCancelled(cancelled));
    EXPECT_FALSE(IsCancelled(other));
    // RaisePos is called while AE is the exception being handled, and what it raises is the
    // exception captured. The empty exception_ptr at the end is reached only if RaisePos returned.
    auto wrapped = [](const EIBError& AE) {
        try {
            try {
                throw AE;
            } catch (...) {
                RaisePos(QStringLiteral("Не удалось открыть таблицу."));
            }
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    EXPECT_TRUE(IsCancelled(wrapped(cancelled)));
    EXPECT_FALSE(IsCancelled(wrapped(other)));
    EXPECT_FALSE(IsCancelled(std::make_exception_ptr(ExceptionPos(QStringLiteral("Ошибка")))));
    // The cancel status maps to this fixed text, which the background cancel test also expects
    // from the failure callback.
    EXPECT_EQ(EngineErrorMessage(cancelled), QStringLiteral("Выполнение запроса отменено."));
}

TEST_F(CancelTest, RunOffThreadGivesBackTheWorkAndItsFailure)
{
    int count = 0;
    int loops = 0;
    // The second function is the waiter: RunOffThread hands it AFinished, and it pumps events
    // until the work is done. Ten of the forty ids are multiples of four, hence a count of 10.
    RunOffThread([&] { count = SelectValue(*Db, "select count(*) from NUMS where N_NAME = 'Ёж'").AsInteger(); },
                 [&](const std::function<bool()>& AFinished) {
                     while (!AFinished()) {
                         ++loops;
                         QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                     }
                 });
    EXPECT_EQ(count, 10);
    EXPECT_GE(loops, 0);

    // what the work raises comes back here unchanged
    const QString text = RaisedMessage([&] {
        // The engine's message names the unknown column, so finding it in the text shows that the
        // worker's exception came back to this thread.
        RunOffThread([&] { SelectValue(*Db, "select NO_SUCH_COLUMN from NUMS"); },
                     [](const std::function<bool()>& AFinished) {
                         while (!AFinished())
                             QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                     });
    });
    EXPECT_TRUE(text.contains(QStringLiteral("NO_SUCH_COLUMN"))) << text.toStdString();
    ExpectUsable();
}

TEST_F(CancelTest, RunOffThreadCancelledWhileWaitingFailsAsCancelled)
{
    std::exception_ptr failure;
    bool sawRunning = false;
    try {
        // The waiter acts as a window: after 200 ms it assumes the worker is in the engine. From
        // then on it calls CancelOperation on every round until the work ends, so a cancel that
        // came too early is repeated.
        RunOffThread(
            [&] {
                auto q = Db->CreateIBSQLS();
                q->SetSQL(SlowSelect);
                TCursorGuard guard(q.get());
                q->ExecQuery();
            },
            [&](const std::function<bool()>& AFinished) {
                // the window's Esc: cancel while the worker is in the engine, then wait on
                QElapsedTimer t;
                t.start();
                while (!AFinished()) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                    if (t.elapsed() > 200) {
                        sawRunning = true;
                        Db->CancelOperation();
                    }
                }
            });
    } catch (...) {
        failure = std::current_exception();
    }
    // If sawRunning is false, the work ended within 200 ms, before any cancel was sent.
    ASSERT_TRUE(sawRunning);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(IsCancelled(failure)) << ExceptionText(failure).toStdString();
    ExpectUsable();
}

TEST_F(CancelTest, ABackgroundSelectGivesItsRowOnTheCallingThreadAndStartsAgain)
{
    // The second argument sets the parameters before the run. Start takes the row callback and the
    // failure callback, and the select on Db while Running shows that the test's own connection
    // stays free.
    TBackgroundSelect count(QStringLiteral("select count(*), sum(N_SUM) from NUMS where N_NAME = :NAME\r\n"),
                            [](TIBSQL* AQuery) { AQuery->ParamByName("NAME").SetAsString(QStringLiteral("Кот")); });
    std::optional<std::vector<Variant>> row;
    QString failed;
    const std::thread::id here = std::this_thread::get_id();
    bool onThisThread = false;
    count.Start(
        [&](std::vector<Variant> ARow) {
            onThisThread = std::this_thread::get_id() == here;
            row = std::move(ARow);
        },
        [&](const QString& AMessage, bool) { failed = AMessage; });
    EXPECT_TRUE(count.Running());
    // the connection itself stays free meanwhile
    EXPECT_EQ(SelectValue(*Db, "select count(*) from NUMS"), Variant(40));
    WaitFor([&] { return row.has_value() || !failed.isEmpty(); });
    ASSERT_TRUE(row.has_value()) << failed.toStdString();
    EXPECT_TRUE(onThisThread);
    EXPECT_FALSE(count.Running());
    ASSERT_EQ(row->size(), 2u);
    // 30 rows of "Кот": ids 1..40 without multiples of 4, 1.25 each per id
    EXPECT_EQ((*row)[0], Variant(30));
    // Sums the ids not divisible by 4: 820 minus 220 gives 600, and 600 times 1.25 gives 750.00.
    int sumIds = 0;
    for (int i = 1; i <= 40; ++i)
        if (i % 4 != 0)
            sumIds += i;
    EXPECT_EQ((*row)[1].AsString(), Variant::FromScaled(sumIds * 12500).AsString());

    // again, after a change the second run sees
    ExecSQL(*Db, "delete from NUMS where N_ID = 1");
    // Same object started again after its first run ended. Id 1 was a Кот row, so the count falls
    // from 30 to 29.
    row.reset();
    count.Start([&](std::vector<Variant> ARow) { row = std::move(ARow); },
                [&](const QString& AMessage, bool) { failed = AMessage; });
    WaitFor([&] { return row.has_value() || !failed.isEmpty(); });
    ASSERT_TRUE(row.has_value()) << failed.toStdString();
    EXPECT_EQ((*row)[0], Variant(29));
}

TEST_F(CancelTest, ABackgroundSelectFailsWithAMessageOrRaisesWhenItCannotBePrepared)
{
    // a statement that cannot be prepared: raised by Start, on this thread
    TBackgroundSelect bad(QStringLiteral("select count(*) from NO_SUCH_TABLE\r\n"), {});
    // Preparation happens inside Start on this thread, so the unknown table raises there even with
    // empty callbacks, and the object is not left Running.
    EXPECT_FALSE(RaisedText([&] { bad.Start({}, {}); }).isEmpty());
    EXPECT_FALSE(bad.Running());
    // one that fails while it runs: AFailed, not cancelled
    TBackgroundSelect div(QStringLiteral("select sum(1 / (N_ID - 7)) from NUMS\r\n"), {});
    // Division by zero occurs at N_ID = 7, after preparation has succeeded, so it arrives through
    // the failure callback. cancelled starts true so that the callback must clear it.
    bool done = false, failed = false, cancelled = true;
    QString message;
    div.Start([&](std::vector<Variant>) { done = true; },
              [&](const QString& AMessage, bool ACancelled) {
                  failed = true;
                  message = AMessage;
                  cancelled = ACancelled;
              });
    WaitFor([&] { return done || failed; });
    EXPECT_FALSE(done);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(message.contains(QStringLiteral("Ошибка базы данных."))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("divide"))) << message.toStdString();
}

TEST_F(CancelTest, ABackgroundSelectCancelledFailsAsCancelled)
{
    TBackgroundSelect count(SlowCount, {});
    bool done = false, failed = false, cancelled = false;
    QString message;
    count.Start([&](std::vector<Variant>) { done = true; },
                [&](const QString& AMessage, bool ACancelled) {
                    failed = true;
                    message = AMessage;
                    cancelled = ACancelled;
                });
    // let it reach the engine, then cancel as the window's button does
    QElapsedTimer t;
    t.start();
    // The 200 ms of pumped events give the worker time to reach the engine before Cancel. The
    // failure callback must then report ACancelled true with the fixed cancel text.
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    count.Cancel();
    WaitFor([&] { return done || failed; });
    EXPECT_FALSE(done);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(message, QStringLiteral("Выполнение запроса отменено."));
    EXPECT_FALSE(count.Running());
    ExpectUsable();
}

TEST_F(CancelTest, ABackgroundSelectDestroyedWhileRunningCancelsWaitsAndCallsNothing)
{
    // Destroying the object while SlowCount runs must leave both callbacks uncalled, even after
    // posted events are delivered. In the second part, the row callback resets the unique_ptr that
    // owns the object, so the object is destroyed from within its own callback. WaitFor ends once
    // owned is empty.
    bool called = false;
    {
        TBackgroundSelect count(SlowCount, {});
        count.Start([&](std::vector<Variant>) { called = true; }, [&](const QString&, bool) { called = true; });
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // a result posted before the end is dropped with its object
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);
    // its attachment is gone: this connection is again the only one
    EXPECT_EQ(Db->ibdb->AttachedUserNames().size(), 1);
    ExpectUsable();

    // destroyed by its own callback
    auto owned = std::make_unique<TBackgroundSelect>(QStringLiteral("select count(*) from NUMS\r\n"),
                                                     std::function<void(TIBSQL*)>());
    int got = -1;
    owned->Start(
        [&](std::vector<Variant> ARow) {
            got = ARow[0].AsInteger();
            owned.reset();
        },
        {});
    WaitFor([&] { return !owned; });
    EXPECT_EQ(got, 40);
    QCoreApplication::processEvents();
}

} // namespace
