#include "client/SelfDiagnosis.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "classes/AnimationClip.h"
#include "client/PackageCache.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "net/NetworkClient.h"
#include "net/Protocol.h"
#include "physics/PhysicsWorld.h"
#include "platform/AssetStore.h"
#include "platform/ClientConfig.h"
#include "platform/TrustedKeyStore.h"
#include "render/AudioEngine.h"
#include "render/Renderer.h"
#include "script/host/CoreScripts.h"
#include "script/host/LuaVM.h"

namespace fs = std::filesystem;

namespace brivel {
namespace {

// Creates a part at height 2 in the workspace; the physics check then lets it fall.
constexpr const char* kTestScript =
    "local p = Instance.new('Part', workspace) p.Position = Vector3.new(1, 2, 3) "
    "assert(workspace:FindFirstChildOfClass('Part').Position.Y == 2)";

class Report {
public:
    // Prints one row; a failed counted check adds to the failures.
    void row(bool passed, bool counted, const char* label, const std::string& detail) {
        std::printf("[%s] %-22s %s\n", passed ? " OK " : "FAIL", label, detail.c_str());
        std::fflush(stdout);  // rows and the components' console log lines keep their order
        if (counted && !passed) ++failures_;
    }
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

// The part check 8 simulates: the workspace's first child of class "Part".
std::shared_ptr<BasePart> testPart(const DataModel& model) {
    const Workspace* workspace = model.workspace();
    if (!workspace) return nullptr;
    return std::dynamic_pointer_cast<BasePart>(workspace->findFirstChildOfClass("Part"));
}

}  // namespace

int runDiagnostics(const ClientConfig& config, const fs::path& configPath, const TrustedKeyStore& keys,
                   const fs::path& programDir, const fs::path& appData) {
    std::printf("BrivelClient %s diagnostics\n\n", kClientVersion);
    Report report;
    std::string error;

    report.row(true, false, "Executable", programDir.string());
    report.row(true, false, "Configuration", configPath.string());
    report.row(true, false, "API", config.api.baseUrl + "  (jobs: " + config.api.jobOutputBase + "/{key})");
    report.row(!keys.keys.empty(), true, "Signing keys",
               std::to_string(keys.keys.size()) + " trusted key(s) loaded (dev keys included in --debug)");

    // The core scripts and the asset store live until the end, as in a game.
    const fs::path luaFolder = programDir / "lua";
    std::unique_ptr<CoreScripts> coreScripts;
    bool coreLoaded = false;
    error.clear();
    try {
        coreScripts = std::make_unique<CoreScripts>(luaFolder);
        coreLoaded = coreScripts->load(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    report.row(coreLoaded, true, "Core scripts", error.empty() ? luaFolder.string() : error);

    AssetStore assets;
    assets.coreAssetRoot = programDir / "assets";
    bool assetsLoaded = false;
    error.clear();
    try {
        std::string bytes;
        if (assets.load("bvcore://animations/walk.json", bytes, error)) {
            AnimationClip::fromJson(bytes);
            assetsLoaded = true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    report.row(assetsLoaded, true, "Built-in assets", assetsLoaded ? std::string("animations OK") : error);

    {
        std::shared_ptr<DataModel> model;
        std::unique_ptr<LuaVM> vm;
        bool scriptsRan = false;
        error.clear();
        try {
            model = DataModel::create();
            vm = std::make_unique<LuaVM>(*model, ContextKind::Client);
            scriptsRan = vm->runChunk("diagnostics", kTestScript, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        report.row(scriptsRan, true, "Luau VM", scriptsRan ? std::string("scripts execute") : error);

        bool fell = false;
        try {
            if (model) {
                PhysicsWorld world{PhysicsWorldSettings{.allowSleeping = false}};
                world.attach(*model);
                if (const auto part = testPart(*model)) {
                    for (int i = 0; i < 30; ++i) world.step(1.0 / 60.0);
                    fell = part->CFrame.position.y < 2.0;
                }
                world.detach();
            }
        } catch (const std::exception&) {
            fell = false;
        }
        report.row(fell, true, "Physics (Bullet)", "rigid bodies simulate");
    }

    {
        Renderer renderer;
        error.clear();
        bool started = false;
        try {
            // Creating the package cache folder is the only change the diagnosis makes on disk.
            RenderSettings settings = config.renderSettings;
            settings.shaderCache = false;
            started = renderer.initHeadless(64, 64, settings, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        report.row(started, true, "OpenGL", started ? renderer.adapterName() : error);
    }

    {
        AudioEngine audio;
        bool opened = false;
        try {
            opened = audio.init(&assets, false);
        } catch (const std::exception&) {
            opened = false;
        }
        report.row(opened, true, "Audio device",
                   opened ? "output device opened" : "no output device (games will be silent)");
    }

    {
        NetworkClient network;
    }
    report.row(true, false, "Networking (ENet)", "initialised");

    // Without a usable per-user folder (a refused shared fallback) there is no cache to make.
    const fs::path cacheRoot = packageCacheRoot(config, appData);
    std::error_code created;
    if (!cacheRoot.empty()) fs::create_directories(cacheRoot, created);
    report.row(!cacheRoot.empty() && !created, true, "Package cache",
               cacheRoot.empty() ? std::string("no usable per-user folder") : cacheRoot.string());

    report.row(true, false, "Logs", appData.empty() ? std::string("no log file") : (appData / "logs").string());

    if (report.failures() == 0)
        std::printf("\n%s\n", "All checks passed.");
    else
        std::printf("\n%d check(s) failed.\n", report.failures());
    std::fflush(stdout);
    return report.failures() == 0 ? 0 : 1;
}

}  // namespace brivel
