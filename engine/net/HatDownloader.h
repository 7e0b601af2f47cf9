#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ItemModel.h"

namespace brivel {

class BrivelApi;

// Downloads the hats of remote players on one background thread, one request at a time in
// the order asked. The thread starts with the first request.
class HatDownloader {
public:
    // The web API client must outlive this object.
    explicit HatDownloader(BrivelApi& api);
    // Drops the requests not yet started (their futures report a broken promise), waits for
    // the one running and joins the thread.
    ~HatDownloader();
    HatDownloader(const HatDownloader&) = delete;
    HatDownloader& operator=(const HatDownloader&) = delete;

    // Queues a download of the hat items; the future yields the wearable hats of those ids
    // (failed items are logged by the web API client and left out). `jobId` names the request
    // for cancel. Throws the standard system error when the thread cannot be created.
    std::future<std::vector<ItemModel>> request(std::vector<long long> hatIds, std::uint64_t& jobId);
    // Drops a request that has not started; its future then reports a broken promise.
    void cancel(std::uint64_t jobId);
    // Requests waiting to start.
    std::size_t queued() const;

private:
    struct Job {
        std::uint64_t id = 0;
        std::vector<long long> hatIds;
        std::promise<std::vector<ItemModel>> result;
    };

    void run();

    BrivelApi& api_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brivel
