// A baked terrain as the client plays it: the place written by the studio's place writer and the
// chunk files in a signed package, opened, loaded and simulated by the engine with no terrain code
// of its own.
#include <cmath>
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
#include "studio/projects/ChunkPartIds.h"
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
    IdRegistry ids;
    TerrainBaker::bake(terrain, *edited, ChunkPartIds(ids), files, {}, true, revision);
    ASSERT_EQ(revision, 4u);
    // The place as a save writes it, by the studio's own place writer.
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


constexpr std::uint16_t kSand = 1296;

// A hill as the studio's quick raise makes it: radius 40 and height 18 at its centre, falling off
// with the square of the distance, and a patch of sand of radius 14 centred 30 studs along X, over
// the 96 x 96 cells of 4 studs that Generate makes at height 0.
TerrainData generatedTerrainWithHill(double hillX, double hillZ) {
    TerrainData terrain;
    terrain.create(96, 96, 4, 0, kGrass);
    const std::size_t row = static_cast<std::size_t>(terrain.cellsX) + 1;
    for (int i = 0; i <= terrain.cellsZ; ++i) {
        for (int j = 0; j <= terrain.cellsX; ++j) {
            const double d = std::hypot(terrain.originX + j * terrain.cellSize - hillX,
                                        terrain.originZ + i * terrain.cellSize - hillZ);
            if (d >= 40) continue;
            const double rise = 1.0 - d / 40;
            float& height = terrain.heights[static_cast<std::size_t>(i) * row + static_cast<std::size_t>(j)];
            height = static_cast<float>(height + 18 * rise * rise);
        }
    }
    for (int i = 0; i < terrain.cellsZ; ++i) {
        for (int j = 0; j < terrain.cellsX; ++j) {
            const double d = std::hypot(terrain.originX + (j + 0.5) * terrain.cellSize - (hillX + 30),
                                        terrain.originZ + (i + 0.5) * terrain.cellSize - hillZ);
            if (d < 14) terrain.materials[static_cast<std::size_t>(i) * static_cast<std::size_t>(terrain.cellsX) + j] = kSand;
        }
    }
    return terrain;
}

// Parts dropped anywhere over a hill come to rest on the ground that a ray from above finds where
// they lie, and stay on it. Those dropped on steep ground slide down first (a plastic part holds on
// grass up to a slope of about 19 degrees; the hill's top is 42), and near the terrain's border
// they may slide over its edge.
TEST(TerrainInTheClient, PartsRestOnHillsWhereRaysMeetThem) {
    struct Hill {
        double x, z;
    };
    // Near the centre, on chunk edges and corners (chunks are 64 studs: edges at multiples of 64),
    // and near the terrain's border (it spans -192 to 192).
    const Hill hills[] = {{5, 5}, {40, 0}, {-60, -60}, {-60, 60}, {0, 0}, {64, 30}, {-64, -64}, {150, -150}, {-170, 170}};
    for (const Hill& hill : hills) {
        SCOPED_TRACE("hill at " + std::to_string(hill.x) + ", " + std::to_string(hill.z));
        const TerrainData terrain = generatedTerrainWithHill(hill.x, hill.z);
        auto edited = brivel::DataModel::create();
        PackageFiles files;
        std::uint64_t revision = 0;
        IdRegistry ids;
        TerrainBaker::bake(terrain, *edited, ChunkPartIds(ids), files, {}, true, revision);
        PlaceWriteResult written;
        std::string error;
        ASSERT_TRUE(PlaceWriter::write(*edited, ids, "Hill test", {}, written, error)) << error;
        files["place.json"] = written.placeJson;
        test::ClientPlay client;
        ASSERT_TRUE(client.load(files, error)) << error;
        const auto workspace = client.game->findService("Workspace");

        // A 5 x 5 grid of 4-stud parts, 8 studs apart, centred on the hill and dropped from 40.
        std::vector<std::shared_ptr<brivel::Part>> parts;
        for (int i = -2; i <= 2; ++i) {
            for (int j = -2; j <= 2; ++j) {
                auto part = std::make_shared<brivel::Part>();
                part->setSize({4, 4, 4});
                part->setCFrame(brivel::CFrame::fromPosition({hill.x + 8 * j, 40, hill.z + 8 * i}));
                part->setParent(workspace);
                parts.push_back(part);
            }
        }
        brivel::RaycastQuery query;
        query.instances.assign(parts.begin(), parts.end());
        const auto groundBelow = [&](double x, double z, double& ground) {
            const auto hit = client.world.raycast({x, 100, z}, {0, -200, 0}, query);
            if (hit) ground = hit->position.y;
            return hit.has_value();
        };
        const double edge = terrain.originX + terrain.cellsX * terrain.cellSize;
        const bool nearTheBorder = std::max(std::abs(hill.x), std::abs(hill.z)) + 50 > edge;
        const auto expectOnTheGround = [&](const char* when) {
            std::size_t onTerrain = 0;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                const brivel::CFrame frame = parts[k]->CFrame;
                const brivel::Vec3 at = frame.position;
                SCOPED_TRACE(std::string(when) + ": part " + std::to_string(k) + " at " + std::to_string(at.x) +
                             ", " + std::to_string(at.y) + ", " + std::to_string(at.z));
                if (std::abs(at.x) > edge || std::abs(at.z) > edge) {
                    EXPECT_TRUE(nearTheBorder) << "only parts sliding off a hill at the border leave the terrain";
                    continue;
                }
                ++onTerrain;
                double ground = 0;
                ASSERT_TRUE(groundBelow(at.x, at.z, ground)) << "no terrain under the part";
                // Its centre lies between its half height and its half diagonal above the ground...
                EXPECT_GE(at.y, ground + 1.9);
                EXPECT_LE(at.y, ground + 2 * std::sqrt(3.0) + 0.1);
                // ...and none of its corners is sunk into the ground.
                for (int corner = 0; corner < 8; ++corner) {
                    const brivel::Vec3 local{corner & 1 ? 2.0 : -2.0, corner & 2 ? 2.0 : -2.0, corner & 4 ? 2.0 : -2.0};
                    const brivel::Vec3 point = frame.position + frame.rotation * local;
                    double below = 0;
                    if (groundBelow(point.x, point.z, below)) {
                        EXPECT_GE(point.y, below - 0.25) << "corner " << corner;
                    }
                }
            }
            EXPECT_GE(onTerrain, nearTheBorder ? 5u : 25u);
        };
        const auto run = [&](double seconds) {
            for (int step = 0; step < seconds * 60; ++step) client.world.step(1.0 / 60);
        };
        run(4);
        expectOnTheGround("settled");
        // Parts at rest stay on the terrain while the game runs on.
        run(8);
        expectOnTheGround("later");
    }
}

}  // namespace
}  // namespace studio
