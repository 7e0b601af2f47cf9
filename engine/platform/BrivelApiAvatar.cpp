// Avatars with their hats, and the server-script list of a place.
#include "core/Log.h"
#include "platform/AvatarData.h"
#include "platform/BrivelApi.h"
#include "platform/ItemModel.h"

namespace brivel {
namespace {

constexpr std::uint64_t kAvatarLimitBytes = 1048576;
constexpr std::uint64_t kScriptListLimitBytes = 4194304;
constexpr int kHatTimeoutMs = 8000;

}  // namespace

bool BrivelApi::getAvatarData(std::int64_t userId, AvatarData& avatar, std::string& error, int timeoutMs) {
    HttpRequest request;
    request.url = config_.baseUrl + "/api/v1/GetAvatarData";
    if (userId > 0) request.url += "?userId=" + std::to_string(userId);
    request.timeoutMs = timeoutMs >= 1 ? timeoutMs : config_.requestTimeoutMs;
    request.maxResponseBytes = kAvatarLimitBytes;
    request.headers["Accept"] = "application/json";
    authorize(request);
    const HttpResponse response = http_.send(request);
    if (!checkResponse(response, "Avatar data", error)) return false;
    return AvatarData::parse(response.body, avatar, error);
}

void BrivelApi::loadAvatarItems(AvatarData& avatar) {
    avatar.hats.clear();
    for (const long long id : avatar.hatIds) {
        ItemModel item;
        std::string error;
        if (!downloadItem(id, item, error, kHatTimeoutMs)) {
            Log::write(LogLevel::Warn, "Avatar", "Hat " + std::to_string(id) + " could not be downloaded: " + error);
            continue;
        }
        if (item.type != "Hat" || item.attachment != "HeadTop" || item.parts.empty()) {
            Log::write(LogLevel::Warn, "Avatar",
                       "Item " + std::to_string(id) + " is not a wearable hat (type " + item.type + ")");
            continue;
        }
        Log::write(LogLevel::Info, "Avatar",
                   "Downloaded hat " + std::to_string(id) + " \"" + item.name + "\" (" +
                       std::to_string(item.parts.size()) + " parts)");
        avatar.hats.push_back(std::move(item));
    }
}

bool BrivelApi::getServerScripts(std::int64_t placeId, std::string& json, std::string& error, int timeoutMs) {
    if (placeId < 1) {
        error = "invalid place id";
        return false;
    }
    HttpRequest request;
    request.url = config_.baseUrl + "/api/v1/GetServerScripts?placeId=" + std::to_string(placeId);
    request.timeoutMs = timeoutMs >= 1 ? timeoutMs : config_.requestTimeoutMs;
    request.maxResponseBytes = kScriptListLimitBytes;
    request.headers["Accept"] = "application/json";
    authorize(request);
    HttpResponse response = http_.send(request);
    if (!checkResponse(response, "Server scripts", error)) return false;
    json = std::move(response.body);
    return true;
}

}  // namespace brivel
