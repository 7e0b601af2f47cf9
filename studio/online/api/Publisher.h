#pragma once
// Publishes a finished package body to the platform in one background run.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "studio/online/api/PublishRequest.h"

namespace studio {

// Signs in with an auth ticket, finds or creates the game, uploads the unsigned body, and reads
// the signed version back to check it is that body under a key the client trusts. One run at a
// time on a worker thread of its own; the UI thread polls isRunning/isDone and reads progress and
// result. The destructor waits for a run in progress (which may take minutes).
class Publisher {
public:
    Publisher() = default;
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Starts a run of `request`; does nothing while a run is in progress. Clears the log and the
    // result of the previous run first.
    void start(PublishRequest request);

    bool isRunning() const { return running_.load(); }
    // The last run has finished and its result is in result().
    bool isDone() const { return done_.load(); }
    // The progress lines of the current (or last) run, in order.
    std::vector<std::string> progress() const;
    // The result of the last finished run (a default, failed result before one has finished).
    PublishResult result() const;

    // The whole run on the calling thread. Each progress line is appended to `log` under `lock`
    // (either may be null: no log, or no locking). A failure ends the run at once with `ok`
    // false, `error` set and "FAILED: " and the error as the last log line. Never throws.
    static PublishResult publishBlocking(const PublishRequest& request, std::vector<std::string>* log,
                                         std::mutex* lock);

private:
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> done_{false};
    mutable std::mutex lock_;
    std::vector<std::string> log_;
    PublishResult result_;
};

}  // namespace studio
