#include "support/studio_api/FakeStudioApi.h"

#include <sys/random.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/Crypto.h"
#include "platform/Hex.h"
#include "platform/Package.h"
#include "platform/PackageContents.h"
#include "platform/TrustedKeyStore.h"
#include "studio/projects/Digest.h"
#include "studio/projects/GameSettingRanges.h"
#include "studio/projects/Zip.h"

namespace studio::test {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The refusal of a number outside the range the studio keeps to.
std::string rangeRefusal(const std::string& key, long long low, long long high) {
    return key + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string maxPlayersRefusal() { return rangeRefusal("maxPlayers", kMinPlayers, kMaxPlayers); }

TestReply jsonReply(int status, const Json& body) { return TestReply::json(status, body.dump()); }

TestReply errorReply(int status, const std::string& message) { return jsonReply(status, Json{{"error", message}}); }

TestReply bytesReply(std::string bytes, const char* type) {
    TestReply reply;
    reply.headers = {{"Content-Type", type}};
    reply.body = std::move(bytes);
    return reply;
}

// A random token of 32 hex digits, with a prefix that says what it is.
std::string newToken(const char* prefix) {
    std::uint8_t bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw std::runtime_error("fake studio API: no random bytes");
    return prefix + brivel::toHex(bytes, sizeof bytes);
}

std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The value of `name` in a query "a=1&b=2", or empty.
std::string queryValue(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) return equals == std::string::npos ? "" : pair.substr(equals + 1);
        start = end + 1;
    }
    return {};
}

// A decimal id of a path segment; -1 when it is not one.
std::int64_t idOf(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(text);
}

bool isServerMode(const Json& value) {
    return value.is_string() && (value == "singleplayer" || value == "dedicated");
}

bool isWhole(const Json& value, long long low, long long high) {
    if (!value.is_number_integer()) return false;
    const long long number = value.get<long long>();
    return number >= low && number <= high;
}

// The game id of a game-server path segment "Getserver=<id>"; -1 otherwise.
std::int64_t serverGameId(const std::string& segment) {
    const std::string prefix = "Getserver=";
    if (segment.compare(0, prefix.size(), prefix) != 0) return -1;
    return idOf(segment.substr(prefix.size()));
}

struct FormPart {
    std::string name;
    std::string fileName;
    bool hasFileName = false;
    std::string content;
};

// The quoted parameter `name` of a Content-Disposition line.
bool dispositionParameter(const std::string& line, const std::string& name, std::string& value) {
    const std::string key = "; " + name + "=\"";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) return false;
    const std::size_t end = line.find('"', start + key.size());
    if (end == std::string::npos) return false;
    value = line.substr(start + key.size(), end - start - key.size());
    return true;
}

// The parts of a multipart/form-data body; false when it is not one.
bool parseForm(const TestRequest& request, std::vector<FormPart>& parts) {
    const std::string* type = request.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    if (!type || type->compare(0, prefix.size(), prefix) != 0) return false;
    const std::string delimiter = "--" + type->substr(prefix.size());
    const std::string& body = request.body;
    if (body.compare(0, delimiter.size(), delimiter) != 0) return false;
    std::size_t position = delimiter.size();
    for (;;) {
        if (body.compare(position, 2, "--") == 0) return !parts.empty();
        if (body.compare(position, 2, "\r\n") != 0) return false;
        position += 2;
        const std::size_t headEnd = body.find("\r\n\r\n", position);
        if (headEnd == std::string::npos) return false;
        const std::string head = body.substr(position, headEnd - position);
        const std::size_t contentStart = headEnd + 4;
        const std::size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos) return false;
        FormPart part;
        if (!dispositionParameter(head, "name", part.name)) return false;
        part.hasFileName = dispositionParameter(head, "filename", part.fileName);
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(std::move(part));
        position = next + 2 + delimiter.size();
    }
}

}  // namespace

struct FakeStudioApi::State {
    struct Session {
        std::int64_t userId = 0;
        bool expired = false;
    };
    struct Version {
        std::int64_t number = 0;
        std::map<std::string, std::string> files;
        std::string package;  // signed
        std::string packageName;
        std::string sha512;
    };
    struct Game {
        std::int64_t id = 0;
        std::int64_t ownerId = 0;
        std::string name;
        std::string description;
        std::string serverMode = "singleplayer";
        int maxPlayers = 12;
        int maxWalkSpeed = 0;
        std::int64_t currentVersion = 0;
        std::string updatedAt;
        std::int64_t lastVersion = 0;
        std::map<std::int64_t, Version> versions;
    };
    struct Upload {
        std::int64_t ownerId = 0;
        int processingLeft = 0;
        std::string status;  // final: "ready" or "failed"
        std::string error;
        std::int64_t version = 0;
    };
    struct Fault {
        std::string method;
        std::string pattern;
        TestReply reply;
        int remaining = 0;  // below 0: forever
    };

    mutable std::mutex mutex;
    brivel::crypto::Ed25519SecretKey secretKey{};
    brivel::crypto::Ed25519PublicKey publicKey{};
    std::map<std::int64_t, Account> accounts;
    std::map<std::string, std::int64_t> linkTokens, tickets;
    std::map<std::string, Session> sessions;
    long long sessionLifetime = 3600;
    std::map<std::int64_t, Game> games;
    std::int64_t lastGameId = 1000;
    std::map<std::string, Upload> uploads;
    int uploadPolls = 1;
    bool holdNextPoll = false;
    bool pollHeld = false;
    int refreshes = 0;
    std::condition_variable refreshed;
    std::map<std::string, std::string> packages;  // name -> signed bytes
    std::vector<Asset> assets;
    std::int64_t lastAssetId = 5000;
    int assetPageSize = 50;
    std::map<std::int64_t, std::string> livePlayers;
    std::vector<ErrorReport> errorReports;
    std::vector<Fault> faults;

    // The account of the request's session, or null with `refusal` set.
    const Account* signedIn(const TestRequest& request, TestReply& refusal) const {
        const std::string* header = request.header("Authorization");
        if (!header || header->compare(0, 7, "Bearer ") != 0) {
            refusal = errorReply(401, "sign in first");
            return nullptr;
        }
        const auto session = sessions.find(header->substr(7));
        if (session == sessions.end() || session->second.expired) {
            refusal = errorReply(401, "your session is not valid");
            return nullptr;
        }
        const auto account = accounts.find(session->second.userId);
        if (account == accounts.end()) {
            refusal = errorReply(401, "your account is gone");
            return nullptr;
        }
        return &account->second;
    }

    // The game of a path segment owned by `user`, or null with `refusal` set (404 or 403).
    Game* ownedGame(const std::string& segment, const Account& user, TestReply& refusal) {
        const auto game = games.find(idOf(segment));
        if (game == games.end()) {
            refusal = errorReply(404, "no such game");
            return nullptr;
        }
        if (game->second.ownerId != user.userId) {
            refusal = errorReply(403, "this game belongs to another account");
            return nullptr;
        }
        return &game->second;
    }

    Json sessionJson(const std::string& token, const Account& account) const {
        Json body = {{"sessionToken", token}, {"userId", account.userId}, {"displayName", account.displayName}};
        if (sessionLifetime > 0) body["expiresIn"] = sessionLifetime;
        return body;
    }

    std::string startSession(std::int64_t userId) {
        std::string token = newToken("session-");
        sessions[token] = Session{userId, false};
        return token;
    }

    static Json studioGameJson(const Game& game) {
        return Json{{"id", game.id},
                    {"name", game.name},
                    {"description", game.description},
                    {"serverMode", game.serverMode},
                    {"updatedAt", game.updatedAt},
                    {"thumbnailUrl", ""},
                    {"currentVersion", game.currentVersion},
                    {"maxPlayers", game.maxPlayers},
                    {"maxWalkSpeed", game.maxWalkSpeed}};
    }

    Json versionJson(const Game& game, const Version& version, const std::string& baseUrl) const {
        return Json{{"gameId", game.id},
                    {"version", version.number},
                    {"packageUrl", baseUrl + "/packages/" + version.packageName},
                    {"packageSize", version.package.size()},
                    {"sha512", version.sha512},
                    {"signingKeyId", keyIdRef}};
    }

    // Stores a signed package as the game's next version; returns it.
    Version& storeVersion(Game& game, std::map<std::string, std::string> files, std::string signedPackage) {
        Version version;
        version.number = ++game.lastVersion;
        version.files = std::move(files);
        version.package = std::move(signedPackage);
        version.sha512 = brivel::Package::sha512Hex(version.package);
        version.packageName = "game" + std::to_string(game.id) + "-v" + std::to_string(version.number) + ".bvpk";
        packages[version.packageName] = version.package;
        game.updatedAt = nowText();
        return game.versions[version.number] = std::move(version);
    }

    std::string keyIdRef;
};

FakeStudioApi::FakeStudioApi() : keyId_("fake-studio-key"), state_(std::make_unique<State>()) {
    brivel::crypto::Ed25519Seed seed{};
    if (::getrandom(seed.data(), seed.size(), 0) != static_cast<ssize_t>(seed.size()))
        throw std::runtime_error("fake studio API: no random bytes");
    brivel::Package::keyPairFromSeed(seed, state_->secretKey, state_->publicKey);
    state_->keyIdRef = keyId_;
    addSessionRoutes();
    addGameRoutes();
    addAssetAndLiveRoutes();
    addPlatformRoutes();
}

FakeStudioApi::~FakeStudioApi() { server_.stop(); }

void FakeStudioApi::add(const std::string& method, const std::string& pattern, Handler handler) {
    server_.route(method, pattern, [this, method, pattern, handler](const TestRequest& request) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            for (auto fault = state_->faults.begin(); fault != state_->faults.end(); ++fault) {
                if (fault->method != method || fault->pattern != pattern) continue;
                TestReply reply = fault->reply;
                if (fault->remaining > 0 && --fault->remaining == 0) state_->faults.erase(fault);
                return reply;
            }
        }
        return handler(request);
    });
}

// --- Sign-in and session ---

void FakeStudioApi::addSessionRoutes() {
    State& state = *state_;
    add("GET", "/signin", [this, &state](const TestRequest&) {
        std::int64_t userId = 0;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.accounts.empty()) return TestReply::text(404, "no account to sign in with");
            userId = state.accounts.begin()->first;
        }
        const std::string link = "brivel-studio://signin?token=" + issueLinkToken(userId);
        TestReply reply;
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
        reply.body = "<!doctype html><title>Sign in</title><p>Signed in to the local development web API.</p>"
                     "<p><a href=\"" + link + "\">Open Brivel Studio</a></p>";
        return reply;
    });
    add("GET", "/api/v1/GetAuthTicket", [&state](const TestRequest& request) {
        const std::string* header = request.header("Authorization");
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!header || header->compare(0, 7, "Bearer ") != 0) return errorReply(401, "a link token is required");
        const auto link = state.linkTokens.find(header->substr(7));
        if (link == state.linkTokens.end()) return errorReply(401, "the sign-in link is not valid or was used");
        const std::int64_t userId = link->second;
        state.linkTokens.erase(link);
        std::string ticket = newToken("ticket-");
        state.tickets[ticket] = userId;
        return jsonReply(200, Json{{"ticket", ticket}});
    });
    add("POST", "/v1/auth/session", [&state](const TestRequest& request) {
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("ticket") || !body["ticket"].is_string())
            return errorReply(400, "ticket is required");
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto ticket = state.tickets.find(body["ticket"].get<std::string>());
        if (ticket == state.tickets.end()) return errorReply(401, "the ticket is not valid or was used");
        const std::int64_t userId = ticket->second;
        state.tickets.erase(ticket);
        const auto account = state.accounts.find(userId);
        if (account == state.accounts.end()) return errorReply(401, "the account is gone");
        return jsonReply(200, state.sessionJson(state.startSession(userId), account->second));
    });
    add("POST", "/v1/auth/refresh", [&state](const TestRequest& request) {
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("sessionToken") || !body["sessionToken"].is_string())
            return errorReply(400, "sessionToken is required");
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto session = state.sessions.find(body["sessionToken"].get<std::string>());
        if (session == state.sessions.end() || session->second.expired)
            return errorReply(401, "the session has ended");
        const std::int64_t userId = session->second.userId;
        state.sessions.erase(session);
        const auto account = state.accounts.find(userId);
        if (account == state.accounts.end()) return errorReply(401, "the account is gone");
        ++state.refreshes;
        state.refreshed.notify_all();
        return jsonReply(200, state.sessionJson(state.startSession(userId), account->second));
    });
}

void FakeStudioApi::addAccount(std::int64_t userId, std::string displayName) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->accounts[userId] = Account{userId, std::move(displayName)};
}

std::string FakeStudioApi::issueLinkToken(std::int64_t userId) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->accounts.count(userId)) throw std::logic_error("fake studio API: unknown account");
    std::string token = newToken("link-");
    state_->linkTokens[token] = userId;
    return token;
}

std::string FakeStudioApi::issueTicket(std::int64_t userId) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->accounts.count(userId)) throw std::logic_error("fake studio API: unknown account");
    std::string ticket = newToken("ticket-");
    state_->tickets[ticket] = userId;
    return ticket;
}

std::string FakeStudioApi::issueSession(std::int64_t userId) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->accounts.count(userId)) throw std::logic_error("fake studio API: unknown account");
    return state_->startSession(userId);
}

void FakeStudioApi::setSessionLifetime(long long seconds) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sessionLifetime = seconds;
}

void FakeStudioApi::expireSessions() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& entry : state_->sessions) entry.second.expired = true;
}

int FakeStudioApi::refreshCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->refreshes;
}

std::size_t FakeStudioApi::liveSessionCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& entry : state_->sessions)
        if (!entry.second.expired) ++count;
    return count;
}

// --- Games and versions ---

void FakeStudioApi::addGameRoutes() {
    State& state = *state_;
    add("GET", "/v1/studio/games", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        Json list = Json::array();
        for (const auto& [id, game] : state.games)
            if (game.ownerId == user->userId) list.push_back(State::studioGameJson(game));
        return jsonReply(200, Json{{"games", list}});
    });
    add("POST", "/v1/studio/games", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object()) return errorReply(400, "the body must be a JSON object");
        if (!body.contains("name") || !body["name"].is_string() || body["name"].get<std::string>().empty())
            return errorReply(400, "name is required");
        if (!body.contains("serverMode") || !isServerMode(body["serverMode"]))
            return errorReply(400, "serverMode must be singleplayer or dedicated");
        if (!body.contains("maxPlayers") || !isWhole(body["maxPlayers"], kMinPlayers, kMaxPlayers))
            return errorReply(400, maxPlayersRefusal());
        State::Game game;
        game.id = ++state.lastGameId;
        game.ownerId = user->userId;
        game.name = body["name"].get<std::string>();
        game.serverMode = body["serverMode"].get<std::string>();
        game.maxPlayers = body["maxPlayers"].get<int>();
        game.updatedAt = nowText();
        const Json answer = State::studioGameJson(game);
        state.games[game.id] = std::move(game);
        return jsonReply(201, answer);
    });
    add("PATCH", "/v1/studio/games/*", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        State::Game* game = state.ownedGame(request.params[0], *user, refusal);
        if (!game) return refusal;
        const Json changes = Json::parse(request.body, nullptr, false);
        if (!changes.is_object()) return errorReply(400, "the body must be a JSON object");
        State::Game changed = *game;
        // A refused value is named as the creation routes name it, with what would be taken.
        for (const auto& [key, value] : changes.items()) {
            if (key == "name") {
                if (!value.is_string() || value.get<std::string>().empty()) return errorReply(400, "name is required");
                changed.name = value.get<std::string>();
            } else if (key == "description") {
                if (!value.is_string()) return errorReply(400, "description must be text");
                changed.description = value.get<std::string>();
            } else if (key == "serverMode") {
                if (!isServerMode(value)) return errorReply(400, "serverMode must be singleplayer or dedicated");
                changed.serverMode = value.get<std::string>();
            } else if (key == "maxPlayers") {
                if (!isWhole(value, kMinPlayers, kMaxPlayers)) return errorReply(400, maxPlayersRefusal());
                changed.maxPlayers = value.get<int>();
            } else if (key == "maxWalkSpeed") {
                if (!isWhole(value, 0, kMaxWalkSpeedLimit)) {
                    return errorReply(400, rangeRefusal("maxWalkSpeed", 0, kMaxWalkSpeedLimit));
                }
                changed.maxWalkSpeed = value.get<int>();
            } else {
                return errorReply(400, "invalid value for " + key);
            }
        }
        changed.updatedAt = nowText();
        *game = std::move(changed);
        return jsonReply(200, State::studioGameJson(*game));
    });
    add("GET", "/v1/studio/games/*/source", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        State::Game* game = state.ownedGame(request.params[0], *user, refusal);
        if (!game) return refusal;
        const std::string asked = queryValue(request.query, "version");
        const std::int64_t number = asked.empty() ? game->currentVersion : idOf(asked);
        const auto version = game->versions.find(number);
        if (version == game->versions.end()) return errorReply(404, "no such version");
        std::string archive, error;
        if (!Zip::write(version->second.files, archive, error)) return errorReply(500, error);
        return bytesReply(std::move(archive), "application/zip");
    });
    add("POST", "/v1/studio/games/*/versions", [this, &state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        State::Game* game = state.ownedGame(request.params[0], *user, refusal);
        if (!game) return refusal;
        const std::string* type = request.header("Content-Type");
        if (!type || *type != "application/zip") return errorReply(415, "the body must be application/zip");
        const std::string* digest = request.header("X-Brivel-Sha256");
        if (!digest || *digest != sha256Hex(request.body))
            return errorReply(400, "X-Brivel-Sha256 does not match the body");
        State::Upload upload;
        upload.ownerId = user->userId;
        upload.processingLeft = state.uploadPolls;
        std::map<std::string, std::string> files;
        std::string error;
        if (!Zip::read(request.body, files, error)) {
            upload.status = "failed";
            upload.error = "the bundle is not a readable ZIP archive (" + error + ")";
        } else if (!files.count("place.json")) {
            upload.status = "failed";
            upload.error = "the bundle has no place.json";
        } else {
            std::string package = brivel::Package::build(files, keyId_, state.secretKey);
            upload.status = "ready";
            upload.version = state.storeVersion(*game, std::move(files), std::move(package)).number;
        }
        const std::string uploadId = newToken("upload-");
        state.uploads[uploadId] = std::move(upload);
        return jsonReply(202, Json{{"uploadId", uploadId}, {"status", "processing"}});
    });
    add("GET", "/v1/studio/uploads/*", [&state](const TestRequest& request) {
        std::unique_lock<std::mutex> lock(state.mutex);
        if (state.holdNextPoll) {
            state.holdNextPoll = false;
            state.pollHeld = true;
            const int seen = state.refreshes;
            state.refreshed.wait_for(lock, std::chrono::seconds(10), [&state, seen] { return state.refreshes != seen; });
            state.pollHeld = false;
        }
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        const auto upload = state.uploads.find(request.params[0]);
        if (upload == state.uploads.end()) return errorReply(404, "no such upload");
        if (upload->second.ownerId != user->userId) return errorReply(403, "this upload belongs to another account");
        if (upload->second.processingLeft > 0) {
            --upload->second.processingLeft;
            return jsonReply(200, Json{{"status", "processing"}, {"error", ""}, {"version", 0}});
        }
        return jsonReply(200, Json{{"status", upload->second.status},
                                   {"error", upload->second.error},
                                   {"version", upload->second.version}});
    });
    add("POST", "/v1/studio/games/*/versions/*/publish", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        State::Game* game = state.ownedGame(request.params[0], *user, refusal);
        if (!game) return refusal;
        const std::int64_t number = idOf(request.params[1]);
        if (!game->versions.count(number)) return errorReply(404, "no such version");
        game->currentVersion = number;
        game->updatedAt = nowText();
        return jsonReply(200, Json{{"id", game->id}, {"currentVersion", number}});
    });
}

std::int64_t FakeStudioApi::addGame(std::int64_t ownerId, const std::string& name, const std::string& serverMode,
                                    int maxPlayers) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State::Game game;
    game.id = ++state_->lastGameId;
    game.ownerId = ownerId;
    game.name = name;
    game.serverMode = serverMode;
    game.maxPlayers = maxPlayers;
    game.updatedAt = nowText();
    const std::int64_t id = game.id;
    state_->games[id] = std::move(game);
    return id;
}

std::int64_t FakeStudioApi::addVersion(std::int64_t gameId, const std::map<std::string, std::string>& files,
                                       bool makeLive) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto game = state_->games.find(gameId);
    if (game == state_->games.end()) throw std::logic_error("fake studio API: unknown game");
    std::string package = brivel::Package::build(files, keyId_, state_->secretKey);
    const std::int64_t number = state_->storeVersion(game->second, files, std::move(package)).number;
    if (makeLive) game->second.currentVersion = number;
    return number;
}

bool FakeStudioApi::hasGame(std::int64_t gameId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->games.count(gameId) > 0;
}

std::size_t FakeStudioApi::gameCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->games.size();
}

std::string FakeStudioApi::gameJson(std::int64_t gameId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto game = state_->games.find(gameId);
    return game == state_->games.end() ? std::string() : State::studioGameJson(game->second).dump();
}

std::int64_t FakeStudioApi::currentVersion(std::int64_t gameId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto game = state_->games.find(gameId);
    return game == state_->games.end() ? 0 : game->second.currentVersion;
}

std::map<std::string, std::string> FakeStudioApi::versionFiles(std::int64_t gameId, std::int64_t version) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto game = state_->games.find(gameId);
    if (game == state_->games.end()) return {};
    const auto found = game->second.versions.find(version);
    return found == game->second.versions.end() ? std::map<std::string, std::string>() : found->second.files;
}

std::string FakeStudioApi::versionPackage(std::int64_t gameId, std::int64_t version) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto game = state_->games.find(gameId);
    if (game == state_->games.end()) return {};
    const auto found = game->second.versions.find(version);
    return found == game->second.versions.end() ? std::string() : found->second.package;
}

void FakeStudioApi::setUploadPolls(int answers) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->uploadPolls = answers;
}

void FakeStudioApi::holdNextUploadPollUntilRefresh() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->holdNextPoll = true;
}

bool FakeStudioApi::uploadPollHeld() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pollHeld;
}

// --- Assets, live servers, error reports ---

void FakeStudioApi::addAssetAndLiveRoutes() {
    State& state = *state_;
    add("POST", "/v1/studio/assets", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        std::vector<FormPart> parts;
        if (!parseForm(request, parts)) return errorReply(400, "the body must be multipart/form-data");
        Asset asset;
        asset.ownerId = user->userId;
        bool hasFile = false;
        for (FormPart& part : parts) {
            if (part.name == "type") {
                asset.type = part.content;
            } else if (part.name == "name") {
                asset.name = part.content;
            } else if (part.name == "file" && part.hasFileName) {
                asset.fileName = part.fileName;
                asset.bytes = std::move(part.content);
                hasFile = true;
            }
        }
        if (!hasFile || asset.bytes.empty()) return errorReply(400, "a non-empty file is required");
        if (asset.type != "mesh" && asset.type != "texture" && asset.type != "sound" && asset.type != "animation")
            return errorReply(400, "type must be mesh, texture, sound or animation");
        if (asset.name.empty()) asset.name = asset.fileName;
        asset.assetId = ++state.lastAssetId;
        state.assets.push_back(asset);
        return jsonReply(201, Json{{"assetId", asset.assetId},
                                   {"name", asset.name},
                                   {"type", asset.type},
                                   {"contentId", "bvassetid://" + std::to_string(asset.assetId)},
                                   {"createdAt", nowText()},
                                   {"sha256", sha256Hex(asset.bytes)},
                                   {"size", asset.bytes.size()}});
    });
    add("GET", "/v1/studio/assets", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        const std::int64_t page = idOf(queryValue(request.query, "page"));
        if (page < 1) return errorReply(400, "page must be 1 or more");
        const std::string type = queryValue(request.query, "type");
        std::vector<const Asset*> mine;
        for (const Asset& asset : state.assets)
            if (asset.ownerId == user->userId && (type.empty() || asset.type == type)) mine.push_back(&asset);
        const std::size_t size = static_cast<std::size_t>(std::max(1, state.assetPageSize));
        const std::size_t first = std::min(mine.size(), static_cast<std::size_t>(page - 1) * size);
        const std::size_t last = std::min(mine.size(), first + size);
        Json list = Json::array();
        for (std::size_t i = first; i < last; ++i)
            list.push_back(Json{{"assetId", mine[i]->assetId},
                                {"name", mine[i]->name},
                                {"type", mine[i]->type},
                                {"contentId", "bvassetid://" + std::to_string(mine[i]->assetId)},
                                {"sha256", sha256Hex(mine[i]->bytes)},
                                {"size", mine[i]->bytes.size()}});
        Json body = {{"assets", list}};
        if (last < mine.size()) body["next"] = page + 1;
        return jsonReply(200, body);
    });
    add("GET", "/v1/assets/*", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        const std::int64_t id = idOf(request.params[0]);
        for (const Asset& asset : state.assets)
            if (asset.assetId == id) return bytesReply(asset.bytes, "application/octet-stream");
        return errorReply(404, "no such asset");
    });
    add("GET", "/*/players", [&state](const TestRequest& request) {
        const std::int64_t gameId = serverGameId(request.params[0]);
        std::lock_guard<std::mutex> lock(state.mutex);
        if (gameId < 0) return errorReply(404, "not found");
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        if (!state.ownedGame(std::to_string(gameId), *user, refusal)) return refusal;
        const auto live = state.livePlayers.find(gameId);
        if (live == state.livePlayers.end()) return errorReply(404, "the game has no live server");
        return TestReply::json(200, "{\"players\":" + live->second + "}");
    });
    add("POST", "/*/shutdown", [&state](const TestRequest& request) {
        const std::int64_t gameId = serverGameId(request.params[0]);
        std::lock_guard<std::mutex> lock(state.mutex);
        if (gameId < 0) return errorReply(404, "not found");
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        if (!state.ownedGame(std::to_string(gameId), *user, refusal)) return refusal;
        const bool stopped = state.livePlayers.erase(gameId) > 0;
        return jsonReply(200, Json{{"stopped", stopped ? 1 : 0}});
    });
    add("POST", "/v1/studio/errors", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        const Json body = Json::parse(request.body, nullptr, false);
        const bool valid = body.is_object() && body.contains("gameId") && body["gameId"].is_number_integer() &&
                           body.contains("version") && body["version"].is_number_integer() &&
                           body.contains("kind") && body["kind"].is_string() && body.contains("message") &&
                           body["message"].is_string() && body.contains("stack") && body["stack"].is_string();
        if (!valid) return errorReply(400, "gameId, version, kind, message and stack are required");
        state.errorReports.push_back(ErrorReport{user->userId, request.body});
        TestReply reply;
        reply.status = 204;
        return reply;
    });
}

std::vector<FakeStudioApi::Asset> FakeStudioApi::assets() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->assets;
}

void FakeStudioApi::setAssetPageSize(int size) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->assetPageSize = size;
}

void FakeStudioApi::setLivePlayers(std::int64_t gameId, std::string playersJson) {
    if (!Json::parse(playersJson, nullptr, false).is_array())
        throw std::logic_error("fake studio API: the players must be a JSON array");
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->livePlayers[gameId] = std::move(playersJson);
}

bool FakeStudioApi::hasLiveServers(std::int64_t gameId) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->livePlayers.count(gameId) > 0;
}

std::vector<FakeStudioApi::ErrorReport> FakeStudioApi::errorReports() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->errorReports;
}

// --- The platform's game and version routes, which the direct-upload publisher and clients use ---

void FakeStudioApi::addPlatformRoutes() {
    State& state = *state_;
    add("GET", "/v1/games/*", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto game = state.games.find(idOf(request.params[0]));
        if (game == state.games.end()) return errorReply(404, "no such game");
        const auto owner = state.accounts.find(game->second.ownerId);
        return jsonReply(200, Json{{"id", game->second.id},
                                   {"name", game->second.name},
                                   {"description", game->second.description},
                                   {"creator", owner == state.accounts.end() ? "" : owner->second.displayName},
                                   {"currentVersion", game->second.currentVersion},
                                   {"serverMode", game->second.serverMode},
                                   {"maxPlayers", game->second.maxPlayers}});
    });
    add("POST", "/v1/games", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
            body["name"].get<std::string>().empty())
            return errorReply(400, "name is required");
        if (body.contains("description") && !body["description"].is_string())
            return errorReply(400, "description must be text");
        if (!body.contains("serverMode") || !isServerMode(body["serverMode"]))
            return errorReply(400, "serverMode must be singleplayer or dedicated");
        if (!body.contains("maxPlayers") || !isWhole(body["maxPlayers"], kMinPlayers, kMaxPlayers))
            return errorReply(400, maxPlayersRefusal());
        State::Game game;
        game.id = ++state.lastGameId;
        game.ownerId = user->userId;
        game.name = body["name"].get<std::string>();
        game.description = body.value("description", std::string());
        game.serverMode = body["serverMode"].get<std::string>();
        game.maxPlayers = body["maxPlayers"].get<int>();
        game.updatedAt = nowText();
        const std::int64_t id = game.id;
        state.games[id] = std::move(game);
        return jsonReply(201, Json{{"id", id}, {"name", body["name"]}});
    });
    add("POST", "/v1/games/*/versions", [this, &state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        TestReply refusal;
        const Account* user = state.signedIn(request, refusal);
        if (!user) return refusal;
        State::Game* game = state.ownedGame(request.params[0], *user, refusal);
        if (!game) return refusal;
        const std::string* type = request.header("Content-Type");
        if (!type || *type != "application/vnd.brivel.bvpk-unsigned")
            return errorReply(415, "the body must be application/vnd.brivel.bvpk-unsigned");
        const std::string* digest = request.header("X-Brivel-Body-SHA512");
        if (!digest || *digest != brivel::Package::sha512Hex(request.body))
            return errorReply(400, "X-Brivel-Body-SHA512 does not match the body");
        if (request.body.size() <= 11 || request.body.compare(0, 4, "BVPK") != 0)
            return errorReply(400, "the body is not an unsigned package");
        // Sign the body as it is, then read it back as a client would, which checks its layout.
        const brivel::crypto::Ed25519Signature signature =
            brivel::crypto::ed25519Sign(request.body.data(), request.body.size(), state.secretKey);
        std::string signedPackage = request.body;
        signedPackage.append("BSIG", 4);
        signedPackage.push_back(static_cast<char>(keyId_.size()));
        signedPackage.append(keyId_);
        signedPackage.append(reinterpret_cast<const char*>(signature.data()), signature.size());
        brivel::TrustedKeyStore keys;
        keys.keys.push_back({keyId_, std::vector<std::uint8_t>(state.publicKey.begin(), state.publicKey.end())});
        brivel::PackageContents contents;
        std::string error;
        if (!brivel::Package::open(signedPackage, keys, "", contents, error))
            return errorReply(400, "the package body is malformed: " + error);
        State::Version& version = state.storeVersion(*game, *contents.files, std::move(signedPackage));
        game->currentVersion = version.number;
        const Json record = state.versionJson(*game, version, server_.url());
        return jsonReply(201, Json{{"version", version.number},
                                   {"sha512", version.sha512},
                                   {"packageSize", version.package.size()},
                                   {"packageUrl", record["packageUrl"]},
                                   {"signingKeyId", keyId_}});
    });
    add("GET", "/v1/games/*/versions/*", [this, &state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto game = state.games.find(idOf(request.params[0]));
        if (game == state.games.end()) return errorReply(404, "no such game");
        const auto version = game->second.versions.find(idOf(request.params[1]));
        if (version == game->second.versions.end()) return errorReply(404, "no such version");
        return jsonReply(200, state.versionJson(game->second, version->second, server_.url()));
    });
    add("GET", "/packages/*", [&state](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto package = state.packages.find(request.params[0]);
        if (package == state.packages.end()) return errorReply(404, "no such package");
        return bytesReply(package->second, "application/octet-stream");
    });
}

std::string FakeStudioApi::trustedKeysJson() const {
    const Json keys = {{"keys", Json::array({Json{{"id", keyId_},
                                                  {"publicKey", brivel::toHex(state_->publicKey.data(),
                                                                              state_->publicKey.size())}}})}};
    return keys.dump(2) + "\n";
}

void FakeStudioApi::injectFault(const std::string& method, const std::string& pattern, TestReply reply, int times) {
    if (times == 0) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.push_back({method, pattern, std::move(reply), times});
}

void FakeStudioApi::clearFaults() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.clear();
}

}  // namespace studio::test
