#include "support/gameserver/FakeGameServer.h"

#include <chrono>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

namespace brivel::test {
namespace {

using json = nlohmann::json;

TestReply jsonError(int status, const std::string& message) {
    return TestReply::json(status, json{{"error", message}}.dump());
}

// The place id of a "Getserver=<id>" path segment, or -1.
std::int64_t placeOf(const TestRequest& request) {
    const std::string prefix = "Getserver=";
    if (request.params.empty() || request.params[0].rfind(prefix, 0) != 0) return -1;
    try {
        return std::stoll(request.params[0].substr(prefix.size()));
    } catch (...) {
        return -1;
    }
}

}  // namespace

struct FakeGameServer::State {
    struct Player {
        std::int64_t userId = 0;
        std::string name;
        std::vector<std::int64_t> hats;
        bool banned = false;
        std::string banMessage;
        std::int64_t placeId = -1;  // -1 while not in a place
        json entry;                 // the last relayed state, null before the first
        std::vector<json> commands;
    };
    struct ChatLine {
        std::int64_t id;
        std::int64_t placeId;
        std::int64_t userId;
        std::string name;
        std::string text;
    };

    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    mutable std::mutex mutex;
    std::map<std::string, Player> players;  // by ticket
    std::map<std::int64_t, std::map<std::int64_t, json>> bots;  // by place, then user id
    std::vector<ChatLine> chat;
    bool shutDown = false;
    std::string shutDownBody;
    bool down = false;
    int delayMs = 0;
    std::vector<double> syncTimes;
    std::vector<std::string> syncBodies;
    std::vector<std::string> leaves;

    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
};

FakeGameServer::FakeGameServer() : state_(std::make_unique<State>()) {
    server_.route("POST", "/*/sync", [this](const TestRequest& request) { return sync(request); });
    server_.route("POST", "/*/leave", [this](const TestRequest& request) { return leave(request); });
}

FakeGameServer::~FakeGameServer() { server_.stop(); }

TestReply FakeGameServer::sync(const TestRequest& request) {
    int delayMs = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->syncTimes.push_back(state_->elapsedMs());
        state_->syncBodies.push_back(request.body);
        delayMs = state_->delayMs;
    }
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    const std::int64_t placeId = placeOf(request);
    const json body = json::parse(request.body, nullptr, false);
    if (placeId < 0 || !body.is_object() || !body.contains("ticket") || !body["ticket"].is_string())
        return jsonError(400, "ticket is required");

    std::lock_guard lock(state_->mutex);
    if (state_->down) return jsonError(503, "temporarily unavailable");
    if (state_->shutDown) return TestReply::json(410, state_->shutDownBody);
    auto found = state_->players.find(body["ticket"].get<std::string>());
    if (found == state_->players.end()) return jsonError(403, "invalid server ticket");
    State::Player& sender = found->second;
    if (sender.banned) return jsonError(403, sender.banMessage);

    sender.placeId = placeId;
    if (body.contains("position")) {
        sender.entry = json{{"userId", sender.userId},
                            {"name", sender.name},
                            {"position", body["position"]},
                            {"yaw", body.value("yaw", 0.0)},
                            {"state", body.value("state", "")},
                            {"speed", body.value("speed", -1.0)},
                            {"t", static_cast<std::int64_t>(state_->elapsedMs())},
                            {"hats", sender.hats}};
    }
    if (body.contains("chat") && body["chat"].is_array()) {
        for (const json& text : body["chat"]) {
            if (!text.is_string()) continue;
            state_->chat.push_back({static_cast<std::int64_t>(state_->chat.size()) + 1, placeId, sender.userId,
                                    sender.name, text.get<std::string>()});
        }
    }

    json reply = {{"players", json::array()}, {"chat", json::array()}, {"commands", json::array()}};
    for (const auto& [ticket, player] : state_->players) {
        if (player.placeId == placeId && !player.entry.is_null()) reply["players"].push_back(player.entry);
    }
    for (const auto& [userId, entry] : state_->bots[placeId]) reply["players"].push_back(entry);
    const std::int64_t lastChatId = body.value("lastChatId", std::int64_t{0});
    for (const State::ChatLine& line : state_->chat) {
        if (line.placeId == placeId && line.id > lastChatId)
            reply["chat"].push_back({{"id", line.id}, {"userId", line.userId}, {"name", line.name}, {"text", line.text}});
    }
    for (json& command : sender.commands) reply["commands"].push_back(std::move(command));
    sender.commands.clear();
    return TestReply::json(200, reply.dump());
}

TestReply FakeGameServer::leave(const TestRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("ticket") || !body["ticket"].is_string())
        return jsonError(400, "ticket is required");
    std::lock_guard lock(state_->mutex);
    const std::string ticket = body["ticket"].get<std::string>();
    state_->leaves.push_back(ticket);
    auto found = state_->players.find(ticket);
    if (found == state_->players.end()) return jsonError(403, "invalid server ticket");
    found->second.placeId = -1;
    found->second.entry = nullptr;
    return TestReply::json(200, "{}");
}

void FakeGameServer::addPlayer(const std::string& ticket, std::int64_t userId, const std::string& name,
                               std::vector<std::int64_t> hats) {
    std::lock_guard lock(state_->mutex);
    State::Player& player = state_->players[ticket];
    player.userId = userId;
    player.name = name;
    player.hats = std::move(hats);
}

void FakeGameServer::setBot(std::int64_t placeId, std::int64_t userId, const std::string& entryJson) {
    std::lock_guard lock(state_->mutex);
    state_->bots[placeId][userId] = json::parse(entryJson);
}

void FakeGameServer::removeBot(std::int64_t placeId, std::int64_t userId) {
    std::lock_guard lock(state_->mutex);
    state_->bots[placeId].erase(userId);
}

void FakeGameServer::ban(const std::string& ticket, const std::string& message) {
    std::lock_guard lock(state_->mutex);
    State::Player& player = state_->players[ticket];
    player.banned = true;
    player.banMessage = message;
}

void FakeGameServer::shutDown(const std::string& body) {
    std::lock_guard lock(state_->mutex);
    state_->shutDown = true;
    state_->shutDownBody = body;
}

void FakeGameServer::setDown(bool down) {
    std::lock_guard lock(state_->mutex);
    state_->down = down;
}

void FakeGameServer::setReplyDelayMs(int delayMs) {
    std::lock_guard lock(state_->mutex);
    state_->delayMs = delayMs;
}

void FakeGameServer::queueCommand(const std::string& ticket, const std::string& commandJson) {
    std::lock_guard lock(state_->mutex);
    state_->players[ticket].commands.push_back(json::parse(commandJson));
}

std::vector<double> FakeGameServer::syncTimes() const {
    std::lock_guard lock(state_->mutex);
    return state_->syncTimes;
}

std::vector<std::string> FakeGameServer::syncBodies() const {
    std::lock_guard lock(state_->mutex);
    return state_->syncBodies;
}

std::vector<std::string> FakeGameServer::leaves() const {
    std::lock_guard lock(state_->mutex);
    return state_->leaves;
}

std::vector<std::string> FakeGameServer::chatLog() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> lines;
    for (const State::ChatLine& line : state_->chat) lines.push_back(line.name + ": " + line.text);
    return lines;
}

}  // namespace brivel::test
