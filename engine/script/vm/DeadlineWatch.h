#pragma once
// How a script is stopped at its deadline: docs/script-vm.md.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brivel::vm {

struct ThreadSlot;

// A thread of the process that sleeps until the earliest armed deadline of the states it watches.
// When one passes, it raises the state's flag, which the C work of the library and the bindings
// reads as it goes, and interrupts the thread that armed the deadline with a signal, whose handler
// (on that thread) has LuaJIT's hook set on the state, as LuaJIT's own interpreter does for Ctrl+C:
// the hook stops interpreted code at its next instruction and compiled code as it starts a trace or
// passes a loop. Until the state answers (arms again, or disarms), the interruption is repeated.
// A thread may run several states, one inside a host call of another (the server's and the client's
// in a single-player game): each interruption of the thread sets the hook on every one of them
// whose deadline has passed, in whatever order they were made or armed. The watch thread itself
// never touches a state.
class DeadlineWatch {
public:
    static constexpr double kNever = 1e300;

    struct Entry {
        // Sets the hook. Called on the thread that armed the deadline, from a signal handler, while
        // that thread may be anywhere in the state's code: it must do only what LuaJIT allows there.
        void (*interrupt)(Entry* entry) = nullptr;
        void* owner = nullptr;  // for `interrupt`: its state
        std::atomic<double> deadline{kNever};  // steady-clock seconds
        std::atomic<bool> passed{false};       // the deadline has passed; cleared by arming again
        // Guarded by the watch's lock:
        ThreadSlot* thread = nullptr;  // the thread that armed the deadline
        uint64_t threadLife = 0;       // which life of that slot
        double interruptAgainAt = 0;
        Entry* nextPending = nullptr;  // the next in the list that the thread's interruption takes
        // In that list, or taken from it by a handler that has not yet set its hook: set by the
        // watch, cleared by the handler once done with the entry.
        std::atomic<bool> pending{false};
    };

    // Watches `entry` until remove(). Answers false, and watches nothing, when the thread is not
    // running and cannot be started (a thread limit); a later add() tries again.
    static bool add(Entry* entry);
    // Stops watching `entry`; once it returns, no handler is setting its hook, and none will.
    static void remove(Entry* entry);
    // Arms `entry` for the calling thread, which runs its state: `deadline` in steady-clock seconds.
    // Answers false when the thread is not running and cannot be started (in a child process made by
    // fork(), say): then nothing interrupts the state. Once it returns, no interruption of another
    // thread touches the state.
    static bool arm(Entry* entry, double deadline);
    // On the thread that armed it: from then on, until it is armed again, no interruption touches
    // the state, and another thread may run it.
    static void disarm(Entry* entry);

    // Seconds between the interruptions of a state that has not answered.
    static constexpr double kRepeatSeconds = 0.002;
    // For tests: while paused, the thread raises no flag and interrupts no state, so that what a
    // state's own checks read of the clock can be seen alone.
    static void pauseForTesting(bool paused);
    // For tests: the next `count` starts of the thread fail, as at a thread limit.
    static void failStartsForTesting(int count);
    // For tests: the entries watched.
    static size_t watchedForTesting();
    // For tests: the times the thread has woken up.
    static uint64_t wakeUpsForTesting();
};

}  // namespace brivel::vm
