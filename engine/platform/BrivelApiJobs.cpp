// Game-server jobs: requesting or joining a job and polling its output until a server is ready.
#include <nlohmann/json.hpp>

#include "platform/ApiJson.h"
#include "platform/BrivelApi.h"
#include "platform/Ids.h"
#include "platform/JobAssignment.h"

namespace brivel {
namespace {

constexpr std::size_t kLongestServerAddress = 253;

std::string jobKeyBody(const std::string& jobKey) { return nlohmann::json{{"jobKey", jobKey}}.dump(); }

}  // namespace

std::string BrivelApi::generateJobKey() { return brivel::generateJobKey(); }
bool BrivelApi::isValidJobKey(const std::string& text) { return brivel::isValidJobKey(text); }
bool BrivelApi::isValidJobId(const std::string& text) { return brivel::isValidJobId(text); }
bool BrivelApi::parseGameId(const std::string& text, std::int64_t& id) { return brivel::parseGameId(text, id); }

std::string BrivelApi::jobOutputUrl(const std::string& jobKey) const { return config_.jobOutputBase + "/" + jobKey; }

bool BrivelApi::requestGameJob(std::int64_t gameId, const std::string& jobKey, std::string& error) {
    if (!isValidJobKey(jobKey)) {
        error = "invalid job key";
        return false;
    }
    const HttpResponse response =
        call("POST", config_.baseUrl + "/v1/games/" + std::to_string(gameId) + "/jobs", jobKeyBody(jobKey));
    return checkResponse(response, "Job request", error);
}

bool BrivelApi::requestJoinJob(const std::string& jobId, const std::string& jobKey, std::string& error) {
    // A job id is letters, digits and "-" only, so it is safe in the path as it is.
    if (!isValidJobId(jobId) || !isValidJobKey(jobKey)) {
        error = "invalid job id";
        return false;
    }
    const HttpResponse response = call("POST", config_.baseUrl + "/v1/jobs/" + jobId + "/join", jobKeyBody(jobKey));
    return checkResponse(response, "Join request", error);
}

bool BrivelApi::pollJobOutput(const std::string& jobKey, JobAssignment& assignment, std::string& error) {
    static const char* const kWhat = "Job status";
    if (!isValidJobKey(jobKey)) {
        error = "invalid job key";
        return false;
    }
    const HttpResponse response = call("GET", jobOutputUrl(jobKey), {});
    nlohmann::json answer;
    if (!checkResponse(response, kWhat, error) || !api::parseJson(response.body, answer, error, kWhat)) return false;

    assignment = JobAssignment{};
    api::field(answer, "status", assignment.status);
    api::field(answer, "error", assignment.error);
    if (assignment.status == "pending" || assignment.status == "failed") return true;
    if (assignment.status != "ready") {
        error = "Job status: unknown status '" + assignment.status + "'";
        return false;
    }

    api::field(answer, "jobId", assignment.jobId);
    api::field(answer, "gameId", assignment.gameId);
    api::field(answer, "placeVersion", assignment.placeVersion);
    api::field(answer, "joinToken", assignment.joinToken);
    int port = 0;
    const auto server = answer.find("server");
    if (server != answer.end() && server->is_object()) {
        api::field(*server, "address", assignment.serverAddress);
        api::field(*server, "port", port);
    }
    const bool complete = isValidJobId(assignment.jobId) && assignment.gameId >= 1 &&
                          !assignment.serverAddress.empty() &&
                          assignment.serverAddress.size() <= kLongestServerAddress && port >= 1 && port <= 65535 &&
                          !assignment.joinToken.empty();
    if (!complete) {
        error = "Job status: ready response is incomplete";
        return false;
    }
    assignment.serverPort = static_cast<std::uint16_t>(port);
    return true;
}

bool BrivelApi::waitForJob(const std::string& jobKey, JobAssignment& assignment, std::string& error,
                           const std::function<void(int)>& wait) {
    static const char* const kTimedOut = "Timed out waiting for a game server";
    // Time is counted in intervals, so an interval below 1 would never reach the limit.
    const long long interval = config_.jobPollIntervalMs < 1 ? 1 : config_.jobPollIntervalMs;
    long long elapsedMs = 0;
    if (config_.jobTimeoutMs < 0) {
        error = kTimedOut;
        return false;
    }
    for (;;) {
        if (!pollJobOutput(jobKey, assignment, error)) return false;
        if (assignment.status == "ready") return true;
        if (assignment.status == "failed") {
            error = "The game server could not be started";
            if (!assignment.error.empty()) error += ": " + assignment.error;
            return false;
        }
        wait(static_cast<int>(interval));
        elapsedMs += interval;
        if (elapsedMs > config_.jobTimeoutMs) {
            error = kTimedOut;
            return false;
        }
    }
}

}  // namespace brivel
