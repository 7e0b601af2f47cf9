#pragma once
// The few threads that load one game's content off the frame.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brivel {

// A small pool of threads that runs content jobs (fetching and decoding) in the order they were
// given. Threads start as jobs arrive, never more than `maxThreads`. The destructor drops the jobs
// not yet started, raises `stopping` for the running ones and joins every thread, so no job runs
// after it. Callable from any thread.
class AssetWorkers {
public:
    using Job = std::function<void(const std::atomic<bool>& stopping)>;

    explicit AssetWorkers(int maxThreads = 4);
    ~AssetWorkers();
    AssetWorkers(const AssetWorkers&) = delete;
    AssetWorkers& operator=(const AssetWorkers&) = delete;

    // Queues the job; it runs on a worker thread. Jobs given after stop() are dropped.
    void submit(Job job);
    // Drops the queued jobs, tells the running ones to stop and joins the threads.
    void stop();
    // The same without the join: returns at once while running jobs finish on their own (a web
    // fetch may take its whole time limit). The pool must live until finished() is true; its
    // destructor waits for the jobs otherwise.
    void stopWithoutWaiting();
    // True once stopped and no thread runs a job any more.
    bool finished() const;
    // Threads started so far.
    int threadCount() const;

private:
    void run();

    const int maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    int running_ = 0;  // threads that have not returned
    bool stopped_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace brivel
