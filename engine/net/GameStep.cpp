#include "net/GameStep.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "classes/Animator.h"
#include "classes/Debris.h"
#include "classes/RunService.h"
#include "classes/TweenService.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "net/GameParts.h"
#include "net/GameWiring.h"
#include "net/LoopbackTransport.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "render/AudioEngine.h"
#include "script/host/LuaVM.h"
#include "script/host/ScriptRunner.h"

namespace brivel {

namespace {

void report(const GameStepProbe& probe, GameStep step) {
    if (probe) probe(step);
}

}  // namespace

double gameFrameStep(double elapsed, double accumulator) {
    const double covered = kMaxFixedGameSteps * kFixedGameStep - accumulator;
    return std::clamp(elapsed, 0.0, std::max(covered, 0.0));
}

void beginGameStep(const GameParts& parts, double dt, const GameStepProbe& probe) {
    DataModel& dataModel = *parts.dataModel;
    report(probe, GameStep::UpdateMouse);
    updateMouse(parts);

    report(probe, GameStep::GameTime);
    dataModel.gameTime += dt;

    RunService* runService = dataModel.runService<RunService>();
    report(probe, GameStep::RenderBindings);
    if (runService != nullptr) runService->runRenderBindings(dt);
    report(probe, GameStep::RenderStepped);
    if (runService != nullptr) runService->RenderStepped.fire({Value(dt)});
    report(probe, GameStep::Stepped);
    if (runService != nullptr) runService->Stepped.fire({Value(dataModel.gameTime), Value(dt)});
}

int runFixedSteps(const GameParts& parts, double& accumulator, double dt, const GameStepProbe& probe) {
    // The game time the physics has reached: the frame's game time less what waits in the
    // accumulator. The frame's steps share the time from there to where they end equally, so that
    // a frame that drops time spreads what it covers evenly over its steps.
    const double frameTime = parts.dataModel->gameTime;
    const double reached = frameTime - dt - accumulator;
    accumulator += dt;
    double left = accumulator;
    int count = 0;
    while (left >= kFixedGameStep && count < kMaxFixedGameSteps) {
        left -= kFixedGameStep;
        ++count;
    }
    if (count == kMaxFixedGameSteps) left = 0;
    const double share = count > 0 ? (frameTime - left - reached) / count : 0;
    for (int steps = 1; steps <= count; ++steps) {
        report(probe, GameStep::Animators);
        if (parts.animators != nullptr) {
            std::vector<std::weak_ptr<Animator>>& animators = *parts.animators;
            std::erase_if(animators, [](const std::weak_ptr<Animator>& animator) { return animator.expired(); });
            // Handlers fired by a step may add animators; index over the list as it grows.
            for (size_t i = 0; i < animators.size(); ++i) {
                std::shared_ptr<Animator> animator = animators[i].lock();
                if (animator && animator->dataModel() != nullptr) animator->step(kFixedGameStep);
            }
        }
        report(probe, GameStep::Physics);
        const double end = steps == count ? frameTime - left : reached + share * steps;
        if (parts.physics != nullptr) parts.physics->step(kFixedGameStep, PhysicsStepClock{frameTime, end});
    }
    accumulator = left;
    return count;
}

void finishGameStep(const GameParts& parts, double dt, const GameStepProbe& probe) {
    DataModel& dataModel = *parts.dataModel;
    report(probe, GameStep::Joints);
    if (parts.physics != nullptr) parts.physics->solveJoints();

    report(probe, GameStep::Heartbeat);
    if (RunService* runService = dataModel.runService<RunService>()) runService->Heartbeat.fire({Value(dt)});

    report(probe, GameStep::Tweens);
    if (auto* tweens = dataModel.tweenService<TweenService>()) tweens->step(dt);

    report(probe, GameStep::Debris);
    if (auto* debris = dataModel.debris<Debris>()) debris->step(dataModel.gameTime);

    report(probe, GameStep::ScriptHosts);
    if (parts.serverVM != nullptr) parts.serverVM->step(dataModel.gameTime);
    if (parts.clientVM != nullptr) parts.clientVM->step(dataModel.gameTime);

    report(probe, GameStep::ScriptRunners);
    if (parts.serverRunner != nullptr) parts.serverRunner->flush();
    if (parts.clientRunner != nullptr) parts.clientRunner->flush();

    report(probe, GameStep::LoopbackFlush);
    if (parts.loopback != nullptr) parts.loopback->flush();

    report(probe, GameStep::CharacterRespawns);
    if (parts.characterLoader != nullptr) parts.characterLoader->update(dataModel.gameTime);
}

void updateAudioListener(const GameParts& parts, const GameStepProbe& probe) {
    report(probe, GameStep::AudioListener);
    Workspace* workspace = parts.dataModel->workspace();
    if (parts.audio != nullptr && workspace != nullptr) parts.audio->update(workspace->camera()->CFrame);
}

}  // namespace brivel
