#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ApiConfig.h"
#include "support/http/HttpsTestServer.h"

namespace brivel::test {

// The platform web API on a local HTTPS server, with answers the test stores:
//   POST /v1/auth/session               tickets of added users; 401 {"error":...} otherwise
//   GET  /v1/games/{id}                 setGame; 404 otherwise
//   GET  /v1/games/{id}/versions/{v}    setGameVersion; 404 otherwise
//   GET  /packages/{name}               addPackage
//   GET  /v1/assets/{id}                setAsset
//   POST /v1/games/{id}/jobs            records the job key; 202
//   POST /v1/jobs/{id}/join             records the job key; 202 (404 for unknown job ids)
//   GET  /job/output/server/{key}       setJobOutput answers, one per poll, the last repeating
//   GET  /api/v1/GetAvatarData          setAvatar by ?userId=, or the signed-in user's without it
//   GET  /api/v1/GetServerScripts       setServerScripts by ?placeId=
//   GET  /api/v1/DownloadItem/{id}      setItem
// With requireSignIn, every route but sign-in, packages and items answers 401 to requests
// without a valid "Authorization: Bearer <token>". Any route can be replaced through server().
class FakeWebApi {
public:
    FakeWebApi();
    ~FakeWebApi();  // stops the server before the stored answers go
    FakeWebApi(const FakeWebApi&) = delete;
    FakeWebApi& operator=(const FakeWebApi&) = delete;

    HttpsTestServer& server() { return server_; }
    std::string baseUrl() const { return server_.url(); }
    // Settings pointing at this server: download host "127.0.0.1", 5 s time-out, 1 ms job polls.
    ApiConfig config() const;

    void addUser(std::string ticket, std::string sessionToken, std::int64_t userId, std::string displayName);
    void setRequireSignIn(bool required);

    void setGame(std::int64_t gameId, std::string json);
    void setGameVersion(std::int64_t gameId, int version, std::string json);
    // Serves bytes at /packages/name and returns the URL.
    std::string addPackage(const std::string& name, std::string bytes);
    // A published game: game answer, version answer with the right digest and size, and package.
    void publishGame(std::int64_t gameId, int version, const std::string& packageBytes,
                     const std::string& serverMode = "singleplayer", const std::string& signingKeyId = "test-key");
    void setAsset(const std::string& assetId, std::string bytes);
    void addJob(const std::string& jobId);
    void setJobOutput(const std::string& jobKey, std::vector<std::string> answers);
    void setAvatar(std::int64_t userId, std::string json);
    void setServerScripts(std::int64_t placeId, std::string json);
    void setItem(std::int64_t itemId, std::string json);

    // Job keys received by job and join requests, in order.
    std::vector<std::string> jobKeys() const;

private:
    struct User {
        std::string sessionToken;
        std::int64_t userId;
        std::string displayName;
    };

    // The signed-in user of the request, or null.
    const User* userOf(const TestRequest& request) const;
    bool refused(const TestRequest& request, TestReply& reply) const;
    static TestReply found(const std::map<std::string, std::string>& table, const std::string& key, bool json);

    HttpsTestServer server_;
    mutable std::mutex mutex_;
    bool requireSignIn_ = false;
    std::map<std::string, User> usersByTicket_;
    std::map<std::string, std::string> games_, versions_, packages_, assets_, avatars_, scripts_, items_;
    std::map<std::string, std::vector<std::string>> jobOutputs_;
    std::map<std::string, std::size_t> jobPolls_;
    std::vector<std::string> jobs_;
    std::vector<std::string> jobKeys_;
};

}  // namespace brivel::test
