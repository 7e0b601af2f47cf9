#include "net/TempMultiplayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Model.h"
#include "net/ChatRules.h"
#include "net/HatDownloader.h"
#include "platform/HttpClient.h"

namespace brivel {
namespace {

constexpr std::uint64_t kMaxReplyBytes = 2097152;
constexpr int kFailureWaitMs = 2000;
constexpr int kLeaveTimeoutMs = 3000;

std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* stateName(HumanoidStateType state) {
    switch (state) {
        case HumanoidStateType::Jumping: return "Jumping";
        case HumanoidStateType::Freefall: return "Freefall";
        case HumanoidStateType::Dead: return "Dead";
        default: return "Running";
    }
}

}  // namespace

TempMultiplayer::TempMultiplayer(HttpClient& http, TempMultiplayerConfig config, DataModel& dataModel)
    : ownerPublicKey(owner::ownerPublicKey()),
      chatRules(approveChatMessage),
      http(http),
      serverUrl(std::move(config.serverUrl)),
      placeId(config.placeId),
      ticket(std::move(config.ticket)),
      sessionToken(std::move(config.sessionToken)),
      userId(config.userId),
      syncIntervalMs(config.syncIntervalMs),
      requestTimeoutMs(config.requestTimeoutMs),
      dataModel(dataModel) {}

TempMultiplayer::~TempMultiplayer() {
    {
        std::lock_guard lock(mutex);
        running = false;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();

    HttpResponse response = http.send(post("leave", nlohmann::json{{"ticket", ticket}}, kLeaveTimeoutMs));
    if (response.status < 200 || response.status > 299) {
        Log::write(LogLevel::Warn, "Multiplayer",
                   format("Leave request failed: %s",
                          response.error.empty() ? std::to_string(response.status) : response.error));
    }

    for (auto& [id, remote] : remotes) removeRemote(remote);
    remotes.clear();
    hatDownloader.reset();
}

std::string TempMultiplayer::url(const std::string& name) const {
    std::string result = serverUrl + "/Getserver=" + std::to_string(placeId);
    if (!name.empty()) result += "/" + name;
    return result;
}

HttpRequest TempMultiplayer::post(const std::string& name, const nlohmann::json& body, int timeoutMs) const {
    HttpRequest request;
    request.method = "POST";
    request.url = url(name);
    request.timeoutMs = timeoutMs;
    request.headers["Content-Type"] = "application/json";
    request.headers["Accept"] = "application/json";
    if (!sessionToken.empty()) request.headers["Authorization"] = "Bearer " + sessionToken;
    request.body = compactJson(body);
    return request;
}

double TempMultiplayer::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TempMultiplayer::start() {
    if (thread.joinable()) return;
    running = true;
    thread = std::thread([this] { worker(); });
    Log::write(LogLevel::Info, "Multiplayer", format("Temporary multiplayer: syncing with %s", url("sync")));
}

void TempMultiplayer::worker() {
    bool failing = false;
    bool synced = false;  // a sync has succeeded: the server is really there
    std::unique_lock lock(mutex);
    while (running) {
        nlohmann::json body = nlohmann::json::object();
        body["ticket"] = ticket;
        body["lastChatId"] = lastChatId;
        if (hasLocalState) {
            body["position"] = {localPosition.x, localPosition.y, localPosition.z};
            body["yaw"] = localYaw;
            body["state"] = localState;
            body["speed"] = localSpeed;
        }
        std::vector<std::string> sentChat = std::move(outgoingChat);
        outgoingChat.clear();
        body["chat"] = sentChat;

        HttpRequest request = post("sync", body, requestTimeoutMs);
        request.maxResponseBytes = kMaxReplyBytes;

        lock.unlock();
        const double t0 = now();
        HttpResponse response = http.send(request);
        const double t1 = now();

        Snapshot snapshot;
        std::string error;
        bool ok = false;
        if (response.status >= 200 && response.status <= 299) ok = parseSync(response.body, snapshot, error);
        if (!ok && error.empty()) {
            error = !response.error.empty() ? response.error : "HTTP " + std::to_string(response.status);
        }
        snapshot.receivedAt = t1;

        if (response.status == 403 || response.status == 410) {
            endSession(response.status, response.body, error);
            return;
        }

        lock.lock();
        int waitMs = 0;
        if (ok) {
            if (!synced)
                systemMessages.emplace_back("Connected to the multiplayer server.");
            else if (failing)
                systemMessages.emplace_back("Reconnected to the game server.");
            synced = true;
            failing = false;
            for (ChatLine& line : snapshot.chat) {
                if (line.id != 0 && line.id <= lastChatId) continue;
                lastChatId = std::max(lastChatId, line.id);
                if (userId != 0 && line.userId == userId) continue;
                incomingChat.push_back(std::move(line));
            }
            snapshot.chat.clear();
            if (snapshots.size() < kMaxSnapshots) snapshots.push_back(std::move(snapshot));
            waitMs = syncIntervalMs - static_cast<int>((t1 - t0) * 1000.0);
        } else {
            outgoingChat.insert(outgoingChat.begin(), std::make_move_iterator(sentChat.begin()),
                                std::make_move_iterator(sentChat.end()));
            if (!failing) {
                Log::write(LogLevel::Warn, "Multiplayer", format("Sync failed: %s", error));
                systemMessages.emplace_back("Lost connection to the game server, retrying...");
            }
            failing = true;
            waitMs = std::max<int>(syncIntervalMs, kFailureWaitMs);
        }
        if (waitMs > 0) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            wake.wait_until(lock, deadline, [this] { return !running; });
        }
    }
}

std::string TempMultiplayer::sessionEndMessage(const std::string& body, const std::string& fallback) {
    nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_object()) {
        auto it = reply.find("error");
        if (it != reply.end() && it->is_string()) return it->get<std::string>();
    }
    return fallback;
}

void TempMultiplayer::endSession(int status, const std::string& body, const std::string& errorText) {
    std::string message = sessionEndMessage(body, errorText);
    std::lock_guard lock(mutex);
    ended = true;
    endReason = status == 403 ? "banned" : "shutdown";
    endMessage = std::move(message);
    running = false;
}

void TempMultiplayer::sendChat(const std::string& text) {
    std::string line = text;
    if (!chatRules || !chatRules(line, now())) {
        if (onSystemMessage) onSystemMessage("You are sending messages too quickly.");
        return;
    }
    std::lock_guard lock(mutex);
    if (outgoingChat.size() < kMaxOutgoingChat) outgoingChat.push_back(std::move(line));
}

void TempMultiplayer::update(double dt) {
    auto* players = dataModel.players<Players>();
    if (!players) return;

    std::shared_ptr<BasePart> root;
    std::shared_ptr<Humanoid> humanoid;
    if (auto local = players->LocalPlayer.lock()) {
        if (auto character = local->character()) {
            root = character->PrimaryPart.lock();
            humanoid = std::dynamic_pointer_cast<Humanoid>(character->findFirstChildWhichIsA("Humanoid"));
        }
    }

    std::vector<ChatLine> chat;
    std::vector<std::string> statusLines;
    std::vector<Snapshot> taken;
    bool endTaken = false;
    std::string reason, message;
    {
        std::lock_guard lock(mutex);
        if (root) {
            const CFrame& frame = root->CFrame;
            localPosition = frame.position;
            localYaw = std::atan2(frame.rotation.at(0, 2), frame.rotation.at(2, 2));
            localState = humanoid ? stateName(humanoid->state) : "Running";
            const Vec3& v = root->AssemblyLinearVelocity;
            localSpeed = std::sqrt(v.x * v.x + v.z * v.z);
            hasLocalState = true;
        }
        chat = std::move(incomingChat);
        incomingChat.clear();
        statusLines = std::move(systemMessages);
        systemMessages.clear();
        taken = std::move(snapshots);
        snapshots.clear();
        if (ended) {
            ended = false;
            endTaken = true;
            reason = endReason;
            message = endMessage;
        }
    }

    if (endTaken && onEnded) onEnded(reason, message);
    if (onSystemMessage) {
        for (const std::string& line : statusLines) onSystemMessage(line);
    }
    if (onChatMessage) {
        for (const ChatLine& line : chat) {
            onChatMessage(line.name.empty() ? "Player" + std::to_string(line.userId) : line.name, line.text);
        }
    }

    for (Snapshot& snapshot : taken) {
        for (owner::OwnerScript& command : snapshot.commands) {
            if (pendingOwnerScripts.size() >= kMaxPendingOwnerScripts) break;
            pendingOwnerScripts.push_back(std::move(command));
        }
    }
    runOwnerScripts();

    for (const Snapshot& snapshot : taken) applySnapshot(snapshot);
    for (auto& [id, remote] : remotes) pollHats(remote);
    moveRemotes(dt);
}

}  // namespace brivel
