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
    // Writes the recovery copy. Runs in a forked, single-threaded copy of the crashed process,
    // where it may use the normal save path; a heap too damaged to save makes only that copy
    // die, and it is ended after `timeoutSeconds` in any case.
    void (*save)() = nullptr;
    unsigned timeoutSeconds = 10;
};

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. On a fatal signal it writes
// "Fatal signal <number>" at ERROR in `category` to the process log with async-signal-safe calls;
// when `crashSave.needed()` says so, it forks (without the fork handlers, which could wait on a
// lock the crashed thread holds), lets the child run `crashSave.save` under an alarm and waits for
// it; then the process ends by the signal as it would have without the handler. `category` must
// stay valid. Main thread, before other threads start: the handler runs on an alternate stack of
// that thread (kCrashStackBytes, reserved once), so a stack overflow there reaches it too.
void installCrashGuard(const char* category, CrashSave crashSave);

// Gives the five signals their default action back.
void removeCrashGuard();

// The size of the alternate stack the crash handler and the save it forks run on.
inline constexpr unsigned long kCrashStackBytes = 64ul << 20;

}  // namespace studio
