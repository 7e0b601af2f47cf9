#include "script/vm/DeadlineWatch.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace brivel::vm {

namespace {

std::atomic<bool> paused{false};
std::atomic<int> failingStarts{0};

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

    bool add(DeadlineWatch::Entry* entry) {
        std::lock_guard lock(mutex_);
        if (!startLocked()) return false;
        entries_.push_back(entry);
        return true;
    }

    void remove(DeadlineWatch::Entry* entry) {
        std::lock_guard lock(mutex_);
        entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    }

    bool ensureRunning() {
        if (running_.load(std::memory_order_relaxed)) return true;
        std::lock_guard lock(mutex_);
        return entries_.empty() || startLocked();
    }

    size_t watched() {
        std::lock_guard lock(mutex_);
        return entries_.size();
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

    // The flag is set first: the new thread ends at once where it finds it clear.
    bool startLocked() {
        if (running_.load(std::memory_order_relaxed)) return true;
        running_.store(true, std::memory_order_relaxed);
        try {
            if (failingStarts.load(std::memory_order_relaxed) > 0 && failingStarts.fetch_sub(1) > 0)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            running_.store(false, std::memory_order_relaxed);
            return false;
        }
        return true;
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

bool DeadlineWatch::add(Entry* entry) { return Watch::get().add(entry); }

void DeadlineWatch::remove(Entry* entry) { Watch::get().remove(entry); }

bool DeadlineWatch::ensureRunning() { return Watch::get().ensureRunning(); }

void DeadlineWatch::pauseForTesting(bool pause) { paused.store(pause, std::memory_order_relaxed); }

void DeadlineWatch::failStartsForTesting(int count) { failingStarts.store(count, std::memory_order_relaxed); }

size_t DeadlineWatch::watchedForTesting() { return Watch::get().watched(); }

}  // namespace brivel::vm
