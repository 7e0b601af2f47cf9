#include "client/GameSession.h"

#include <cstdlib>
#include <thread>
#include <utility>

#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/UserInputService.h"
#include "classes/Mouse.h"
#include "client/GameSessionImpl.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "net/ClientReplicator.h"
#include "net/GameParts.h"
#include "net/LoopbackTransport.h"
#include "net/NetworkClient.h"
#include "net/SinglePlayerStart.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/AssetWorkers.h"
#include "platform/PlaceLoader.h"
#include "render/AudioEngine.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/Window.h"
#include "script/host/CoreScripts.h"
#include "script/host/LuaVM.h"
#include "script/host/ScriptRunner.h"

namespace brivel {

namespace {

constexpr int kJoinPollSleepMs = 5;
constexpr int kAvatarTimeoutMs = 8000;
constexpr int kServerScriptsTimeoutMs = 5000;

std::string windowTitle(const std::string& gameName) {
    return (gameName.empty() ? std::string("Brivel") : gameName) + " - Brivel";
}

}  // namespace

GameSession::GameSession(const ClientConfig& config, BrivelApi* api) : impl_(std::make_unique<Impl>(config, api)) {}

GameSession::~GameSession() = default;

bool GameSession::start(SessionInfo info, std::string& error) { return impl_->start(std::move(info), error); }

int GameSession::run() { return impl_->run(); }

const std::string& GameSession::exitMessage() const { return impl_->exitMessage; }

GameSession::Impl::Impl(const ClientConfig& clientConfig, BrivelApi* webApi) : config(clientConfig), api(webApi) {
    if (const char* preview = std::getenv("BRIVEL_PREVIEW_DIALOG")) previewDialog = preview;
}

GameSession::Impl::~Impl() {
    // Content downloads end first: none may outlive the session or call the web API after it.
    fetchesCancelled->store(true);
    if (assetStore.workers) assetStore.workers->stop();
    tempMultiplayer.reset();
    if (window) window->uiHooks = UiInputHooks{};
    gameUi.reset();
    for (Connection& connection : connections) connection.disconnect();
    clientRunner.reset();
    serverRunner.reset();
    clientVM.reset();
    serverVM.reset();
    if (physics) physics->detach();
    if (network) network->disconnect();
    // The input service goes with the tree; the window outlives it.
    if (window) window->inputSink = nullptr;
    if (dataModel) releaseGameDataModel(*dataModel);
    // The remaining members go in reverse declaration order; running background tasks are
    // waited for by their futures.
}

bool GameSession::Impl::start(SessionInfo sessionInfo, std::string& error) {
    info = std::move(sessionInfo);

    dataModel = DataModel::create();
    dataModel->PlaceId = info.gameId;
    dataModel->GameId = info.gameId;
    dataModel->PlaceVersion = info.placeVersion;
    dataModel->gameName = info.gameName;
    dataModel->singlePlayer = !info.dedicated;
    // Focus queries of the GUI only find the GUI service; the game makes it once, here.
    dataModel->getService("GuiService");

    assetStore.packageFiles = info.package.files;
    assetStore.coreAssetRoot = info.programDir / "assets";
    if (api != nullptr) {
        BrivelApi* client = api;
        std::shared_ptr<const std::atomic<bool>> cancel = fetchesCancelled;
        assetStore.fetcher = [client, cancel](const std::string& id, std::string& bytes, std::string& fetchError) {
            return client->fetchAsset(id, bytes, fetchError, cancel.get());
        };
    }
    dataModel->assetStore = &assetStore;

    meshCache = std::make_unique<MeshCache>(&assetStore);

    coreScripts = std::make_unique<CoreScripts>(info.programDir / "lua");
    if (!coreScripts->load(error)) return false;

    startBackgroundTasks();

    auto* input = static_cast<UserInputService*>(dataModel->getService("UserInputService").get());
    renderer = std::make_unique<Renderer>();
    if (headless) {
        if (!renderer->initHeadless(headlessWidth, headlessHeight, config.renderSettings, error)) return false;
    } else {
        window = std::make_unique<Window>();
        if (!window->create(config.width, config.height, windowTitle(info.gameName), config.fullscreen, error)) {
            return false;
        }
        window->inputSink = input;
        int width = 0;
        int height = 0;
        window->framebufferSize(width, height);
        if (!renderer->initWindow(window->nativeHandle(), width, height, config.renderSettings, error)) return false;
    }

    createUi();

    audio = std::make_unique<AudioEngine>();
    if (audio->init(&assetStore, headless)) {
        audio->setMasterVolume(config.masterVolume);
        dataModel->audioEngine = audio.get();
    }

    physics = std::make_unique<PhysicsWorld>();
    physics->attach(*dataModel, meshCache.get());

    mouse = std::make_shared<Mouse>();

    if (Players* players = dataModel->players<Players>()) {
        players->kickHook = [this](Player&, const std::string& message) { endSession(DialogKind::Kicked, message); };
    }

    return info.dedicated ? startDedicated(error) : startSingleplayer(error);
}

bool GameSession::Impl::startSingleplayer(std::string& error) {
    const std::map<std::string, std::string>& files = *info.package.files;
    auto place = files.find("place.json");
    if (place == files.end()) {
        error = "Game package has no place.json";
        return false;
    }
    PlaceInfo placeInfo;
    if (!PlaceLoader::load(*dataModel, place->second, files, placeInfo, error)) return false;
    if (info.gameName.empty()) {
        info.gameName = placeInfo.name;
        if (window) window->setTitle(windowTitle(info.gameName));
    }

    loopback = std::make_unique<LoopbackTransport>(*dataModel);
    dataModel->remoteTransport = loopback.get();
    characterLoader = std::make_unique<CharacterLoader>(*dataModel);
    trackAnimators();

    serverVM = std::make_unique<LuaVM>(*dataModel, ContextKind::Server);
    clientVM = std::make_unique<LuaVM>(*dataModel, ContextKind::Client);
    serverRunner = std::make_unique<ScriptRunner>(*serverVM);
    clientRunner = std::make_unique<ScriptRunner>(*clientVM);

    installOwnerServerScriptsAtStart();
    int64_t userId = info.session.userId >= 2 ? info.session.userId : 1;
    startSinglePlayerGame(parts(), userId, info.session.displayName);

    if (!info.serverTicket.empty()) startTempMultiplayer(userId);

    if (tempMultiplayer)
        Log::write(LogLevel::Info, "Game", format("Temporary multiplayer session started: %s", info.gameName.c_str()));
    else
        Log::write(LogLevel::Info, "Game", format("Singleplayer session started: %s", info.gameName.c_str()));
    if (gameUi) gameUi->addSystemMessage("Welcome to " + (info.gameName.empty() ? std::string("Brivel") : info.gameName) + "!");
    return true;
}

bool GameSession::Impl::startDedicated(std::string& error) {
    network = std::make_unique<NetworkClient>();
    if (!network->connect(info.job.serverAddress, info.job.serverPort, config.connectTimeoutMs, error)) return false;

    replicator = std::make_unique<ClientReplicator>(
        *dataModel, [this](const std::vector<uint8_t>& bytes, bool reliable) { network->send(bytes, reliable); });
    replicator->onKicked = [this](const std::string& reason) {
        // The reason outlives the disconnect that usually follows a kick.
        if (network->disconnectReason.empty()) network->disconnectReason = reason;
        if (joining) {
            // A kick ends the join at once.
            kickedWhileJoining = true;
            if (!reason.empty()) exitMessage = reason;
            return;
        }
        endSession(DialogKind::Kicked, reason);
    };
    // The connection itself is closed after the poll that delivered the bad message.
    replicator->onProtocolError = [this](const std::string& reason) {
        if (network->disconnectReason.empty()) network->disconnectReason = reason;
    };
    dataModel->remoteTransport = replicator.get();

    trackAnimators();
    clientVM = std::make_unique<LuaVM>(*dataModel, ContextKind::Client);
    clientRunner = std::make_unique<ScriptRunner>(*clientVM);

    useLocalCharacterFilter();

    if (Players* players = dataModel->players<Players>()) {
        connections.push_back(players->propertyChangedSignal("LocalPlayer")->add([this](const std::vector<Value>&) {
            Players* service = dataModel->players<Players>();
            if (service == nullptr) return;
            if (std::shared_ptr<Player> local = service->LocalPlayer.lock()) setupLocalPlayerHooks(local);
        }));
    }

    replicator->sendHello(info.job.joinToken, info.gameId, info.placeVersion);
    network->flush();

    Clock::time_point joinStart = Clock::now();
    auto joinLimit = std::chrono::milliseconds(3LL * config.connectTimeoutMs);
    joining = true;
    bool joined = replicator->loaded;
    while (!joined) {
        receiveNetwork();
        if (!network->connected) {
            error = network->disconnectReason.empty() ? std::string("Disconnected while joining") : network->disconnectReason;
            joining = false;
            return false;
        }
        if (kickedWhileJoining || quitRequested) {
            error = exitMessage.empty() ? std::string("You have been removed from this experience.") : exitMessage;
            joining = false;
            return false;
        }
        if (Clock::now() - joinStart > joinLimit) {
            error = "Timed out while loading the game from the server";
            joining = false;
            return false;
        }
        if (window) window->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(kJoinPollSleepMs));
        joined = replicator->loaded;
    }
    joining = false;

    clientRunner->scanAll();
    clientRunner->flush();

    Log::write(LogLevel::Info, "Game",
               format("Joined %s on %s:%u", info.gameName.c_str(), info.job.serverAddress.c_str(),
                      static_cast<unsigned>(info.job.serverPort)));
    if (gameUi) gameUi->addSystemMessage("Joined " + (info.gameName.empty() ? std::string("the game") : info.gameName) + ".");
    return true;
}

void GameSession::Impl::startBackgroundTasks() {
    if (api == nullptr || info.dedicated) return;
    BrivelApi* client = api;
    int64_t userId = info.session.userId;
    avatarTask = std::async(std::launch::async, [client, userId] {
        AvatarResult result;
        result.ok = client->getAvatarData(userId, result.avatar, result.error, kAvatarTimeoutMs);
        if (result.ok) client->loadAvatarItems(result.avatar);
        return result;
    });
    if (info.gameId > 0) {
        int64_t gameId = info.gameId;
        serverScriptsTask = std::async(std::launch::async, [client, gameId] {
            ServerScriptsResult result;
            result.ok = client->getServerScripts(gameId, result.json, result.error, kServerScriptsTimeoutMs);
            return result;
        });
    }
}

bool GameSession::Impl::isLocalCharacter(const Instance& humanoid) const {
    Players* players = dataModel ? dataModel->players<Players>() : nullptr;
    if (players == nullptr) return false;
    std::shared_ptr<Player> local = players->LocalPlayer.lock();
    if (!local) return false;
    std::shared_ptr<Model> character = local->character();
    return character && humanoid.parentRaw() == character.get();
}

GameParts GameSession::Impl::parts() {
    GameParts view;
    view.dataModel = dataModel.get();
    view.physics = physics.get();
    view.audio = audio.get();
    view.serverVM = serverVM.get();
    view.clientVM = clientVM.get();
    view.serverRunner = serverRunner.get();
    view.clientRunner = clientRunner.get();
    view.loopback = loopback.get();
    view.characterLoader = characterLoader.get();
    view.coreScripts = coreScripts.get();
    view.mouse = mouse;
    view.animators = &animators;
    view.connections = &connections;
    return view;
}

void GameSession::Impl::useLocalCharacterFilter() {
    physics->characterFilter = [this](const Humanoid& humanoid) { return isLocalCharacter(humanoid); };
}

}  // namespace brivel
