#pragma once

// A thread's own CPU clock, for tests that bound how long a script runs past its deadline. The wall
// clock counts the time other processes hold the cores (a machine that builds and runs other tests
// at once gives the thread a part of a core), the thread's CPU clock only what the thread itself
// runs. On an idle machine the two advance together, so a bound on the CPU clock is the same bound
// there, and one that a busy machine does not break.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brivel::test {

inline double cpuClockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The CPU seconds the calling thread has run.
inline double threadCpuSeconds() { return cpuClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The CPU seconds the calling thread runs past a deadline: a thread of its own sleeps until the
// deadline and reads the running thread's CPU clock then. Where it wakes late (a busy machine), it
// reads the clock late, and the time counted past the deadline is shorter, never longer.
class CpuPastDeadline {
public:
    // The deadline is `seconds` from now.
    explicit CpuPastDeadline(double seconds)
        : deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))) {
        pthread_getcpuclockid(pthread_self(), &clock_);
        reader_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline_, [this] { return stopped_; })) return;
            atDeadline_ = cpuClockSeconds(clock_);
            read_ = true;
        });
    }
    ~CpuPastDeadline() { stop(); }
    CpuPastDeadline(const CpuPastDeadline&) = delete;
    CpuPastDeadline& operator=(const CpuPastDeadline&) = delete;

    // On the thread that made it: the CPU seconds it has run since the deadline passed (0 where it
    // stops before). Later calls answer the same.
    double stop() {
        if (!reader_.joinable()) return past_;
        double now = threadCpuSeconds();
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
        reader_.join();
        past_ = read_ ? std::max(0.0, now - atDeadline_) : 0.0;
        return past_;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
    clockid_t clock_{};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool read_ = false;
    double atDeadline_ = 0;
    double past_ = 0;
    std::thread reader_;
};

}  // namespace brivel::test
