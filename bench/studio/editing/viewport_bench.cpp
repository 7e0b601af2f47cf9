// The viewport over a place of 10,000 parts (a 100 × 100 field of blocks, balls and turned
// planks, seen from the edit camera's reset pose).
//
// BM_ViewportPick: one pick along the ray through a pixel of a 1280 × 720 image (pixels drawn
// from a fixed sequence, a third of them over empty sky), locked parts excluded.
//
// BM_ViewportFrame: the main thread's CPU time of one viewport frame without the software
// rasteriser's drawing: Dear ImGui's frame with Viewport::draw (asset check, camera, insert point,
// hover pick, grid, selection boxes, move gizmo, axis indicator, status line) and the renderer's
// own CPU preparation of the scene (Renderer::Impl::prepareFrame). The whole frame drawn by
// llvmpipe on a headless context (wall time) is given beside it.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "platform/RenderSettings.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/Settings.h"

#include "../../ThreadCpuTime.h"
#include "../ScratchUserFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

using brivel::bench::threadCpuSeconds;

// 10,000 parts on a field of 600 × 600 studs round the origin; every seventh a ball, every
// eleventh a plank turned about Y, every thirteenth locked.
void buildPlace(studio::Editor& editor) {
    editor.replaceProject(studio::Project());
    auto workspace = editor.project.dataModel->workspace()->shared_from_this();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> size(1, 5);
    for (int index = 0; index < 10000; ++index) {
        auto instance = brivel::ClassRegistry::create("Part");
        auto& part = dynamic_cast<brivel::Part&>(*instance);
        part.setSize({size(random), size(random), size(random)});
        if (index % 7 == 0) part.Shape = brivel::BasePart::ShapeBall;
        if (index % 13 == 0) part.Locked = true;
        const brivel::Vec3 position{(index % 100) * 6.0 - 300, part.Size.y / 2, (index / 100) * 6.0 - 300};
        const brivel::Mat3 rotation = index % 11 == 0 ? brivel::Mat3::rotY(index * 0.1) : brivel::Mat3();
        part.setCFrame(brivel::CFrame{rotation, position});
        instance->setParent(workspace);
    }
}

void BM_ViewportPick(benchmark::State& state) {
    studio::Editor editor;
    buildPlace(editor);
    studio::Viewport viewport;
    viewport.viewRotation = viewport.camera.rotation();
    viewport.viewPosition = viewport.camera.position;
    viewport.imageSize = {float(kWidth), float(kHeight)};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(0, kWidth);
    std::uniform_real_distribution<double> y(0, kHeight);
    std::int64_t hits = 0;
    for (auto _ : state) {
        const brivel::Vec3 dir = viewport.rayDir(x(random), y(random));
        const studio::PickResult result = viewport.pick(*editor.project.dataModel, viewport.viewPosition, dir, false);
        hits += result.hit;
        benchmark::DoNotOptimize(result);
    }
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_ViewportPick)->Unit(benchmark::kMicrosecond);

void BM_ViewportFrame(benchmark::State& state) {
    studio::bench::ScratchUserFolder userFolder("brivel-viewport-bench");
    studio::Editor editor;
    buildPlace(editor);
    studio::Settings settings;
    studio::StudioContext context;
    context.editor = &editor;
    context.settings = &settings;
    context.tool = studio::EditTool::Move;
    editor.select(editor.project.dataModel->workspace()->shared_from_this()->children()[5050], false);

    studio::Viewport viewport;
    studio::TerrainEditor terrainEditor;
    viewport.renderer = std::make_unique<brivel::Renderer>();
    brivel::RenderSettings renderSettings;
    renderSettings.vsync = false;
    std::string error;
    if (!viewport.renderer->initHeadless(kWidth, kHeight, renderSettings, error)) {
        state.SkipWithError(("renderer: " + error).c_str());
        return;
    }

    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(kWidth), float(kHeight + 40));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    io.MousePos = ImVec2(kWidth * 0.4f, kHeight * 0.6f);  // over the field: the hover pick runs
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(kWidth), float(kHeight + 40)));
        viewport.draw(context, terrainEditor);
        ImGui::Render();
    };
    // Shaders compiled and meshes uploaded before the measured frames.
    for (int i = 0; i < 3; ++i) frame();

    double drawCpu = 0;
    double prepCpu = 0;
    double wholeFrame = 0;
    for (auto _ : state) {
        // The viewport's own work with the renderer set aside, then the renderer's CPU side.
        std::unique_ptr<brivel::Renderer> renderer = std::move(viewport.renderer);
        double mark = threadCpuSeconds();
        frame();
        const double draw = threadCpuSeconds() - mark;
        viewport.renderer = std::move(renderer);
        mark = threadCpuSeconds();
        viewport.renderer->impl()->prepareFrame(*editor.project.dataModel, *viewport.meshes);
        const double prep = threadCpuSeconds() - mark;
        drawCpu += draw;
        prepCpu += prep;
        state.SetIterationTime(draw + prep);

        // The same frame drawn by llvmpipe (not part of the figure).
        const Clock::time_point start = Clock::now();
        frame();
        std::vector<std::uint8_t> rgba;
        int width = 0;
        int height = 0;
        viewport.renderer->readback(rgba, width, height);  // waits for the drawing
        wholeFrame += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double n = double(state.iterations());
    state.counters["viewport_draw_cpu_ms"] = drawCpu / n * 1e3;
    state.counters["scene_prep_cpu_ms"] = prepCpu / n * 1e3;
    state.counters["frame_with_llvmpipe_ms"] = wholeFrame / n * 1e3;
    state.counters["parts_drawn"] = viewport.renderer->stats().partsDrawn;
    viewport.shutdown();
    ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_ViewportFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
