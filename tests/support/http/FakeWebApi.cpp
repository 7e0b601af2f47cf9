#include "support/http/FakeWebApi.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/Package.h"

namespace brivel::test {
namespace {

TestReply jsonError(int status, const std::string& message) {
    return TestReply::json(status, nlohmann::json{{"error", message}}.dump());
}

// The value of name in a query string "a=1&b=2", or empty.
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

// The "jobKey" of a JSON request body, or empty.
std::string jobKeyOf(const std::string& body) {
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (!value.is_object() || !value.contains("jobKey") || !value["jobKey"].is_string()) return {};
    return value["jobKey"].get<std::string>();
}

}  // namespace

FakeWebApi::FakeWebApi() {
    server_.route("POST", "/v1/auth/session", [this](const TestRequest& request) {
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("ticket") || !body["ticket"].is_string())
            return jsonError(400, "ticket is required");
        std::lock_guard<std::mutex> lock(mutex_);
        const auto user = usersByTicket_.find(body["ticket"].get<std::string>());
        if (user == usersByTicket_.end()) return jsonError(401, "invalid ticket");
        return TestReply::json(200, nlohmann::json{{"sessionToken", user->second.sessionToken},
                                                   {"userId", user->second.userId},
                                                   {"displayName", user->second.displayName}}
                                        .dump());
    });
    server_.route("GET", "/v1/games/*", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        return found(games_, request.params[0], true);
    });
    server_.route("GET", "/v1/games/*/versions/*", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        return found(versions_, request.params[0] + "/" + request.params[1], true);
    });
    server_.route("GET", "/packages/*", [this](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        return found(packages_, request.params[0], false);
    });
    server_.route("GET", "/v1/assets/*", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        return found(assets_, request.params[0], false);
    });
    server_.route("POST", "/v1/games/*/jobs", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        if (games_.count(request.params[0]) == 0) return jsonError(404, "game not found");
        jobKeys_.push_back(jobKeyOf(request.body));
        return TestReply::json(202, R"({"status":"pending"})");
    });
    server_.route("POST", "/v1/jobs/*/join", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(jobs_.begin(), jobs_.end(), request.params[0]) == jobs_.end())
            return jsonError(404, "job not found");
        jobKeys_.push_back(jobKeyOf(request.body));
        return TestReply::json(202, R"({"status":"pending"})");
    });
    server_.route("GET", "/job/output/server/*", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto answers = jobOutputs_.find(request.params[0]);
        if (answers == jobOutputs_.end() || answers->second.empty()) return TestReply::json(200, R"({"status":"pending"})");
        std::size_t& polls = jobPolls_[request.params[0]];
        const std::string& answer = answers->second[std::min(polls, answers->second.size() - 1)];
        ++polls;
        return TestReply::json(200, answer);
    });
    server_.route("GET", "/api/v1/GetAvatarData", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::string userId = queryValue(request.query, "userId");
        std::lock_guard<std::mutex> lock(mutex_);
        if (userId.empty()) {
            const User* user = userOf(request);
            if (!user) return jsonError(401, "sign in to read your avatar");
            userId = std::to_string(user->userId);
        }
        return found(avatars_, userId, true);
    });
    server_.route("GET", "/api/v1/GetServerScripts", [this](const TestRequest& request) {
        TestReply reply;
        if (refused(request, reply)) return reply;
        std::lock_guard<std::mutex> lock(mutex_);
        return found(scripts_, queryValue(request.query, "placeId"), true);
    });
    server_.route("GET", "/api/v1/DownloadItem/*", [this](const TestRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        return found(items_, request.params[0], true);
    });
}

FakeWebApi::~FakeWebApi() { server_.stop(); }

ApiConfig FakeWebApi::config() const {
    ApiConfig config;
    config.baseUrl = baseUrl();
    config.jobOutputBase = baseUrl() + "/job/output/server";
    config.gameServerUrl = baseUrl();
    config.allowedDownloadHosts = {"127.0.0.1"};
    config.requestTimeoutMs = 5000;
    config.jobPollIntervalMs = 1;
    config.jobTimeoutMs = 1000;
    return config;
}

void FakeWebApi::addUser(std::string ticket, std::string sessionToken, std::int64_t userId, std::string displayName) {
    std::lock_guard<std::mutex> lock(mutex_);
    usersByTicket_[std::move(ticket)] = User{std::move(sessionToken), userId, std::move(displayName)};
}

void FakeWebApi::setRequireSignIn(bool required) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireSignIn_ = required;
}

void FakeWebApi::setGame(std::int64_t gameId, std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    games_[std::to_string(gameId)] = std::move(json);
}

void FakeWebApi::setGameVersion(std::int64_t gameId, int version, std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    versions_[std::to_string(gameId) + "/" + std::to_string(version)] = std::move(json);
}

std::string FakeWebApi::addPackage(const std::string& name, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    packages_[name] = std::move(bytes);
    return server_.url("/packages/" + name);
}

void FakeWebApi::publishGame(std::int64_t gameId, int version, const std::string& packageBytes,
                             const std::string& serverMode, const std::string& signingKeyId) {
    const std::string id = std::to_string(gameId);
    const std::string url = addPackage("game" + id + "-v" + std::to_string(version) + ".bvpk", packageBytes);
    setGame(gameId, nlohmann::json{{"id", gameId},
                                   {"name", "Game " + id},
                                   {"creator", "tester"},
                                   {"currentVersion", version},
                                   {"serverMode", serverMode},
                                   {"maxPlayers", serverMode == "dedicated" ? 8 : 1}}
                        .dump());
    setGameVersion(gameId, version, nlohmann::json{{"gameId", gameId},
                                                   {"version", version},
                                                   {"packageUrl", url},
                                                   {"packageSize", packageBytes.size()},
                                                   {"sha512", Package::sha512Hex(packageBytes)},
                                                   {"signingKeyId", signingKeyId}}
                                        .dump());
}

void FakeWebApi::setAsset(const std::string& assetId, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    assets_[assetId] = std::move(bytes);
}

void FakeWebApi::addJob(const std::string& jobId) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(jobId);
}

void FakeWebApi::setJobOutput(const std::string& jobKey, std::vector<std::string> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobOutputs_[jobKey] = std::move(answers);
    jobPolls_[jobKey] = 0;
}

void FakeWebApi::setAvatar(std::int64_t userId, std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    avatars_[std::to_string(userId)] = std::move(json);
}

void FakeWebApi::setServerScripts(std::int64_t placeId, std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[std::to_string(placeId)] = std::move(json);
}

void FakeWebApi::setItem(std::int64_t itemId, std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_[std::to_string(itemId)] = std::move(json);
}

std::vector<std::string> FakeWebApi::jobKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobKeys_;
}

const FakeWebApi::User* FakeWebApi::userOf(const TestRequest& request) const {
    const std::string* header = request.header("Authorization");
    if (!header || header->compare(0, 7, "Bearer ") != 0) return nullptr;
    const std::string token = header->substr(7);
    for (const auto& entry : usersByTicket_)
        if (!token.empty() && entry.second.sessionToken == token) return &entry.second;
    return nullptr;
}

bool FakeWebApi::refused(const TestRequest& request, TestReply& reply) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!requireSignIn_ || userOf(request)) return false;
    reply = jsonError(401, "not signed in");
    return true;
}

TestReply FakeWebApi::found(const std::map<std::string, std::string>& table, const std::string& key, bool json) {
    const auto it = table.find(key);
    if (it == table.end()) return jsonError(404, "not found");
    if (json) return TestReply::json(200, it->second);
    TestReply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"}};
    reply.body = it->second;
    return reply;
}

}  // namespace brivel::test
