#include "client/LeaveSignals.h"

#include <signal.h>

#include <atomic>
#include <cstddef>

namespace brivel {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];

static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
std::atomic<int> gReceived{0};
struct sigaction gPrevious[kCount];
bool gInstalled[kCount] = {};

void onLeaveSignal(int signal) {
    int none = 0;
    gReceived.compare_exchange_strong(none, signal);
}

}  // namespace

LeaveOnSignals::LeaveOnSignals() {
    for (std::size_t i = 0; i < kCount; ++i) {
        struct sigaction current {};
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onLeaveSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted waits resume: the frame loop looks at the signal between its frames.
        action.sa_flags = SA_RESTART;
        gInstalled[i] = sigaction(kSignals[i], &action, &gPrevious[i]) == 0;
    }
}

LeaveOnSignals::~LeaveOnSignals() {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (gInstalled[i]) sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
}

int LeaveOnSignals::received() { return gReceived.load(); }

}  // namespace brivel
