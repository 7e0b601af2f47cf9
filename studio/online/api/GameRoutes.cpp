// The signed-in user's games: listing, creating and changing them, source downloads, version
// uploads and making a version live.
#include <chrono>
#include <thread>

#include "studio/online/api/ApiJson.h"
#include "studio/online/api/StudioApi.h"
#include "studio/projects/Digest.h"
#include "studio/projects/Zip.h"

namespace studio {
namespace {

constexpr int kSourceTimeoutMs = 300000;
constexpr int kUploadTimeoutMs = 600000;
constexpr int kPublishTimeoutMs = 30000;

// The caller's headers plus "Content-Type".
std::map<std::string, std::string> withType(std::map<std::string, std::string> headers, const char* type) {
    headers["Content-Type"] = type;
    return headers;
}

}  // namespace

ApiResult<std::vector<StudioGame>> StudioApi::listGames() const {
    const HttpResponse response = send("GET", base() + "/v1/studio/games", {}, {}, api::kDefaultTimeoutMs);
    if (response.status != 200) return api::failure<std::vector<StudioGame>>(response, "Loading your games");
    nlohmann::json document;
    if (!api::parseJson(response.body, document))
        return api::refusal<std::vector<StudioGame>>("Loading your games: invalid JSON");
    const nlohmann::json* list = nullptr;
    if (document.is_array()) {
        list = &document;
    } else if (document.is_object() && document.contains("games")) {
        list = &document["games"];
    }
    std::vector<StudioGame> games;
    if (list && list->is_array()) {
        for (const nlohmann::json& element : *list)
            if (element.is_object()) games.push_back(StudioGame::fromJson(element));
    }
    return api::success(std::move(games), 200);
}

ApiResult<StudioGame> StudioApi::createGame(const std::string& name, const std::string& serverMode,
                                            int maxPlayers) const {
    std::string body;
    if (!api::writeJson(nlohmann::json{{"name", name}, {"serverMode", serverMode}, {"maxPlayers", maxPlayers}}, body))
        return api::refusal<StudioGame>(api::unwritableText("Creating the game"));
    const HttpResponse response =
        send("POST", base() + "/v1/studio/games", withType({}, "application/json"), body, api::kDefaultTimeoutMs);
    if (response.status != 200 && response.status != 201)
        return api::failure<StudioGame>(response, "Creating the game");
    nlohmann::json document;
    if (!api::parseJson(response.body, document) || api::num(document, "id", 0) <= 0)
        return api::refusal<StudioGame>("Creating the game: the response has no id");
    return api::success(StudioGame::fromJson(document), response.status);
}

ApiResult<StudioGame> StudioApi::updateGame(long long gameId, const nlohmann::json& changes) const {
    const std::string context = "Updating game " + std::to_string(gameId);
    std::string body;
    if (!api::writeJson(changes, body)) return api::refusal<StudioGame>(api::unwritableText(context));
    const HttpResponse response = send("PATCH", base() + "/v1/studio/games/" + std::to_string(gameId),
                                       withType({}, "application/json"), body, api::kDefaultTimeoutMs);
    if (response.status != 200) return api::failure<StudioGame>(response, context);
    nlohmann::json document;
    if (!api::parseJson(response.body, document)) return api::refusal<StudioGame>("Updating the game: invalid JSON");
    return api::success(StudioGame::fromJson(document), 200);
}

ApiResult<std::map<std::string, std::string>> StudioApi::downloadSource(long long gameId, long long version) const {
    using Files = std::map<std::string, std::string>;
    std::string url = base() + "/v1/studio/games/" + std::to_string(gameId) + "/source";
    if (version > 0) url += "?version=" + std::to_string(version);
    const HttpResponse response = send("GET", url, {}, {}, kSourceTimeoutMs);
    if (response.status != 200)
        return api::failure<Files>(response, "Downloading the source of game " + std::to_string(gameId));
    Files files;
    std::string error;
    if (!Zip::read(response.body, files, error)) return api::refusal<Files>("Downloading the source: " + error);
    if (files.count("place.json") == 0) return api::refusal<Files>("Downloading the source: the bundle has no place.json");
    return api::success(std::move(files), 200);
}

ApiResult<std::string> StudioApi::uploadVersion(long long gameId, const std::string& zipBytes) const {
    std::map<std::string, std::string> headers = withType({}, "application/zip");
    headers["X-Brivel-Sha256"] = sha256Hex(zipBytes);
    const HttpResponse response = send(
        "POST", base() + "/v1/studio/games/" + std::to_string(gameId) + "/versions", headers, zipBytes, kUploadTimeoutMs);
    if (response.status != 200 && response.status != 201 && response.status != 202)
        return api::failure<std::string>(response, "Uploading");
    nlohmann::json document;
    std::string uploadId;
    if (api::parseJson(response.body, document)) uploadId = api::str(document, "uploadId");
    if (uploadId.empty()) return api::refusal<std::string>("Uploading: the response has no uploadId");
    return api::success(std::move(uploadId), response.status);
}

ApiResult<UploadStatus> StudioApi::uploadStatus(const std::string& uploadId) const {
    const HttpResponse response =
        send("GET", base() + "/v1/studio/uploads/" + urlEncode(uploadId), {}, {}, api::kDefaultTimeoutMs);
    if (response.status != 200) return api::failure<UploadStatus>(response, "Checking the upload");
    nlohmann::json document;
    if (!api::parseJson(response.body, document)) return api::refusal<UploadStatus>("Checking the upload: invalid JSON");
    UploadStatus status;
    status.status = api::str(document, "status");
    status.error = api::str(document, "error");
    status.version = api::num(document, "version", 0);
    return api::success(std::move(status), 200);
}

ApiResult<UploadStatus> StudioApi::waitForUpload(const std::string& uploadId, int timeoutMs,
                                                 const std::atomic<bool>* cancel, int pollMs) const {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    ApiResult<UploadStatus> answer = uploadStatus(uploadId);
    for (;;) {
        if (!answer.ok) return answer;
        const std::string& state = answer.value.status;
        if (state == "ready") {
            if (answer.value.version > 0) return answer;
            return api::refusal<UploadStatus>("the upload is ready but has no version number");
        }
        if (state == "failed") {
            answer.ok = false;
            answer.error = answer.value.error.empty() ? "the backend rejected the upload" : answer.value.error;
            return answer;
        }
        if (!state.empty() && state != "processing")
            return api::refusal<UploadStatus>("unknown upload status \"" + state + "\"");
        if (cancel && cancel->load()) return api::refusal<UploadStatus>("cancelled");
        if (Clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return api::refusal<UploadStatus>(
                "the backend is still processing the upload; check again later (upload " + uploadId + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, pollMs)));
        answer = uploadStatus(uploadId);
    }
}

ApiResult<long long> StudioApi::publishVersion(long long gameId, long long version) const {
    const HttpResponse response = send(
        "POST",
        base() + "/v1/studio/games/" + std::to_string(gameId) + "/versions/" + std::to_string(version) + "/publish",
        withType({}, "application/json"), "{}", kPublishTimeoutMs);
    if (response.status != 200)
        return api::failure<long long>(response, "Making version " + std::to_string(version) + " live");
    nlohmann::json document;
    const long long live = api::parseJson(response.body, document) ? api::num(document, "currentVersion", version) : version;
    return api::success(live, 200);
}

}  // namespace studio
