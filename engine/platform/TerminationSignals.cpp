#include "platform/TerminationSignals.h"

#include <signal.h>

#include "core/Log.h"

namespace brivel {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

const char* gCategory = "Engine";
volatile sig_atomic_t gTermination = 0;
// The action each signal had before the handler took it; `gTaken` says which ones it took.
struct sigaction gPrevious[kCount];
volatile sig_atomic_t gTaken[kCount] = {};

void onTerminationSignal(int signalNumber) {
    if (gTermination == 0) {
        gTermination = signalNumber;
        return;
    }
    // A closed terminal may send its hang-up more than once; only a repeated request to end
    // cuts the orderly end short.
    if (signalNumber == SIGHUP) return;
    for (int index = 0; index < kCount; ++index) {
        if (kTerminationSignals[index] != signalNumber) continue;
        char message[] = "Signal 00 again: ending at once";
        message[7] = static_cast<char>('0' + signalNumber / 10 % 10);
        message[8] = static_cast<char>('0' + signalNumber % 10);
        Log::writeFromSignalHandler(gCategory, message);
        sigaction(signalNumber, &gPrevious[index], nullptr);
        // Blocked while this handler runs: delivered under the restored action once it returns.
        raise(signalNumber);
    }
}

}  // namespace

void installTerminationHandler(const char* logCategory) {
    gCategory = logCategory;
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

void restoreTerminationActions() {
    for (int index = 0; index < kCount; ++index) {
        if (!gTaken[index]) continue;
        sigaction(kTerminationSignals[index], &gPrevious[index], nullptr);
        gTaken[index] = 0;
    }
    gTermination = 0;
}

}  // namespace brivel
