// Feeds arbitrary text to the OBJ reader through the mesh loader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/MeshLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    brivel::MeshData mesh;
    std::string error;
    if (brivel::loadMeshFromMemory(bytes, "fuzz.obj", mesh, error)) {
        if (mesh.indices.size() % 3 != 0) std::abort();
        for (uint32_t index : mesh.indices) {
            if (index >= mesh.vertices.size()) std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
