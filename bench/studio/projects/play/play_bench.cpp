// The studio's play test of the sample game, run with the shipped core scripts and built-in
// assets beside the benchmark (its program folder) and a headless renderer.
//
// BM_PlayStart: the start of a play test (PlayRuntime::start, which compiles no shaders: the
// renderer is not touched until the first frame). Each start follows a stop of the previous test.
//
// BM_PlayFrame: the main thread's CPU time of one play-test frame of the sample game without the
// software rasteriser's drawing: the game's step, the renderer's own CPU preparation of the
// scene, and the HUD built and converted into Dear ImGui draw commands. The whole frame with
// llvmpipe drawing (wall time) is given beside it.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "classes/UserInputService.h"
#include "core/DataModel.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/projects/play/PlayRuntimeImpl.h"

#include "../../../ThreadCpuTime.h"
#include "../../ScratchUserFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

using brivel::bench::threadCpuSeconds;

std::shared_ptr<const studio::PackageFiles> sampleFiles() {
    auto files = std::make_shared<studio::PackageFiles>();
    const std::filesystem::path root = std::filesystem::path(BRIVEL_SOURCE_DIR) / "data" / "sample";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        (*files)[entry.path().lexically_relative(root).generic_string()] = text.str();
    }
    return files;
}

void BM_PlayStart(benchmark::State& state) {
    studio::bench::ScratchUserFolder folder("brivel-play-bench");
    const std::shared_ptr<const studio::PackageFiles> files = sampleFiles();
    studio::PlayRuntime runtime;
    std::string error;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool ok = runtime.start(files, studio::PlayOptions{}, error);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) return state.SkipWithError(error.c_str());
        runtime.stop();
    }
}
BENCHMARK(BM_PlayStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlayFrame(benchmark::State& state) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr double kStep = 1.0 / 60.0;
    studio::bench::ScratchUserFolder folder("brivel-play-bench");
    studio::PlayRuntime runtime;
    std::string error;
    if (!runtime.start(sampleFiles(), studio::PlayOptions{}, error)) return state.SkipWithError(error.c_str());
    brivel::Renderer renderer;
    brivel::RenderSettings settings;
    settings.msaa = 1;
    if (!renderer.initHeadless(kWidth, kHeight, settings, error)) return state.SkipWithError(error.c_str());

    // A Dear ImGui frame to draw the HUD into; its textures live in the renderer's context.
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    unsigned char* pixels = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    void* device = renderer.nativeDevice();

    studio::PlayRuntime::Impl& session = *runtime.session();
    auto hudFrame = [&] {
        renderer.makeCurrent();
        ImGui::NewFrame();
        runtime.drawUi(ImGui::GetBackgroundDrawList(), 0, 0, kWidth, kHeight, kStep, device);
        ImGui::Render();
    };
    // The world settles and every shader is compiled before the measured frames.
    for (int i = 0; i < 120; ++i) {
        runtime.frame(renderer, kWidth, kHeight, kStep);
        hudFrame();
    }

    double stepCpu = 0;
    double prepCpu = 0;
    double hudCpu = 0;
    double wholeFrame = 0;
    std::size_t vertices = 0;
    for (auto _ : state) {
        // The frame without drawing: what PlayRuntime::frame does before it renders.
        double mark = threadCpuSeconds();
        session.step(kStep);
        session.dataModel->userInputService<brivel::UserInputService>()->mouseDelta = brivel::Vec2{};
        const double step = threadCpuSeconds() - mark;
        mark = threadCpuSeconds();
        renderer.impl()->prepareFrame(*session.dataModel, *session.meshCache);
        const double prep = threadCpuSeconds() - mark;
        mark = threadCpuSeconds();
        hudFrame();
        const double hud = threadCpuSeconds() - mark;
        vertices = session.drawList.vertices.size();
        stepCpu += step;
        prepCpu += prep;
        hudCpu += hud;
        state.SetIterationTime(step + prep + hud);

        // The same frame as the viewport runs it, drawn by llvmpipe (not part of the figure).
        const Clock::time_point start = Clock::now();
        runtime.frame(renderer, kWidth, kHeight, kStep);
        hudFrame();
        wholeFrame += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double n = double(state.iterations());
    state.counters["step_cpu_ms"] = stepCpu / n * 1e3;
    state.counters["scene_prep_cpu_ms"] = prepCpu / n * 1e3;
    state.counters["hud_cpu_ms"] = hudCpu / n * 1e3;
    state.counters["hud_vertices"] = double(vertices);
    state.counters["frame_with_llvmpipe_ms"] = wholeFrame / n * 1e3;
    renderer.makeCurrent();
    runtime.stop();
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_PlayFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
