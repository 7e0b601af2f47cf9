#include "platform/TerminationSignals.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "core/Log.h"
#include "platform/ForkedCopy.h"

namespace brivel {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// The watch forks the copy that keeps the unsaved work, which runs the save path on this stack.
constexpr std::size_t kWatchStackBytes = 64u << 20;

const char* gCategory = "Engine";
volatile sig_atomic_t gTermination = 0;
// Lock-free, so the handler may read and write them.
std::atomic<std::int64_t> gFirstAt{0};  // monotonic nanoseconds of the first signal
std::atomic<std::int64_t> gGraceNanoseconds{kTerminationGraceSeconds * kSecond};
std::atomic<std::int64_t> gLimitNanoseconds{kOrderlyEndLimitSeconds * kSecond};
std::atomic<std::int64_t> gUnansweredNanoseconds{kUnansweredSignalLimitSeconds * kSecond};
std::atomic<std::int64_t> gOrderlyEndAt{0};  // monotonic nanoseconds of beginOrderlyEnd, set before gPhase
// Who ends the process. The main thread's orderly end and an end at once before it (the watch's)
// each take it from kRunning with one compare-exchange, so neither begins once the other has: an
// end at once never cuts short a copy the orderly end writes, and the orderly end never begins
// under a copy the end at once has a forked child write.
enum Phase : int {
    kRunning,  // neither has begun
    kOrderly,  // the orderly end writes what it keeps
    kKept,     // the orderly end has written what it keeps (or keeps nothing)
    kEnding,   // the process ends at once, once a forked copy has kept the unsaved work
};
std::atomic<int> gPhase{kRunning};
// The first further SIGTERM or SIGINT that waits (for the grace, or for the orderly end); 0 when
// none does.
std::atomic<int> gFurther{0};
// Why the watch ends the process at once.
enum Reason : int {
    kAsked,         // a further signal after the grace: "ending at once"
    kNotActedOn,    // the grace over with a further signal waiting
    kUnanswered,    // the first signal unanswered for its limit
    kTooLong,       // the orderly end past its limit
};
// An end at once a signal asked for, for the watch: the signal, whether it was a further one
// (bit 8) and the reason (from bit 9); 0 when none waits.
std::atomic<int> gRequest{0};
// The watch has ended the process (once is enough, even where the action from before does not
// end it).
std::atomic<bool> gEnded{false};
static_assert(std::atomic<std::int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);
// What the program keeps when a signal ends it at once; set before the handler is installed.
KeepBeforeEnd gKeep;
// The watch's thread wakes on this; the handler posts it (sem_post is async-signal-safe).
sem_t gWake;
// The process whose watch runs (none runs in a child forked after it started).
std::atomic<pid_t> gWatchOf{0};
// The action each signal had before the handler took it; `gTaken` says which ones it took.
struct sigaction gPrevious[kCount];
volatile sig_atomic_t gTaken[kCount] = {};

std::int64_t monotonicNanoseconds() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * kSecond + now.tv_nsec;
}

timespec at(std::int64_t nanoseconds) {
    return timespec{static_cast<time_t>(nanoseconds / kSecond), static_cast<long>(nanoseconds % kSecond)};
}

// "Signal N again: <rest><more>" (or "Signal N: ..." for the first) to the log at `level`, without
// its lock: the handler writes it, and so does the watch while another thread may be stuck holding
// the lock. An end at once is an error; a further signal that only waits is a warning.
void logSignal(int signalNumber, bool again, const char* rest, const char* more = "",
               LogLevel level = LogLevel::Error) {
    char message[160] = "Signal ";
    std::size_t length = sizeof "Signal " - 1;
    if (signalNumber >= 10) message[length++] = static_cast<char>('0' + signalNumber / 10 % 10);
    message[length++] = static_cast<char>('0' + signalNumber % 10);
    for (const char* part : {again ? " again: " : ": ", rest, more}) {
        for (const char* c = part; *c != '\0' && length + 1 < sizeof message; ++c) message[length++] = *c;
    }
    message[length] = '\0';
    Log::writeFromSignalHandler(gCategory, message, level);
}

// Ends the process by the signal under the action it had before the handler took it. Sent to the
// process, not the thread: the watch's thread blocks every signal.
void endAtOnce(int signalNumber) {
    gEnded = true;
    for (int index = 0; index < kCount; ++index) {
        if (kTerminationSignals[index] != signalNumber) continue;
        sigaction(signalNumber, &gPrevious[index], nullptr);
        kill(getpid(), signalNumber);
    }
}

void sleepUntil(std::int64_t until) {
    const timespec deadline = at(until);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::int64_t keepNanoseconds() { return std::int64_t{gKeep.timeoutSeconds} * kSecond; }

// Whether the program has unsaved work to keep before an end at once.
bool keepNeeded() { return gKeep.keep != nullptr && (gKeep.needed == nullptr || gKeep.needed()); }

// Asks the watch to end the process at once; the first request stands. Without a watch (its thread
// could not be started) the handler ends the process itself, keeping nothing: a copy is never
// forked inside a handler.
void requestEnd(int signalNumber, bool again, Reason reason) {
    if (gWatchOf != getpid()) {
        logSignal(signalNumber, again, "ending at once");
        endAtOnce(signalNumber);
        return;
    }
    int none = 0;
    gRequest.compare_exchange_strong(none, signalNumber | (again ? 1 << 8 : 0) | reason << 9);
    sem_post(&gWake);
}

// Waits, no longer than the keep's time from the start of the orderly end, for the copy it writes.
void waitForOrderlyCopy() {
    const std::int64_t until = gOrderlyEndAt.load() + keepNanoseconds();
    while (gPhase.load() == kOrderly && monotonicNanoseconds() < until) {
        sleepUntil(std::min(until, monotonicNanoseconds() + 10000000));
    }
}

// Ends the process at once by the signal, on the watch. Before the orderly end has begun, a forked
// copy keeps the unsaved work first; once it has, a copy it still writes is waited for. False when
// the orderly end began just now, before an end that was to come before it: the signal waits for it.
bool endOnWatch(int signalNumber, bool again, Reason reason) {
    int running = kRunning;
    if (reason == kTooLong || !gPhase.compare_exchange_strong(running, kEnding)) {
        if (running == kEnding) return true;
        if (reason != kTooLong) return false;
        // The orderly end runs: its copy is not cut short, unless it takes longer than the keep's time.
        if (gPhase.load() == kOrderly && gKeep.keep != nullptr &&
            monotonicNanoseconds() - gOrderlyEndAt.load() < keepNanoseconds()) {
            logSignal(signalNumber, again, "the orderly end took too long, ending once its copy is written");
            waitForOrderlyCopy();
        }
        logSignal(signalNumber, again, "the orderly end took too long, ending at once");
        endAtOnce(signalNumber);
        return true;
    }
    // What the main thread still writes (a play test's flood of lines) would push these out of a
    // full log's tail.
    Log::beginLastLines();
    switch (reason) {
    case kAsked: logSignal(signalNumber, again, "ending at once"); break;
    case kNotActedOn: logSignal(signalNumber, again, "the first was not acted on in time, ending at once"); break;
    case kUnanswered: logSignal(signalNumber, again, "not acted on in time, ending at once"); break;
    case kTooLong: break;
    }
    if (keepNeeded()) {
        const ForkedCopyResult kept = keepInForkedCopy(gKeep.keep, gKeep.timeoutSeconds, ForkFrom::Thread);
        if (!kept.forked) logSignal(signalNumber, again, "no copy of the process to keep the unsaved work");
        else logSignal(signalNumber, again, forkedCopyOutcome(kept), ", ending");
    }
    endAtOnce(signalNumber);
    return true;
}

// What the watch does now; the monotonic time it looks again at, or kNever (until a signal).
std::int64_t watchOnce() {
    for (;;) {
        if (gEnded.load() || gPhase.load() == kEnding) return kNever;
        if (const int request = gRequest.exchange(0)) {
            const int signalNumber = request & 0xff;
            const bool again = (request & 1 << 8) != 0;
            // The orderly end began meanwhile: the signal waits for it, up to the limit.
            if (!endOnWatch(signalNumber, again, static_cast<Reason>(request >> 9)) && again) {
                logSignal(signalNumber, true, "waiting for the orderly end", "", LogLevel::Warn);
            }
            continue;
        }
        const int first = gTermination;
        if (first == 0) return kNever;
        const std::int64_t now = monotonicNanoseconds();
        const std::int64_t firstAt = gFirstAt.load();
        const int further = gFurther.load();
        if (gPhase.load() == kRunning) {
            const std::int64_t graceOver = further != 0 ? firstAt + gGraceNanoseconds.load() : kNever;
            const std::int64_t unanswered = firstAt + gUnansweredNanoseconds.load();
            if (now >= graceOver) {
                // Forgotten meanwhile (the actions given back), or the program acts on the first:
                // the further signal waits for its orderly end.
                if (gFurther.exchange(0) == further && !endOnWatch(further, true, kNotActedOn)) gFurther = further;
                continue;
            }
            if (now >= unanswered) {
                endOnWatch(first, false, kUnanswered);
                continue;
            }
            return std::min(graceOver, unanswered);
        }
        // The orderly end runs; its limit counts from the first request to end, a signal or its own start.
        const std::int64_t limitOver = std::min(firstAt, gOrderlyEndAt.load()) + gLimitNanoseconds.load();
        if (now < limitOver) return limitOver;
        // Ended by the signal that waits for it, else by the first.
        endOnWatch(further != 0 ? further : first, further != 0, kTooLong);
    }
}

// The watch: ends the process at once when a signal asks for it, or when a limit is over.
void* watchLimits(void*) {
    for (;;) {
        const std::int64_t next = watchOnce();
        if (next == kNever) {
            while (sem_wait(&gWake) != 0 && errno == EINTR) {
            }
            continue;
        }
        const timespec deadline = at(next);
        while (sem_clockwait(&gWake, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
        }
    }
    return nullptr;
}

// Starts the watch in this process, once; it takes no signal itself.
void startWatch() {
    if (gWatchOf == getpid()) return;
    if (sem_init(&gWake, 0, 0) != 0) return;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, kWatchStackBytes);
    if (pthread_create(&thread, &attributes, watchLimits, nullptr) == 0) gWatchOf = getpid();
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void onTerminationSignal(int signalNumber) {
    const std::int64_t now = monotonicNanoseconds();
    const bool first = gTermination == 0;
    if (first) {
        gFirstAt = now;
        gTermination = signalNumber;
    } else if (signalNumber == SIGHUP) {
        // A closed terminal may send its hang-up more than once; only a request to end cuts the
        // orderly end short.
        return;
    }
    const int phase = gPhase.load();
    // A forked copy keeps the unsaved work; the process ends by the signal that asked for it.
    if (phase == kEnding || gEnded.load()) return;
    if (phase == kRunning) {
        // The program is about to act on the first signal (a loaded machine may take a frame or
        // more): a further one waits for the grace. The watch counts the limits.
        if (!first && now - gFirstAt < gGraceNanoseconds) {
            logSignal(signalNumber, true, "waiting for the orderly end to begin until the grace is over", "",
                      LogLevel::Warn);
            int none = 0;
            gFurther.compare_exchange_strong(none, signalNumber);
        } else if (!first) {
            requestEnd(signalNumber, true, kAsked);
            return;
        }
        if (gWatchOf == getpid()) sem_post(&gWake);
        return;
    }
    // What the program keeps is being written: the signal waits, unless that has taken too long
    // since the first request to end, a signal or the program's own (an exit chosen in it, which no
    // signal asked for).
    const std::int64_t since = std::min(gFirstAt.load(), gOrderlyEndAt.load());
    if (now - since >= gLimitNanoseconds) {
        requestEnd(signalNumber, !first, kTooLong);
        return;
    }
    if (!first) {
        logSignal(signalNumber, true, "waiting for the orderly end", "", LogLevel::Warn);
        int none = 0;
        gFurther.compare_exchange_strong(none, signalNumber);
    }
    if (gWatchOf == getpid()) sem_post(&gWake);
}

}  // namespace

void installTerminationHandler(const char* logCategory, int graceSeconds, int orderlyEndLimitSeconds,
                               int unansweredLimitSeconds) {
    gCategory = logCategory;
    gGraceNanoseconds = std::int64_t{std::max(graceSeconds, 0)} * kSecond;
    gLimitNanoseconds = std::int64_t{std::max(orderlyEndLimitSeconds, 0)} * kSecond;
    gUnansweredNanoseconds = std::int64_t{std::max(unansweredLimitSeconds, 0)} * kSecond;
    startWatch();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits for the first to be noted.
    for (int signalNumber : kTerminationSignals) sigaddset(&action.sa_mask, signalNumber);
    // Interrupted waits resume: the main loop looks at the flag between its passes.
    action.sa_flags = SA_RESTART;
    for (int index = 0; index < kCount; ++index) {
        // Taken already: the action from before stays the one to give back.
        if (gTaken[index]) continue;
        struct sigaction previous {};
        if (sigaction(kTerminationSignals[index], nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;
        gPrevious[index] = previous;
        gTaken[index] = 1;
        sigaction(kTerminationSignals[index], &action, nullptr);
    }
}

void keepBeforeEndingAtOnce(KeepBeforeEnd keep) {
    gKeep = keep;
    prepareForkedCopy();
}

int terminationSignal() { return gTermination; }

void beginOrderlyEnd() {
    // The first start counts: the limit is not pushed back by a second call.
    std::int64_t notBegun = 0;
    gOrderlyEndAt.compare_exchange_strong(notBegun, monotonicNanoseconds());
    int running = kRunning;
    if (gPhase.compare_exchange_strong(running, kOrderly)) {
        // The watch counts the orderly end's limit from now on.
        if (gTermination != 0 && gWatchOf == getpid()) sem_post(&gWake);
        return;
    }
    if (running != kEnding) return;
    // Ending at once, a forked copy keeping the unsaved work from this thread's state: nothing
    // more is done or written here.
    for (;;) pause();
}

void orderlyEndKept() {
    int orderly = kOrderly;
    gPhase.compare_exchange_strong(orderly, kKept);
}

void restoreTerminationActions() {
    for (int index = 0; index < kCount; ++index) {
        if (!gTaken[index]) continue;
        sigaction(kTerminationSignals[index], &gPrevious[index], nullptr);
        gTaken[index] = 0;
    }
    gTermination = 0;
    gFurther = 0;
    gRequest = 0;
    gPhase = kRunning;
    gOrderlyEndAt = 0;
    gEnded = false;
}

}  // namespace brivel
