// Feeds arbitrary bytes to the glTF reader (JSON or binary, by the data's magic).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/MeshLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    brivel::MeshData mesh;
    std::string error;
    if (brivel::loadMeshFromMemory(bytes, "fuzz.gltf", mesh, error)) {
        for (uint32_t index : mesh.indices) {
            if (index >= mesh.vertices.size()) std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
