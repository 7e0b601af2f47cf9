// The room a project's package leaves its terrain's chunk meshes, and the chunk size that fits it.
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "project_test_support.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/TerrainRoom.h"

namespace studio {
namespace {

using projecttest::kGrass;
using projecttest::make;

// A flat terrain whose chunks of 16 cells hold `materials` materials each, one to a band of rows.
TerrainData bandedTerrain(int cells, int chunkCells, int materials) {
    static const std::uint16_t kinds[4] = {1280, 1296, 800, 832};
    TerrainData terrain;
    terrain.create(cells, cells, 4, 0, kGrass);
    terrain.chunkCells = chunkCells;
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x)
            terrain.materials[static_cast<std::size_t>(z) * cells + x] = kinds[(z % 16) * materials / 16];
    return terrain;
}

TEST(TerrainRoom, TheBakeIsCountedAsItWritesOneFilePerChunkAndMaterial) {
    const TerrainData terrain = bandedTerrain(40, 16, 4);
    // 3 x 3 chunks of 16 cells, the last row and column cut at the edge: 16 + 8 rows of bands.
    EXPECT_EQ(TerrainBaker::chunkFileCount(terrain, 16, 1000), 3u * 4 + 3u * 4 + 3u * 2);
    EXPECT_EQ(TerrainBaker::chunkFileCount(terrain, 40, 1000), 4u);
    EXPECT_EQ(TerrainBaker::chunkFileCount(terrain, 16, 10), 11u);  // stops past the limit
    Project project;
    project.terrain = terrain;
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    EXPECT_EQ(project.files->size(), TerrainBaker::chunkFileCount(terrain, 16, 1000));
}

TEST(TerrainRoom, TheRoomIsWhatTheRestOfASaveLeaves) {
    Project project = projecttest::richProject();
    // place.json, project.json, terrain.json, three scripts, the texture and the readme; the
    // chunk files of the terrain folder's own parts are baked again and count as the terrain's.
    EXPECT_EQ(terrainFileRoom(project), Bvpk::kMaxFiles - 8);
    // A copy of a chunk part elsewhere keeps its file.
    const auto folder = TerrainBaker::folder(*project.dataModel, false);
    ASSERT_TRUE(folder);
    const auto copy = folder->children().front()->clone();
    copy->setParent(project.dataModel->findService("ReplicatedStorage"));
    EXPECT_EQ(terrainFileRoom(project), Bvpk::kMaxFiles - 9);
    // So does a renamed copy in the terrain folder: no bake replaces it.
    const auto cliff = folder->children().back()->clone();
    cliff->setName("Cliff");
    cliff->setParent(folder);
    EXPECT_EQ(terrainFileRoom(project), Bvpk::kMaxFiles - 10);
    for (int i = 0; i < 20; ++i) (*project.files)["sounds/" + std::to_string(i) + ".ogg"] = "ogg";
    EXPECT_EQ(terrainFileRoom(project), Bvpk::kMaxFiles - 30);
}

TEST(TerrainRoom, AChunkSizeIsFoundThatFitsOrTheTerrainIsRefused) {
    struct Case {
        const char* name;
        TerrainData terrain;
        std::uint64_t room;
        int chunkCells;    // after the fit; 0: refused
        std::string note;  // empty: none
    };
    const std::vector<Case> cases = {
        {"its own size fits", bandedTerrain(64, 8, 1), 64, 8, ""},
        {"chunks of 2560 x 2560 cells with four materials each need 102400 files",
         bandedTerrain(2560, 16, 4), 99997, 32,
         "Terrain chunks were cut anew, 32 cells a side instead of 16: chunks of 16 cells need more package files "
         "than the 99997 left"},
        // 1024 chunks of 4 cells, 64 of 16, 16 of 32.
        {"a full package leaves room for coarser chunks only", bandedTerrain(128, 4, 1), 20, 32,
         "Terrain chunks were cut anew, 32 cells a side instead of 4: chunks of 4 cells need more package files than "
         "the 20 left"},
        {"one chunk wider than Studio bakes", bandedTerrain(300, 300, 1), 99997, 16,
         "Terrain chunks were cut anew, 16 cells a side instead of 300: a chunk has at most 256 cells a side"},
        {"no room at all", bandedTerrain(16, 16, 1), 0, 0, ""},
        {"more materials than room at every size", bandedTerrain(512, 16, 4), 7, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainData terrain = c.terrain;
        std::string note;
        std::string error;
        const bool fitted = fitTerrainChunks(terrain, c.room, note, error);
        EXPECT_EQ(fitted, c.chunkCells != 0) << error;
        EXPECT_EQ(note, c.note);
        if (fitted) {
            EXPECT_EQ(terrain.chunkCells, c.chunkCells);
            EXPECT_LE(TerrainBaker::chunkFileCount(terrain, terrain.chunkCells, c.room), c.room);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_EQ(terrain.chunkCells, c.terrain.chunkCells);
            EXPECT_EQ(error, "a terrain of " + std::to_string(c.terrain.cellsX) + " x " +
                                 std::to_string(c.terrain.cellsZ) +
                                 " cells with these materials needs more package files than the " +
                                 std::to_string(c.room) + " left at every chunk size, so it could never be saved");
        }
    }
}

}  // namespace
}  // namespace studio
