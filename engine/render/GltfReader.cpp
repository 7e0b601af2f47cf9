// The only translation unit that compiles tinygltf: image decoding, file access and the
// library's path expansion are all switched off or replaced, so only embedded data is read.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#ifndef __clang__  // g++ only
#pragma GCC diagnostic ignored "-Wshadow=local"
#endif
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <fstream>  // the writer code of the header needs it even without file access
#include <tiny_gltf.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "render/GltfReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Prefault.h"
#include "render/MeshLoader.h"

namespace brivel {
namespace {

const char* const kInvalid = "invalid glTF";
const char* const kNotEmbedded = "glTF buffers must be embedded";

// File callbacks that refuse every file and remember that one was asked for.
struct NoFiles {
    bool asked = false;
};
bool refuseFileExists(const std::string&, void* user) {
    static_cast<NoFiles*>(user)->asked = true;
    return false;
}
std::string keepPath(const std::string& path, void*) { return path; }
bool refuseRead(std::vector<unsigned char>*, std::string*, const std::string&, void* user) {
    static_cast<NoFiles*>(user)->asked = true;
    return false;
}
bool refuseWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

// Column-major 4x4 matrix in double.
struct Matrix {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    Matrix operator*(const Matrix& o) const {
        Matrix r;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * o.m[c * 4 + k];
                r.m[c * 4 + row] = sum;
            }
        }
        return r;
    }
    Vec3 point(double x, double y, double z) const {
        return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                m[2] * x + m[6] * y + m[10] * z + m[14]};
    }
    Vec3 direction(double x, double y, double z) const {
        return {m[0] * x + m[4] * y + m[8] * z, m[1] * x + m[5] * y + m[9] * z, m[2] * x + m[6] * y + m[10] * z};
    }
};

// The node's own transform: its matrix, or translation * rotation * scale.
Matrix localMatrix(const tinygltf::Node& node) {
    Matrix out;
    if (node.matrix.size() == 16) {
        std::memcpy(out.m, node.matrix.data(), sizeof out.m);
        return out;
    }
    double s[3] = {1, 1, 1};
    if (node.scale.size() == 3) std::memcpy(s, node.scale.data(), sizeof s);
    double q[4] = {0, 0, 0, 1};
    if (node.rotation.size() == 4) std::memcpy(q, node.rotation.data(), sizeof q);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w),
                         2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) out.m[c * 4 + row] = r[c * 3 + row] * s[c];
    }
    if (node.translation.size() == 3) {
        out.m[12] = node.translation[0];
        out.m[13] = node.translation[1];
        out.m[14] = node.translation[2];
    }
    return out;
}

// World matrices of all nodes. Fails for a child index out of range, a node with two parents,
// or a cycle.
bool worldMatrices(const tinygltf::Model& model, std::vector<Matrix>& world) {
    const size_t count = model.nodes.size();
    std::vector<int> parent(count, -1);
    for (size_t i = 0; i < count; ++i) {
        for (int child : model.nodes[i].children) {
            if (child < 0 || static_cast<size_t>(child) >= count || parent[static_cast<size_t>(child)] != -1) return false;
            parent[static_cast<size_t>(child)] = static_cast<int>(i);
        }
    }
    world.assign(count, Matrix{});
    std::vector<char> state(count, 0);  // 0 not done, 1 on the current chain, 2 done
    std::vector<size_t> chain;
    for (size_t start = 0; start < count; ++start) {
        chain.clear();
        for (size_t node = start; state[node] != 2;) {
            if (state[node] == 1) return false;  // back on the chain: a cycle
            state[node] = 1;
            chain.push_back(node);
            if (parent[node] < 0) break;
            node = static_cast<size_t>(parent[node]);
        }
        for (size_t i = chain.size(); i-- > 0;) {
            const size_t n = chain[i];
            const Matrix local = localMatrix(model.nodes[n]);
            world[n] = parent[n] < 0 ? local : world[static_cast<size_t>(parent[n])] * local;
            state[n] = 2;
        }
    }
    return true;
}

template <class T>
T loadAs(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

double readComponent(const unsigned char* p, int componentType, bool normalized) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const double v = loadAs<int8_t>(p);
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0 : *p;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        const double v = loadAs<int16_t>(p);
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return loadAs<uint16_t>(p) / (normalized ? 65535.0 : 1.0);
    case TINYGLTF_COMPONENT_TYPE_INT: return loadAs<int32_t>(p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return loadAs<uint32_t>(p) / (normalized ? 4294967295.0 : 1.0);
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return loadAs<float>(p);
    case TINYGLTF_COMPONENT_TYPE_DOUBLE: return loadAs<double>(p);
    default: return 0;
    }
}

// The bytes of one buffer, wherever they are kept.
struct ByteSpan {
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    size_t size() const { return length; }
    const unsigned char* data() const { return bytes; }
};

// Bounds-checked element access to one accessor.
class AccessorView {
public:
    enum class Source { Defaults, Zero, Data };

    // Fails (false) when the accessor's view or buffer index or its byte range is out of bounds.
    // `buffers` holds the bytes of each of the model's buffers.
    bool open(const tinygltf::Model& model, const std::vector<ByteSpan>& buffers, int index) {
        if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) return false;
        const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
        count_ = accessor.count;
        componentType_ = accessor.componentType;
        normalized_ = accessor.normalized;
        components_ = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
        const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
        if (components_ <= 0 || componentSize <= 0) return false;
        componentSize_ = static_cast<size_t>(componentSize);
        if (accessor.sparse.isSparse) {
            source_ = Source::Defaults;
            return true;
        }
        if (accessor.bufferView < 0) {
            source_ = Source::Zero;
            return true;
        }
        if (static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) return false;
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= buffers.size()) return false;
        const ByteSpan& data = buffers[static_cast<size_t>(view.buffer)];
        if (data.size() == 0) {
            source_ = Source::Defaults;
            return true;
        }
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) return false;
        const size_t elementSize = componentSize_ * static_cast<size_t>(components_);
        stride_ = view.byteStride ? view.byteStride : elementSize;
        if (count_ > 0) {
            if (accessor.byteOffset > view.byteLength) return false;
            const size_t room = view.byteLength - accessor.byteOffset;
            if (elementSize > room || (count_ - 1) > (room - elementSize) / stride_) return false;
        }
        base_ = data.data() + view.byteOffset + accessor.byteOffset;
        source_ = Source::Data;
        return true;
    }

    size_t count() const { return count_; }

    // Element j as up to n floats into out. Data with more components than n, sparse data and
    // buffers without data leave out as it is; a missing buffer view reads as zero.
    void read(size_t j, double* out, int n) const {
        if (source_ == Source::Zero) {
            for (int i = 0; i < n; ++i) out[i] = 0;
            return;
        }
        if (source_ != Source::Data || components_ > n) return;
        const unsigned char* p = base_ + j * stride_;
        if (componentType_ == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            float values[4];
            std::memcpy(values, p, 4 * static_cast<size_t>(components_));
            for (int i = 0; i < components_; ++i) out[i] = values[i];
            return;
        }
        for (int i = 0; i < components_; ++i) out[i] = readComponent(p + i * componentSize_, componentType_, normalized_);
    }

    // Element j's first component as an index; component types other than 8-, 16- and 32-bit
    // unsigned integers, and sparse or bufferless accessors, read as 0.
    uint32_t readIndex(size_t j) const {
        if (source_ != Source::Data) return 0;
        const unsigned char* p = base_ + j * stride_;
        switch (componentType_) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *p;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return loadAs<uint16_t>(p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return loadAs<uint32_t>(p);
        default: return 0;
        }
    }

private:
    Source source_ = Source::Defaults;
    const unsigned char* base_ = nullptr;
    size_t count_ = 0;
    size_t stride_ = 0;
    size_t componentSize_ = 0;
    int components_ = 0;
    int componentType_ = 0;
    bool normalized_ = false;
};

int attribute(const tinygltf::Primitive& primitive, const char* name) {
    auto it = primitive.attributes.find(name);
    return it == primitive.attributes.end() ? -1 : it->second;
}

void storeVec3(float* out, const Vec3& v) {
    out[0] = meshdetail::toFloat(v.x);
    out[1] = meshdetail::toFloat(v.y);
    out[2] = meshdetail::toFloat(v.z);
}

class GltfBuilder {
public:
    GltfBuilder(const tinygltf::Model& model, std::vector<ByteSpan> buffers, MeshData& out)
        : model_(model), buffers_(std::move(buffers)), out_(out) {}

    bool build(std::string& error) {
        std::vector<Matrix> world;
        if (!worldMatrices(model_, world)) return fail(error, kInvalid);
        for (size_t n = 0; n < model_.nodes.size(); ++n) {
            const int mesh = model_.nodes[n].mesh;
            if (mesh < 0) continue;
            if (static_cast<size_t>(mesh) >= model_.meshes.size()) return fail(error, kInvalid);
            for (const tinygltf::Primitive& primitive : model_.meshes[static_cast<size_t>(mesh)].primitives) {
                if (!addPrimitive(primitive, world[n], error)) return false;
            }
        }
        if (out_.vertices.empty()) return fail(error, "glTF contains no triangle meshes");
        meshdetail::computeFlatNormalsIfMissing(out_, hasNormals_);
        return true;
    }

private:
    static bool fail(std::string& error, const char* text) {
        error = text;
        return false;
    }

    bool addPrimitive(const tinygltf::Primitive& primitive, const Matrix& world, std::string& error) {
        if (primitive.mode != TINYGLTF_MODE_TRIANGLES) return true;
        const int positionIndex = attribute(primitive, "POSITION");
        if (positionIndex < 0) return true;
        const int normalIndex = attribute(primitive, "NORMAL");
        const int uvIndex = attribute(primitive, "TEXCOORD_0");
        if (normalIndex < 0) hasNormals_ = false;

        AccessorView positions, normals, uvs, indices;
        if (!positions.open(model_, buffers_, positionIndex)) return fail(error, kInvalid);
        if (normalIndex >= 0 && !normals.open(model_, buffers_, normalIndex)) return fail(error, kInvalid);
        if (uvIndex >= 0 && !uvs.open(model_, buffers_, uvIndex)) return fail(error, kInvalid);
        const bool indexed = primitive.indices >= 0;
        if (indexed && !indices.open(model_, buffers_, primitive.indices)) return fail(error, kInvalid);

        const size_t count = positions.count();
        const size_t indexCount = indexed ? indices.count() : count;
        if (count > kMaxMeshVertices - out_.vertices.size() || indexCount > kMaxMeshIndices - out_.indices.size()) {
            return fail(error, "mesh is too large");
        }
        const size_t normalCount = normalIndex >= 0 ? normals.count() : 0;
        const size_t uvCount = uvIndex >= 0 ? uvs.count() : 0;
        const auto base = static_cast<uint32_t>(out_.vertices.size());
        out_.vertices.reserve(base + count);
        // Fresh memory is mapped in one call rather than a page fault at a time.
        prefaultForWriting(out_.vertices.data() + base, count * sizeof(MeshVertex));
        for (size_t j = 0; j < count; ++j) {
            double p[3] = {0, 0, 0};
            double n[3] = {0, 1, 0};
            double t[2] = {0, 0};
            positions.read(j, p, 3);
            if (j < normalCount) normals.read(j, n, 3);
            if (j < uvCount) uvs.read(j, t, 2);
            MeshVertex& v = out_.vertices.emplace_back();
            storeVec3(v.position, world.point(p[0], p[1], p[2]));
            storeVec3(v.normal, world.direction(n[0], n[1], n[2]).normalized());
            v.uv[0] = meshdetail::toFloat(t[0]);
            v.uv[1] = meshdetail::toFloat(t[1]);
        }
        out_.indices.reserve(out_.indices.size() + indexCount);
        prefaultForWriting(out_.indices.data() + out_.indices.size(), indexCount * sizeof(uint32_t));
        for (size_t i = 0; i < indexCount; ++i) {
            const uint32_t index = indexed ? indices.readIndex(i) : static_cast<uint32_t>(i);
            // Every index must name one of this primitive's own vertices.
            if (index >= count) return fail(error, kInvalid);
            out_.indices.push_back(base + index);
        }
        return true;
    }

    const tinygltf::Model& model_;
    const std::vector<ByteSpan> buffers_;
    MeshData& out_;
    bool hasNormals_ = true;
};

// Header and chunk lengths of a binary glTF, checked before the library sees it.
bool plausibleGlb(const std::string& bytes) {
    if (bytes.size() < 20 || bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
    uint32_t version, length, jsonLength;
    std::memcpy(&version, bytes.data() + 4, 4);
    std::memcpy(&length, bytes.data() + 8, 4);
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    return version == 2 && length <= bytes.size() && jsonLength <= length - 20 && bytes.compare(16, 4, "JSON") == 0;
}

// A binary glTF whose BIN chunk is read in place: the library would copy it into the model (tens
// of megabytes of fresh memory for a large mesh, slow to fault in), so it is given the document
// with its embedded buffers claiming a single byte, and the builder reads the chunk itself.
struct InPlaceGlb {
    std::string container;             // what the library parses
    std::vector<int> embeddedBuffers;  // buffers without a URI: the BIN chunk
    const unsigned char* bin = nullptr;
    std::vector<size_t> lengths;       // their declared lengths, checked against the chunk
};

uint32_t readU32(const std::string& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// False when the file is not one this can do (the library then reads it and reports any fault).
bool prepareInPlace(const std::string& bytes, InPlaceGlb& glb) {
    const uint32_t length = readU32(bytes, 8);
    const uint32_t jsonLength = readU32(bytes, 12);
    const size_t binHeader = 20 + size_t(jsonLength);
    if (binHeader + 8 > length || bytes.compare(binHeader + 4, 4, std::string("BIN\0", 4)) != 0) return false;
    const size_t binLength = readU32(bytes, binHeader);
    if (binLength == 0 || binLength > length - binHeader - 8) return false;
    nlohmann::json doc = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + static_cast<std::ptrdiff_t>(binHeader),
                                               nullptr, false);
    if (!doc.is_object()) return false;
    auto buffers = doc.find("buffers");
    if (buffers == doc.end() || !buffers->is_array()) return false;
    for (size_t i = 0; i < buffers->size(); ++i) {
        nlohmann::json& buffer = (*buffers)[i];
        if (!buffer.is_object() || buffer.contains("uri")) continue;
        const auto declared = buffer.find("byteLength");
        if (declared == buffer.end() || !declared->is_number_unsigned() || declared->get<uint64_t>() > binLength) return false;
        glb.embeddedBuffers.push_back(static_cast<int>(i));
        glb.lengths.push_back(declared->get<size_t>());
        buffer["byteLength"] = 1;
    }
    if (glb.embeddedBuffers.empty()) return false;
    // Names that are not valid UTF-8 stay readable to the library rather than failing here.
    std::string json = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    while (json.size() % 4) json += ' ';
    const uint32_t jsonChunk = static_cast<uint32_t>(json.size());
    const uint32_t total = 12 + 8 + jsonChunk + 8 + 4;
    auto putU32 = [&](uint32_t value) { glb.container.append(reinterpret_cast<const char*>(&value), 4); };
    glb.container = "glTF";
    putU32(2);
    putU32(total);
    putU32(jsonChunk);
    glb.container += "JSON";
    glb.container += json;
    putU32(4);
    glb.container.append("BIN\0", 4);
    glb.container.append(4, '\0');
    glb.bin = reinterpret_cast<const unsigned char*>(bytes.data()) + binHeader + 8;
    return true;
}

}  // namespace

bool readGltfMesh(const std::string& bytes, MeshData& out, std::string& error) {
    out = MeshData{};
    tinygltf::TinyGLTF loader;
    NoFiles files;
    loader.SetFsCallbacks({&refuseFileExists, &keepPath, &refuseRead, &refuseWrite, &files});
    loader.SetImageLoader(&skipImage, nullptr);
    tinygltf::Model model;
    std::string parseError, warning;
    InPlaceGlb inPlace;
    bool parsed = false;
    try {
        if (bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0) {
            if (plausibleGlb(bytes) && prepareInPlace(bytes, inPlace)) {
                parsed = loader.LoadBinaryFromMemory(&model, &parseError, &warning,
                                                     reinterpret_cast<const unsigned char*>(inPlace.container.data()),
                                                     static_cast<unsigned int>(inPlace.container.size()), "");
            } else {
                inPlace = InPlaceGlb{};
                parsed = plausibleGlb(bytes) &&
                         loader.LoadBinaryFromMemory(&model, &parseError, &warning,
                                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     static_cast<unsigned int>(bytes.size()), "");
            }
        } else {
            if (bytes.size() > std::numeric_limits<unsigned int>::max()) return error = kInvalid, false;
            parsed = loader.LoadASCIIFromString(&model, &parseError, &warning, bytes.data(),
                                                static_cast<unsigned int>(bytes.size()), "");
        }
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        const bool bufferFailed = files.asked || parseError.find("Failed to decode 'uri'") != std::string::npos;
        error = bufferFailed ? kNotEmbedded : kInvalid;
        return false;
    }
    for (const tinygltf::Buffer& buffer : model.buffers) {
        if (!buffer.uri.empty() && buffer.uri.compare(0, 5, "data:") != 0) {
            error = kNotEmbedded;
            return false;
        }
    }
    std::vector<ByteSpan> buffers;
    for (const tinygltf::Buffer& buffer : model.buffers) buffers.push_back({buffer.data.data(), buffer.data.size()});
    for (size_t i = 0; i < inPlace.embeddedBuffers.size(); ++i) {
        const auto index = static_cast<size_t>(inPlace.embeddedBuffers[i]);
        if (index < buffers.size()) buffers[index] = {inPlace.bin, inPlace.lengths[i]};
    }
    GltfBuilder builder(model, std::move(buffers), out);
    return builder.build(error);
}

}  // namespace brivel
