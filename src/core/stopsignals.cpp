/*
 * Takes SIGINT, SIGTERM and SIGHUP synchronously in one detached thread blocked in sigwait. The
 * first signal seen is kept in FirstSignal for StopSignal to read. DieOfSignal ends the process by
 * that signal once cleanup is done.
 */
#include "core/stopsignals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> FirstSignal{0};

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void WatchStopSignals(std::function<void(int ASignal)> AOnStop)
{
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onStop = std::move(AOnStop)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            // exchange stores the new signal and returns the previous one. A non-zero result means
            // this is the second signal, so the process exits at once; SIGTERM (15), for example,
            // gives exit code 143.
            if (FirstSignal.exchange(sig) != 0)
                _exit(128 + sig);
            if (onStop)
                onStop(sig);
        }
    }).detach();
}

int StopSignal()
{
    return FirstSignal.load();
}

void DieOfSignal(int ASignal)
{
    // Restores the default action and unblocks the signal, so that raise terminates the process by
    // it. The _exit after it is reached only if raise returned.
    std::signal(ASignal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, ASignal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(ASignal);
    _exit(128 + ASignal);
}
