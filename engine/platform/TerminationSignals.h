#pragma once
// A program asked to end (a closed terminal, Ctrl+C, a logout): SIGTERM, SIGHUP and SIGINT are
// noted for the main loop to act on, never acted on inside the handler. A signal the program was
// started with ignored (nohup, a script's background job) stays ignored.

namespace brivel {

// How long after the first signal a further SIGTERM or SIGINT waits for the program to act on it.
inline constexpr int kTerminationGraceSeconds = 5;

// How long a SIGTERM or SIGINT waits for an orderly end that does not finish (a stalled disk, a
// shutdown that blocks), counted from the first signal or from the start of an orderly end that
// no signal asked for, whichever came first.
inline constexpr int kOrderlyEndLimitSeconds = 30;

// Installs the handler of SIGTERM, SIGHUP and SIGINT, except for each of them that is ignored now.
// The first signal is noted for terminationSignal(); a later SIGHUP is ignored. A closed terminal
// or a logout may send several signals at once, so a later SIGTERM or SIGINT waits too, while the
// program's orderly end is under way (beginOrderlyEnd) or less than `graceSeconds` have passed
// since the first; only after that (a main loop stuck in one pass) does it end the process at
// once, by that signal under the action it had before. One that came within the grace ends the
// process so when the grace is over, unless the orderly end has begun by then: a thread of its
// own, started here, watches for that. Either way, the unsaved work is kept first
// (keepBeforeEndingAtOnce). An orderly end waited for no longer than `orderlyEndLimitSeconds`: a
// SIGTERM or SIGINT during it, the first one included, ends the process at once from then on, once
// the copy of unsaved work it writes is done (orderlyEndKept) or has taken the keep's time. Each
// later signal, and a first one that ends the process, writes one line in `logCategory` to the log
// (`logCategory` must stay valid), and so do the end when the grace is over and the keep. Main
// thread, before other threads start.
void installTerminationHandler(const char* logCategory, int graceSeconds = kTerminationGraceSeconds,
                               int orderlyEndLimitSeconds = kOrderlyEndLimitSeconds);

// What the program keeps when a signal ends it at once while its orderly end has not begun (a
// pass of the main loop that does not end): a forked, single-threaded copy of the process writes
// it, as a crash's copy does, and the process ends by the signal once the copy has ended.
struct KeepBeforeEnd {
    // Whether there is anything to keep. May run inside the handler: plain flags only. Null: always.
    bool (*needed)() = nullptr;
    // Writes it, in the forked copy; true once it is written. Null: nothing is kept.
    bool (*keep)() = nullptr;
    // The copy is ended after this long; the orderly end's own copy is waited for as long.
    unsigned timeoutSeconds = 10;
};

// Sets what is kept before an end at once. Main thread, before installTerminationHandler.
void keepBeforeEndingAtOnce(KeepBeforeEnd keep);

// The first termination signal received since installTerminationHandler, or 0.
int terminationSignal();

// The program has begun its orderly end (what it keeps is being written): from now on every
// further signal waits for it, up to the limit; past the limit, a copy of unsaved work still being
// written is waited for, up to the keep's time from here. Never returns when the process is
// already being ended at once (a forked copy keeps the work instead). Any thread;
// async-signal-safe.
void beginOrderlyEnd();

// What the orderly end keeps is written: past the limit, a signal ends the process at once.
void orderlyEndKept();

// Gives each signal the handler took the action it had before installTerminationHandler, and
// forgets the one received and the orderly end.
void restoreTerminationActions();

}  // namespace brivel
