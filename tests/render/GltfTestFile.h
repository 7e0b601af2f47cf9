#pragma once
// Builds small glTF documents (JSON with a base64 buffer, or binary GLB) for tests and benchmarks.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brivel::testing {

class GltfTestFile {
public:
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}, {"bufferViews", nlohmann::json::array()},
                          {"accessors", nlohmann::json::array()}, {"meshes", nlohmann::json::array()},
                          {"nodes", nlohmann::json::array()}};

    // Appends the values to the one buffer (4-byte aligned) and returns their buffer view.
    template <class T>
    int addView(const std::vector<T>& values) {
        while (buffer_.size() % 4) buffer_.push_back('\0');
        const size_t offset = buffer_.size();
        buffer_.resize(offset + values.size() * sizeof(T));
        if (!values.empty()) std::memcpy(buffer_.data() + offset, values.data(), values.size() * sizeof(T));
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * sizeof(T)}});
        return static_cast<int>(doc["bufferViews"].size()) - 1;
    }

    // An accessor over a view (view -1: none) and returns its index.
    int addAccessor(int view, int componentType, size_t count, const char* type, bool normalized = false) {
        nlohmann::json a = {{"componentType", componentType}, {"count", count}, {"type", type}};
        if (view >= 0) a["bufferView"] = view;
        if (normalized) a["normalized"] = true;
        doc["accessors"].push_back(a);
        return static_cast<int>(doc["accessors"].size()) - 1;
    }

    int addFloats(const std::vector<float>& values, const char* type, size_t components) {
        return addAccessor(addView(values), 5126, values.size() / components, type);
    }
    int addIndices(const std::vector<uint32_t>& values) {
        return addAccessor(addView(values), 5125, values.size(), "SCALAR");
    }

    // A mesh of one primitive with the given attributes ({"POSITION", accessor}, ...).
    int addMesh(const nlohmann::json& attributes, int indices = -1, int mode = 4) {
        nlohmann::json primitive = {{"attributes", attributes}, {"mode", mode}};
        if (indices >= 0) primitive["indices"] = indices;
        doc["meshes"].push_back({{"primitives", nlohmann::json::array({primitive})}});
        return static_cast<int>(doc["meshes"].size()) - 1;
    }

    int addNode(nlohmann::json node) {
        doc["nodes"].push_back(std::move(node));
        return static_cast<int>(doc["nodes"].size()) - 1;
    }

    // JSON text with the buffer as a data URI (or as `uri` when given).
    std::string gltf(const std::string& uri = "") const {
        nlohmann::json d = doc;
        if (!buffer_.empty()) {
            d["buffers"] = {{{"byteLength", buffer_.size()},
                             {"uri", uri.empty() ? "data:application/octet-stream;base64," + base64(buffer_) : uri}}};
        }
        return d.dump();
    }

    // Binary glTF with the buffer as its binary chunk.
    std::string glb() const {
        nlohmann::json d = doc;
        if (!buffer_.empty()) d["buffers"] = {{{"byteLength", buffer_.size()}}};
        std::string json = d.dump();
        while (json.size() % 4) json.push_back(' ');
        std::string bin = buffer_;
        while (bin.size() % 4) bin.push_back('\0');
        std::string out = "glTF";
        const size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
        appendU32(out, 2);
        appendU32(out, static_cast<uint32_t>(total));
        appendU32(out, static_cast<uint32_t>(json.size()));
        out += "JSON" + json;
        if (!bin.empty()) {
            appendU32(out, static_cast<uint32_t>(bin.size()));
            out += std::string("BIN\0", 4) + bin;
        }
        return out;
    }

private:
    static void appendU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

    static std::string base64(const std::string& in) {
        static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        out.reserve((in.size() + 2) / 3 * 4);
        size_t i = 0;
        for (; i + 2 < in.size(); i += 3) {
            const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
            out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
        }
        if (i + 1 == in.size()) {
            const uint32_t v = uint8_t(in[i]) << 16;
            out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
        } else if (i + 2 == in.size()) {
            const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
            out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
        }
        return out;
    }

    std::string buffer_;
};

}  // namespace brivel::testing
