#include "platform/TerminationSignals.h"

#include <signal.h>
#include <time.h>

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

// "Signal NN again: <rest>" to the log, from inside the handler.
void logAgain(int signalNumber, const char* rest) {
    char message[96] = "Signal 00 again: ";
    message[7] = static_cast<char>('0' + signalNumber / 10 % 10);
    message[8] = static_cast<char>('0' + signalNumber % 10);
    std::size_t length = sizeof "Signal 00 again: " - 1;
    for (const char* c = rest; *c != '\0' && length + 1 < sizeof message; ++c) message[length++] = *c;
    message[length] = '\0';
    Log::writeFromSignalHandler(gCategory, message);
}

void onTerminationSignal(int signalNumber) {
    if (gTermination == 0) {
        gFirstAt = monotonicNanoseconds();
        gTermination = signalNumber;
        return;
    }
    // A closed terminal may send its hang-up more than once; only a repeated request to end
    // cuts the orderly end short.
    if (signalNumber == SIGHUP) return;
    // What the program keeps is being written, or it is about to act on the first signal (a
    // loaded machine may take a frame or more): the further signal waits.
    if (gOrderlyEnd || monotonicNanoseconds() - gFirstAt < gGraceNanoseconds) {
        logAgain(signalNumber, "waiting for the orderly end");
        return;
    }
    for (int index = 0; index < kCount; ++index) {
        if (kTerminationSignals[index] != signalNumber) continue;
        logAgain(signalNumber, "ending at once");
        sigaction(signalNumber, &gPrevious[index], nullptr);
        // Blocked while this handler runs: delivered under the restored action once it returns.
        raise(signalNumber);
    }
}

}  // namespace

void installTerminationHandler(const char* logCategory, int graceSeconds) {
    gCategory = logCategory;
    gGraceNanoseconds = std::int64_t{graceSeconds > 0 ? graceSeconds : 0} * 1000000000;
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

void beginOrderlyEnd() { gOrderlyEnd = true; }

void restoreTerminationActions() {
    for (int index = 0; index < kCount; ++index) {
        if (!gTaken[index]) continue;
        sigaction(kTerminationSignals[index], &gPrevious[index], nullptr);
        gTaken[index] = 0;
    }
    gTermination = 0;
    gOrderlyEnd = false;
}

}  // namespace brivel
