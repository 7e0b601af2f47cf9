// One step of a terrain brush stroke on a 1024 x 1024 grid of 4-stud cells, with a brush of 32
// studs: the edit plus the re-bake of the chunks it touched (goal under 16 ms). The brush sits on
// the corner of four chunks, so the step re-bakes four of them.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "studio/editing/TerrainEditor.h"
#include "studio/editing/model/Editor.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/shell/StudioContext.h"

namespace {

constexpr std::uint16_t kSand = 1296;

void BM_TerrainStrokeStep(benchmark::State& state) {
    const auto brush = static_cast<studio::TerrainBrush>(state.range(0));
    studio::Editor editor;
    editor.replaceProject(studio::Project());
    studio::StudioContext context;
    context.editor = &editor;
    context.tool = studio::EditTool::Terrain;
    studio::TerrainEditor terrain;
    terrain.genCellsX = 1024;
    terrain.genCellsZ = 1024;
    terrain.generate(context);
    editor.resetHistory();
    studio::Project& project = editor.project;
    // Rolling hills, so that every brush has something to change.
    std::vector<float>& heights = project.terrain.heights;
    for (int vz = 0; vz <= 1024; ++vz) {
        for (int vx = 0; vx <= 1024; ++vx) {
            heights[static_cast<std::size_t>(vz) * 1025 + vx] = static_cast<float>(6 * std::sin(vx * 0.3) * std::cos(vz * 0.2));
        }
    }
    studio::TerrainBaker::bake(project.terrain, *project.dataModel, studio::ChunkPartIds(project.ids), *project.files,
                               {}, true, project.terrainRevision);
    const std::vector<float> startHeights = heights;
    const std::vector<std::uint16_t> startMaterials = project.terrain.materials;

    terrain.tool = brush;
    terrain.brushSize = 32;
    terrain.strength = 0.5f;
    std::uint64_t bakes = 0;
    std::uint64_t files = 0;
    for (auto _ : state) {
        // Every step bakes: the interval has just passed.
        terrain.sinceBake = 1;
        if (brush == studio::TerrainBrush::Paint) terrain.material = kSand;
        const std::uint64_t before = project.terrainRevision;
        terrain.apply(context, {0, 0, 0}, 1.0f / 60);
        if (project.terrainRevision != before) ++bakes;
        files += project.terrainRevision - before;
        state.PauseTiming();
        // What the stroke's end would do, so the files of the bakes do not pile up; and the ground
        // as it was, so that every step changes as much.
        studio::TerrainBaker::pruneFiles(*project.dataModel, *project.files);
        heights = startHeights;
        project.terrain.materials = startMaterials;
        state.ResumeTiming();
    }
    state.counters["bakes_per_step"] = static_cast<double>(bakes) / static_cast<double>(state.iterations());
    state.counters["files_per_step"] = static_cast<double>(files) / static_cast<double>(state.iterations());
    state.SetLabel(studio::terrainBrushName(brush));
}
BENCHMARK(BM_TerrainStrokeStep)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace
