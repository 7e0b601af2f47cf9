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

    // A platform asset by its decimal id, up to 64 MiB; bytes is written only on success.
    bool fetchAsset(const std::string& assetId, std::string& bytes, std::string& error);

private:
    HttpClient& http_;
    ApiConfig config_;
    ApiSession session_;
};

}  // namespace brivel
