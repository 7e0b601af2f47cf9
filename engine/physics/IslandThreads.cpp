#include "physics/IslandThreads.h"

#include <algorithm>

#include <sched.h>

namespace brivel {

unsigned IslandThreads::machineThreads() {
    // The cores this process may run on (taskset, a container's share), else the machine's.
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMostThreads);
}

IslandThreads::IslandThreads(unsigned threads) {
    for (unsigned slot = 1; slot < std::max(threads, 1u); ++slot) workers_.emplace_back([this, slot] { work(slot); });
}

IslandThreads::~IslandThreads() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool IslandThreads::take(uint32_t generation, size_t tasks, size_t& index) {
    uint64_t next = next_.load(std::memory_order_relaxed);
    for (;;) {
        if (next >> 32 != generation || (next & 0xffffffffu) >= tasks) return false;
        if (next_.compare_exchange_weak(next, next + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            index = static_cast<size_t>(next & 0xffffffffu);
            return true;
        }
    }
}

void IslandThreads::finish(size_t tasks) {
    // The job's count is the caller's own copy: once the last task is done, the next job may
    // change tasks_.
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 != tasks) return;
    // The caller may be about to wait: notify under the mutex so the wake-up is not lost.
    std::lock_guard lock(mutex_);
    done_.notify_one();
}

void IslandThreads::run(size_t tasks, const std::function<void(size_t, unsigned)>& task) {
    if (tasks == 0) return;
    if (workers_.empty() || tasks == 1) {
        for (size_t i = 0; i < tasks; ++i) task(i, 0);
        return;
    }
    uint32_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        job_ = &task;
        tasks_ = tasks;
        finished_.store(0, std::memory_order_relaxed);
        next_.store(uint64_t{generation} << 32, std::memory_order_release);
    }
    wake_.notify_all();
    size_t index;
    while (take(generation, tasks, index)) {
        task(index, 0);
        finish(tasks);
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == tasks; });
    job_ = nullptr;
}

void IslandThreads::work(unsigned slot) {
    uint32_t seen = 0;
    for (;;) {
        const std::function<void(size_t, unsigned)>* job;
        size_t tasks;
        uint32_t generation;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closing_ || generation_ != seen; });
            if (closing_) return;
            seen = generation = generation_;
            job = job_;
            tasks = tasks_;
        }
        size_t index;
        while (job && take(generation, tasks, index)) {
            (*job)(index, slot);
            finish(tasks);
        }
    }
}

}  // namespace brivel
