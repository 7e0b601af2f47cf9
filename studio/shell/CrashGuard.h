#pragma once
// What the studio does when it crashes (a fatal signal): a log line, and a recovery copy of
// unsaved work written by a copy of the process, never by the signal handler itself. Requests to
// end (a logout, a closed terminal, Ctrl+C) are platform/TerminationSignals.h's.
// The end on a crash or a signal, and its time limits: docs/studio.md.

namespace studio {

struct CrashSave {
    // Whether there is anything to save. Runs inside the signal handler: it may only read plain
    // flags. Null: never.
    bool (*needed)() = nullptr;
    // Writes the recovery copy; true once it is written. Runs in a copy of the crashed process
    // forked inside the handler (platform/ForkedCopy.h, ForkFrom::CrashHandler), single-threaded,
    // where it may use the normal save path: a heap or a lock the crash left held makes only that
    // copy wait or die, and it is ended after `timeoutSeconds` in any case.
    bool (*save)() = nullptr;
    unsigned timeoutSeconds = 10;
};

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. On a fatal signal it writes
// "Fatal signal <number>" at ERROR in `category` to the process log with async-signal-safe calls;
// when `crashSave.needed()` says so, a forked copy runs `crashSave.save` and the log says what it
// kept ("Fatal signal <number>: unsaved work kept", "... kept without its record", "...: the
// unsaved work could not be kept"); then the process ends by the signal as it would have without
// the handler. `category` must stay valid. Main thread, before other threads start: the handler
// runs on an alternate stack of that thread (kCrashStackBytes, reserved once), so a stack overflow
// there reaches it too.
void installCrashGuard(const char* category, CrashSave crashSave);

// Gives the five signals their default action back.
void removeCrashGuard();

// The size of the alternate stack the crash handler and the save it forks run on.
inline constexpr unsigned long kCrashStackBytes = 64ul << 20;

}  // namespace studio
