#pragma once
// The platform web API and game-server host as the studio sees them, on a local HTTPS server.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/http/HttpsTestServer.h"

namespace studio::test {

using brivel::test::HttpsTestServer;
using brivel::test::TestReply;
using brivel::test::TestRequest;

// A stateful fake of the platform for a whole studio session, on 127.0.0.1 with the run's test
// certificate (trusted through SSL_CERT_FILE). The API base and the game-server base are both
// baseUrl(). Routes, by the pattern that injectFault names them with:
//   GET   /signin                                a page with a fresh sign-in link for the first account
//   GET   /api/v1/GetAuthTicket                  Bearer link token (used once) -> {"ticket"}
//   POST  /v1/auth/session                       {"ticket"} (used once) -> the session
//   POST  /v1/auth/refresh                       {"sessionToken"} -> a new session; the old token ends
//   GET   /v1/studio/games                       {"games": [...]} of the signed-in user
//   POST  /v1/studio/games                       {"name", "serverMode", "maxPlayers"} -> 201 game
//   PATCH /v1/studio/games/*                     changes -> game
//   GET   /v1/studio/games/*/source              ZIP of the current version, or of ?version=N
//   POST  /v1/studio/games/*/versions            ZIP with X-Brivel-Sha256 -> 202 {"uploadId"}
//   GET   /v1/studio/uploads/*                   {"status", "error", "version"}; "processing" for
//                                                the first uploadPolls answers, then final
//   POST  /v1/studio/games/*/versions/*/publish  -> {"currentVersion"}
//   POST  /v1/studio/assets                      multipart type, name, file -> 201 asset
//   GET   /v1/studio/assets                      ?page=&type= -> {"assets": [...], "next"}
//   GET   /v1/assets/*                           an asset's bytes (no sign-in needed)
//   GET   /*/players                             /Getserver=<id>/players: {"players"}, 404 when none
//   POST  /*/shutdown                            /Getserver=<id>/shutdown: stops the game's servers
//   POST  /v1/studio/errors                      a script error report -> 204
//   GET   /v1/games/*                            the platform's game record (no sign-in needed)
//   POST  /v1/games                              {"name", "description", "serverMode", "maxPlayers"}
//   POST  /v1/games/*/versions                   an unsigned package body with X-Brivel-Body-SHA512:
//                                                signed with the fake's key, made the live version
//   GET   /v1/games/*/versions/*                 {"version", "packageUrl", "packageSize", "sha512", ...}
//   GET   /packages/*                            a signed package
// Every studio route and every write needs "Authorization: Bearer <session>" (401 without a
// valid one; 403 for another user's game); refusals carry {"error": "..."}. Studio uploads
// become signed packages too, so a client can play what the studio publishes.
class FakeStudioApi {
public:
    struct Account {
        std::int64_t userId = 0;
        std::string displayName;
    };
    struct Asset {
        std::int64_t assetId = 0;
        std::int64_t ownerId = 0;
        std::string name;
        std::string type;
        std::string fileName;
        std::string bytes;
    };
    struct ErrorReport {
        std::int64_t userId = 0;
        std::string body;  // the request body as received
    };

    FakeStudioApi();
    ~FakeStudioApi();  // stops the server before the state goes
    FakeStudioApi(const FakeStudioApi&) = delete;
    FakeStudioApi& operator=(const FakeStudioApi&) = delete;

    HttpsTestServer& server() { return server_; }
    // "https://127.0.0.1:<port>": the API base and the game-server base.
    std::string baseUrl() const { return server_.url(); }

    // --- Accounts and sign-in ---
    void addAccount(std::int64_t userId, std::string displayName);
    // One-time credentials of an account added before.
    std::string issueLinkToken(std::int64_t userId);
    std::string issueTicket(std::int64_t userId);
    // A session as /v1/auth/session would give it.
    std::string issueSession(std::int64_t userId);
    // The "expiresIn" of new sessions in seconds (default 3600); 0 or less leaves it out, and
    // sessions then never end.
    void setSessionLifetime(long long seconds);
    // Ends every session now: later requests with them get 401, refreshes included.
    void expireSessions();
    // Sessions that are valid now.
    std::size_t liveSessionCount() const;
    // Sessions renewed through /v1/auth/refresh so far.
    int refreshCount() const;

    // --- Games and versions ---
    std::int64_t addGame(std::int64_t ownerId, const std::string& name, const std::string& serverMode = "singleplayer",
                         int maxPlayers = 12);
    // Adds a version made of `files` (a signed package is built from them); returns its number.
    std::int64_t addVersion(std::int64_t gameId, const std::map<std::string, std::string>& files, bool makeLive = true);
    bool hasGame(std::int64_t gameId) const;
    // How many games there are, of every owner.
    std::size_t gameCount() const;
    // The game as the studio routes answer it, as JSON text; empty for an unknown game.
    std::string gameJson(std::int64_t gameId) const;
    std::int64_t currentVersion(std::int64_t gameId) const;
    std::map<std::string, std::string> versionFiles(std::int64_t gameId, std::int64_t version) const;
    std::string versionPackage(std::int64_t gameId, std::int64_t version) const;
    // How many status answers say "processing" before an upload is final (default 1).
    void setUploadPolls(int answers);
    // The next upload status request waits at the server (at most 10 s) until a session is
    // refreshed, and is then answered as the sessions stand: a poll that crosses a refresh.
    void holdNextUploadPollUntilRefresh();
    // True while such a request waits.
    bool uploadPollHeld() const;

    // --- Assets, live servers, error reports ---
    std::vector<Asset> assets() const;
    void setAssetPageSize(int size);  // default 50
    // Puts a live server up for the game with these players (a JSON array's text).
    void setLivePlayers(std::int64_t gameId, std::string playersJson);
    bool hasLiveServers(std::int64_t gameId) const;
    std::vector<ErrorReport> errorReports() const;

    // --- Package signing ---
    const std::string& keyId() const { return keyId_; }
    // {"keys": [{"id", "publicKey"}]} with the fake's signing key, for a trusted_keys.json.
    std::string trustedKeysJson() const;

    // --- Faults ---
    // The next `times` requests to the route (method and pattern as listed above) get `reply`
    // instead of the route's own answer; times below 0 means every request from now on.
    void injectFault(const std::string& method, const std::string& pattern, TestReply reply, int times = 1);
    void clearFaults();

private:
    struct State;
    using Handler = std::function<TestReply(const TestRequest&)>;

    // Registers a route that answers injected faults first.
    void add(const std::string& method, const std::string& pattern, Handler handler);
    void addSessionRoutes();
    void addGameRoutes();
    void addAssetAndLiveRoutes();
    void addPlatformRoutes();

    HttpsTestServer server_;
    std::string keyId_;
    std::unique_ptr<State> state_;
};

}  // namespace studio::test
