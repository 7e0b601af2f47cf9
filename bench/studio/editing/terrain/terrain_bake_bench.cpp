// Baking terrain chunk meshes: a whole 1024 x 1024 grid (goal under 3 s), the same again over the
// parts of the first bake, and the re-bake that ends one brush stroke of radius 8 cells (goal
// under 8 ms).
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/editing/terrain/TerrainMesh.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/IdRegistry.h"

namespace {

using studio::ChunkPartIds;
using studio::IdRegistry;
using studio::PackageFiles;
using studio::TerrainBaker;
using studio::TerrainData;

constexpr std::uint16_t kGrass = 1280;
constexpr std::uint16_t kSand = 1296;
constexpr int kCells = 1024;
constexpr int kBrushRadius = 8;

// Rolling hills with sand in the hollows, so some chunks hold two materials.
TerrainData hills() {
    TerrainData terrain;
    terrain.create(kCells, kCells, 4, 0, kGrass);
    for (int vz = 0; vz <= kCells; ++vz) {
        for (int vx = 0; vx <= kCells; ++vx) {
            terrain.heights[static_cast<std::size_t>(vz) * (kCells + 1) + vx] =
                static_cast<float>(12 * std::sin(vx * 0.05) * std::cos(vz * 0.07));
        }
    }
    for (int z = 0; z < kCells; ++z) {
        for (int x = 0; x < kCells; ++x) {
            if (terrain.heights[static_cast<std::size_t>(z) * (kCells + 1) + x] < -8)
                terrain.materials[static_cast<std::size_t>(z) * kCells + x] = kSand;
        }
    }
    return terrain;
}

void BM_BakeWholeTerrain(benchmark::State& state) {
    const TerrainData terrain = hills();
    std::size_t bytes = 0;
    std::size_t fileCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
        auto files = std::make_unique<PackageFiles>();
        auto ids = std::make_unique<IdRegistry>();
        std::uint64_t revision = 0;
        state.ResumeTiming();
        TerrainBaker::bake(terrain, *model, ChunkPartIds(*ids), *files, {}, true, revision);
        state.PauseTiming();
        fileCount = files->size();
        bytes = 0;
        for (const auto& [path, text] : *files) bytes += text.size();
        files.reset();
        ids.reset();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(fileCount);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
// The first iteration touches the 190 MB of OBJ text for the first time, as the first bake of a
// session does; later ones may reuse the memory the previous one freed.
BENCHMARK(BM_BakeWholeTerrain)->Unit(benchmark::kMillisecond)->Iterations(3);

// A bake of every chunk over the parts of an earlier one, as undo and redo bake the restored
// grid: the chunk parts are found among the user's instances in the folder (range(0) of them)
// and rewritten in place.
void BM_RebakeWholeTerrainOverItsParts(benchmark::State& state) {
    const TerrainData terrain = hills();
    std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    PackageFiles files;
    IdRegistry ids;
    std::uint64_t revision = 0;
    TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, {}, true, revision);
    const std::shared_ptr<brivel::Instance> folder = TerrainBaker::folder(*model, false);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        auto rock = brivel::ClassRegistry::create("Part");
        rock->setName("Rock" + std::to_string(i));
        rock->setParent(folder);
    }
    for (auto _ : state) {
        TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, {}, true, revision);
        state.PauseTiming();
        TerrainBaker::pruneFiles(*model, files);
        state.ResumeTiming();
    }
    state.counters["children"] = static_cast<double>(folder->children().size());
}
BENCHMARK(BM_RebakeWholeTerrainOverItsParts)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One stroke of the Raise brush centred on cell (cx, cz): the cells within the radius are
// marked, every chunk of the 3 x 3 cells around a marked cell is baked, then the files of the
// replaced meshes are pruned, as the terrain editor ends a stroke.
void strokeAndRebake(TerrainData& terrain, brivel::DataModel& model, IdRegistry& ids, PackageFiles& files,
                     std::uint64_t& revision, int cx, int cz, float amount) {
    std::set<std::pair<int, int>> chunks;
    const int cc = terrain.chunkCells;
    for (int z = cz - kBrushRadius; z <= cz + kBrushRadius; ++z) {
        for (int x = cx - kBrushRadius; x <= cx + kBrushRadius; ++x) {
            const double distance = std::hypot(x - cx, z - cz);
            if (distance > kBrushRadius) continue;
            terrain.heights[static_cast<std::size_t>(z) * (kCells + 1) + x] +=
                amount * static_cast<float>(1 - distance / kBrushRadius);
            for (int nz = z - 1; nz <= z + 1; ++nz) {
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx >= 0 && nz >= 0 && nx < kCells && nz < kCells) chunks.emplace(nx / cc, nz / cc);
                }
            }
        }
    }
    TerrainBaker::bake(terrain, model, ChunkPartIds(ids), files, chunks, false, revision);
    TerrainBaker::pruneFiles(model, files);
}

// range(0): 0 strokes at a chunk corner (2 x 2 chunks), 1 across two chunk edges (3 x 3 chunks).
void BM_RebakeAfterStroke(benchmark::State& state) {
    TerrainData terrain = hills();
    auto model = brivel::DataModel::create();
    PackageFiles files;
    IdRegistry ids;
    std::uint64_t revision = 0;
    TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, {}, true, revision);
    const int centre = state.range(0) == 0 ? 512 : 520;
    float amount = 1;
    for (auto _ : state) {
        strokeAndRebake(terrain, *model, ids, files, revision, centre, centre, amount);
        amount = -amount;
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_RebakeAfterStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bake alone, without the pruning that ends the stroke.
void BM_RebakeStrokeChunksOnly(benchmark::State& state) {
    TerrainData terrain = hills();
    auto model = brivel::DataModel::create();
    PackageFiles files;
    IdRegistry ids;
    std::uint64_t revision = 0;
    TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, {}, true, revision);
    const std::set<std::pair<int, int>> chunks = {{31, 31}, {31, 32}, {32, 31}, {32, 32}};
    for (auto _ : state) {
        TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, chunks, false, revision);
        if (files.size() > 20000) {
            state.PauseTiming();
            TerrainBaker::pruneFiles(*model, files);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_RebakeStrokeChunksOnly)->Unit(benchmark::kMillisecond);

// One chunk's OBJ text alone: 256 cells of hills.
void BM_BuildChunkObj(benchmark::State& state) {
    const TerrainData terrain = hills();
    std::string text;
    brivel::Vec3 min;
    brivel::Vec3 max;
    for (auto _ : state) {
        benchmark::DoNotOptimize(studio::buildTerrainChunkObj(terrain, 10, 10, kGrass, text, min, max));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BuildChunkObj)->Unit(benchmark::kMicrosecond);

}  // namespace
