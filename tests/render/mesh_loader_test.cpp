// Mesh files: OBJ and glTF decoding, normalisation into the unit box and every refusal.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GltfTestFile.h"
#include "render/MeshLoader.h"

namespace brivel {
namespace {

using testing::GltfTestFile;

MeshData load(const std::string& bytes, const std::string& name) {
    MeshData mesh;
    std::string error;
    EXPECT_TRUE(loadMeshFromMemory(bytes, name, mesh, error)) << error;
    return mesh;
}

std::string loadError(const std::string& bytes, const std::string& name) {
    MeshData mesh;
    std::string error;
    EXPECT_FALSE(loadMeshFromMemory(bytes, name, mesh, error));
    EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty());
    return error;
}

Vec3 positionOf(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec3 normalOf(const MeshVertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

const char* const kSquare = "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\n";

TEST(ObjReaderTest, FacesOfThreeToSixCornersAreFans) {
    const std::string hexagon = "v 1 0 0\nv 2 0 0\nv 3 1 0\nv 2 2 0\nv 1 2 0\nv 0 1 0\n";
    for (int corners = 3; corners <= 6; ++corners) {
        SCOPED_TRACE(corners);
        std::string text = hexagon + "f";
        for (int i = 1; i <= corners; ++i) text += " " + std::to_string(i);
        const MeshData mesh = load(text + "\n", "shape.obj");
        EXPECT_EQ(mesh.vertices.size(), static_cast<size_t>(corners));
        std::vector<uint32_t> fan;
        for (uint32_t i = 2; i < static_cast<uint32_t>(corners); ++i) fan.insert(fan.end(), {0, i - 1, i});
        EXPECT_EQ(mesh.indices, fan);
    }
}

TEST(ObjReaderTest, NegativeReferencesCountFromTheEnd) {
    const MeshData forward = load(std::string(kSquare) + "f 1 2 3 4\n", "a.obj");
    const MeshData backward = load(std::string(kSquare) + "f -4 -3 -2 -1\n", "a.obj");
    EXPECT_EQ(forward.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(backward.indices, forward.indices);
    ASSERT_EQ(backward.vertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) expectNear(positionOf(backward.vertices[i]), positionOf(forward.vertices[i]));
}

TEST(ObjReaderTest, MissingNormalsAreComputedAndTextureVIsFlipped) {
    const MeshData mesh = load(std::string(kSquare) + "vt 0 0.25\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n", "a.obj");
    ASSERT_EQ(mesh.vertices.size(), 4u);
    for (const MeshVertex& v : mesh.vertices) expectNear(normalOf(v), {0, 0, 1});
    EXPECT_FLOAT_EQ(mesh.vertices[0].uv[1], 0.75f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].uv[1], 1.0f);
}

TEST(ObjReaderTest, GivenNormalsAreCopiedAndCornersShareVertices) {
    // Two triangles over the same corners share them; one corner with another normal is its own
    // vertex. Normals are taken as written, not normalised.
    const MeshData mesh =
        load(std::string(kSquare) + "vn 0 0 2\nvn 1 0 0\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\nf 1//2 2//1 4//1\n", "a.obj");
    EXPECT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 1, 3}));
    expectNear(normalOf(mesh.vertices[0]), {0, 0, 2});
    expectNear(normalOf(mesh.vertices[4]), {1, 0, 0});
}

TEST(ObjReaderTest, UnreadableNumbersAreZeroAndOtherStatementsIgnored) {
    const MeshData mesh = load(
        "# a comment\no thing\ng part\ns 1\nusemtl stone\nv 1 x 5\nv 3 4 5 9\nv 1e999 2 5\nv +2 4\r\nf 1 2 3 4\r\nl 1 2\n",
        "a.obj");
    ASSERT_EQ(mesh.vertices.size(), 4u);
    // Bounds x 0..3, y 0..4, z 0..5 before normalisation: "x" stops the first line at 1, 0, 0,
    // the out-of-range number reads as 0 and so does everything after it.
    expectNear(mesh.nativeSize, {3, 4, 5});
    expectNear(positionOf(mesh.vertices[0]), {1.0 / 3 - 0.5, -0.5, -0.5});
    expectNear(positionOf(mesh.vertices[2]), {-0.5, -0.5, -0.5});
    expectNear(positionOf(mesh.vertices[3]), {2.0 / 3 - 0.5, 0.5, -0.5});
}

TEST(MeshLoaderTest, FlatMeshKeepsATinyExtent) {
    const MeshData mesh = load("v 0 0 3\nv 4 0 3\nv 0 2 3\nf 1 2 3\n", "flat.obj");
    expectNear(mesh.nativeSize, {4, 2, 1e-6}, 1e-12);
    for (const MeshVertex& v : mesh.vertices) EXPECT_EQ(v.position[2], 0.0f);
    expectNear(positionOf(mesh.vertices[1]), {0.5, -0.5, 0});
}

TEST(MeshLoaderTest, FormatIsChosenByMagicOrExactEnding) {
    GltfTestFile file;
    const int pos = file.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    file.addNode({{"mesh", file.addMesh({{"POSITION", pos}})}});
    EXPECT_EQ(load(file.glb(), "bvasset://MESH.GLB").vertices.size(), 3u);
    EXPECT_EQ(load(file.gltf(), "mesh.gltf").vertices.size(), 3u);
    EXPECT_EQ(load(file.glb(), "mesh.gltf").vertices.size(), 3u);
    EXPECT_EQ(loadError("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "MESH.OBJ"),
              "unsupported mesh format (use .glb, .gltf or .obj)");
    EXPECT_EQ(loadError(file.gltf(), "mesh.fbx"), "unsupported mesh format (use .glb, .gltf or .obj)");
}

// A triangle (0,0,0), (1,0,0), (0,1,0) with normal +Z on every vertex.
struct TriangleFile {
    GltfTestFile file;
    int mesh;
    TriangleFile() {
        const int pos = file.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        const int nrm = file.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
        const int uv = file.addAccessor(file.addView(std::vector<uint8_t>{0, 255, 255, 0, 51, 102}), 5121, 3, "VEC2", true);
        const int idx = file.addIndices({0, 1, 2});
        mesh = file.addMesh({{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}, idx);
    }
};

TEST(GltfReaderTest, NodesPlaceTheirMeshByTheirWorldTransform) {
    TriangleFile t;
    // Node 0 at x = 10 with child node 1 scaled by 2; node 2 turned a quarter about Y by matrix.
    t.file.addNode({{"mesh", t.mesh}, {"translation", {10, 0, 0}}, {"children", {1}}});
    t.file.addNode({{"mesh", t.mesh}, {"scale", {2, 2, 2}}});
    t.file.addNode({{"mesh", t.mesh}, {"matrix", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}}});
    for (const std::string& bytes : {t.file.gltf(), t.file.glb()}) {
        const MeshData mesh = load(bytes, "model.glb");
        ASSERT_EQ(mesh.vertices.size(), 9u);
        EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        // World bounds: x 10..12, y 0..2, z -1..0.
        expectNear(mesh.nativeSize, {2, 2, 1});
        const Vec3 centre{11, 1, -0.5};
        const Vec3 world[9] = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {10, 0, 0}, {12, 0, 0},
                               {10, 2, 0}, {10, 0, 0}, {10, 0, -1}, {10, 1, 0}};
        for (int i = 0; i < 9; ++i) {
            const Vec3 w = world[i] - centre;
            expectNear(positionOf(mesh.vertices[i]), {w.x / 2, w.y / 2, w.z / 1});
        }
        expectNear(normalOf(mesh.vertices[4]), {0, 0, 1});
        expectNear(normalOf(mesh.vertices[7]), {1, 0, 0});
        EXPECT_FLOAT_EQ(mesh.vertices[0].uv[1], 1.0f);  // normalised bytes: 255 reads as 1
        EXPECT_FLOAT_EQ(mesh.vertices[2].uv[0], 0.2f);
    }
}

TEST(GltfReaderTest, PrimitivesWithoutNormalsGetComputedOnes) {
    GltfTestFile file;
    const int pos = file.addFloats({0, 0, 0, 0, 0, 1, 1, 0, 0}, "VEC3", 3);
    file.addNode({{"mesh", file.addMesh({{"POSITION", pos}})}});
    // A strip and a primitive without POSITION are skipped.
    file.addNode({{"mesh", file.addMesh({{"POSITION", pos}}, -1, 5)}});
    file.addNode({{"mesh", file.addMesh({{"NORMAL", pos}})}});
    const MeshData mesh = load(file.gltf(), "m.gltf");
    ASSERT_EQ(mesh.vertices.size(), 3u);
    for (const MeshVertex& v : mesh.vertices) expectNear(normalOf(v), {0, 1, 0});
}

TEST(MeshLoaderTest, MalformedInputsGiveTheirError) {
    TriangleFile strip;
    strip.file.doc["meshes"][0]["primitives"][0]["mode"] = 5;
    strip.file.addNode({{"mesh", strip.mesh}});
    TriangleFile external;
    external.file.addNode({{"mesh", external.mesh}});
    TriangleFile badIndex;
    badIndex.file.addNode({{"mesh", badIndex.mesh}});
    const std::string badIndexText = [&] {
        GltfTestFile f;
        const int pos = f.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        f.addNode({{"mesh", f.addMesh({{"POSITION", pos}}, f.addIndices({0, 1, 3}))}});
        return f.gltf();
    }();
    const std::string truncatedGlb = badIndex.file.glb().substr(0, 60);
    const std::string cyclic = [&] {
        TriangleFile t;
        t.file.addNode({{"mesh", t.mesh}, {"children", {1}}});
        t.file.addNode({{"children", {0}}});
        return t.file.gltf();
    }();
    const std::string outOfBoundsView = [&] {
        TriangleFile t;
        t.file.addNode({{"mesh", t.mesh}});
        t.file.doc["accessors"][0]["count"] = 4;  // one element past its view
        return t.file.glb();
    }();
    // The binary chunk is read in place: its views must still lie inside the declared buffer.
    const std::string viewPastBuffer = [&] {
        TriangleFile t;
        t.file.addNode({{"mesh", t.mesh}});
        t.file.doc["bufferViews"][0]["byteLength"] = t.file.doc["bufferViews"][0]["byteLength"].get<int>() + 64;
        return t.file.glb();
    }();
    struct Case {
        std::string bytes;
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {"v 0 0 0\n", "m.stl", "unsupported mesh format (use .glb, .gltf or .obj)"},
        {std::string(kSquare) + "f 1 2 3 # comment\n", "m.obj", "malformed OBJ face"},
        {std::string(kSquare) + "f 1 2 three\n", "m.obj", "malformed OBJ face"},
        {std::string(kSquare) + "f 0 1 2\n", "m.obj", "OBJ index out of range"},
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", "m.obj", "OBJ index out of range"},
        {std::string(kSquare) + "f -5 1 2\n", "m.obj", "OBJ index out of range"},
        {std::string(kSquare) + "vt 0 0\nf 1/2 2/1 3/1\n", "m.obj", "OBJ index out of range"},
        {std::string(kSquare) + "vn 0 0 1\nf 1//1 2//2 3//1\n", "m.obj", "OBJ index out of range"},
        {std::string(kSquare) + "f 1 99999999999999999999 2\n", "m.obj", "OBJ index out of range"},
        {std::string(kSquare) + "f 1 2\n", "m.obj", "OBJ contains no faces"},
        {"", "m.obj", "OBJ contains no faces"},
        {"{\"asset\":", "m.gltf", "invalid glTF"},
        {truncatedGlb, "m.glb", "invalid glTF"},
        {badIndexText, "m.gltf", "invalid glTF"},
        {cyclic, "m.gltf", "invalid glTF"},
        {outOfBoundsView, "m.glb", "invalid glTF"},
        {viewPastBuffer, "m.glb", "invalid glTF"},
        {external.file.gltf("mesh.bin"), "m.gltf", "glTF buffers must be embedded"},
        {external.file.gltf("DATA:application/octet-stream;base64,AAAA"), "m.gltf", "glTF buffers must be embedded"},
        {external.file.gltf("data:application/octet-stream;base64,AAAA"), "m.gltf", "glTF buffers must be embedded"},
        {strip.file.gltf(), "m.gltf", "glTF contains no triangle meshes"},
        {GltfTestFile().gltf(), "m.gltf", "glTF contains no triangle meshes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 80));
        EXPECT_EQ(loadError(c.bytes, c.name), c.error);
    }
}

// Position accessors without a buffer view read as zero, and byte indices of 0 are valid, so
// meshes at the limits cost little file.
std::string meshOfSize(size_t vertices, size_t indices) {
    GltfTestFile file;
    const int pos = file.addAccessor(-1, 5126, vertices, "VEC3");
    const int idx = file.addAccessor(file.addView(std::vector<uint8_t>(indices, 0)), 5121, indices, "SCALAR");
    file.addNode({{"mesh", file.addMesh({{"POSITION", pos}, {"NORMAL", pos}}, idx)}});
    return file.glb();
}

TEST(MeshLoaderTest, SizeLimitsAreInclusive) {
    MeshData mesh;
    std::string error;
    ASSERT_TRUE(loadMeshFromMemory(meshOfSize(2'000'000, 6'000'000), "m.glb", mesh, error)) << error;
    EXPECT_EQ(mesh.vertices.size(), 2'000'000u);
    EXPECT_EQ(mesh.indices.size(), 6'000'000u);
    EXPECT_EQ(loadError(meshOfSize(2'000'001, 3), "m.glb"), "mesh is too large");
    EXPECT_EQ(loadError(meshOfSize(3, 6'000'001), "m.glb"), "mesh is too large");
}

}  // namespace
}  // namespace brivel
