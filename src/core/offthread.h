#pragma once

#include "core/ibsql.h"
#include "core/variant.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QObject;

// Runs AWork on a worker thread against the connection's attachment (DB) while
// AWaiting runs on this thread: the user interface spins an event loop there
// and may call DB->CancelOperation(); AFinished() tells AWaiting when to return.
// When the work ends the worker wakes this thread's event dispatcher, so a loop
// of QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents) notices at
// once. Returns after the worker has ended; what AWork raised is raised here.
// Nothing else may use the connection meanwhile. Should AWaiting raise, the work
// is cancelled, waited for, and AWaiting's exception raised.
void RunOffThread(const std::function<void()>& AWork,
                  const std::function<void(const std::function<bool()>& AFinished)>& AWaiting);

// One select run in the background on an attachment of its own (the same
// connection settings as DB), so the connection stays free meanwhile: a grid's
// count and totals. Start prepares the statement and calls ABind on the calling
// thread; the first row, or the failure, comes back on the calling thread's event
// loop. Cancel() stops it through the engine; the destructor cancels and waits.
class TBackgroundSelect {
public:
    TBackgroundSelect(const QString& ASQL, const std::function<void(TIBSQL*)>& ABind);
    ~TBackgroundSelect();
    TBackgroundSelect(const TBackgroundSelect&) = delete;
    TBackgroundSelect& operator=(const TBackgroundSelect&) = delete;

    // Raises (on this thread) when the statement cannot be prepared or bound.
    // ADone gets the values of the first row (nulls when the select gives none);
    // AFailed the message for the user (the engine's text on its next line) and
    // whether it failed because it was cancelled. One of them is called, once,
    // unless the object is destroyed first. May be started again after either.
    void Start(std::function<void(std::vector<Variant> ARow)> ADone,
               std::function<void(const QString& AMessage, bool ACancelled)> AFailed);
    void Cancel();
    // Started and neither callback called yet.
    bool Running() const { return FRunning; }

private:
    struct TState;
    void Finish();

    QString FSQL;
    std::function<void(TIBSQL*)> FBind;
    std::unique_ptr<TIBDatabase> FDb;
    std::unique_ptr<TIBTransaction> FTra;
    std::unique_ptr<TIBSQL> FQuery;
    std::shared_ptr<TState> FState;
    std::shared_ptr<bool> FAlive;       // false once destroyed; read on the calling thread only
    QObject* FContext = nullptr;       // delivers the result on the calling thread
    std::thread FThread;
    bool FRunning = false;
    bool FInCallback = false;
};
