#pragma once
// A program asked to end (a closed terminal, Ctrl+C, a logout): SIGTERM, SIGHUP and SIGINT are
// noted for the main loop to act on, never acted on inside the handler. A signal the program was
// started with ignored (nohup, a script's background job) stays ignored.

namespace brivel {

// Installs the handler of SIGTERM, SIGHUP and SIGINT, except for each of them that is ignored now.
// The first signal is noted for terminationSignal(); a later SIGHUP is ignored; a later SIGTERM or
// SIGINT ends the process at once, by that signal under the action it had before, writing one line
// in `logCategory` to the log first (`logCategory` must stay valid). Main thread, before other
// threads start.
void installTerminationHandler(const char* logCategory);

// The first termination signal received since installTerminationHandler, or 0.
int terminationSignal();

// Gives each signal the handler took the action it had before installTerminationHandler, and
// forgets the one received.
void restoreTerminationActions();

}  // namespace brivel
