// script_run [--client] [--frames N] [--assets DIR] FILE...
// Runs each file as a server Script in ServerScriptService (with --client, as a LocalScript in the
// local player, who has a Mouse) of a fresh data model with its script host, runner, scheduler,
// physics world, animators, tweens and character loader, stepping 60 frames a second in the
// game's order until no thread waits, a player is kicked or N frames (default 600) have passed.
// "bvcore://" content ids are files under DIR (default: the "assets" folder beside this program).
// Prints the log lines; exits 0 when no script error was reported, 1 otherwise.
//
// Test-only globals: testModule(source [, name]) -> a new ModuleScript with that source in
// ReplicatedStorage; testAsset(path, bytes) makes "bvasset://path" (a package file) hold the bytes.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "classes/AllClasses.h"
#include "classes/Animator.h"
#include "classes/Debris.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/RunService.h"
#include "classes/Scripts.h"
#include "classes/TweenService.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/AssetStore.h"
#include "script/host/LuaVM.h"
#include "script/host/ScriptRunner.h"
#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"

namespace {

using namespace brivel;

constexpr double kFrame = 1.0 / 60.0;

int testModule(lua_State* L) {
    LuaVM* host = LuaVM::from(L);
    auto module = std::make_shared<ModuleScript>();
    module->Source = luaL_checkstring(L, 1);
    module->setName(luaL_optstring(L, 2, "Module"));
    module->setParent(host->dataModel.getService("ReplicatedStorage"));
    LuaVM::pushInstance(L, module);
    return 1;
}

int testAsset(lua_State* L) {
    AssetStore* store = LuaVM::from(L)->dataModel.assetStore;
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, 2, &length);
    auto files = std::make_shared<std::map<std::string, std::string>>(*store->packageFiles);
    (*files)[luaL_checkstring(L, 1)] = std::string(bytes, length);
    store->packageFiles = std::move(files);
    return 0;
}

// The Animators of the data model, kept as the game session keeps them: weak references, added
// as they enter the tree, expired ones dropped at each fixed step.
class AnimatorList {
public:
    explicit AnimatorList(DataModel& game) {
        for (const std::shared_ptr<Instance>& descendant : game.getDescendants()) add(descendant);
        added_ = game.DescendantAdded.add([this](const std::vector<Value>& args) {
            if (!args.empty()) add(args[0].asInstance());
        }, false);
    }
    ~AnimatorList() { added_.disconnect(); }

    void step(double dt) {
        std::erase_if(animators_, [](const std::weak_ptr<Animator>& entry) { return entry.expired(); });
        const std::vector<std::weak_ptr<Animator>> current = animators_;
        for (const std::weak_ptr<Animator>& entry : current) {
            std::shared_ptr<Animator> animator = entry.lock();
            if (animator && animator->dataModel() != nullptr) animator->step(dt);
        }
    }

private:
    void add(const std::shared_ptr<Instance>& instance) {
        if (auto animator = std::dynamic_pointer_cast<Animator>(instance)) animators_.push_back(animator);
    }

    std::vector<std::weak_ptr<Animator>> animators_;
    Connection added_;
};

std::filesystem::path besideProgram(const char* argv0, const char* name) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) program = argv0;
    return program.parent_path() / name;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

std::string stem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A thread waits while the scheduler holds a wake, a deferral, a timer or a parked thread.
bool anythingWaits(const LuaVM& host) {
    if (!host.waiting.empty() || !host.deferred.empty() || !host.timers.empty()) return true;
    for (const auto& [thread, ref] : host.threadRefs) {
        if (lua_status(thread) == LUA_YIELD) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool client = false;
    int frames = 600;
    std::filesystem::path assets = besideProgram(argv[0], "assets");
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--client") == 0) {
            client = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--assets") == 0 && i + 1 < argc) {
            assets = argv[++i];
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: script_run [--client] [--frames N] [--assets DIR] FILE...\n");
        return 2;
    }

    registerAllClasses();
    Log::init("", false, true);
    int errors = 0;
    Log::setSink([&errors](LogLevel level, std::string_view category, std::string_view) {
        if (level == LogLevel::Error && (category == "Server" || category == "Client")) ++errors;
    });

    std::shared_ptr<DataModel> game = DataModel::create();
    AssetStore assetStore;
    assetStore.coreAssetRoot = assets;
    assetStore.packageFiles = std::make_shared<const std::map<std::string, std::string>>();
    game->assetStore = &assetStore;
    PhysicsWorld physics;
    physics.attach(*game);
    CharacterLoader characters(*game);
    AnimatorList animators(*game);
    bool kicked = false;
    game->players<Players>()->kickHook = [&kicked](Player& player, const std::string& message) {
        Log::write(LogLevel::Info, "script_run", player.Name + " was kicked: " + message);
        kicked = true;
    };
    std::shared_ptr<Player> player;
    if (client) {
        player = std::make_shared<Player>();
        player->setName("Player1");
        player->mouse = std::make_shared<Mouse>();
        player->setParent(game->getService("Players"));
        game->players<Players>()->setLocalPlayer(player);
    }

    auto host = std::make_unique<LuaVM>(*game, client ? ContextKind::Client : ContextKind::Server);
    vm::pushSharedGlobals(host->state);
    lua_pushcfunction(host->state, testModule);
    lua_setfield(host->state, -2, "testModule");
    lua_pushcfunction(host->state, testAsset);
    lua_setfield(host->state, -2, "testAsset");
    lua_pop(host->state, 1);
    auto runner = std::make_unique<ScriptRunner>(*host);

    for (const std::string& path : files) {
        std::string source;
        if (!readFile(path, source)) {
            std::fprintf(stderr, "script_run: cannot read %s\n", path.c_str());
            return 2;
        }
        std::shared_ptr<BaseScript> script;
        if (client) {
            script = std::make_shared<LocalScript>();
        } else {
            script = std::make_shared<Script>();
        }
        script->setName(stem(path));
        script->Source = source;
        script->setParent(client ? std::static_pointer_cast<Instance>(player) : game->getService("ServerScriptService"));
    }
    runner->scanAll();
    runner->flush();

    // The game's frame: game time, render bindings and steps, the fixed step (animators, then
    // physics), joints, Heartbeat, tweens, Debris, the host's step, the runner's flush, respawns.
    RunService* run = game->runService<RunService>();
    for (int frame = 0; frame < frames && !kicked && anythingWaits(*host); ++frame) {
        game->gameTime += kFrame;
        if (run != nullptr) {
            if (client) run->runRenderBindings(kFrame);
            run->RenderStepped.fire({Value(kFrame)});
            run->Stepped.fire({Value(game->gameTime), Value(kFrame)});
        }
        animators.step(kFrame);
        physics.step(kFrame);
        physics.solveJoints();
        if (run != nullptr) run->Heartbeat.fire({Value(kFrame)});
        if (TweenService* tweens = game->tweenService<TweenService>()) tweens->step(kFrame);
        if (Debris* debris = game->debris<Debris>()) debris->step(game->gameTime);
        host->step(game->gameTime);
        runner->flush();
        characters.update(game->gameTime);
    }

    runner.reset();
    host.reset();
    physics.detach();
    Log::setSink(nullptr);
    Log::shutdown();
    return errors == 0 ? 0 : 1;
}
