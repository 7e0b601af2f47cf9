#pragma once
// The studio's client of the platform web API and of the game-server host.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "studio/online/api/ApiResult.h"
#include "studio/online/api/LivePlayer.h"
#include "studio/online/api/PlatformAsset.h"
#include "studio/online/api/StudioGame.h"
#include "studio/online/api/StudioSession.h"
#include "studio/online/api/UploadStatus.h"

namespace studio {

class SharedSession;
struct HttpResponse;

// A copyable value: the two base URLs and the signed-in session. Every route is one blocking
// exchange through studio::Http on the calling thread; it never changes the value and never
// throws for a network, server or content problem, returning a failed result with a sentence
// that begins with the route's context words instead. A new session comes back in the result
// for the caller to store. One thread at a time per value; give each thread its own copy.
class StudioApi {
public:
    std::string apiBase;         // the API server; must begin with "https://"
    std::string gameServerBase;  // the game-server host, for the live-server routes
    StudioSession session;
    // When set, every request takes the session from here instead of `session`, so a refresh
    // reaches requests of copies already running; a request refused while a refresh was on its
    // way is sent once more with the renewed token.
    std::shared_ptr<SharedSession> shared;

    // apiBase without any trailing "/".
    std::string base() const;
    // The session requests use now: the shared one when set, else `session`.
    StudioSession currentSession() const;
    // The one header "Authorization": "Bearer " and the session token (also when it is empty).
    std::map<std::string, std::string> auth() const;

    // Letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case hex digits.
    static std::string urlEncode(const std::string& text);
    // "%" with two hex digits becomes that byte, "+" a space; everything else is copied.
    static std::string urlDecode(const std::string& text);

    // --- Sign-in and session ---

    // True, with the decoded token, for a "brivel-studio://signin?...token=..." link whose first
    // token parameter decodes to 1 to 4096 bytes with no control character, space or delete.
    // `token` is left as it was when the link has no token parameter.
    static bool parseSignInUrl(const std::string& link, std::string& token);
    // Exchanges a link token for an auth ticket (context "GetAuthTicket").
    ApiResult<std::string> getAuthTicket(const std::string& linkToken) const;
    // The ticket in a GetAuthTicket answer (a JSON object, string or plain text), or empty.
    static std::string parseTicket(const std::string& body);
    // Exchanges an auth ticket for a session (context "Sign-in").
    ApiResult<StudioSession> createSession(const std::string& ticket) const;
    // getAuthTicket, then createSession; the first failure is passed on unchanged.
    ApiResult<StudioSession> signInWithLaunchToken(const std::string& linkToken) const;
    // Renews the session (context "Session refresh"); the user id and display name stay unless
    // the answer carries them. A shared session gets the renewed one as soon as it arrives.
    ApiResult<StudioSession> refresh() const;

    // --- Games and versions ---

    ApiResult<std::vector<StudioGame>> listGames() const;
    ApiResult<StudioGame> createGame(const std::string& name, const std::string& serverMode, int maxPlayers) const;
    // Sends `changes` as they are (any of name, description, serverMode, maxPlayers, maxWalkSpeed).
    ApiResult<StudioGame> updateGame(long long gameId, const nlohmann::json& changes) const;
    // The files of a version's source bundle (version 0 or less: the current one), path to bytes;
    // a bundle inside one top folder comes back without that folder.
    ApiResult<std::map<std::string, std::string>> downloadSource(long long gameId, long long version) const;
    // Uploads a ZIP bundle with its SHA-256; the value is the server's upload id.
    ApiResult<std::string> uploadVersion(long long gameId, const std::string& zipBytes) const;
    ApiResult<UploadStatus> uploadStatus(const std::string& uploadId) const;
    // Asks for the upload's status every pollMs until it is ready with a version, failed, the
    // cancel flag (may be null) is seen set, or more than timeoutMs passed; looks at the flag and
    // the time only while the upload is still processing.
    ApiResult<UploadStatus> waitForUpload(const std::string& uploadId, int timeoutMs, const std::atomic<bool>* cancel,
                                          int pollMs) const;
    // Makes a version live; the value is the live version the server reports (or the one asked).
    ApiResult<long long> publishVersion(long long gameId, long long version) const;

    // --- Platform assets ---

    // The asset type ("mesh", "texture", "sound", "animation") of a file by its lower-cased
    // extension and content; empty with `error` set when the file cannot be uploaded (`error` is
    // not touched otherwise). Sends nothing.
    static std::string detectAssetType(const std::string& fileName, const std::string& bytes, std::string& error);
    // Uploads one file as a multipart form (context "Uploading " and the file name).
    ApiResult<PlatformAsset> uploadAsset(const std::string& fileName, const std::string& type,
                                         const std::string& displayName, const std::string& bytes) const;
    // One page of the user's assets (pages count from 1), optionally of one type; on success
    // `nextPage` (may be null) receives the next page, 0 when there is none.
    ApiResult<std::vector<PlatformAsset>> listAssets(const std::string& typeFilter, int page, int* nextPage) const;

    // --- Live servers and error reports ---

    // The players on the game's live servers; a game without a live server gives an empty list
    // with status 404.
    ApiResult<std::vector<LivePlayer>> livePlayers(long long gameId) const;
    ApiResult<bool> shutdownServers(long long gameId) const;
    // Reports a play-test script error; the message is cut to 4000 bytes and the stack to 16000,
    // each at a character boundary.
    ApiResult<bool> reportError(long long gameId, long long version, const std::string& kind,
                                const std::string& message, const std::string& stack) const;

private:
    // Http::request with auth() added to `headers`; a 401 answer to a token that a refresh has
    // since replaced is sent once more with the new one.
    HttpResponse send(const std::string& method, const std::string& url, std::map<std::string, std::string> headers,
                      const std::string& body, int timeoutMs) const;
};

}  // namespace studio
