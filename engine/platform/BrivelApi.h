#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ApiConfig.h"
#include "platform/ApiSession.h"
#include "platform/HttpClient.h"

namespace brivel {

struct GameInfo;
struct GameVersionInfo;
struct JobAssignment;
struct AvatarData;
struct ItemModel;

// The game client's client of the platform web API. Every operation returns false with a
// sentence in error that starts with the operation's label ("Game metadata: ..."); records passed
// in for output may be partly written on failure. Only authenticate changes the client; it runs
// before any other thread uses it, and everything else may run on several threads at once.
class BrivelApi {
public:
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

    // Copies the settings; the transport is only referenced and must outlive the client.
    BrivelApi(const ApiConfig& config, HttpClient& http);
    BrivelApi(const BrivelApi&) = delete;
    BrivelApi& operator=(const BrivelApi&) = delete;

    const ApiConfig& config() const { return config_; }
    const ApiSession& session() const { return session_; }
    // The transport every request of this client goes through.
    HttpClient& http() const { return http_; }

    // Sends method to url with the API's time-out, a 4 MiB limit, "Accept: application/json",
    // "Content-Type: application/json" when body is not empty and the session's Authorization.
    // The answer comes back unjudged.
    HttpResponse call(const std::string& method, const std::string& url, const std::string& body);

    // True for a transport success with a 2xx status; otherwise error names what failed, with the
    // server's "error" text when the body carries one.
    static bool checkResponse(const HttpResponse& response, const char* what, std::string& error);

    // Adds "Authorization: Bearer <token>" when signed in.
    void authorize(HttpRequest& request) const;

    // Signs in with a ticket of 1 to 4096 bytes; on true the client's session is a copy of record.
    bool authenticate(const std::string& ticket, ApiSession& record, std::string& error);

    // The game's metadata; the answer must name this game, a published version and a known mode.
    bool getGame(std::int64_t gameId, GameInfo& info, std::string& error);

    // One version's record; the answer must match, with a well-formed digest, an allowed package
    // URL and a size of 1 to 2^31 bytes.
    bool getGameVersion(std::int64_t gameId, int version, GameVersionInfo& info, std::string& error);

    // An https URL whose host (by the transport's own parser, lower-cased, without user info) is
    // one of the configured download hosts.
    bool isAllowedDownloadUrl(const std::string& url) const;

    // The package file of exactly info.packageSize bytes; bytes is written only on success.
    // progress (may be empty) sees the bytes received and the announced length.
    bool downloadPackage(const GameVersionInfo& info, std::string& bytes, std::string& error,
                         const Progress& progress);

    // A platform asset by its decimal id, up to 64 MiB; bytes is written only on success. A
    // `cancel` flag (may be null) that becomes true ends the download early with an error.
    bool fetchAsset(const std::string& assetId, std::string& bytes, std::string& error,
                    const std::atomic<bool>* cancel = nullptr);

    // Game-server jobs. The validators need no client and may be called from any thread.
    static std::string generateJobKey();  // throws std::runtime_error when no random bytes
    static bool isValidJobKey(const std::string& text);
    static bool isValidJobId(const std::string& text);
    static bool parseGameId(const std::string& text, std::int64_t& id);  // id written only on true
    // config.jobOutputBase + "/" + key.
    std::string jobOutputUrl(const std::string& jobKey) const;
    // Asks for a new job of the game under the key; the answer's body is not read.
    bool requestGameJob(std::int64_t gameId, const std::string& jobKey, std::string& error);
    // Asks to join a running job under the key; "invalid job id" for a bad id or key.
    bool requestJoinJob(const std::string& jobId, const std::string& jobKey, std::string& error);
    // One poll of the job's output: true for a well-formed "pending", "failed" or complete
    // "ready" answer. The assignment is reset only when the answer is a JSON object.
    bool pollJobOutput(const std::string& jobKey, JobAssignment& assignment, std::string& error);
    // Polls until the job is ready (true), has failed or config.jobTimeoutMs worth of
    // config.jobPollIntervalMs pauses have passed. wait(ms) is the only place time passes; it must
    // be callable.
    bool waitForJob(const std::string& jobKey, JobAssignment& assignment, std::string& error,
                    const std::function<void(int)>& wait);

    // The avatar of a user (userId below 1: the signed-in user's); timeoutMs below 1 means the
    // configured time-out.
    bool getAvatarData(std::int64_t userId, AvatarData& avatar, std::string& error, int timeoutMs);
    // Replaces avatar.hats with the wearable hats of avatar.hatIds; failures are only logged.
    void loadAvatarItems(AvatarData& avatar);
    // The raw server-script list of a place; json is written only on success.
    bool getServerScripts(std::int64_t placeId, std::string& json, std::string& error, int timeoutMs);

    // An item by id, from the process-wide cache or else the server (which is then cached;
    // failures never are). timeoutMs of 0 or less means the configured time-out. Thread-safe.
    bool downloadItem(std::int64_t itemId, ItemModel& model, std::string& error, int timeoutMs);

private:
    HttpClient& http_;
    ApiConfig config_;
    ApiSession session_;
};

}  // namespace brivel
