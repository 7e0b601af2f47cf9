#pragma once

#include <atomic>
#include <cstdint>

namespace brivel::vm {

// A thread of the process that reads the clock every few milliseconds for the states whose deadline
// is armed, and raises the flags of each one whose deadline has passed. The lowered code's budget
// checks compare their counts with them, so that code that still holds budget paid for before the
// deadline (a loop returned into, a coroutine resumed) reads the clock at its next check rather than
// spending it. The flags only ask for a reading: the state's own thread decides the timeout.
class DeadlineWatch {
public:
    struct Entry {
        std::atomic<double> deadline{kNever};  // steady-clock seconds; kNever while disarmed
        uint64_t* flags[2] = {};               // the flags' slots (numbers in Lua values)
        uint64_t raised[2] = {};               // what each slot holds when its flag is raised
    };
    static constexpr double kNever = 1e300;

    // Watches `entry` until remove(): its flag slot must stay valid until then. Answers false, and
    // watches nothing, when the thread is not running and cannot be started (a thread limit); a
    // later add() tries again.
    static bool add(Entry* entry);
    static void remove(Entry* entry);
    // Starts the thread again where it is not running (in a child process after fork()). Answers
    // whether it runs.
    static bool ensureRunning();
    // Milliseconds between the thread's readings.
    static constexpr int kPeriodMs = 2;
    // For tests: while paused, the thread raises no flag, so that what a state's own budget reads of
    // the clock can be seen alone.
    static void pauseForTesting(bool paused);
    // For tests: the next `count` starts of the thread fail, as at a thread limit.
    static void failStartsForTesting(int count);
    // For tests: the entries watched.
    static size_t watchedForTesting();
};

}  // namespace brivel::vm
