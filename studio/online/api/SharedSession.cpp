#include "studio/online/api/SharedSession.h"

#include <chrono>

namespace studio {

StudioSession SharedSession::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

void SharedSession::beginRefresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshing_ = true;
}

void SharedSession::endRefresh(const StudioSession* renewed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refreshing_ = false;
        if (renewed != nullptr && !ended_) session_ = *renewed;
    }
    changed_.notify_all();
}

std::string SharedSession::renewedToken(const std::string& used, int waitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !refreshing_ || ended_; });
    if (ended_ || session_.sessionToken.empty() || session_.sessionToken == used) return {};
    return session_.sessionToken;
}

void SharedSession::end() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        refreshing_ = false;
        session_ = StudioSession{};
    }
    changed_.notify_all();
}

bool SharedSession::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

}  // namespace studio
