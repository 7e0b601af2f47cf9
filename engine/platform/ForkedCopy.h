#pragma once
// Unsaved work kept by a forked copy of the process: the one way a crash and an end at once keep
// it. The copy is single-threaded, runs the program's normal save path under an alarm, and tells
// what it wrote through a page it shares with the process, so that a copy ended midway still
// tells.

namespace brivel {

// What a copy reports it wrote (forkedCopyWrote), as bits.
inline constexpr unsigned kCopyWroteWork = 1;    // the work itself, which the next start offers
inline constexpr unsigned kCopyWroteRecord = 2;  // the record beside it: what the work was, where from

// Where the copy is forked from.
enum class ForkFrom {
    // A thread outside any signal handler: fork(), whose handlers give the copy a heap, stdio and
    // a loader it can use, whatever locks other threads held at that moment.
    Thread,
    // A fatal signal's handler: _Fork(), without the handlers, which could wait for ever on a lock
    // the crashed thread holds; the copy has the heap as the crash left it.
    CrashHandler,
};

struct ForkedCopyResult {
    bool forked = false;     // a copy was made
    bool succeeded = false;  // its keep returned true, before its alarm
    unsigned wrote = 0;      // what it reported written, even when it was ended midway
};

// Maps the page copies report in. Main thread, before a handler may fork a copy (a handler cannot
// map memory); without it a copy tells only whether it succeeded.
void prepareForkedCopy();

// Runs `keep` in a forked copy of the process and waits for it: its alarm ends it after
// `timeoutSeconds`, a kill a second later; a copy that even the kill does not end within 2 seconds
// (its write stuck in the kernel on a stalled disk) is left to end by itself, and reported as not
// kept. One copy runs at a time: called while another thread's copy runs, it waits for that one
// (as long) and returns its result. In the copy every signal is unblocked, SIGALRM and the fatal
// signals take their default action (a crash there ends only the copy), and the log writes
// without its lock (Log::beginForkedCopy). The process itself makes only async-signal-safe calls
// here.
ForkedCopyResult keepInForkedCopy(bool (*keep)(), unsigned timeoutSeconds, ForkFrom from);

// In the copy: `part` (kCopyWroteWork, kCopyWroteRecord) is written. Outside a copy it does
// nothing. Async-signal-safe.
void forkedCopyWrote(unsigned part);

// Whether this process is a forked copy that keeps unsaved work: code it runs then takes what it
// needs from what the process prepared before the fork. Async-signal-safe.
bool inForkedCopy();

// What the log says the copy kept: "unsaved work kept", "unsaved work kept without its record"
// or "the unsaved work could not be kept". Never null.
const char* forkedCopyOutcome(const ForkedCopyResult& result);

}  // namespace brivel
