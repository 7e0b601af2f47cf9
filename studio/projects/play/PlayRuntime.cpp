#include "studio/projects/play/PlayRuntime.h"

#include <algorithm>
#include <utility>

#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/UserInputService.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "gui/GameUi.h"
#include "net/GameStep.h"
#include "net/GameWiring.h"
#include "net/LoopbackTransport.h"
#include "net/SinglePlayerStart.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/AssetWorkers.h"
#include "platform/PlaceInfo.h"
#include "platform/PlaceLoader.h"
#include "render/AudioEngine.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "script/host/CoreScripts.h"
#include "script/host/LuaVM.h"
#include "script/host/ScriptRunner.h"
#include "studio/online/api/Http.h"
#include "studio/projects/play/PlayRuntimeImpl.h"
#include "studio/shell/base/Folders.h"

namespace studio {

namespace {

constexpr int kAssetFetchTimeoutMs = 8000;

// Fetches platform assets from the API server without a session token.
brivel::AssetFetcher remoteFetcher(const std::string& apiBase) {
    return [apiBase](const std::string& assetId, std::string& bytes, std::string& error) {
        HttpResponse response = Http::request("GET", apiBase + "/v1/assets/" + assetId, {}, std::string(),
                                              kAssetFetchTimeoutMs);
        if (response.error.empty() && response.status == 200) {
            bytes = std::move(response.body);
            return true;
        }
        error = Http::errorMessage(response);
        return false;
    };
}

// Hands every engine line to `output` with the output log's level.
void installLogSink(const PlayOutput& output) {
    if (!output) {
        brivel::Log::setSink({});
        return;
    }
    brivel::Log::setSink([output](brivel::LogLevel level, std::string_view category, std::string_view message) {
        output(playOutputLevel(level), std::string(category), std::string(message));
    });
}

}  // namespace

PlayOutputLevel playOutputLevel(brivel::LogLevel level) {
    switch (level) {
        case brivel::LogLevel::Output: return PlayOutputLevel::Print;
        case brivel::LogLevel::Warn: return PlayOutputLevel::Warning;
        case brivel::LogLevel::Error: return PlayOutputLevel::Error;
        default: return PlayOutputLevel::Info;
    }
}

PlayRuntime::PlayRuntime() : programFolder(exeDirectory()) {}

PlayRuntime::~PlayRuntime() { stop(); }

bool PlayRuntime::start(std::shared_ptr<const PackageFiles> files, const PlayOptions& options, std::string& error) {
    stop();
    installLogSink(output);
    leaveRequested = false;
    if (!files) files = std::make_shared<const PackageFiles>();
    auto session = std::make_unique<Impl>(*this, std::move(files), options);
    if (!session->start(error)) {
        session.reset();
        brivel::Log::setSink({});
        return false;
    }
    impl = std::move(session);
    state = PlayState::Running;
    return true;
}

void PlayRuntime::stop() {
    if (!impl) return;
    impl.reset();
    brivel::Log::setSink({});
    state = PlayState::Idle;
    focused = false;
    leaveRequested = false;
}

void PlayRuntime::pause() {
    if (state != PlayState::Running || !impl) return;
    state = PlayState::Paused;
    // The gate drops every key while paused, releases included: nothing may stay held.
    impl->releaseHeldInput();
    impl->audio->setMasterVolume(0);
}

void PlayRuntime::resume() {
    if (state != PlayState::Paused || !impl) return;
    state = PlayState::Running;
    impl->audio->setMasterVolume(impl->options.volume);
}

brivel::DataModel* PlayRuntime::dataModel() const { return impl ? impl->dataModel.get() : nullptr; }

double PlayRuntime::elapsed() const { return impl ? impl->dataModel->gameTime : 0; }

void PlayRuntime::frame(brivel::Renderer& renderer, int width, int height, double dt) {
    if (!impl) return;
    brivel::DataModel& model = *impl->dataModel;
    if (brivel::Workspace* workspace = model.workspace()) {
        workspace->camera()->ViewportSize = brivel::Vec2{static_cast<double>(width), static_cast<double>(height)};
    }
    if (state == PlayState::Running) impl->step(brivel::gameFrameStep(dt, impl->accumulator));
    if (auto* input = model.userInputService<brivel::UserInputService>()) input->mouseDelta = brivel::Vec2{};
    if (renderer.width() != width || renderer.height() != height) renderer.resize(width, height);
    renderer.render(model, *impl->meshCache, impl->assetStore);
}

PlayRuntime::Impl::Impl(PlayRuntime& owner, std::shared_ptr<const PackageFiles> packageFiles,
                        const PlayOptions& playOptions)
    : runtime(owner), options(playOptions), files(std::move(packageFiles)) {}

PlayRuntime::Impl::~Impl() {
    // Background loads end first: none may reach the session's objects once they start to go.
    if (assetStore.workers) assetStore.workers->stop();
    overlay.release();
    gameUi.reset();
    for (brivel::Connection& connection : connections) connection.disconnect();
    clientRunner.reset();
    serverRunner.reset();
    clientVM.reset();
    serverVM.reset();
    if (physics) physics->detach();
    if (dataModel) brivel::releaseGameDataModel(*dataModel);
    // The remaining members go in reverse declaration order.
}

brivel::GameParts PlayRuntime::Impl::parts() {
    brivel::GameParts view;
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

bool PlayRuntime::Impl::start(std::string& error) {
    const auto place = files->find("place.json");
    if (place == files->end()) {
        error = "the project has no place.json";
        return false;
    }

    dataModel = brivel::DataModel::create();
    dataModel->PlaceId = std::max<std::int64_t>(options.gameId, 1);
    dataModel->GameId = dataModel->PlaceId;
    dataModel->gameName = options.gameName;
    // Focus queries of the GUI only find the GUI service; the game makes it once, here.
    dataModel->getService("GuiService");

    assetStore.packageFiles = files;
    assetStore.coreAssetRoot = runtime.programFolder / "assets";
    if (!options.apiBase.empty()) assetStore.fetcher = remoteFetcher(options.apiBase);
    dataModel->assetStore = &assetStore;

    meshCache = std::make_unique<brivel::MeshCache>(&assetStore);

    coreScripts = std::make_unique<brivel::CoreScripts>(runtime.programFolder / "lua");
    std::string coreError;
    if (!coreScripts->load(coreError)) {
        error = "core scripts: " + coreError;
        return false;
    }

    createUi();

    audio = std::make_unique<brivel::AudioEngine>();
    audioStarted = audio->init(&assetStore, false);
    if (audioStarted) {
        audio->setMasterVolume(options.volume);
        dataModel->audioEngine = audio.get();
    }

    physics = std::make_unique<brivel::PhysicsWorld>();
    physics->attach(*dataModel, meshCache.get());

    mouse = std::make_shared<brivel::Mouse>();

    if (auto* players = dataModel->players<brivel::Players>()) {
        bool* leave = &runtime.leaveRequested;
        players->kickHook = [leave](brivel::Player&, const std::string& message) {
            brivel::Log::write(brivel::LogLevel::Warn, "Game",
                               message.empty() ? std::string("You were removed from the game.") : message);
            *leave = true;
        };
    }

    brivel::PlaceInfo placeInfo;
    if (!brivel::PlaceLoader::load(*dataModel, place->second, *files, placeInfo, error)) return false;
    // The loader names the game after the place; the test keeps the name it was given.
    dataModel->gameName = options.gameName;

    loopback = std::make_unique<brivel::LoopbackTransport>(*dataModel);
    dataModel->remoteTransport = loopback.get();
    characterLoader = std::make_unique<brivel::CharacterLoader>(*dataModel);
    brivel::trackAnimators(parts());

    serverVM = std::make_unique<brivel::LuaVM>(*dataModel, brivel::ContextKind::Server);
    clientVM = std::make_unique<brivel::LuaVM>(*dataModel, brivel::ContextKind::Client);
    serverRunner = std::make_unique<brivel::ScriptRunner>(*serverVM);
    clientRunner = std::make_unique<brivel::ScriptRunner>(*clientVM);

    brivel::startSinglePlayerGame(parts(), options.userId, options.playerName);
    connectMouseEvents();

    brivel::Log::write(brivel::LogLevel::Info, "Game",
                       brivel::format("Play session started in Studio: %s", options.gameName.c_str()));
    if (gameUi) gameUi->addSystemMessage("Testing " + options.gameName + " in Brivel Studio. Shift+F5 stops.");
    return true;
}

void PlayRuntime::Impl::step(double dt) {
    if (gameUi) {
        const bool captures = gameUi->capturesKeyboard();
        if (captures && !hudHadKeyboard) {
            if (auto* input = dataModel->userInputService<brivel::UserInputService>()) input->releaseAll();
        }
        hudHadKeyboard = captures;
    }
    const brivel::GameParts world = parts();
    brivel::beginGameStep(world, dt);
    brivel::runFixedSteps(world, accumulator, dt);
    brivel::finishGameStep(world, dt);
    brivel::updateAudioListener(world);
}

}  // namespace studio
