// A baked terrain as the client plays it: the place written by the studio's place writer and the
// chunk files in a signed package, opened, loaded and simulated by the engine with no terrain code
// of its own.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/PlaceWriter.h"
#include "ClientPlay.h"

namespace studio {
namespace {

using brivel::Vec3;

constexpr std::uint16_t kGrass = 1280;

// Vertex heights of the 32 x 32 grid: ground at 3 with a plateau at 10 over vertices 20 to 28
// (x and z from 16 to 48), and a hole over cells 4 to 7 (x and z from -48 to -32).
TerrainData plateauTerrain() {
    TerrainData terrain;
    terrain.create(32, 32, 4, 3, kGrass);
    for (int vz = 20; vz <= 28; ++vz) {
        for (int vx = 20; vx <= 28; ++vx) terrain.heights[static_cast<std::size_t>(vz) * 33 + vx] = 10;
    }
    for (int z = 4; z < 8; ++z) {
        for (int x = 4; x < 8; ++x) terrain.materials[static_cast<std::size_t>(z) * 32 + x] = 0;
    }
    return terrain;
}

TEST(TerrainInTheClient, PartsDroppedOnBakedTerrainRestOnTheGround) {
    // The studio side: bake, then package the place with the chunk files.
    const TerrainData terrain = plateauTerrain();
    auto edited = brivel::DataModel::create();
    PackageFiles files;
    std::uint64_t revision = 0;
    TerrainBaker::bake(terrain, *edited, files, {}, true, revision);
    ASSERT_EQ(revision, 4u);
    // The place as a save writes it, by the studio's own place writer.
    IdRegistry ids;
    PlaceWriteResult written;
    std::string error;
    ASSERT_TRUE(PlaceWriter::write(*edited, ids, "Terrain test", {}, written, error)) << error;
    EXPECT_EQ(written.warnings, std::vector<std::string>{});
    files["place.json"] = written.placeJson;

    // The client side: open, load, attach physics with the package's meshes.
    test::ClientPlay client;
    ASSERT_TRUE(client.load(files, error)) << error;
    const auto& game = client.game;
    brivel::PhysicsWorld& world = client.world;
    const auto terrainFolder = TerrainBaker::folder(*game, false);
    ASSERT_TRUE(terrainFolder);
    EXPECT_EQ(terrainFolder->children().size(), 4u);

    struct Drop {
        const char* where;
        double x, z;
        std::shared_ptr<brivel::Part> part;
    };
    std::vector<Drop> drops = {
        {"on the plateau", 32, 32, nullptr},
        {"below the plateau, in the same chunk", 58, 58, nullptr},
        {"on flat ground in another chunk", -20, 20, nullptr},
        {"over the hole", -40, -40, nullptr},
    };
    const auto workspace = game->findService("Workspace");
    for (Drop& drop : drops) {
        drop.part = std::make_shared<brivel::Part>();
        drop.part->setSize({2, 1, 2});
        drop.part->setCFrame(brivel::CFrame::fromPosition({drop.x, 20, drop.z}));
        drop.part->setParent(workspace);
    }
    for (int step = 0; step < 180; ++step) world.step(1.0 / 60);

    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.where);
        double ground = 0;
        const Vec3 at = drop.part->CFrame.position;
        if (terrain.surfaceAt(drop.x, drop.z, ground)) {
            EXPECT_NEAR(at.y, ground + 0.5, 0.05);
            // Landing on triangle edges may nudge it sideways a little, never off its flat ground.
            EXPECT_NEAR(at.x, drop.x, 1);
            EXPECT_NEAR(at.z, drop.z, 1);
        } else {
            EXPECT_LT(at.y, terrain.bottomY) << "nothing holds it up";
        }
    }
    EXPECT_NEAR(drops[0].part->CFrame.position.y, 10.5, 0.05);
    EXPECT_NEAR(drops[1].part->CFrame.position.y, 3.5, 0.05) << "the chunk collides with its triangles, not its box";
}

}  // namespace
}  // namespace studio
