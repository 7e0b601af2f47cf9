// Part shapes and rounded boxes: counts, normals, bounds and the outward winding.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "render/PrimitiveMesh.h"

namespace brivel {
namespace {

Vec3 positionOf(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec3 normalOf(const MeshVertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

// Checks what every generated mesh promises: whole triangles over valid indices, positions in
// the unit box, unit normals, corners counter-clockwise around the normals, and (the shapes
// being convex) every non-degenerate triangle facing away from a point inside.
void expectWellFormed(const MeshData& mesh, const char* what, const Vec3& inside = {}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(mesh.nativeSize, (Vec3{1, 1, 1}));
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (uint32_t index : mesh.indices) ASSERT_LT(index, mesh.vertices.size());
    for (const MeshVertex& v : mesh.vertices) {
        for (float p : v.position) {
            EXPECT_GE(p, -0.5f - 1e-6f);
            EXPECT_LE(p, 0.5f + 1e-6f);
        }
        EXPECT_NEAR(normalOf(v).length(), 1.0, 1e-5);
    }
    int outward = 0;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        const MeshVertex& a = mesh.vertices[mesh.indices[t]];
        const MeshVertex& b = mesh.vertices[mesh.indices[t + 1]];
        const MeshVertex& c = mesh.vertices[mesh.indices[t + 2]];
        const Vec3 g = (positionOf(b) - positionOf(a)).cross(positionOf(c) - positionOf(a));
        EXPECT_GE(g.dot(normalOf(a) + normalOf(b) + normalOf(c)), 0.0) << "triangle " << t / 3;
        if (g.length() < 1e-9) continue;  // pole or seam triangles have no area
        const Vec3 centroid = (positionOf(a) + positionOf(b) + positionOf(c)) / 3;
        EXPECT_GT(g.dot(centroid - inside), 0.0) << "triangle " << t / 3 << " faces inward";
        ++outward;
    }
    EXPECT_GT(outward, 0);
}

TEST(PrimitiveMeshTest, EachShapeHasItsCountsAndFacesOutward) {
    struct Case {
        int type;
        size_t vertices;
        size_t indices;
    };
    const Case cases[] = {{0, 425, 2304}, {1, 24, 36}, {2, 102, 288}, {3, 18, 24}, {7, 24, 36}, {-1, 24, 36}};
    for (const Case& c : cases) {
        const MeshData mesh = buildPrimitive(static_cast<PartType>(c.type));
        const std::string what = "PartType " + std::to_string(c.type);
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << what;
        EXPECT_EQ(mesh.indices.size(), c.indices) << what;
        expectWellFormed(mesh, what.c_str(), c.type == 3 ? Vec3{0, -0.25, 0.25} : Vec3{});
    }
}

TEST(PrimitiveMeshTest, BlockFacesCarryTheirAxisNormalAndQuadUv) {
    const MeshData mesh = buildPrimitive(PartType::Block);
    for (const MeshVertex& v : mesh.vertices) {
        const Vec3 n = normalOf(v);
        // The vertex lies on the face its normal names.
        EXPECT_FLOAT_EQ(static_cast<float>(positionOf(v).dot(n)), 0.5f);
    }
    // The first quad (+X) in corner order with uv (0,1), (1,1), (1,0), (0,0).
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh.vertices[i].uv[0], uv[i][0]);
        EXPECT_EQ(mesh.vertices[i].uv[1], uv[i][1]);
    }
}

TEST(PrimitiveMeshTest, WedgeSlopeRisesTowardsPositiveZ) {
    const MeshData mesh = buildPrimitive(PartType::Wedge);
    for (const MeshVertex& v : mesh.vertices) {
        // Nothing of the wedge lies above the slope plane y = z.
        EXPECT_LE(v.position[1], v.position[2] + 1e-6f);
    }
    const MeshVertex& slope = mesh.vertices[8];
    EXPECT_NEAR(slope.normal[1], 0.70710678, 1e-6);
    EXPECT_NEAR(slope.normal[2], -0.70710678, 1e-6);
}

TEST(PrimitiveMeshTest, BallPoleAndCylinderSeam) {
    const MeshData ball = buildPrimitive(PartType::Ball);
    for (int j = 0; j < 25; ++j) {
        EXPECT_NEAR(positionOf(ball.vertices[j]).y, 0.5, 1e-7);
        EXPECT_NEAR(normalOf(ball.vertices[j]).y, 1.0, 1e-7);
    }
    const MeshData cylinder = buildPrimitive(PartType::Cylinder);
    // The last side column repeats the first position with u = 1; the axis runs along X.
    EXPECT_NEAR(cylinder.vertices[48].position[1], cylinder.vertices[0].position[1], 1e-6);
    EXPECT_NEAR(cylinder.vertices[48].position[2], cylinder.vertices[0].position[2], 1e-6);
    EXPECT_EQ(cylinder.vertices[48].uv[0], 1.0f);
    EXPECT_EQ(cylinder.vertices[0].position[0], -0.5f);
    EXPECT_EQ(cylinder.vertices[1].position[0], 0.5f);
}

// Distance of the vertex (scaled back to size) from the inner box: the radius on every sample.
void expectOnRoundedSurface(const MeshData& mesh, const Vec3& size, double r) {
    const Vec3 inner = size * 0.5 - Vec3{r, r, r};
    for (const MeshVertex& v : mesh.vertices) {
        const Vec3 p = positionOf(v) * size;
        const Vec3 c{std::clamp(p.x, -inner.x, inner.x), std::clamp(p.y, -inner.y, inner.y),
                     std::clamp(p.z, -inner.z, inner.z)};
        ASSERT_NEAR((p - c).length(), r, 1e-5);
    }
}

TEST(PrimitiveMeshTest, RoundedBoxOfACharacterPart) {
    const Vec3 size{2, 3, 4};
    const MeshData mesh = buildRoundedBox(size, 0.08, 3);
    EXPECT_EQ(mesh.vertices.size(), 384u);
    EXPECT_EQ(mesh.indices.size(), 1764u);
    expectWellFormed(mesh, "rounded box");
    expectOnRoundedSurface(mesh, size, 0.08);
    float lo = 0, hi = 0;
    for (const MeshVertex& v : mesh.vertices) {
        lo = std::min(lo, v.position[0]);
        hi = std::max(hi, v.position[0]);
    }
    EXPECT_FLOAT_EQ(lo, -0.5f);
    EXPECT_FLOAT_EQ(hi, 0.5f);
}

TEST(PrimitiveMeshTest, RoundedBoxClampsRadiusAndSegments) {
    struct Case {
        Vec3 size;
        double radius;
        int segments;
        size_t vertices;
        double effectiveRadius;
    };
    const Case cases[] = {
        {{1, 2, 2}, 5, 3, 352, 0.5},     // fully round across X: 7 samples on that axis
        {{1, 1, 1}, 0.1, 0, 96, 0.1},    // 1 segment: 4 samples per axis
        {{1, 1, 1}, 0.1, -5, 96, 0.1},
        {{1, 1, 1}, 0.1, 50, 4056, 0.1}, // 12 segments: 26 samples per axis
        {{1, 1, 1}, -2, 3, 384, 0},      // a negative radius is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        const MeshData mesh = buildRoundedBox(c.size, c.radius, c.segments);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        expectOnRoundedSurface(mesh, c.size, c.effectiveRadius);
    }
}

TEST(PrimitiveMeshTest, RoundedBoxWithoutRadiusIsFlat) {
    const MeshData mesh = buildRoundedBox({2, 1, 1}, 0, 3);
    EXPECT_EQ(mesh.vertices.size(), 384u);
    for (const MeshVertex& v : mesh.vertices) {
        const Vec3 n = normalOf(v);
        // An axis normal, and the vertex on that face of the unit box.
        EXPECT_EQ(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 1.0);
        EXPECT_FLOAT_EQ(static_cast<float>(positionOf(v).dot(n)), 0.5f);
    }
    expectOnRoundedSurface(mesh, {2, 1, 1}, 0);
}

}  // namespace
}  // namespace brivel
