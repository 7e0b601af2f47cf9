#pragma once
// A program asked to end (a closed terminal, Ctrl+C, a logout, a service manager's stop): SIGTERM,
// SIGHUP and SIGINT are noted for the main loop to act on, never acted on inside the handler. A
// signal the program was started with ignored (nohup, a script's background job) stays ignored.
// One signal ends the program in bounded time, whatever holds its main loop.

namespace brivel {

// How long after the first signal a further SIGTERM or SIGINT waits for the program to act on it.
inline constexpr int kTerminationGraceSeconds = 5;

// How long the orderly end may take (a stalled disk, a shutdown that blocks), counted from the
// first signal or from the start of an orderly end that no signal asked for, whichever came first.
inline constexpr int kOrderlyEndLimitSeconds = 30;

// How long the first signal waits for the program to begin its orderly end (a pass of the main
// loop that scripts hold) before the program is ended at once.
inline constexpr int kUnansweredSignalLimitSeconds = 10;

// Installs the handler of SIGTERM, SIGHUP and SIGINT, except for each of them that is ignored now,
// and starts the thread that watches the limits. The first signal is noted for
// terminationSignal(); a later SIGHUP is ignored. The process is ended at once (by the signal,
// under the action it had before), never inside the handler but on the watching thread:
// - when the program has not begun its orderly end (beginOrderlyEnd) `unansweredLimitSeconds`
//   after the first signal (by the first);
// - by a further SIGTERM or SIGINT once `graceSeconds` have passed since the first (one that came
//   within the grace waits until it is over), unless the orderly end has begun by then: a closed
//   terminal or a logout may send several signals at once;
// - once an orderly end that a signal asked for (or that a signal came during) has run past
//   `orderlyEndLimitSeconds`, or by a signal that comes after that; a copy the orderly end still
//   writes is waited for first, up to the keep's time from its start (orderlyEndKept).
// An end at once before the orderly end has begun has a forked copy of the process keep the unsaved
// work first (keepBeforeEndingAtOnce). Each further signal, and each end at once with what its copy
// kept, writes one line in `logCategory` to the log (`logCategory` must stay valid): a further
// signal that waits is a warning, an end at once an error. Main thread, before other threads start.
void installTerminationHandler(const char* logCategory, int graceSeconds = kTerminationGraceSeconds,
                               int orderlyEndLimitSeconds = kOrderlyEndLimitSeconds,
                               int unansweredLimitSeconds = kUnansweredSignalLimitSeconds);

// What the program keeps when it is ended at once before its orderly end has begun: a copy of the
// process forked on the watching thread (platform/ForkedCopy.h) writes it, and the process ends
// by the signal once the copy has ended.
struct KeepBeforeEnd {
    // Whether there is anything to keep. Plain flags only. Null: always.
    bool (*needed)() = nullptr;
    // Writes it, in the forked copy; true once it is written. It may allocate and start threads,
    // but must take no lock another thread may hold (the log takes none there). Null: nothing is
    // kept.
    bool (*keep)() = nullptr;
    // The copy is ended after this long; the orderly end's own copy is waited for as long.
    unsigned timeoutSeconds = 10;
};

// Sets what is kept before an end at once. Main thread, before installTerminationHandler.
void keepBeforeEndingAtOnce(KeepBeforeEnd keep);

// The first termination signal received since installTerminationHandler, or 0.
int terminationSignal();

// The program has begun its orderly end (what it keeps is being written): from now on every
// further signal waits for it, up to the limit. Never returns when the process is already being
// ended at once (a forked copy keeps the work instead). Any thread; async-signal-safe.
void beginOrderlyEnd();

// What the orderly end keeps is written: past the limit, the process is ended at once.
void orderlyEndKept();

// Gives each signal the handler took the action it had before installTerminationHandler, and
// forgets the one received and the orderly end.
void restoreTerminationActions();

}  // namespace brivel
