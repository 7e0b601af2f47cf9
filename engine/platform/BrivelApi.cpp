#include "platform/BrivelApi.h"

#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/ApiJson.h"
#include "platform/GameInfo.h"
#include "platform/GameVersionInfo.h"
#include "platform/HttpUrl.h"

namespace brivel {
namespace {

constexpr std::uint64_t kCallLimitBytes = 4194304;
constexpr std::uint64_t kAssetLimitBytes = 67108864;
constexpr std::uint64_t kLargestPackage = 2147483648ull;
constexpr int kPackageTimeoutMs = 120000;
constexpr std::size_t kLongestTicket = 4096;

bool isLowerHex(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

BrivelApi::BrivelApi(const ApiConfig& config, HttpClient& http) : http_(http), config_(config) {}

void BrivelApi::authorize(HttpRequest& request) const {
    if (!session_.sessionToken.empty()) request.headers["Authorization"] = "Bearer " + session_.sessionToken;
}

HttpResponse BrivelApi::call(const std::string& method, const std::string& url, const std::string& body) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    request.timeoutMs = config_.requestTimeoutMs;
    request.maxResponseBytes = kCallLimitBytes;
    request.headers["Accept"] = "application/json";
    if (!body.empty()) request.headers["Content-Type"] = "application/json";
    authorize(request);
    return http_.send(request);
}

bool BrivelApi::checkResponse(const HttpResponse& response, const char* what, std::string& error) {
    if (!response.error.empty()) {
        error = std::string(what) + ": " + response.error;
        return false;
    }
    if (response.status >= 200 && response.status <= 299) return true;
    std::string reason;
    nlohmann::json answer;
    std::string ignored;
    if (api::parseJson(response.body, answer, ignored, what)) api::field(answer, "error", reason);
    error = std::string(what) + " failed (HTTP " + std::to_string(response.status) + ")";
    if (!reason.empty()) error += ": " + reason;
    return false;
}

bool BrivelApi::authenticate(const std::string& ticket, ApiSession& record, std::string& error) {
    static const char* const kWhat = "Authentication";
    std::string body;
    if (!ticket.empty() && ticket.size() <= kLongestTicket) {
        try {
            body = nlohmann::json{{"ticket", ticket}}.dump();
        } catch (const nlohmann::json::type_error&) {
            body.clear();  // not UTF-8: cannot be sent as JSON
        }
    }
    if (body.empty()) {
        error = "Authentication ticket is missing or malformed";
        return false;
    }

    const HttpResponse response = call("POST", config_.baseUrl + "/v1/auth/session", body);
    nlohmann::json answer;
    if (!checkResponse(response, kWhat, error) || !api::parseJson(response.body, answer, error, kWhat)) return false;

    const bool hasToken = api::field(answer, "sessionToken", record.sessionToken);
    const bool hasUser = api::field(answer, "userId", record.userId);
    if (!hasToken || record.sessionToken.empty() || !hasUser || record.userId < 1) {
        error = "Authentication: response is missing sessionToken/userId";
        return false;
    }
    api::field(answer, "displayName", record.displayName);
    session_ = record;
    return true;
}

bool BrivelApi::getGame(std::int64_t gameId, GameInfo& info, std::string& error) {
    static const char* const kWhat = "Game metadata";
    const HttpResponse response = call("GET", config_.baseUrl + "/v1/games/" + std::to_string(gameId), {});
    nlohmann::json answer;
    if (!checkResponse(response, kWhat, error) || !api::parseJson(response.body, answer, error, kWhat)) return false;

    if (!api::field(answer, "id", info.id) || info.id != gameId) {
        error = "Game metadata: id does not match the requested game";
        return false;
    }
    if (!api::field(answer, "currentVersion", info.currentVersion) || info.currentVersion < 1) {
        error = "Game metadata: game has no published version";
        return false;
    }
    api::field(answer, "name", info.name);
    api::field(answer, "creator", info.creator);
    api::field(answer, "serverMode", info.serverMode);
    api::field(answer, "maxPlayers", info.maxPlayers);
    if (info.serverMode != "singleplayer" && info.serverMode != "dedicated") {
        error = "Game metadata: unknown serverMode '" + info.serverMode + "'";
        return false;
    }
    return true;
}

bool BrivelApi::getGameVersion(std::int64_t gameId, int version, GameVersionInfo& info, std::string& error) {
    static const char* const kWhat = "Game version";
    const std::string url =
        config_.baseUrl + "/v1/games/" + std::to_string(gameId) + "/versions/" + std::to_string(version);
    const HttpResponse response = call("GET", url, {});
    nlohmann::json answer;
    if (!checkResponse(response, kWhat, error) || !api::parseJson(response.body, answer, error, kWhat)) return false;

    api::field(answer, "gameId", info.gameId);
    api::field(answer, "version", info.version);
    api::field(answer, "packageUrl", info.packageUrl);
    api::field(answer, "packageSize", info.packageSize);
    api::field(answer, "sha512", info.sha512);
    api::field(answer, "signingKeyId", info.signingKeyId);

    if (info.gameId != gameId || info.version != version) {
        error = "Game version: response does not match the requested game/version";
        return false;
    }
    if (info.sha512.size() != 128 || !isLowerHex(info.sha512)) {
        error = "Game version: sha512 must be 128 lowercase hex characters";
        return false;
    }
    if (!isAllowedDownloadUrl(info.packageUrl)) {
        error = "Game version: package URL is not on an allowed Brivel host";
        return false;
    }
    if (info.packageSize < 1 || info.packageSize > kLargestPackage) {
        error = "Game version: invalid packageSize";
        return false;
    }
    return true;
}

bool BrivelApi::isAllowedDownloadUrl(const std::string& url) const {
    if (url.compare(0, 8, "https://") != 0) return false;
    HttpUrl parsed;
    if (!parseHttpUrl(url, parsed) || parsed.hasUserInfo) return false;
    const std::string host = comparableHost(parsed);
    if (host.empty()) return false;
    for (const std::string& allowed : config_.allowedDownloadHosts)
        if (host == allowed) return true;
    return false;
}

bool BrivelApi::downloadPackage(const GameVersionInfo& info, std::string& bytes, std::string& error,
                                const Progress& progress) {
    if (!isAllowedDownloadUrl(info.packageUrl)) {
        error = "Package download refused: untrusted URL";
        return false;
    }
    HttpRequest request;
    request.url = info.packageUrl;
    request.timeoutMs = kPackageTimeoutMs;
    request.maxResponseBytes = info.packageSize < std::numeric_limits<std::uint64_t>::max() ? info.packageSize + 1
                                                                                           : info.packageSize;
    request.onProgress = progress;
    authorize(request);
    HttpResponse response = http_.send(request);
    if (!checkResponse(response, "Package download", error)) return false;
    if (response.body.size() != info.packageSize) {
        error = "Package download: size mismatch (expected " + std::to_string(info.packageSize) + " bytes, got " +
                std::to_string(response.body.size()) + ")";
        return false;
    }
    bytes = std::move(response.body);
    return true;
}

bool BrivelApi::fetchAsset(const std::string& assetId, std::string& bytes, std::string& error,
                           const std::atomic<bool>* cancel) {
    if (assetId.empty() || !isDigits(assetId)) {
        error = "invalid asset id";
        return false;
    }
    HttpRequest request;
    request.url = config_.baseUrl + "/v1/assets/" + assetId;
    request.timeoutMs = config_.requestTimeoutMs;
    request.maxResponseBytes = kAssetLimitBytes;
    request.cancel = cancel;
    authorize(request);
    HttpResponse response = http_.send(request);
    if (!checkResponse(response, "Asset download", error)) return false;
    bytes = std::move(response.body);
    return true;
}

}  // namespace brivel
