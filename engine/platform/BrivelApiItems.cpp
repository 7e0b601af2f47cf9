// Wearable items, fetched once per process run and kept in a cache shared by every client.
#include <map>
#include <mutex>

#include "platform/BrivelApi.h"
#include "platform/ItemModel.h"

namespace brivel {
namespace {

constexpr std::uint64_t kItemLimitBytes = 262144;

// Entries are only added or replaced; an avatar wears few items, so the map stays small.
std::map<long long, ItemModel> gItemCache;
std::mutex gItemCacheMutex;

}  // namespace

bool BrivelApi::downloadItem(std::int64_t itemId, ItemModel& model, std::string& error, int timeoutMs) {
    if (itemId <= 0) {
        error = "invalid item id";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(gItemCacheMutex);
        const auto cached = gItemCache.find(itemId);
        if (cached != gItemCache.end()) {
            model = cached->second;
            return true;
        }
    }

    // Items are public: no Authorization header.
    HttpRequest request;
    request.url = config_.baseUrl + "/api/v1/DownloadItem/" + std::to_string(itemId);
    request.timeoutMs = timeoutMs > 0 ? timeoutMs : config_.requestTimeoutMs;
    request.maxResponseBytes = kItemLimitBytes;
    request.headers["Accept"] = "application/json";
    const HttpResponse response = http_.send(request);
    if (!checkResponse(response, "Item download", error) || !ItemModel::parse(response.body, model, error))
        return false;
    if (model.id != itemId) {
        error = "Item download: server returned item " + std::to_string(model.id) + " for " + std::to_string(itemId);
        return false;
    }
    std::lock_guard<std::mutex> lock(gItemCacheMutex);
    gItemCache[itemId] = model;
    return true;
}

}  // namespace brivel
