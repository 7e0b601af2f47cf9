#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Enums.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/editing/terrain/TerrainMaterials.h"
#include "studio/shell/base/Base64.h"

namespace studio {
namespace {

using brivel::Vec3;
using Json = nlohmann::json;

constexpr std::uint16_t kGrass = 1280;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

float& heightAt(TerrainData& terrain, int vx, int vz) {
    return terrain.heights[static_cast<std::size_t>(vz) * (terrain.cellsX + 1) + vx];
}
std::uint16_t& materialAt(TerrainData& terrain, int x, int z) {
    return terrain.materials[static_cast<std::size_t>(z) * terrain.cellsX + x];
}

TEST(TerrainData, CreateCorrectsItsArguments) {
    struct Case {
        int cellsX, cellsZ;
        double cellSize, baseHeight;
        int wantX, wantZ;
        double wantSize, wantBottom, wantHeight;
    };
    const Case cases[] = {
        {0, -5, 4, 0, 1, 1, 4, -8, 0},
        {10, 20, 0.5, 20, 10, 20, 1, -8, 20},
        {3, 3, 2, -30, 3, 3, 2, -38, -30},
        {2, 2, 1, 0, 2, 2, 1, -8, 0},
        {2, 2, kNaN, 0, 2, 2, 1, -8, 0},
        // Beyond what terrain.json can hold the grid would save but never open again.
        {5000, 1, 4, 0, TerrainData::kMaxCells, 1, 4, -8, 0},
        // Values that cannot be saved as JSON numbers.
        {2, 2, kInfinity, kNaN, 2, 2, 1, -8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cellsX) + " x " + std::to_string(c.cellsZ) + " size " +
                     std::to_string(c.cellSize) + " base " + std::to_string(c.baseHeight));
        TerrainData terrain;
        terrain.create(c.cellsX, c.cellsZ, c.cellSize, c.baseHeight, kGrass);
        EXPECT_TRUE(terrain.exists);
        EXPECT_EQ(terrain.cellsX, c.wantX);
        EXPECT_EQ(terrain.cellsZ, c.wantZ);
        EXPECT_EQ(terrain.cellSize, c.wantSize);
        EXPECT_EQ(terrain.bottomY, c.wantBottom);
        EXPECT_EQ(terrain.originX, -c.wantX * c.wantSize / 2);
        EXPECT_EQ(terrain.originZ, -c.wantZ * c.wantSize / 2);
        ASSERT_EQ(terrain.heights.size(), static_cast<std::size_t>(c.wantX + 1) * (c.wantZ + 1));
        ASSERT_EQ(terrain.materials.size(), static_cast<std::size_t>(c.wantX) * c.wantZ);
        EXPECT_EQ(terrain.heights.front(), c.wantHeight);
        EXPECT_EQ(terrain.heights.back(), c.wantHeight);
        EXPECT_EQ(terrain.materials.back(), kGrass);
    }
}

TEST(TerrainData, CreateKeepsTheChunkSizeAndClearResetsEverything) {
    TerrainData terrain;
    std::string error;
    ASSERT_TRUE(terrain.fromJson(Json::parse(R"({"exists": true, "cellSize": 2, "cellsX": 1, "cellsZ": 1,
        "origin": [0, 0], "bottomY": -4, "chunkCells": 8, "heights": "AAAAAAAAgD8AAABAAABAQA==",
        "materials": "AAU="})"), error)) << error;
    terrain.create(4, 4, 4, 0, kGrass);
    EXPECT_EQ(terrain.chunkCells, 8);

    terrain.clear();
    EXPECT_FALSE(terrain.exists);
    EXPECT_EQ(terrain.cellSize, 4.0);
    EXPECT_EQ(terrain.cellsX, 0);
    EXPECT_EQ(terrain.cellsZ, 0);
    EXPECT_EQ(terrain.originX, 0);
    EXPECT_EQ(terrain.originZ, 0);
    EXPECT_EQ(terrain.bottomY, -16.0);
    EXPECT_EQ(terrain.chunkCells, 16);
    EXPECT_EQ(terrain.heights.capacity(), 0u);
    EXPECT_EQ(terrain.materials.capacity(), 0u);
}

// A 4 x 4 grid of 4-stud cells from (-8, -8) to (8, 8), bottom at -8.
TerrainData flatTerrain() {
    TerrainData terrain;
    terrain.create(4, 4, 4, 0, kGrass);
    return terrain;
}

// The flat grid with heights rising 2 per vertex along X: the ground is y = (x + 8) / 2.
TerrainData slopeTerrain() {
    TerrainData terrain = flatTerrain();
    for (int vz = 0; vz <= 4; ++vz) {
        for (int vx = 0; vx <= 4; ++vx) heightAt(terrain, vx, vz) = static_cast<float>(2 * vx);
    }
    return terrain;
}

// The flat grid with cell (1, 1), x and z from -4 to 0, a hole.
TerrainData holedTerrain() {
    TerrainData terrain = flatTerrain();
    materialAt(terrain, 1, 1) = 0;
    return terrain;
}

// The flat grid whose cell (0, 0) has the corner heights 1, 2, 3 and 6.
TerrainData tiltedCellTerrain() {
    TerrainData terrain = flatTerrain();
    heightAt(terrain, 0, 0) = 1;
    heightAt(terrain, 1, 0) = 2;
    heightAt(terrain, 0, 1) = 3;
    heightAt(terrain, 1, 1) = 6;
    return terrain;
}

TEST(TerrainData, SurfaceHeightIsBilinearOverGroundCells) {
    struct Case {
        const char* name;
        TerrainData terrain;
        double x, z;
        std::optional<double> height;
    };
    const Case cases[] = {
        {"flat", flatTerrain(), -6, -6, 0.0},
        {"slope between vertices", slopeTerrain(), -2, 5, 3.0},
        {"slope on a vertex", slopeTerrain(), 0, 0, 4.0},
        {"cell centre is the corners' mean", tiltedCellTerrain(), -6, -6, 3.0},
        {"bilinear off centre", tiltedCellTerrain(), -7, -5, 3.125},
        {"grid's near edge is inside", flatTerrain(), -8, -8, 0.0},
        {"grid's far edge is outside", flatTerrain(), 8, 0, std::nullopt},
        {"outside the grid", flatTerrain(), -9, 0, std::nullopt},
        {"hole", holedTerrain(), -2, -2, std::nullopt},
        {"not a number", flatTerrain(), kNaN, 0, std::nullopt},
        {"no terrain", TerrainData{}, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double height = 123;
        EXPECT_EQ(c.terrain.surfaceAt(c.x, c.z, height), c.height.has_value());
        if (c.height) EXPECT_DOUBLE_EQ(height, *c.height);
        else EXPECT_EQ(height, 123) << "untouched on a miss";
    }
}

TEST(TerrainData, RaysHitWhereTheyEnterTheGround) {
    // 20 bisections of a quarter-cell step: the hit lies at most cellSize / 4 / 2^20 inside.
    const double precision = 1.0 / 4 / (1 << 20);
    struct Case {
        const char* name;
        TerrainData terrain;
        Vec3 origin, direction;
        double maxDistance;
        std::optional<Vec3> hit;
    };
    const Case cases[] = {
        {"straight down on flat ground", flatTerrain(), {-6, 10, -6}, {0, -1, 0}, 4000, Vec3{-6, 0, -6}},
        {"down onto a slope", slopeTerrain(), {-2, 20, -6}, {0, -3, 0}, 4000, Vec3{-2, 3, -6}},
        {"level ray into a rising slope", slopeTerrain(), {-20, 2, -6}, {1, 0, 0}, 4000, Vec3{-4, 2, -6}},
        {"parallel to flat ground", flatTerrain(), {-20, 1, -6}, {1, 0, 0}, 4000, std::nullopt},
        {"parallel to a slope", slopeTerrain(), {-8, 1, -6}, {2, 1, 0}, 4000, std::nullopt},
        {"from below the surface, up", flatTerrain(), {-6, -5, -6}, {0, 1, 0}, 4000, std::nullopt},
        {"from below the surface, down", flatTerrain(), {-6, -1, -6}, {0, -1, 0}, 4000, std::nullopt},
        {"only over a hole", holedTerrain(), {-2, 10, -2}, {0, -1, 0}, 4000, std::nullopt},
        {"too short", flatTerrain(), {-6, 10, -6}, {0, -1, 0}, 5, std::nullopt},
        {"negative distance", flatTerrain(), {-6, 10, -6}, {0, -1, 0}, -1, std::nullopt},
        {"zero direction", flatTerrain(), {-6, 10, -6}, {0, 0, 0}, 4000, std::nullopt},
        {"beside the grid", flatTerrain(), {20, 10, 0}, {0, -1, 0}, 4000, std::nullopt},
        {"no terrain", TerrainData{}, {0, 10, 0}, {0, -1, 0}, 4000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 hit{123, 123, 123};
        ASSERT_EQ(c.terrain.raycast(c.origin, c.direction, c.maxDistance, hit), c.hit.has_value());
        if (!c.hit) {
            EXPECT_EQ(hit, (Vec3{123, 123, 123})) << "untouched on a miss";
            continue;
        }
        // The hit is the first point in the ground: just past the entry along the ray.
        const Vec3 along = c.direction.normalized();
        const double past = (hit - *c.hit).dot(along);
        EXPECT_GE(past, -1e-12);
        EXPECT_LE(past, precision * c.terrain.cellSize + 1e-12);
        EXPECT_NEAR((hit - *c.hit - along * past).length(), 0, 1e-9);
    }
}

TEST(TerrainData, BoundlessRaysEndAtTheTerrain) {
    const TerrainData terrain = flatTerrain();
    Vec3 hit;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(terrain.raycast({-6, 10, -6}, {0, 1, 0}, kInfinity, hit));
    EXPECT_FALSE(terrain.raycast({-6, 10, -6}, {1e-300, 1, 0}, 1e300, hit));
    EXPECT_FALSE(terrain.raycast({-6, 10, -6}, {0, -1, 0}, kNaN, hit));
    EXPECT_FALSE(terrain.raycast({kNaN, 10, -6}, {0, -1, 0}, 4000, hit));
    ASSERT_TRUE(terrain.raycast({-1e6, 1, -6}, {1e6, -1, 0}, kInfinity, hit));
    EXPECT_NEAR(hit.y, 0, 1e-3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TerrainData, MaterialsAndColours) {
    const std::vector<std::uint16_t> expected = {1280, 1296, 800, 832, 816, 848, 864, 880, 1536, 784, 512, 1312};
    EXPECT_EQ(terrainMaterials(), expected);
    const char* names[] = {"Grass", "Sand",   "Slate", "Granite", "Concrete", "Brick",
                           "Pebble", "Cobblestone", "Ice", "Marble", "Wood", "Fabric"};
    const brivel::EnumType* type = brivel::Enums::find("Material");
    ASSERT_NE(type, nullptr);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const brivel::EnumItemInfo* item = type->byValue(expected[i]);
        ASSERT_NE(item, nullptr) << expected[i];
        EXPECT_EQ(item->name, names[i]);
    }
    EXPECT_EQ(terrainMaterialColor(1280), (brivel::Color3{106 / 255.0, 127 / 255.0, 63 / 255.0}));
    EXPECT_EQ(terrainMaterialColor(1312), (brivel::Color3{150 / 255.0, 110 / 255.0, 90 / 255.0}));
    for (const std::uint16_t other : {0, 256, 7, 65535})
        EXPECT_EQ(terrainMaterialColor(other), (brivel::Color3{120 / 255.0, 120 / 255.0, 120 / 255.0})) << other;
}

TEST(TerrainJson, WritesTheDocument) {
    EXPECT_EQ(TerrainData{}.toJson().dump(), R"({"exists":false,"format":1})");

    TerrainData terrain;
    terrain.create(1, 1, 2, 0, kGrass);
    terrain.heights = {0, 1, 2, 3};
    EXPECT_EQ(terrain.toJson().dump(),
              R"({"bottomY":-8.0,"cellSize":2.0,"cellsX":1,"cellsZ":1,"chunkCells":16,"exists":true,"format":1,)"
              R"("heights":"AAAAAAAAgD8AAABAAABAQA==","materials":"AAU=","origin":[-1.0,-1.0]})");
}

TEST(TerrainJson, RoundTripsBitForBit) {
    TerrainData terrain;
    terrain.create(37, 5, 3, 2.5, kGrass);
    terrain.chunkCells = 7;
    terrain.originX = 0.1;
    terrain.bottomY = -1.0 / 3;
    std::uint32_t state = 12345;
    for (float& height : terrain.heights) {
        state = state * 1664525u + 1013904223u;
        height = static_cast<float>(state) / 65536.0f - 32768.0f;
    }
    terrain.heights[0] = -0.0f;
    terrain.heights[1] = std::numeric_limits<float>::denorm_min();
    terrain.heights[2] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 0; i < terrain.materials.size(); ++i) terrain.materials[i] = static_cast<std::uint16_t>(i * 977);

    TerrainData read;
    std::string error;
    ASSERT_TRUE(read.fromJson(Json::parse(terrain.toJson().dump()), error)) << error;
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.cellSize, terrain.cellSize);
    EXPECT_EQ(read.cellsX, terrain.cellsX);
    EXPECT_EQ(read.cellsZ, terrain.cellsZ);
    EXPECT_EQ(read.originX, terrain.originX);
    EXPECT_EQ(read.originZ, terrain.originZ);
    EXPECT_EQ(read.bottomY, terrain.bottomY);
    EXPECT_EQ(read.chunkCells, 7);
    ASSERT_EQ(read.heights.size(), terrain.heights.size());
    EXPECT_EQ(std::memcmp(read.heights.data(), terrain.heights.data(), terrain.heights.size() * sizeof(float)), 0);
    EXPECT_EQ(read.materials, terrain.materials);

    // A cleared terrain reads back as cleared, replacing what was there.
    ASSERT_TRUE(read.fromJson(Json::parse(TerrainData{}.toJson().dump()), error)) << error;
    EXPECT_FALSE(read.exists);
    EXPECT_TRUE(read.heights.empty());
    EXPECT_EQ(read.cellsX, 0);
}

// A valid document of a cellsX x 1 grid, to be spoilt by the cases.
Json validDocument(int cellsX = 2) {
    TerrainData terrain;
    terrain.create(cellsX, 1, 4, 0, kGrass);
    return terrain.toJson();
}

TEST(TerrainJson, RefusesBadDocumentsAndKeepsTheTerrain) {
    struct Case {
        const char* name;
        Json document;
        std::string error;  // a trailing '*' matches any rest
    };
    std::vector<Case> cases = {
        {"newer format", Json{{"format", 2}}, "terrain.json: terrain format 2 is newer than this Studio supports"},
        {"too many cells", [] { Json d = validDocument(); d["cellsX"] = 4097; return d; }(),
         "terrain.json: terrain dimensions are invalid"},
        {"wrapping cell count", [] { Json d = validDocument(); d["cellsX"] = 4294967298ull; return d; }(),
         "terrain.json: terrain dimensions are invalid"},
        {"no cells", [] { Json d = validDocument(); d["cellsZ"] = 0; return d; }(),
         "terrain.json: terrain dimensions are invalid"},
        {"zero cell size", [] { Json d = validDocument(); d["cellSize"] = 0.0; return d; }(),
         "terrain.json: terrain dimensions are invalid"},
        {"zero chunk size", [] { Json d = validDocument(); d["chunkCells"] = 0; return d; }(),
         "terrain.json: terrain dimensions are invalid"},
        {"heights a float short",
         [] { Json d = validDocument(); d["heights"] = base64Encode(std::string(5 * 4, '\0')); return d; }(),
         "terrain.json: terrain data size does not match its dimensions"},
        {"materials outside the alphabet", [] { Json d = validDocument(); d["materials"] = "AAU*"; return d; }(),
         "terrain.json: terrain data is not valid base64"},
        {"missing bottom", [] { Json d = validDocument(); d.erase("bottomY"); return d; }(),
         "terrain.json: [json.exception.out_of_range.403]*"},
        {"short origin", [] { Json d = validDocument(); d["origin"] = Json::array({1.0}); return d; }(),
         "terrain.json: [json.exception.out_of_range.401]*"},
        {"heights a number", [] { Json d = validDocument(); d["heights"] = 5; return d; }(),
         "terrain.json: [json.exception.type_error.302] type must be string, but is number"},
        {"not an object", Json::array({1, 2}), "terrain.json: [json.exception.type_error*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainData terrain;
        terrain.create(3, 3, 4, 1, kGrass);
        const std::string before = terrain.toJson().dump();
        std::string error;
        EXPECT_FALSE(terrain.fromJson(c.document, error));
        if (c.error.back() == '*') EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << error;
        else EXPECT_EQ(error, c.error);
        EXPECT_TRUE(terrain.toJson().dump() == before) << "the terrain is unchanged";
    }
}

TEST(TerrainJson, AcceptsTheLimitsAndOldFormats) {
    TerrainData terrain;
    std::string error;
    ASSERT_TRUE(terrain.fromJson(validDocument(4096), error)) << error;
    EXPECT_EQ(terrain.cellsX, 4096);
    // Any chunk size above 0 reads as it is written, the finest and the widest too: how a
    // project bakes it is its own affair.
    for (const int chunk : {1, 15, 16, 256, 257, 4096, 2147483647}) {
        Json cut = validDocument(4096);
        cut["chunkCells"] = chunk;
        ASSERT_TRUE(terrain.fromJson(cut, error)) << chunk << ": " << error;
        EXPECT_EQ(terrain.chunkCells, chunk);
    }

    terrain.create(2, 2, 4, 0, kGrass);
    ASSERT_TRUE(terrain.fromJson(Json{{"format", 0}, {"exists", false}}, error)) << error;
    EXPECT_FALSE(terrain.exists);
    EXPECT_TRUE(terrain.heights.empty());

    Json noChunk = validDocument();
    noChunk.erase("chunkCells");
    noChunk.erase("format");
    ASSERT_TRUE(terrain.fromJson(noChunk, error)) << error;
    EXPECT_EQ(terrain.chunkCells, 16);
}

}  // namespace
}  // namespace studio
