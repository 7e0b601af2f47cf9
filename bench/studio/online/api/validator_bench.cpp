// The pre-publish checks over a project of 100,000 instances and 1,000 scripts: assembling and
// building the package, loading the place back, checking every script and content id.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "studio/online/api/ValidationReport.h"
#include "studio/online/api/Validator.h"
#include "studio/projects/Project.h"
#include "studio/scripting/tools/LuauTools.h"
#include "platform/PlaceInfo.h"
#include "platform/PlaceLoader.h"

namespace {

using brivel::Instance;
using brivel::Value;
using Clock = std::chrono::steady_clock;

constexpr int kUnits = 1000;
constexpr int kPartsPerUnit = 90;
constexpr int kMeshesPerUnit = 8;

std::shared_ptr<Instance> make(const char* className, const std::string& name, const std::shared_ptr<Instance>& parent) {
    std::shared_ptr<Instance> instance = brivel::ClassRegistry::create(className);
    instance->setName(name);
    instance->setParent(parent);
    return instance;
}

// A script of some 30 lines, as a gameplay script of a level looks.
std::string scriptSource(int unit) {
    return "-- Behaviour of unit " + std::to_string(unit) +
           "\n"
           "local Players = game:GetService(\"Players\")\n"
           "local RunService = game:GetService(\"RunService\")\n"
           "local model = script.Parent\n"
           "local parts = {}\n"
           "for _, child in ipairs(model:GetChildren()) do\n"
           "\tif child:IsA(\"BasePart\") then\n"
           "\t\ttable.insert(parts, child)\n"
           "\tend\n"
           "end\n"
           "local speed: number = " + std::to_string(unit % 7 + 1) +
           "\n"
           "local function spin(dt: number)\n"
           "\tfor i, part in parts do\n"
           "\t\tif i % 2 == 0 then continue end\n"
           "\t\tpart.CFrame *= CFrame.Angles(0, dt * speed, 0)\n"
           "\tend\n"
           "end\n"
           "RunService.Heartbeat:Connect(spin)\n"
           "local function onTouched(hit)\n"
           "\tlocal humanoid = hit.Parent and hit.Parent:FindFirstChild(\"Humanoid\")\n"
           "\tif humanoid then\n"
           "\t\thumanoid.Health -= 10\n"
           "\t\tprint(`{hit.Parent.Name} was hit by {model.Name}`)\n"
           "\tend\n"
           "end\n"
           "for _, part in parts do\n"
           "\tpart.Touched:Connect(onTouched)\n"
           "end\n"
           "Players.PlayerAdded:Connect(function(player) print(player.Name .. \" joined\") end)\n";
}

// 1000 units of 100 instances under the Workspace (a model, 90 parts, 8 mesh parts whose ids
// name package files and platform assets, a script) and a spawn.
studio::Project buildProject() {
    studio::Project project;
    project.meta.name = "Big Game";
    brivel::DataModel& model = *project.dataModel;
    const std::shared_ptr<Instance> workspace = model.getService("Workspace");
    make("SpawnLocation", "Spawn", workspace);
    (*project.files)["meshes/rock.obj"] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    (*project.files)["textures/rock.png"] = std::string("\x89PNG texture", 12);
    for (int u = 0; u < kUnits; ++u) {
        const auto unit = make("Model", "Unit" + std::to_string(u), workspace);
        for (int p = 0; p < kPartsPerUnit; ++p) {
            const auto part = make("Part", "P" + std::to_string(p), unit);
            part->setProperty("Position", Value(brivel::Vec3{u * 10.0, p * 2.0, 0}));
            part->setProperty("Anchored", Value(true));
        }
        for (int m = 0; m < kMeshesPerUnit; ++m) {
            const auto mesh = make("MeshPart", "Rock" + std::to_string(m), unit);
            mesh->setProperty("MeshId", Value(std::string("bvasset://meshes/rock.obj")));
            mesh->setProperty("TextureID", Value(std::string(m % 2 ? "textures/rock.png" : "bvassetid://1234567")));
        }
        const auto script = make("Script", "Behaviour", unit);
        std::static_pointer_cast<brivel::LuaSourceContainer>(script)->Source = scriptSource(u);
    }
    return project;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One whole run, as the shell makes it before publishing. Measured apart on the same data, to
// show where the time goes: check_ms, checking the 1,000 scripts' syntax; load_ms, the engine's
// place loader reading the place back (which the run also does); load_share, load_ms over the
// run's time. package_MB: the package body.
void BM_ValidateLargeProject(benchmark::State& state) {
    studio::Project project = buildProject();
    studio::ValidationReport report;
    double checkSeconds = 0;
    {
        const auto start = Clock::now();
        for (int u = 0; u < kUnits; ++u) benchmark::DoNotOptimize(studio::LuauTools::check(scriptSource(u)));
        checkSeconds = secondsSince(start);
    }
    // The instances get their ids on the first run, as on a project's first save; the shell checks
    // projects that have them.
    bool passed = studio::Validator::run(project, report);
    double runSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        passed = studio::Validator::run(project, report);
        benchmark::DoNotOptimize(report.packageSha512.data());
        runSeconds += secondsSince(start);
    }
    if (!passed || !report.issues.empty()) state.SkipWithError("the project should pass every check");
    double loadSeconds = 0;
    {
        const auto start = Clock::now();
        const std::shared_ptr<brivel::DataModel> loaded = brivel::DataModel::create();
        brivel::PlaceInfo info;
        std::string error;
        if (!brivel::PlaceLoader::load(*loaded, report.files.at("place.json"), report.files, info, error))
            state.SkipWithError(error.c_str());
        loadSeconds = secondsSince(start);
    }
    state.counters["load_ms"] = loadSeconds * 1000;
    state.counters["load_share"] = loadSeconds / (runSeconds / static_cast<double>(state.iterations()));
    state.counters["instances"] = kUnits * (1 + kPartsPerUnit + kMeshesPerUnit + 1) + 1;
    state.counters["scripts"] = kUnits;
    state.counters["check_ms"] = checkSeconds * 1000;
    state.counters["package_MB"] = static_cast<double>(report.packageBody.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ValidateLargeProject)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
