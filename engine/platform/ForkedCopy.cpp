#include "platform/ForkedCopy.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#include "core/Log.h"

namespace brivel {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the current copy reported written, in a page the process shares with its copies; null
// until prepareForkedCopy. Lock-free, so that it holds across the two processes.
std::atomic<unsigned>* gWrote = nullptr;
static_assert(std::atomic<unsigned>::is_always_lock_free);
// Set in the copy only.
volatile sig_atomic_t gInCopy = 0;
// One copy at a time: set while a copy runs, and what the last one gave (kLastForked,
// kLastSucceeded and its `wrote` bits above them).
std::atomic<bool> gCopyRunning{false};
std::atomic<unsigned> gLastCopy{0};
constexpr unsigned kLastForked = 1;
constexpr unsigned kLastSucceeded = 2;
static_assert(std::atomic<bool>::is_always_lock_free);
// How long a copy that a kill has not ended yet (its write stuck in the kernel, on a stalled disk)
// is waited for before the process goes on without it.
constexpr std::int64_t kAfterKillNanoseconds = 2000000000;

std::int64_t monotonicNanoseconds() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void sleepNanoseconds(long nanoseconds) {
    const timespec pause{0, nanoseconds};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

// In the copy: what the process's handlers and mask would do to it is undone, so that its alarm
// and its own crash end it.
[[noreturn]] void runCopy(bool (*keep)(), unsigned timeoutSeconds) {
    gInCopy = 1;
    Log::beginForkedCopy();
    for (const int signalNumber : kFatalSignals) ::signal(signalNumber, SIG_DFL);
    ::signal(SIGALRM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    alarm(timeoutSeconds);
    _exit(keep() ? 0 : 1);
}

}  // namespace

void prepareForkedCopy() {
    if (gWrote != nullptr) return;
    void* page = mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    gWrote = new (page) std::atomic<unsigned>(0);
}

ForkedCopyResult keepInForkedCopy(bool (*keep)(), unsigned timeoutSeconds, ForkFrom from) {
    ForkedCopyResult result;
    const std::int64_t timeout = (std::int64_t{timeoutSeconds} + 1) * 1000000000;
    // A copy already runs (a crash while the end at once's copy writes, or the other way round):
    // a second would write the same work again beside it. Its result is this one's.
    bool idle = false;
    if (!gCopyRunning.compare_exchange_strong(idle, true)) {
        const std::int64_t waitUntil = monotonicNanoseconds() + timeout + kAfterKillNanoseconds;
        while (gCopyRunning.load() && monotonicNanoseconds() < waitUntil) {
            sleepNanoseconds(10000000);
        }
        const unsigned last = gLastCopy.load();
        result.forked = (last & kLastForked) != 0;
        result.succeeded = (last & kLastSucceeded) != 0;
        result.wrote = last >> 2;
        return result;
    }
    if (gWrote != nullptr) gWrote->store(0);
    const pid_t child = from == ForkFrom::Thread ? fork() : _Fork();
    if (child == 0) runCopy(keep, timeoutSeconds);
    if (child >= 0) {
        result.forked = true;
        // From the copy's start: a fork the fork handlers held takes nothing from its time.
        const std::int64_t deadline = monotonicNanoseconds() + timeout;
        int status = -1;
        std::int64_t giveUp = deadline;
        for (;;) {
            const pid_t ended = waitpid(child, &status, WNOHANG);
            if (ended == child) break;
            if (ended < 0 && errno != EINTR) {
                status = -1;
                break;
            }
            const std::int64_t now = monotonicNanoseconds();
            if (now >= giveUp) {
                // Killed, and past that: its write is stuck where no signal reaches it. It ends by
                // itself once the disk answers; the process does not wait for it.
                if (giveUp != deadline) {
                    status = -1;
                    break;
                }
                kill(child, SIGKILL);
                giveUp = now + kAfterKillNanoseconds;
            }
            sleepNanoseconds(10000000);
        }
        result.succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (gWrote != nullptr) result.wrote = gWrote->load();
        else if (result.succeeded) result.wrote = kCopyWroteWork | kCopyWroteRecord;
    }
    gLastCopy = (result.forked ? kLastForked : 0) | (result.succeeded ? kLastSucceeded : 0) | result.wrote << 2;
    gCopyRunning = false;
    return result;
}

void forkedCopyWrote(unsigned part) {
    if (gInCopy && gWrote != nullptr) gWrote->fetch_or(part);
}

bool inForkedCopy() { return gInCopy != 0; }

const char* forkedCopyOutcome(const ForkedCopyResult& result) {
    if (result.succeeded) return "unsaved work kept";
    if ((result.wrote & kCopyWroteWork) != 0) return "unsaved work kept without its record";
    return "the unsaved work could not be kept";
}

}  // namespace brivel
