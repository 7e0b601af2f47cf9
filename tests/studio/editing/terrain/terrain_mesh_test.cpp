#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/ObjReader.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/editing/terrain/TerrainMesh.h"

namespace studio {
namespace {

using brivel::Vec3;

constexpr std::uint16_t kGrass = 1280;
constexpr std::uint16_t kSand = 1296;

std::size_t countLines(const std::string& text, const std::string& keyword) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (text.compare(start, keyword.size() + 1, keyword + " ") == 0) ++count;
        start = end + 1;
    }
    return count;
}

// Bounds of the positions the engine's reader made of the text.
void readBack(const std::string& text, brivel::MeshData& mesh, Vec3& low, Vec3& high) {
    std::string error;
    ASSERT_TRUE(brivel::readObjMesh(text, mesh, error)) << error;
    low = {1e30, 1e30, 1e30};
    high = {-1e30, -1e30, -1e30};
    for (const brivel::MeshVertex& v : mesh.vertices) {
        low = {std::min<double>(low.x, v.position[0]), std::min<double>(low.y, v.position[1]),
               std::min<double>(low.z, v.position[2])};
        high = {std::max<double>(high.x, v.position[0]), std::max<double>(high.y, v.position[1]),
                std::max<double>(high.z, v.position[2])};
    }
}

TEST(TerrainChunkObj, OneFlatCellIsAClosedBox) {
    TerrainData terrain;
    terrain.create(1, 1, 4, 0, kGrass);  // x and z from -2 to 2, bottom at -8
    std::string text;
    Vec3 min;
    Vec3 max;
    ASSERT_TRUE(buildTerrainChunkObj(terrain, 0, 0, kGrass, text, min, max));
    // Top, bottom, then the walls toward x-1, x+1, z-1 and z+1, each corner numbered at first use.
    EXPECT_EQ(text,
              "# Brivel Studio terrain chunk\n"
              "v -2.000 0.000 -2.000\n"
              "v -2.000 0.000 2.000\n"
              "v 2.000 0.000 2.000\n"
              "v 2.000 0.000 -2.000\n"
              "v -2.000 -8.000 -2.000\n"
              "v 2.000 -8.000 -2.000\n"
              "v 2.000 -8.000 2.000\n"
              "v -2.000 -8.000 2.000\n"
              "vn 0.000 1.000 0.000\n"
              "vn 0.000 -1.000 0.000\n"
              "vn -1.000 0.000 0.000\n"
              "vn 1.000 0.000 0.000\n"
              "vn 0.000 0.000 -1.000\n"
              "vn 0.000 0.000 1.000\n"
              "f 1//1 2//1 3//1\n"
              "f 1//1 3//1 4//1\n"
              "f 5//2 6//2 7//2\n"
              "f 5//2 7//2 8//2\n"
              "f 1//3 5//3 8//3\n"
              "f 1//3 8//3 2//3\n"
              "f 3//4 7//4 6//4\n"
              "f 3//4 6//4 4//4\n"
              "f 4//5 6//5 5//5\n"
              "f 4//5 5//5 1//5\n"
              "f 2//6 8//6 7//6\n"
              "f 2//6 7//6 3//6\n");
    EXPECT_EQ(min, (Vec3{-2, -8, -2}));
    EXPECT_EQ(max, (Vec3{2, 0, 2}));

    brivel::MeshData mesh;
    Vec3 low;
    Vec3 high;
    readBack(text, mesh, low, high);
    EXPECT_EQ(mesh.vertices.size(), 24u) << "each of the six faces has its own four corners";
    EXPECT_EQ(mesh.indices.size(), 36u);
    EXPECT_EQ(high - low, (Vec3{4, 8, 4}));
}

TEST(TerrainChunkObj, ReadsBackWithTheEnginesReader) {
    TerrainData terrain;
    terrain.create(32, 32, 4, 5, kGrass);  // x and z from -64 to 64, bottom at -8
    std::string text;
    Vec3 min;
    Vec3 max;
    ASSERT_TRUE(buildTerrainChunkObj(terrain, 1, 0, kGrass, text, min, max));
    EXPECT_EQ(countLines(text, "v"), 2u * 17 * 17) << "top and bottom grids; the walls reuse their points";
    EXPECT_EQ(countLines(text, "f"), 16u * 16 * 4 + 2 * 16 * 2) << "the walls on the grid's +X and -Z edges";
    EXPECT_EQ(min, (Vec3{0, -8, -64}));
    EXPECT_EQ(max, (Vec3{64, 5, 0}));

    brivel::MeshData mesh;
    Vec3 low;
    Vec3 high;
    readBack(text, mesh, low, high);
    // Top and bottom vertices once each, the two walls' corners again with their own normals.
    EXPECT_EQ(mesh.vertices.size(), 17u * 17 * 2 + 2 * 34);
    EXPECT_EQ(low, min);
    EXPECT_EQ(high, max);
}

TEST(TerrainChunkObj, WallsStandOnlyAtEdgesAndHoles) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> row;  // materials of a 3 x 1 grid
        std::uint16_t material;
        std::size_t faces;
    };
    const Case cases[] = {
        {"alone", {kGrass, 0, 0}, kGrass, 4 + 4 * 2},
        {"beside another material", {kGrass, kSand, 0}, kGrass, 4 + 3 * 2},
        {"between two materials", {kSand, kGrass, kSand}, kGrass, 4 + 2 * 2},
        {"between a hole and a cell of its own", {0, kGrass, kGrass}, kGrass, 2 * 4 + 6 * 2},
        {"absent", {kSand, kSand, kSand}, kGrass, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainData terrain;
        terrain.create(3, 1, 4, 0, kGrass);
        terrain.materials = c.row;
        std::string text = "kept";
        Vec3 min{7, 7, 7};
        Vec3 max{7, 7, 7};
        EXPECT_EQ(buildTerrainChunkObj(terrain, 0, 0, c.material, text, min, max), c.faces > 0);
        if (c.faces == 0) {
            EXPECT_EQ(text, "kept");
            EXPECT_EQ(min, (Vec3{7, 7, 7}));
        } else {
            EXPECT_EQ(countLines(text, "f"), c.faces);
        }
    }
}

TEST(TerrainChunkObj, ChunksOutsideTheGridAreEmpty) {
    TerrainData terrain;
    terrain.create(20, 20, 4, 0, kGrass);
    std::string text;
    Vec3 min;
    Vec3 max;
    EXPECT_TRUE(buildTerrainChunkObj(terrain, 1, 1, kGrass, text, min, max)) << "a chunk cut at the edge";
    EXPECT_EQ(countLines(text, "v"), 2u * 5 * 5);
    for (const auto& [cx, cz] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
        EXPECT_FALSE(buildTerrainChunkObj(terrain, cx, cz, kGrass, text, min, max)) << cx << ", " << cz;
    EXPECT_FALSE(buildTerrainChunkObj(TerrainData{}, 0, 0, kGrass, text, min, max));
}

TEST(TerrainChunkObj, HeightsAreRaisedAboveTheUndersideAndNormalsFollowTheSlope) {
    TerrainData terrain;
    terrain.create(2, 1, 4, 0, kGrass);  // x from -4 to 4, z from -2 to 2, bottom at -8
    // Rising 4 per vertex along X: every top normal is (-1, 1, 0) / sqrt(2).
    terrain.heights = {0, 4, 8, 0, 4, 8};
    std::string text;
    Vec3 min;
    Vec3 max;
    ASSERT_TRUE(buildTerrainChunkObj(terrain, 0, 0, kGrass, text, min, max));
    EXPECT_NE(text.find("\nvn -0.707 0.707 0.000\n"), std::string::npos) << text;
    EXPECT_EQ(countLines(text, "vn"), 6u);

    terrain.heights = {-100, 0, 0, -7.9f, 0, std::numeric_limits<float>::quiet_NaN()};
    ASSERT_TRUE(buildTerrainChunkObj(terrain, 0, 0, kGrass, text, min, max));
    EXPECT_NE(text.find("\nv -4.000 -7.750 -2.000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nv -4.000 -7.750 2.000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nv 4.000 -7.750 2.000\n"), std::string::npos) << "not a number lies on the floor";
    EXPECT_EQ(min.y, -8);
    EXPECT_EQ(max.y, 0);
}

TEST(TerrainChunkObj, PositionsRoundToThousandthsHalfAwayFromZero) {
    TerrainData terrain;
    terrain.create(1, 1, 4, 0, kGrass);
    // Thousandths ending in exactly one half: 0.0625 is 62.5 thousandths.
    terrain.originX = -0.0625;  // x -0.0625 and 3.9375
    terrain.originZ = 0.0625;   // z 0.0625 and 4.0625
    terrain.heights = {0.0625f, 1.1875f, 2.0f, -2.5f};
    std::string text;
    Vec3 min;
    Vec3 max;
    ASSERT_TRUE(buildTerrainChunkObj(terrain, 0, 0, kGrass, text, min, max));
    EXPECT_NE(text.find("\nv -0.063 0.063 0.063\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nv 3.938 1.188 0.063\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nv 3.938 -2.500 4.063\n"), std::string::npos) << text;
    EXPECT_EQ(min.x, -0.0625) << "bounds keep the exact positions";
}

}  // namespace
}  // namespace studio
