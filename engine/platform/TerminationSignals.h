#pragma once
// A program asked to end (a closed terminal, Ctrl+C, a logout): SIGTERM, SIGHUP and SIGINT are
// noted for the main loop to act on, never acted on inside the handler. A signal the program was
// started with ignored (nohup, a script's background job) stays ignored.

namespace brivel {

// How long after the first signal a further SIGTERM or SIGINT waits for the program to act on it.
inline constexpr int kTerminationGraceSeconds = 5;

// Installs the handler of SIGTERM, SIGHUP and SIGINT, except for each of them that is ignored now.
// The first signal is noted for terminationSignal(); a later SIGHUP is ignored. A closed terminal
// or a logout may send several signals at once, so a later SIGTERM or SIGINT waits too, while the
// program's orderly end is under way (beginOrderlyEnd) or less than `graceSeconds` have passed
// since the first; only after that (a main loop stuck in one pass) does it end the process at
// once, by that signal under the action it had before. Each later signal writes one line in
// `logCategory` to the log (`logCategory` must stay valid). Main thread, before other threads
// start.
void installTerminationHandler(const char* logCategory, int graceSeconds = kTerminationGraceSeconds);

// The first termination signal received since installTerminationHandler, or 0.
int terminationSignal();

// The program has begun its orderly end (what it keeps is being written): from now on every
// further signal waits for it. Any thread; async-signal-safe.
void beginOrderlyEnd();

// Gives each signal the handler took the action it had before installTerminationHandler, and
// forgets the one received and the orderly end.
void restoreTerminationActions();

}  // namespace brivel
