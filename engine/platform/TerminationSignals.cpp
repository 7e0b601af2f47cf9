#include "platform/TerminationSignals.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/Log.h"

namespace brivel {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

const char* gCategory = "Engine";
volatile sig_atomic_t gTermination = 0;
// Lock-free, so the handler may read and write them.
std::atomic<std::int64_t> gFirstAt{0};  // monotonic nanoseconds of the first signal
std::atomic<std::int64_t> gGraceNanoseconds{std::int64_t{kTerminationGraceSeconds} * 1000000000};
std::atomic<std::int64_t> gLimitNanoseconds{std::int64_t{kOrderlyEndLimitSeconds} * 1000000000};
std::atomic<std::int64_t> gOrderlyEndAt{0};  // monotonic nanoseconds of beginOrderlyEnd, set before gPhase
// Who ends the process. The main thread's orderly end and an end at once (the handler's or the
// watch's) each take it from kRunning with one compare-exchange, so neither begins once the other
// has: an end at once never cuts short a copy the orderly end writes, and the orderly end never
// begins under a copy the end at once has a forked child write.
enum Phase : int {
    kRunning,  // neither has begun
    kOrderly,  // the orderly end writes what it keeps
    kKept,     // the orderly end has written what it keeps (or keeps nothing)
    kEnding,   // the process ends at once, once a forked copy has kept the unsaved work
};
std::atomic<int> gPhase{kRunning};
// A further SIGTERM or SIGINT that came within the grace, for the watch to act on once the grace
// is over; 0 when none waits.
std::atomic<int> gFurther{0};
// A signal past the limit that waits for the orderly end's copy, for the watch; 0 when none.
std::atomic<int> gAfterCopy{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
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
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// "Signal N again: <rest>" (or "Signal N: <rest>" for the first) to the log, from inside the
// handler.
void logSignal(int signalNumber, bool again, const char* rest) {
    char message[96] = "Signal ";
    std::size_t length = sizeof "Signal " - 1;
    if (signalNumber >= 10) message[length++] = static_cast<char>('0' + signalNumber / 10 % 10);
    message[length++] = static_cast<char>('0' + signalNumber % 10);
    for (const char* c = again ? " again: " : ": "; *c != '\0'; ++c) message[length++] = *c;
    for (const char* c = rest; *c != '\0' && length + 1 < sizeof message; ++c) message[length++] = *c;
    message[length] = '\0';
    Log::writeFromSignalHandler(gCategory, message);
}

// Ends the process by the signal under the action it had before the handler took it. Sent to the
// process, not the thread: the handler's thread blocks it until it returns, and the watch's thread
// blocks every signal.
void endAtOnce(int signalNumber) {
    for (int index = 0; index < kCount; ++index) {
        if (kTerminationSignals[index] != signalNumber) continue;
        sigaction(signalNumber, &gPrevious[index], nullptr);
        kill(getpid(), signalNumber);
    }
}

// Sleeps until the monotonic time `until`, in nanoseconds.
void sleepUntil(std::int64_t until) {
    const timespec at{static_cast<time_t>(until / 1000000000), static_cast<long>(until % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

std::int64_t keepNanoseconds() { return std::int64_t{gKeep.timeoutSeconds} * 1000000000; }

// Whether the program has unsaved work to keep before an end at once. The handler calls it.
bool keepNeeded() { return gKeep.keep != nullptr && (gKeep.needed == nullptr || gKeep.needed()); }

// Has a forked copy of the process keep the unsaved work, and waits for it no longer than the
// keep's time. The copy is made without the fork handlers, as a crash's is: a thread stuck in a
// pass of the main loop may hold a lock they take. Only async-signal-safe calls: the handler uses
// it too.
void keepInForkedCopy(int signalNumber) {
    const pid_t child = _Fork();
    if (child == 0) {
        // The thread that forked blocks signals (the watch's blocks them all): the alarm must end
        // a copy that does not finish.
        sigset_t none;
        sigemptyset(&none);
        ::signal(SIGALRM, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        alarm(gKeep.timeoutSeconds);
        _exit(gKeep.keep() ? 0 : 1);
    }
    if (child < 0) {
        logSignal(signalNumber, true, "no copy of the process to keep the unsaved work");
        return;
    }
    const std::int64_t deadline = monotonicNanoseconds() + keepNanoseconds() + 1000000000;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) break;
        if (monotonicNanoseconds() >= deadline) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        sleepUntil(monotonicNanoseconds() + 10000000);
    }
    logSignal(signalNumber, true,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "unsaved work kept, ending"
                                                            : "the unsaved work could not be kept, ending");
}

// Ends the process at once, by the signal, unless the orderly end has begun (false): when there is
// unsaved work, a forked copy keeps it first. An end at once already under way is left to finish
// its copy. `rest` is the signal's log line.
bool endAtOnceKeeping(int signalNumber, bool again, const char* rest) {
    int running = kRunning;
    if (!gPhase.compare_exchange_strong(running, kEnding)) return running == kEnding;
    logSignal(signalNumber, again, rest);
    if (keepNeeded()) keepInForkedCopy(signalNumber);
    endAtOnce(signalNumber);
    return true;
}

// Waits, no longer than the keep's time from the start of the orderly end, for the copy it writes.
void waitForOrderlyCopy() {
    const std::int64_t until = gOrderlyEndAt.load() + keepNanoseconds();
    while (gPhase.load() == kOrderly && monotonicNanoseconds() < until) {
        sleepUntil(std::min(until, monotonicNanoseconds() + 10000000));
    }
}

// The watch: a further signal that came within the grace ends the process once the grace is over,
// unless the program has begun its orderly end by then (a frame that does not end never lets it
// act on the first).
// It also ends the process at the limit once the orderly end's copy is written.
void* watchFurtherSignals(void*) {
    for (;;) {
        while (sem_wait(&gWake) != 0) {
        }
        if (const int afterCopy = gAfterCopy.exchange(0)) {
            waitForOrderlyCopy();
            logSignal(afterCopy, true, "the orderly end took too long, ending at once");
            endAtOnce(afterCopy);
            continue;
        }
        const int further = gFurther.load();
        if (further == 0) continue;
        sleepUntil(gFirstAt.load() + gGraceNanoseconds.load());
        // Forgotten meanwhile (the actions given back), or the program acts on the first.
        if (gFurther.exchange(0) != further) continue;
        endAtOnceKeeping(further, true, "the first was not acted on in time, ending at once");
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
    if (pthread_create(&thread, &attributes, watchFurtherSignals, nullptr) == 0) gWatchOf = getpid();
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void onTerminationSignal(int signalNumber) {
    const std::int64_t now = monotonicNanoseconds();
    const bool first = gTermination == 0;
    if (first) {
        gFirstAt = now;
        gTermination = signalNumber;
    }
    // A closed terminal may send its hang-up more than once; only a request to end cuts the
    // orderly end short.
    if (signalNumber == SIGHUP) return;
    const int phase = gPhase.load();
    // A forked copy keeps the unsaved work; the process ends by the signal that asked for it.
    if (phase == kEnding) return;
    if (phase != kRunning) {
        // What the program keeps is being written: the signal waits, unless that has taken too
        // long since the first request to end, a signal or the program's own (an exit chosen in
        // it, which no signal asked for).
        const std::int64_t since = std::min(gFirstAt.load(), gOrderlyEndAt.load());
        if (now - since < gLimitNanoseconds) {
            if (!first) logSignal(signalNumber, true, "waiting for the orderly end");
            return;
        }
        // A copy of unsaved work is not cut short, unless it takes longer than the keep's time:
        // the watch ends the process once it is written.
        if (phase == kOrderly && gKeep.keep != nullptr && gWatchOf == getpid() &&
            now - gOrderlyEndAt.load() < keepNanoseconds()) {
            logSignal(signalNumber, !first, "the orderly end took too long, ending once its copy is written");
            int none = 0;
            if (gAfterCopy.compare_exchange_strong(none, signalNumber)) sem_post(&gWake);
            return;
        }
        logSignal(signalNumber, !first, "the orderly end took too long, ending at once");
        endAtOnce(signalNumber);
        return;
    }
    if (first) return;
    // The program is about to act on the first signal (a loaded machine may take a frame or
    // more): the further signal waits.
    if (now - gFirstAt < gGraceNanoseconds) {
        logSignal(signalNumber, true, "waiting for the orderly end");
        // The watch ends the process when the grace is over and the program has not acted.
        int none = 0;
        if (gWatchOf == getpid() && gFurther.compare_exchange_strong(none, signalNumber)) sem_post(&gWake);
        return;
    }
    // The orderly end began since the phase was read: the signal waits for it, up to the limit.
    if (!endAtOnceKeeping(signalNumber, true, "ending at once")) {
        logSignal(signalNumber, true, "waiting for the orderly end");
    }
}

}  // namespace

void installTerminationHandler(const char* logCategory, int graceSeconds, int orderlyEndLimitSeconds) {
    gCategory = logCategory;
    gGraceNanoseconds = std::int64_t{graceSeconds > 0 ? graceSeconds : 0} * 1000000000;
    gLimitNanoseconds = std::int64_t{orderlyEndLimitSeconds > 0 ? orderlyEndLimitSeconds : 0} * 1000000000;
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

void keepBeforeEndingAtOnce(KeepBeforeEnd keep) { gKeep = keep; }

int terminationSignal() { return gTermination; }

void beginOrderlyEnd() {
    // The first start counts: the limit is not pushed back by a second call.
    std::int64_t notBegun = 0;
    gOrderlyEndAt.compare_exchange_strong(notBegun, monotonicNanoseconds());
    int running = kRunning;
    if (gPhase.compare_exchange_strong(running, kOrderly) || running != kEnding) return;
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
    gAfterCopy = 0;
    gPhase = kRunning;
    gOrderlyEndAt = 0;
}

}  // namespace brivel
