#pragma once
// A client game in one process as the game session runs it: a data model on a baseplate with its
// physics world, the built-in assets and core scripts beside the program, a client script host
// and runner, and the character loader. `frame` advances it in the session's frame order.

#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "classes/Animator.h"
#include "classes/Debris.h"
#include "classes/Player.h"
#include "classes/RunService.h"
#include "classes/Scripts.h"
#include "classes/TweenService.h"
#include "classes/UserInputService.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/AssetStore.h"
#include "script/host/CoreScripts.h"
#include "script/host/LuaVM.h"
#include "script/host/ScriptRunner.h"

namespace brivel::test {

// The folder of the running program, where the build puts "lua" and "assets".
inline std::filesystem::path programFolder() {
    std::error_code code;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) throw std::runtime_error("cannot find the program: " + code.message());
    return program.parent_path();
}

class CoreScriptsGame {
public:
    static constexpr double kFrame = 1.0 / 60.0;

    CoreScriptsGame() : game(DataModel::create()), core(programFolder() / "lua") {
        assets.coreAssetRoot = programFolder() / "assets";
        game->assetStore = &assets;
        physics.attach(*game);
        auto baseplate = std::make_shared<Part>();
        baseplate->Name = "Baseplate";
        baseplate->Anchored = true;
        baseplate->setSize(Vec3{512, 2, 512});
        baseplate->setCFrame(CFrame::fromPosition(Vec3{0, -1, 0}));
        baseplate->setParent(game->getService("Workspace"));
        physics.updateBodies();

        std::string error;
        if (!core.load(error)) throw std::runtime_error(error);
        host = std::make_unique<LuaVM>(*game, ContextKind::Client);
        runner = std::make_unique<ScriptRunner>(*host);
        loader = std::make_unique<CharacterLoader>(*game);
        game->DescendantAdded.add([this](const std::vector<Value>& args) {
            auto animator = args.empty() ? nullptr : std::dynamic_pointer_cast<Animator>(args[0].asInstance());
            if (animator) animators.push_back(animator);
        });
    }

    ~CoreScriptsGame() {
        runner.reset();
        host.reset();
        loader.reset();
        physics.detach();
    }

    // The local player with the control and camera scripts; each of its characters gets Animate.
    std::shared_ptr<Player> addLocalPlayer(const std::string& name) {
        std::shared_ptr<Player> player = loader->createLocalPlayer(1, name);
        watchCharacters(*player);
        core.installPlayerScripts(*player);
        return player;
    }

    // Another player whose core scripts the host runs directly, as if each were the local one
    // of its own client.
    std::shared_ptr<Player> addPlayer(const std::string& name, int64_t userId) {
        auto player = std::make_shared<Player>();
        player->setName(name);
        player->UserId = userId;
        player->setParent(game->getService("Players"));
        watchCharacters(*player);
        core.installPlayerScripts(*player);
        return player;
    }

    // Spawns the player's character at `position` (on the baseplate when y is 3.1).
    std::shared_ptr<Model> spawn(Player& player, const Vec3& position) {
        std::shared_ptr<Model> character = loader->spawnCharacter(player);
        character->pivotTo(CFrame::fromPosition(position));
        return character;
    }

    // Starts every core script under the instance without asking the runner.
    void startScripts(const Instance& root) {
        for (const std::shared_ptr<Instance>& descendant : root.getDescendants()) {
            if (auto script = std::dynamic_pointer_cast<LocalScript>(descendant)) host->startScript(script);
        }
    }

    // One rendered frame with one fixed step, in the session's order. With `scriptSeconds`, the
    // processor time of the phases that only run scripts (render-step bindings, the RunService
    // signals, the host's step and the runner's flush) is added to it.
    void frame(double dt = kFrame, double* scriptSeconds = nullptr) {
        double scripts = 0;
        auto timed = [&scripts, scriptSeconds](auto&& phase) {
            if (scriptSeconds == nullptr) return phase();
            const double start = threadSeconds();
            phase();
            scripts += threadSeconds() - start;
        };
        game->gameTime += dt;
        RunService* run = game->runService<RunService>();
        timed([&] {
            run->runRenderBindings(dt);
            run->RenderStepped.fire({Value(dt)});
            run->Stepped.fire({Value(game->gameTime), Value(dt)});
        });
        std::erase_if(animators, [](const std::weak_ptr<Animator>& held) { return held.expired(); });
        for (const std::weak_ptr<Animator>& held : animators) {
            std::shared_ptr<Animator> animator = held.lock();
            if (animator && animator->dataModel() != nullptr) animator->step(dt);
        }
        physics.step(dt);
        physics.solveJoints();
        timed([&] { run->Heartbeat.fire({Value(dt)}); });
        if (TweenService* tweens = game->tweenService<TweenService>()) tweens->step(dt);
        if (Debris* debris = game->debris<Debris>()) debris->step(game->gameTime);
        timed([&] {
            host->step(game->gameTime);
            runner->flush();
        });
        if (scriptSeconds != nullptr) *scriptSeconds += scripts;
    }

    UserInputService& input() const { return *game->userInputService<UserInputService>(); }

    std::shared_ptr<DataModel> game;
    AssetStore assets;
    PhysicsWorld physics;
    CoreScripts core;
    std::unique_ptr<LuaVM> host;
    std::unique_ptr<ScriptRunner> runner;
    std::unique_ptr<CharacterLoader> loader;
    std::vector<std::weak_ptr<Animator>> animators;

private:
    // Processor time of the calling thread, so that other processes on the machine do not count.
    static double threadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    void watchCharacters(Player& player) {
        player.CharacterAdded.add([this](const std::vector<Value>& args) {
            auto character = args.empty() ? nullptr : std::dynamic_pointer_cast<Model>(args[0].asInstance());
            if (character) core.installCharacterScripts(*character);
        });
    }
};

}  // namespace brivel::test
