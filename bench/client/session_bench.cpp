// Frame time of a headless game session: a place of 5,000 parts with 20 walking characters, run
// with the shipped core scripts and animations (the program folder is the benchmark's own). The
// local player's character is driven by its core scripts; the 19 others walk back and forth
// playing the walk animation. The figure is the main thread's CPU time of one frame without the software rasteriser's
// drawing: the whole frame minus the render step, plus the renderer's own CPU preparation of
// the scene measured on its own.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Animator.h"
#include "classes/Humanoid.h"
#include "classes/RunService.h"
#include "client/GameSession.h"
#include "client/GameSessionImpl.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"
#include "platform/ClientConfig.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"

#include "../ThreadCpuTime.h"

namespace {

using namespace brivel;

using brivel::bench::threadCpuSeconds;

// 4,500 anchored blocks in a grid, 499 loose boxes resting on them and the baseplate.
std::string bigPlace() {
    std::string children = R"({"class": "Part", "name": "Baseplate", "properties": {"Anchored": true,
        "Size": [2048, 2, 2048], "CFrame": [0, -1, 0]}})";
    for (int i = 0; i < 4500; ++i) {
        int x = i % 75 - 37;
        int z = i / 75 - 30;
        double height = 1 + (i % 7);
        children += R"(, {"class": "Part", "name": "Block", "properties": {"Anchored": true, "Size": [2, )" +
                    std::to_string(height) + R"(, 2], "CFrame": [)" + std::to_string(x * 8) + ", " +
                    std::to_string(height / 2) + ", " + std::to_string(z * 8) + "]}}";
    }
    for (int i = 0; i < 499; ++i) {
        int x = i % 25 - 12;
        int z = i / 25 - 10;
        children += R"(, {"class": "Part", "name": "Crate", "properties": {"Size": [1, 1, 1], "CFrame": [)" +
                    std::to_string(x * 8 + 4) + ", 0.5, " + std::to_string(z * 8 + 4) + "]}}";
    }
    return R"({"name": "Benchmark", "services": {"Workspace": {"children": [)" + children + "]}}}";
}

struct BenchSession {
    BenchSession() {
        folder = std::filesystem::temp_directory_path() / ("brivel-client-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("LOCALAPPDATA", folder.c_str(), 1);
        config.renderSettings.msaa = 1;
        config.renderSettings.shadowMapSize = 512;
        session = std::make_unique<GameSession>(config, nullptr);
        GameSession::Impl& s = session->impl();
        s.headless = true;
        s.headlessWidth = 64;
        s.headlessHeight = 36;
        SessionInfo info;
        info.programDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        (*info.package.files)["place.json"] = bigPlace();
        ok = session->start(std::move(info), error);
        if (!ok) return;

        // 19 more characters beside the local player's, walking back and forth.
        for (int i = 0; i < 19; ++i) {
            std::shared_ptr<Model> rig = CharacterLoader::buildRig("Walker" + std::to_string(i), nullptr);
            rig->setParent(s.dataModel->workspace()->shared_from_this());
            if (auto root = rig->PrimaryPart.lock()) {
                CFrame at = CFrame::fromPosition(Vec3{double(i % 5) * 12 - 24, 4, double(i / 5) * 12 - 24});
                root->setProperty("CFrame", Value(at));
            }
            auto humanoid = std::static_pointer_cast<Humanoid>(rig->findFirstChildWhichIsA("Humanoid"));
            walkers.push_back(humanoid);
            auto animator = std::static_pointer_cast<Animator>(humanoid->findFirstChildWhichIsA("Animator"));
            auto walk = std::make_shared<Animation>();
            walk->AnimationId = "bvcore://animations/walk.json";
            animator->loadAnimation(walk)->play(0.1, 1, 1);
        }
        heartbeat = s.dataModel->runService<RunService>()->Heartbeat.add([this](const std::vector<Value>&) {
            double phase = std::fmod(session->impl().dataModel->gameTime, 4.0) < 2.0 ? 1.0 : -1.0;
            for (size_t i = 0; i < walkers.size(); ++i) {
                if (walkers[i]) walkers[i]->move(Vec3{phase, 0, i % 2 ? 0.5 : -0.5}, false);
            }
        });
        s.frameProbe = [this](FrameStep step) {
            if (step == FrameStep::Render) renderStart = threadCpuSeconds();
            if (step == FrameStep::Hud) renderCpu += threadCpuSeconds() - renderStart;
        };
        for (int i = 0; i < 120; ++i) frame();  // bodies made, loose parts settled
    }
    ~BenchSession() {
        heartbeat.disconnect();
        session.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void frame() {
        GameSession::Impl& s = session->impl();
        s.clock.last = GameSession::Impl::Clock::now() - std::chrono::microseconds(16667);
        s.frame();
    }

    std::filesystem::path folder;
    ClientConfig config;
    std::unique_ptr<GameSession> session;
    bool ok = false;
    std::string error;
    std::vector<std::shared_ptr<Humanoid>> walkers;
    Connection heartbeat;
    double renderStart = 0;
    double renderCpu = 0;
};

void BM_SessionFrame(benchmark::State& state) {
    BenchSession bench;
    if (!bench.ok) return state.SkipWithError(bench.error.c_str());
    GameSession::Impl& s = bench.session->impl();
    double withoutDrawing = 0;
    double drawing = 0;
    double preparation = 0;
    auto walker = std::static_pointer_cast<Model>(bench.walkers.front()->parent());
    Vec3 walkerStart = walker->getPivot().position;
    for (auto _ : state) {
        bench.renderCpu = 0;
        double start = threadCpuSeconds();
        bench.frame();
        double frameCpu = threadCpuSeconds() - start;
        double prepStart = threadCpuSeconds();
        s.renderer->impl()->prepareFrame(*s.dataModel, *s.meshCache);
        double prep = threadCpuSeconds() - prepStart;
        double figure = frameCpu - bench.renderCpu + prep;
        withoutDrawing += figure;
        drawing += bench.renderCpu;
        preparation += prep;
        state.SetIterationTime(figure);
    }
    double n = double(state.iterations());
    state.counters["parts"] = double(s.dataModel->workspace()->parts().size());
    state.counters["bodies"] = double(s.physics->bodyCount());
    state.counters["cpu_ms_without_drawing"] = withoutDrawing / n * 1e3;
    state.counters["scene_prep_ms"] = preparation / n * 1e3;
    state.counters["render_step_cpu_ms"] = drawing / n * 1e3;
    state.counters["walker_moved"] = (walker->getPivot().position - walkerStart).length();
}
BENCHMARK(BM_SessionFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
