#pragma once
// The threads that solve a physics world's stacked islands (internal to the physics library).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brivel {

// A small pool of worker threads that sleep on a condition variable while there is no work. The
// thread that calls run() works too, so a pool of one thread starts none.
class IslandThreads {
public:
    // The threads to use on this machine: one a core this process may run on, at most kMostThreads.
    static unsigned machineThreads();
    static constexpr unsigned kMostThreads = 8;

    // `threads` counts the calling thread; at least 1.
    explicit IslandThreads(unsigned threads);
    ~IslandThreads();
    IslandThreads(const IslandThreads&) = delete;
    IslandThreads& operator=(const IslandThreads&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls task(index, slot) once for each index below `tasks`, on the workers and on the calling
    // thread, and returns when every call has returned. `slot` names the thread that runs the call:
    // 0 for the calling thread, below threads() for the others. Tasks must not call run().
    void run(size_t tasks, const std::function<void(size_t, unsigned)>& task);

private:
    void work(unsigned slot);
    // Takes the next task of job `generation`, or returns false when none is left.
    bool take(uint32_t generation, size_t tasks, size_t& index);
    // Counts a task of a job of `tasks` done; the last one wakes the caller.
    void finish(size_t tasks);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a job was posted, or the pool is closing
    std::condition_variable done_;  // the last task of the job returned
    // Posted under the mutex.
    uint32_t generation_ = 0;
    const std::function<void(size_t, unsigned)>* job_ = nullptr;
    size_t tasks_ = 0;
    bool closing_ = false;
    // The job's generation in the high half, the next task's index in the low half: a worker that
    // wakes after its job ended takes nothing from the next one.
    std::atomic<uint64_t> next_{0};
    std::atomic<size_t> finished_{0};
};

}  // namespace brivel
