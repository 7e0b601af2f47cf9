#include <algorithm>
#include <cmath>
#include <thread>

#include "classes/UserInputService.h"
#include "client/GameSessionImpl.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Utf8.h"
#include "core/Workspace.h"
#include "net/ClientReplicator.h"
#include "net/GameParts.h"
#include "net/NetworkClient.h"
#include "physics/PhysicsWorld.h"
#include "platform/WindowShown.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/Window.h"

namespace brivel {

namespace {

double seconds(GameSession::Impl::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

FrameStep frameStepOf(GameStep step) {
    switch (step) {
        case GameStep::UpdateMouse: return FrameStep::UpdateMouse;
        case GameStep::GameTime: return FrameStep::GameTime;
        case GameStep::RenderBindings: return FrameStep::RenderBindings;
        case GameStep::RenderStepped: return FrameStep::RenderStepped;
        case GameStep::Stepped: return FrameStep::Stepped;
        case GameStep::Animators: return FrameStep::Animators;
        case GameStep::Physics: return FrameStep::Physics;
        case GameStep::Joints: return FrameStep::Joints;
        case GameStep::Heartbeat: return FrameStep::Heartbeat;
        case GameStep::Tweens: return FrameStep::Tweens;
        case GameStep::Debris: return FrameStep::Debris;
        case GameStep::ScriptHosts: return FrameStep::ScriptHosts;
        case GameStep::ScriptRunners: return FrameStep::ScriptRunners;
        case GameStep::LoopbackFlush: return FrameStep::LoopbackFlush;
        case GameStep::CharacterRespawns: return FrameStep::CharacterRespawns;
        case GameStep::AudioListener: return FrameStep::AudioListener;
    }
    return FrameStep::AudioListener;
}

}  // namespace

int GameSession::Impl::run() {
    connectMouseEvents();
    clock.last = Clock::now();
    if (!quitRequested) {
        while (!(window && window->shouldClose()) && !leftOnSignal()) {
            bool goOn = frame();
            if (!goOn || quitRequested) break;
            clock.last = clock.frameStart;
        }
    }
    if (!exitMessage.empty()) Log::write(LogLevel::Warn, "Game", exitMessage);
    return exitCode;
}

bool GameSession::Impl::frame() {
    clock.frameStart = Clock::now();
    // The frame step is capped to what the frame's fixed steps cover; the shown frame rate counts
    // the real time.
    const double elapsed = std::max(seconds(clock.frameStart - clock.last), 0.0);
    const double dt = gameFrameStep(elapsed, clock.accumulator);
    if (info.debug && elapsed > kSlowFrameSeconds)
        Log::write(LogLevel::Warn, "Game", format("A frame took %.2f s", elapsed));

    auto* input = dataModel->userInputService<UserInputService>();
    report(FrameStep::ClearMouseDelta);
    if (input != nullptr) input->mouseDelta = Vec2{};

    report(FrameStep::PollWindow);
    if (window) window->poll();

    int width = 0;
    int height = 0;
    if (window) {
        window->framebufferSize(width, height);
    } else {
        width = renderer->width();
        height = renderer->height();
    }
    if (width <= 0 || height <= 0) {
        report(FrameStep::Minimised);
        std::this_thread::sleep_for(std::chrono::milliseconds(kMinimisedSleepMs));
        return true;
    }

    report(FrameStep::Resize);
    renderer->resize(width, height);
    Workspace* workspace = dataModel->workspace();
    if (workspace != nullptr) {
        workspace->camera()->ViewportSize = Vec2{static_cast<double>(width), static_cast<double>(height)};
    }

    report(FrameStep::InputHandOver);
    if (gameUi) {
        bool captures = gameUi->capturesKeyboard();
        if (captures && !hudHadKeyboard && input != nullptr) input->releaseAll();
        hudHadKeyboard = captures;
    } else {
        hudHadKeyboard = false;
    }
    if (window) {
        if (gameUi && gameUi->wantsCursor()) {
            window->applyMouseBehavior(MouseBehavior::Default, true);
        } else if (input != nullptr) {
            window->applyMouseBehavior(input->mouseBehavior, input->mouseIconEnabled);
        }
    }

    report(FrameStep::BackgroundResults);
    pollAvatar();
    pollOwnerServerScripts();

    report(FrameStep::PreviewDialog);
    if (gameUi && !previewShown && !previewDialog.empty()) {
        previewShown = true;
        gameUi->showDialog(dialogKindFromName(previewDialog), "", "");
    }

    const GameParts world = parts();
    const GameStepProbe probe = gameStepProbe();
    beginGameStep(world, dt, probe);

    report(FrameStep::TempMultiplayer);
    updateTempMultiplayer(dt);

    runFixedSteps(dt);
    finishGameStep(world, dt, probe);

    report(FrameStep::Network);
    if (network && !disconnectHandled) {
        receiveNetwork();
        if (replicator) replicator->update(dt);
        network->flush();
        if (!network->connected) {
            exitCode = 3;
            if (!gameUi) {
                exitMessage = network->disconnectReason;
                return false;
            }
            endSession(DialogKind::ConnectionLost, network->disconnectReason);
            disconnectHandled = true;
        }
    }

    updateAudioListener(world, probe);

    report(FrameStep::Render);
    renderer->render(*dataModel, *meshCache, assetStore);

    report(FrameStep::Hud);
    if (gameUi) {
        gameUi->build(width, height, dt, drawList);
        renderer->renderOverlay(drawList);
    }

    report(FrameStep::Present);
    renderer->present();
    if (window && !windowShownSent) {
        windowShownSent = true;
        notifyWindowShown();
    }

    report(FrameStep::DebugTitle);
    ++clock.frames;
    clock.titleClock += elapsed;
    if (info.debug && clock.titleClock >= 1.0) {
        const int rate = static_cast<int>(std::lround(clock.frames / clock.titleClock));
        std::string title = format("%s - Brivel [%d fps, %d draws, %zu bodies]", info.gameName, rate,
                                   static_cast<int>(renderer->stats().drawCalls), physics->bodyCount());
        title.resize(utf8CutLength(title, kMaxTitleLength));
        debugTitle = title;
        if (window) window->setTitle(title);
        clock.frames = 0;
        clock.titleClock = 0;
    }
    return true;
}

int GameSession::Impl::runFixedSteps(double dt) {
    return brivel::runFixedSteps(parts(), clock.accumulator, dt, gameStepProbe());
}

GameStepProbe GameSession::Impl::gameStepProbe() {
    if (!frameProbe) return {};
    return [this](GameStep step) { report(frameStepOf(step)); };
}

void GameSession::Impl::receiveNetwork() {
    network->poll([this](const uint8_t* data, size_t size) { replicator->handleMessage(data, size); });
    // A malformed message ends the connection; its reason is already the disconnect reason.
    if (!replicator->protocolError.empty() && network->connected) network->disconnect();
}

void GameSession::Impl::endSession(DialogKind kind, const std::string& message) {
    if (!message.empty()) exitMessage = message;
    if (gameUi) {
        if (!gameUi->dialogOpen()) gameUi->showDialog(kind, "", message);
        return;
    }
    quitRequested = true;
}

}  // namespace brivel
