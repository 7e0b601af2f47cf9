// The session's avatar, owner server scripts and temporary multiplayer.

#include <chrono>
#include <memory>
#include <vector>

#include "classes/Scripts.h"
#include "client/GameSessionImpl.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "gui/GameUi.h"
#include "net/TempMultiplayer.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/BrivelApi.h"
#include "script/host/OwnerScripts.h"
#include "script/host/ScriptRunner.h"

namespace brivel {
namespace {

constexpr auto kServerScriptsWaitAtStart = std::chrono::seconds(3);
constexpr std::int32_t kSyncIntervalMs = 100;
constexpr std::int32_t kSyncTimeoutMs = 5000;

template <class T>
bool isReady(const std::future<T>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

void GameSession::Impl::pollAvatar() {
    if (!isReady(avatarTask)) return;
    AvatarResult result = avatarTask.get();
    if (!result.ok) {
        Log::write(LogLevel::Warn, "Game", format("Avatar data unavailable, using default colours: %s", result.error));
        return;
    }
    if (characterLoader) characterLoader->setAvatar(result.avatar);
    Log::write(LogLevel::Info, "Game", format("Avatar data applied (%zu hat(s))", result.avatar.hats.size()));
}

void GameSession::Impl::installOwnerServerScriptsAtStart() {
    ownerScriptsArmed = true;
    if (!serverScriptsTask.valid()) return;
    if (serverScriptsTask.wait_for(kServerScriptsWaitAtStart) != std::future_status::ready) return;
    installOwnerServerScripts(serverScriptsTask.get());
}

void GameSession::Impl::pollOwnerServerScripts() {
    if (!ownerScriptsArmed || !isReady(serverScriptsTask)) return;
    installOwnerServerScripts(serverScriptsTask.get());
}

void GameSession::Impl::installOwnerServerScripts(const ServerScriptsResult& result) {
    if (!result.ok) {
        Log::write(LogLevel::Warn, "Owner", format("Owner server scripts unavailable: %s", result.error));
        return;
    }
    std::vector<owner::ServerScript> scripts;
    std::string error;
    if (!owner::parseServerScripts(result.json, scripts, error)) {
        Log::write(LogLevel::Warn, "Owner", error);
        return;
    }
    std::shared_ptr<Instance> service = dataModel->findService("ServerScriptService");
    if (!service) return;
    for (const owner::ServerScript& script : scripts) {
        if (!owner::verifyServerScript(script, info.gameId, error, ownerKey.c_str())) {
            Log::write(LogLevel::Warn, "Owner",
                       format("Rejected owner server script %lld \"%s\": %s", static_cast<long long>(script.id),
                              script.name, error));
            continue;
        }
        auto instance = std::make_shared<Script>();
        instance->Name = script.name;
        instance->Source = script.source;
        instance->Archivable = false;
        instance->setParent(service);
        Log::write(LogLevel::Info, "Owner",
                   format("Owner server script \"%s\" v%lld added to ServerScriptService", script.name,
                          static_cast<long long>(script.version)));
    }
    if (serverRunner) serverRunner->flush();
}

void GameSession::Impl::startTempMultiplayer(int64_t userId) {
    if (api == nullptr) return;
    TempMultiplayerConfig settings;
    settings.serverUrl = api->config().gameServerUrl;
    settings.placeId = info.gameId;
    settings.ticket = info.serverTicket;
    settings.sessionToken = info.session.sessionToken;
    settings.userId = userId;
    settings.syncIntervalMs = kSyncIntervalMs;
    settings.requestTimeoutMs = kSyncTimeoutMs;
    tempMultiplayer = std::make_shared<TempMultiplayer>(api->http(), std::move(settings), *dataModel);
    tempMultiplayer->api = api;
    tempMultiplayer->ownerPublicKey = ownerKey;

    tempMultiplayer->onChatMessage = [this](const std::string& name, const std::string& text) {
        if (gameUi) gameUi->addChatMessage(name, text);
    };
    tempMultiplayer->onSystemMessage = [this](const std::string& text) {
        if (gameUi) gameUi->addSystemMessage(text);
    };
    tempMultiplayer->onEnded = [this](const std::string& reason, const std::string& message) {
        endSession(dialogKindFromName(reason), message);
    };
    // Remote avatars are placed by temporary multiplayer, never by a character controller.
    if (physics) useLocalCharacterFilter();
    // "Connected to the multiplayer server." comes through onSystemMessage once a sync succeeded.
    tempMultiplayer->start();
}

void GameSession::Impl::updateTempMultiplayer(double dt) {
    if (tempMultiplayer) tempMultiplayer->update(dt);
}

void GameSession::Impl::sendTempMultiplayerChat(const std::string& text) {
    if (tempMultiplayer) tempMultiplayer->sendChat(text);
}

}  // namespace brivel
