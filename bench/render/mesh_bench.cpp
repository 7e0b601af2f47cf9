// Mesh decoding: an OBJ of 100,000 triangles (goal under 150 ms) and a glTF of 1,000,000
// vertices (goal under 250 ms), both as a grid with positions, normals and texture coordinates.
#include <malloc.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/GltfTestFile.h"
#include "render/MeshLoader.h"
#include "render/PrimitiveMesh.h"

namespace {

// A grid of (n + 1) x (n + 1) corners and 2 n^2 triangles.
std::string objGrid(int n) {
    std::string text;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            text += "v " + std::to_string(x * 0.5) + " " + std::to_string(y * 0.25) + " " + std::to_string((x * y) % 7 * 0.1) + "\n";
            text += "vt " + std::to_string(double(x) / n) + " " + std::to_string(double(y) / n) + "\n";
        }
    }
    text += "vn 0 0 1\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1;
            const int b = a + 1, c = a + n + 2, d = a + n + 1;
            // One quad face: the reader splits it into two triangles.
            text += "f " + std::to_string(a) + "/" + std::to_string(a) + "/1 " + std::to_string(b) + "/" +
                    std::to_string(b) + "/1 " + std::to_string(c) + "/" + std::to_string(c) + "/1 " +
                    std::to_string(d) + "/" + std::to_string(d) + "/1\n";
        }
    }
    return text;
}

void BM_LoadObj100kTriangles(benchmark::State& state) {
    const std::string text = objGrid(224);  // 2 * 224^2 = 100,352 triangles
    for (auto _ : state) {
        brivel::MeshData mesh;
        std::string error;
        if (!brivel::loadMeshFromMemory(text, "grid.obj", mesh, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(mesh.vertices.data());
        state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
    }
}
BENCHMARK(BM_LoadObj100kTriangles)->Unit(benchmark::kMillisecond);

std::string gltfGrid(int side, bool binary) {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            positions.insert(positions.end(), {float(x), float(y), float((x ^ y) & 3)});
            normals.insert(normals.end(), {0, 0, 1});
            uvs.insert(uvs.end(), {float(x) / side, float(y) / side});
        }
    }
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const uint32_t a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    brivel::testing::GltfTestFile file;
    const int pos = file.addFloats(positions, "VEC3", 3);
    const int nrm = file.addFloats(normals, "VEC3", 3);
    const int uv = file.addFloats(uvs, "VEC2", 2);
    file.addNode({{"mesh", file.addMesh({{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}, file.addIndices(indices))}});
    return binary ? file.glb() : file.gltf();
}

void BM_LoadGltf1MVertices(benchmark::State& state) {
    const std::string bytes = gltfGrid(1000, state.range(0) != 0);
    // warm:1 keeps freed memory in the heap, so repeated loads measure decoding rather than the
    // kernel's page faults for fresh memory (which some virtual machines make very slow).
    if (state.range(1) != 0) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    for (auto _ : state) {
        brivel::MeshData mesh;
        std::string error;
        if (!brivel::loadMeshFromMemory(bytes, "grid.glb", mesh, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(mesh.vertices.data());
        state.counters["vertices"] = static_cast<double>(mesh.vertices.size());
    }
}
BENCHMARK(BM_LoadGltf1MVertices)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"binary", "warm"})
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

void BM_RoundedBox(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(brivel::buildRoundedBox({2, 2, 1}, 0.08, 3).vertices.data());
}
BENCHMARK(BM_RoundedBox)->Unit(benchmark::kMicrosecond);

}  // namespace
