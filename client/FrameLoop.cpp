#include <algorithm>
#include <cmath>
#include <thread>

#include "classes/Animator.h"
#include "classes/Debris.h"
#include "classes/RunService.h"
#include "classes/TweenService.h"
#include "classes/UserInputService.h"
#include "client/GameSessionImpl.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "net/ClientReplicator.h"
#include "net/LoopbackTransport.h"
#include "net/NetworkClient.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/WindowShown.h"
#include "render/AudioEngine.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/Window.h"
#include "script/host/LuaVM.h"
#include "script/host/ScriptRunner.h"

namespace brivel {

namespace {

double seconds(GameSession::Impl::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int GameSession::Impl::run() {
    connectMouseEvents();
    clock.last = Clock::now();
    if (!quitRequested) {
        while (!(window && window->shouldClose())) {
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
    // The frame step is capped; the shown frame rate counts the real time.
    const double elapsed = std::max(seconds(clock.frameStart - clock.last), 0.0);
    const double dt = std::min(elapsed, kMaxFrameStep);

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

    report(FrameStep::UpdateMouse);
    updateMouse();

    report(FrameStep::GameTime);
    dataModel->gameTime += dt;

    RunService* runService = dataModel->runService<RunService>();
    report(FrameStep::RenderBindings);
    if (runService != nullptr) runService->runRenderBindings(dt);
    report(FrameStep::RenderStepped);
    if (runService != nullptr) runService->RenderStepped.fire({Value(dt)});
    report(FrameStep::Stepped);
    if (runService != nullptr) runService->Stepped.fire({Value(dataModel->gameTime), Value(dt)});

    report(FrameStep::TempMultiplayer);
    updateTempMultiplayer(dt);

    runFixedSteps(dt);

    report(FrameStep::Joints);
    physics->solveJoints();

    report(FrameStep::Heartbeat);
    if (runService != nullptr) runService->Heartbeat.fire({Value(dt)});

    report(FrameStep::Tweens);
    if (auto* tweens = dataModel->tweenService<TweenService>()) tweens->step(dt);

    report(FrameStep::Debris);
    if (auto* debris = dataModel->debris<Debris>()) debris->step(dataModel->gameTime);

    report(FrameStep::ScriptHosts);
    if (serverVM) serverVM->step(dataModel->gameTime);
    if (clientVM) clientVM->step(dataModel->gameTime);

    report(FrameStep::ScriptRunners);
    if (serverRunner) serverRunner->flush();
    if (clientRunner) clientRunner->flush();

    report(FrameStep::LoopbackFlush);
    if (loopback) loopback->flush();

    report(FrameStep::CharacterRespawns);
    if (characterLoader) characterLoader->update(dataModel->gameTime);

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

    report(FrameStep::AudioListener);
    if (audio && workspace != nullptr) audio->update(workspace->camera()->CFrame);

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
        if (title.size() > kMaxTitleLength) title.resize(kMaxTitleLength);
        debugTitle = title;
        if (window) window->setTitle(title);
        clock.frames = 0;
        clock.titleClock = 0;
    }
    return true;
}

int GameSession::Impl::runFixedSteps(double dt) {
    clock.accumulator += dt;
    int steps = 0;
    while (clock.accumulator >= kFixedStep && steps < kMaxFixedSteps) {
        report(FrameStep::Animators);
        std::erase_if(animators, [](const std::weak_ptr<Animator>& animator) { return animator.expired(); });
        // Handlers fired by a step may add animators; index over the list as it grows.
        for (size_t i = 0; i < animators.size(); ++i) {
            std::shared_ptr<Animator> animator = animators[i].lock();
            if (animator && animator->dataModel() != nullptr) animator->step(kFixedStep);
        }
        report(FrameStep::Physics);
        physics->step(kFixedStep);
        clock.accumulator -= kFixedStep;
        ++steps;
    }
    if (steps == kMaxFixedSteps) clock.accumulator = 0;
    return steps;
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
