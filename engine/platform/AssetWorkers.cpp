#include "platform/AssetWorkers.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "core/Log.h"

namespace brivel {

AssetWorkers::AssetWorkers(int maxThreads) : maxThreads_(std::max(1, maxThreads)) {}

AssetWorkers::~AssetWorkers() { stop(); }

void AssetWorkers::submit(Job job) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(job));
    if (queue_.size() > static_cast<size_t>(idle_) && static_cast<int>(threads_.size()) < maxThreads_) {
        try {
            threads_.emplace_back([this] { run(); });
            ++running_;
        } catch (const std::system_error& failure) {
            // The threads already running take the job in turn; with none, it waits for one.
            if (threads_.empty()) Log::write(LogLevel::Warn, "Assets", std::string("No loader thread: ") + failure.what());
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void AssetWorkers::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
        threads = std::move(threads_);
        threads_.clear();
    }
    stopping_.store(true);
    wake_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void AssetWorkers::stopWithoutWaiting() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    stopping_.store(true);
    wake_.notify_all();
}

bool AssetWorkers::finished() const {
    std::lock_guard lock(mutex_);
    return stopped_ && running_ == 0;
}

int AssetWorkers::threadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

void AssetWorkers::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        --idle_;
        if (stopped_) {
            --running_;
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            job(stopping_);
        } catch (const std::exception& failure) {
            Log::write(LogLevel::Warn, "Assets", std::string("Content loading failed: ") + failure.what());
        }
        job = nullptr;  // what the job holds goes before the next one starts
        lock.lock();
    }
}

}  // namespace brivel
