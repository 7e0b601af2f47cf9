#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivel::test {

// Builds protocol messages byte by byte, independently of the engine's encoder, so that a
// mistake shared by both sides cannot hide. Every number is written little-endian by hand.
struct ServerBytes {
    std::vector<uint8_t> bytes;

    ServerBytes() = default;
    explicit ServerBytes(uint8_t kind) { u8(kind); }

    ServerBytes& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ServerBytes& u16(uint16_t v) { return little(v, 2); }
    ServerBytes& u32(uint32_t v) { return little(v, 4); }
    ServerBytes& i32(int32_t v) { return little(static_cast<uint32_t>(v), 4); }
    ServerBytes& i64(int64_t v) { return little(static_cast<uint64_t>(v), 8); }
    ServerBytes& f32(float v) {
        uint32_t raw;
        __builtin_memcpy(&raw, &v, 4);
        return little(raw, 4);
    }
    ServerBytes& f64(double v) {
        uint64_t raw;
        __builtin_memcpy(&raw, &v, 8);
        return little(raw, 8);
    }
    ServerBytes& str(const std::string& text) {
        u32(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    ServerBytes& vec3(double x, double y, double z) { return f64(x).f64(y).f64(z); }
    // Position, then the rotation quaternion (x, y, z, w).
    ServerBytes& cframe(double px, double py, double pz, float qx = 0, float qy = 0, float qz = 0, float qw = 1) {
        return vec3(px, py, pz).f32(qx).f32(qy).f32(qz).f32(qw);
    }
    ServerBytes& raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    // Tagged values.
    ServerBytes& nilValue() { return u8(0); }
    ServerBytes& boolValue(bool v) { return u8(v ? 2 : 1); }
    ServerBytes& numberValue(double v) { return u8(3).f64(v); }
    ServerBytes& stringValue(const std::string& v) { return u8(4).str(v); }
    ServerBytes& vector3Value(double x, double y, double z) { return u8(6).vec3(x, y, z); }
    ServerBytes& color3Value(float r, float g, float b) { return u8(8).f32(r).f32(g).f32(b); }
    ServerBytes& enumValue(const std::string& type, int32_t item) { return u8(9).str(type).i32(item); }
    ServerBytes& instanceValue(uint32_t netId) { return u8(10).u32(netId); }
    // A table header; the pairs follow as values.
    ServerBytes& tableValue(uint32_t pairs) { return u8(11).u32(pairs); }

    // Common server messages.
    static ServerBytes welcome(int64_t userId, const std::string& name, const std::string& jobId, double serverTime) {
        return ServerBytes(0x40).i64(userId).str(name).str(jobId).f64(serverTime);
    }
    // A Create whose property list holds `propertyCount` entries; append each with property().
    static ServerBytes create(uint32_t netId, uint32_t parentId, const std::string& className, const std::string& name,
                              uint16_t propertyCount = 0) {
        return ServerBytes(0x41).u32(netId).u32(parentId).str(className).str(name).u16(propertyCount);
    }
    static ServerBytes setProperties(uint32_t netId, uint16_t propertyCount) {
        return ServerBytes(0x42).u32(netId).u16(propertyCount);
    }
    // The name of one property; its value follows.
    ServerBytes& property(const std::string& name) { return str(name); }
    static ServerBytes reparent(uint32_t netId, uint32_t parentId) { return ServerBytes(0x43).u32(netId).u32(parentId); }
    static ServerBytes destroy(uint32_t netId) { return ServerBytes(0x44).u32(netId); }
    static ServerBytes ping(int64_t value) { return ServerBytes(0x49).i64(value); }
    static ServerBytes kick(const std::string& reason) { return ServerBytes(0x4A).str(reason); }
    static ServerBytes setLocalPlayer(uint32_t netId) { return ServerBytes(0x4B).u32(netId); }
    static ServerBytes loaded() { return ServerBytes(0x4C); }

private:
    ServerBytes& little(uint64_t v, int count) {
        for (int i = 0; i < count; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
};

}  // namespace brivel::test
