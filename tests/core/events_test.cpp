#include "support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace {

void Post(TDB& ADB, const char* AName)
{
    ADB.InTransaction([&] {
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringLiteral("execute block as begin post_event '%1'; end").arg(QLatin1String(AName)));
        q->ExecQuery();
    });
}

bool WaitFor(const std::function<bool()>& ADone, int AMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!ADone() && t.elapsed() < AMs)
        QThread::msleep(5);
    return ADone();
}

// Gives the engine's thread time to deliver what it would.
void Settle()
{
    QThread::msleep(500);
}

// An interest in engine events is told of each post once, on the engine's own
// thread; a post made while it was not queued is told at the next Queue, none is
// told twice; after Cancel, and after the attachment closed, nothing comes.
TEST_F(DbTest, EngineEventsComeOncePerPostUntilCancelled)
{
    auto other = OtherWorkstation(*Db);
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    QThread* main = QThread::currentThread();
    TIBEvents events(Db->ibdb.get(), {QStringLiteral("QUORVIX$PROBE")}, [&] {
        ++calls;
        if (QThread::currentThread() == main)
            onMainThread = true;
    });
    // The engine may answer a first interest with the counts it starts from, at
    // once or a little later on a busy machine: a post made now is told either in
    // that answer or in the next; queued again until nothing more comes, the
    // interest then knows every count.
    events.Queue();
    Post(*other, "QUORVIX$PROBE");
    ASSERT_TRUE(WaitFor([&] { return events.DeliveryCount() >= 1; }));
    for (int seen = -1, round = 0; seen != events.DeliveryCount() && round < 10; ++round) {
        seen = events.DeliveryCount();
        events.Queue();
        Settle();
    }
    const int start = events.DeliveryCount();
    ASSERT_LE(start, 2);

    Post(*other, "QUORVIX$PROBE");
    ASSERT_TRUE(WaitFor([&] { return events.DeliveryCount() == start + 1; }));
    // delivered: nothing more until queued again, also for a new post
    Post(*other, "QUORVIX$PROBE");
    Post(*other, "QUORVIX$OTHER");
    Settle();
    EXPECT_EQ(events.DeliveryCount(), start + 1);
    // the post made meanwhile is not lost
    events.Queue();
    ASSERT_TRUE(WaitFor([&] { return events.DeliveryCount() == start + 2; }));
    events.Queue();
    Settle();
    EXPECT_EQ(events.DeliveryCount(), start + 2) << "nothing is told twice";

    events.Cancel();
    Post(*other, "QUORVIX$PROBE");
    Settle();
    EXPECT_EQ(events.DeliveryCount(), start + 2);

    // queued again, the post made meanwhile is told; then the attachment cancels
    // the interest before it detaches
    events.Queue();
    ASSERT_TRUE(WaitFor([&] { return events.DeliveryCount() == start + 3; }));
    events.Queue();
    Db->Disconnect();
    EXPECT_FALSE(events.Queued());
    Post(*other, "QUORVIX$PROBE");
    Settle();
    EXPECT_EQ(events.DeliveryCount(), start + 3);
    EXPECT_EQ(calls.load(), events.DeliveryCount());
    EXPECT_FALSE(onMainThread.load());
    EXPECT_THROW(events.Queue(), EIBError);
}

} // namespace
