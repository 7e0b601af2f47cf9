#include "platform/TerminationSignals.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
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
std::atomic<std::int64_t> gOrderlyEndAt{0};  // monotonic nanoseconds of beginOrderlyEnd, set before gOrderlyEnd
std::atomic<bool> gOrderlyEnd{false};
static_assert(std::atomic<std::int64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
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

// Ends the process by the signal under the action it had before the handler took it.
void endAtOnce(int signalNumber) {
    for (int index = 0; index < kCount; ++index) {
        if (kTerminationSignals[index] != signalNumber) continue;
        sigaction(signalNumber, &gPrevious[index], nullptr);
        // Blocked while this handler runs: delivered under the restored action once it returns.
        raise(signalNumber);
    }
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
    if (gOrderlyEnd) {
        // What the program keeps is being written: the signal waits, unless that has taken too
        // long since the first request to end, a signal or the program's own (an exit chosen in
        // it, which no signal asked for).
        const std::int64_t since = std::min(gFirstAt.load(), gOrderlyEndAt.load());
        if (now - since < gLimitNanoseconds) {
            if (!first) logSignal(signalNumber, true, "waiting for the orderly end");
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
        return;
    }
    logSignal(signalNumber, true, "ending at once");
    endAtOnce(signalNumber);
}

}  // namespace

void installTerminationHandler(const char* logCategory, int graceSeconds, int orderlyEndLimitSeconds) {
    gCategory = logCategory;
    gGraceNanoseconds = std::int64_t{graceSeconds > 0 ? graceSeconds : 0} * 1000000000;
    gLimitNanoseconds = std::int64_t{orderlyEndLimitSeconds > 0 ? orderlyEndLimitSeconds : 0} * 1000000000;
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

int terminationSignal() { return gTermination; }

void beginOrderlyEnd() {
    // The first start counts: the limit is not pushed back by a second call.
    std::int64_t notBegun = 0;
    gOrderlyEndAt.compare_exchange_strong(notBegun, monotonicNanoseconds());
    gOrderlyEnd = true;
}

void restoreTerminationActions() {
    for (int index = 0; index < kCount; ++index) {
        if (!gTaken[index]) continue;
        sigaction(kTerminationSignals[index], &gPrevious[index], nullptr);
        gTaken[index] = 0;
    }
    gTermination = 0;
    gOrderlyEnd = false;
    gOrderlyEndAt = 0;
}

}  // namespace brivel
