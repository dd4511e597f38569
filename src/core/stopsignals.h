#pragma once

#include <functional>

// SIGINT, SIGTERM and SIGHUP for a program that must end in order (roll back,
// detach, remove what it made) rather than where the signal finds it.
//
// The Firebird client installs handlers of its own for SIGINT and SIGTERM that
// shut its engine down at once, leaving the connection dead under the program.
// WatchStopSignals therefore blocks the three signals in the calling thread
// before any other thread exists (threads started later, the engine's included,
// inherit the mask) and takes them with sigwait in one thread of its own. The
// first is recorded and passed to AOnStop, in that thread; a second ends the
// process at once.
//
// Call it first thing in main, before anything starts a thread.
void WatchStopSignals(std::function<void(int ASignal)> AOnStop = {});

// The first stop signal taken, 0 while none came.
int StopSignal();

// Ends the process the way ASignal would have, for a program that finished its
// cleanup and should still report the signal.
[[noreturn]] void DieOfSignal(int ASignal);
