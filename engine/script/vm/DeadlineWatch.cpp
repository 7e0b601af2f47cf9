#include "script/vm/DeadlineWatch.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace brivel::vm {

namespace {

std::atomic<bool> paused{false};

double steadyNow() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
}

// Never destroyed: states made or closed while the process exits still find it.
class Watch {
public:
    static Watch& get() {
        static Watch* watch = new Watch;
        return *watch;
    }

    void add(DeadlineWatch::Entry* entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        startLocked();
    }

    void remove(DeadlineWatch::Entry* entry) {
        std::lock_guard lock(mutex_);
        entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    }

    void ensureRunning() {
        if (running_.load(std::memory_order_relaxed)) return;
        std::lock_guard lock(mutex_);
        startLocked();
    }

private:
    Watch() {
        pthread_atfork([] { get().mutex_.lock(); }, [] { get().mutex_.unlock(); },
                       [] {
                           // The child has no watch thread: the next arming starts one.
                           Watch& watch = get();
                           watch.running_.store(false, std::memory_order_relaxed);
                           watch.mutex_.unlock();
                       });
    }

    void startLocked() {
        if (running_.load(std::memory_order_relaxed) || entries_.empty()) return;
        running_.store(true, std::memory_order_relaxed);
        std::thread([this] { run(); }).detach();
    }

    // Sleeps rather than waits on a condition, which a child process made by fork() could not signal;
    // ends once no state is left to watch (so that a process forks with no thread of its own running,
    // where it can), and add() starts another.
    void run() {
        while (running_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(DeadlineWatch::kPeriodMs));
            std::lock_guard lock(mutex_);
            if (entries_.empty()) {
                running_.store(false, std::memory_order_relaxed);
                return;
            }
            double now = steadyNow();
            if (paused.load(std::memory_order_relaxed)) continue;
            for (DeadlineWatch::Entry* entry : entries_) {
                if (now > entry->deadline.load(std::memory_order_relaxed))
                    for (int i = 0; i < 2; ++i) __atomic_store_n(entry->flags[i], entry->raised[i], __ATOMIC_RELAXED);
            }
        }
    }

    std::mutex mutex_;
    std::vector<DeadlineWatch::Entry*> entries_;
    std::atomic<bool> running_{false};
};

}  // namespace

void DeadlineWatch::add(Entry* entry) { Watch::get().add(entry); }

void DeadlineWatch::remove(Entry* entry) { Watch::get().remove(entry); }

void DeadlineWatch::ensureRunning() { Watch::get().ensureRunning(); }

void DeadlineWatch::pauseForTesting(bool pause) { paused.store(pause, std::memory_order_relaxed); }

}  // namespace brivel::vm
