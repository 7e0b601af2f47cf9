#include "net/HatDownloader.h"

#include <exception>
#include <utility>

#include "platform/AvatarData.h"
#include "platform/BrivelApi.h"

namespace brivel {

HatDownloader::HatDownloader(BrivelApi& api) : api_(api) {}

HatDownloader::~HatDownloader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::future<std::vector<ItemModel>> HatDownloader::request(std::vector<long long> hatIds, std::uint64_t& jobId) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    Job& job = jobs_.emplace_back();
    job.id = jobId = nextId_++;
    job.hatIds = std::move(hatIds);
    auto future = job.result.get_future();
    wake_.notify_one();
    return future;
}

void HatDownloader::cancel(std::uint64_t jobId) {
    std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->id == jobId) {
            jobs_.erase(it);
            return;
        }
    }
}

std::size_t HatDownloader::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void HatDownloader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            AvatarData avatar;
            avatar.hatIds = std::move(job.hatIds);
            api_.loadAvatarItems(avatar);
            job.result.set_value(std::move(avatar.hats));
        } catch (...) {
            job.result.set_exception(std::current_exception());
        }
        lock.lock();
    }
}

}  // namespace brivel
