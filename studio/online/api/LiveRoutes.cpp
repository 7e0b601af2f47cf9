// The game-server host's live players and shut-down, and play-test error reports.
#include "studio/online/api/ApiJson.h"
#include "studio/online/api/StudioApi.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr int kPlayersTimeoutMs = 15000;
constexpr int kReportTimeoutMs = 10000;
constexpr std::size_t kMaxMessageBytes = 4000;
constexpr std::size_t kMaxStackBytes = 16000;

// The game-server host's URL of one game: the base without trailing slashes, "/Getserver=" and
// the id, then `action`.
std::string serverUrl(const std::string& gameServerBase, long long gameId, const char* action) {
    std::string url = gameServerBase;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/Getserver=" + std::to_string(gameId) + action;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

ApiResult<std::vector<LivePlayer>> StudioApi::livePlayers(long long gameId) const {
    using Players = std::vector<LivePlayer>;
    const HttpResponse response =
        send("GET", serverUrl(gameServerBase, gameId, "/players"), {}, {}, kPlayersTimeoutMs);
    if (response.status == 404) return api::success(Players(), 404);
    if (response.status != 200) return api::failure<Players>(response, "Loading live players");
    nlohmann::json document;
    if (!api::parseJson(response.body, document)) return api::refusal<Players>("Loading live players: invalid JSON");
    const nlohmann::json* list = nullptr;
    if (document.is_array()) {
        list = &document;
    } else if (document.is_object() && document.contains("players")) {
        list = &document["players"];
    }
    Players players;
    if (list && list->is_array()) {
        for (const nlohmann::json& element : *list) {
            if (!element.is_object()) continue;
            LivePlayer player;
            player.userId = api::num(element, "userId", 0);
            player.name = api::str(element, "name");
            player.joinedAt = api::str(element, "joinedAt");
            players.push_back(std::move(player));
        }
    }
    return api::success(std::move(players), 200);
}

ApiResult<bool> StudioApi::shutdownServers(long long gameId) const {
    std::map<std::string, std::string> headers;
    headers["Content-Type"] = "application/json";
    const HttpResponse response =
        send("POST", serverUrl(gameServerBase, gameId, "/shutdown"), headers, "{}", api::kDefaultTimeoutMs);
    if (!isSuccess(response.status)) return api::failure<bool>(response, "Shutting down servers");
    return api::success(true, response.status);
}

ApiResult<bool> StudioApi::reportError(long long gameId, long long version, const std::string& kind,
                                       const std::string& message, const std::string& stack) const {
    const nlohmann::json document = {{"gameId", gameId},
                                     {"version", version},
                                     {"kind", kind},
                                     {"message", cutUtf8(message, kMaxMessageBytes)},
                                     {"stack", cutUtf8(stack, kMaxStackBytes)}};
    // Script output may hold any bytes: a broken sequence becomes U+FFFD rather than losing the
    // whole report.
    const std::string body = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::map<std::string, std::string> headers;
    headers["Content-Type"] = "application/json";
    const HttpResponse response = send("POST", base() + "/v1/studio/errors", headers, body, kReportTimeoutMs);
    if (!isSuccess(response.status)) return api::failure<bool>(response, "Reporting an error");
    return api::success(true, response.status);
}

}  // namespace studio
