#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/MathTypes.h"
#include "core/Value.h"

namespace brivel {
class Instance;
}

namespace brivel::net {

// Longest string either side accepts, in bytes.
constexpr uint32_t kMaxStringBytes = 0x400000;
// Most pairs in one table either side accepts.
constexpr uint32_t kMaxTablePairs = 0x10000;
// Deepest nesting of a value: a value inside 32 tables is the last one accepted.
constexpr int kMaxValueDepth = 32;
// The instance reference that names no instance.
constexpr uint32_t kNoNetId = 0xFFFFFFFF;
// Memory the values decoded from one message may take: this many bytes per byte of the message,
// plus kDecodeAllowanceBytes. A value is one byte on the wire but tens of bytes in memory, so
// without a budget a packet could cost 40 times its size.
constexpr size_t kDecodedBytesPerMessageByte = 16;
constexpr size_t kDecodeAllowanceBytes = 64 * 1024;

// A received message that cannot be read. Carries only its text.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const char* message) : std::runtime_error(message) {}
    explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

// Builds one outgoing message: every write appends little-endian bytes at the end. On a throw
// the bytes written so far stay, and the caller drops the message.
struct Writer {
    std::vector<uint8_t> bytes;

    template <class T>
        requires(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                 std::is_same_v<T, int64_t> || std::is_same_v<T, float> || std::is_same_v<T, double>)
    void put(T value) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));  // the targets are little-endian
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    // u32 byte count and the bytes. Throws std::length_error "string too long to send" above
    // kMaxStringBytes, before anything is appended.
    void str(const std::string& text);
    void vec3(const Vec3& v);
    // Position as three f64, then the rotation as a unit quaternion of four f32.
    void cframe(const CFrame& frame);
    // A tag byte and its payload. `netIdOf` names instances (not called for an empty one);
    // `depth` is 0 for a value standing by itself. Throws std::length_error "table nesting too
    // deep to send" and "table too large to send".
    void value(const Value& v, const std::function<uint32_t(const Instance*)>& netIdOf, int depth);
};

// Reads one received message over bytes the caller keeps alive. Every failure throws
// DecodeError and leaves `pos` where the failing read stopped.
struct Reader {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    // Bytes of memory the values still to be decoded may take (see kDecodedBytesPerMessageByte):
    // each value, string, frame and table is counted before it is made, a table's pairs all at
    // once before they are reserved.
    size_t valueBudget = 0;

    Reader() = default;
    Reader(const uint8_t* begin, const uint8_t* finish)
        : pos(begin),
          end(finish),
          valueBudget(static_cast<size_t>(finish - begin) * kDecodedBytesPerMessageByte + kDecodeAllowanceBytes) {}

    size_t remaining() const { return static_cast<size_t>(end - pos); }

    // "message truncated" when fewer than sizeof(T) bytes remain.
    template <class T>
        requires(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                 std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, float> ||
                 std::is_same_v<T, double>)
    T get() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, pos, sizeof(T));
        pos += sizeof(T);
        return value;
    }
    // "invalid string length" for a count above kMaxStringBytes or the bytes behind it.
    std::string str();
    // "non-finite vector" when a component is infinite or NaN.
    Vec3 vec3();
    // "non-finite rotation" for a quaternion component that is infinite or NaN; a zero
    // quaternion gives the identity rotation.
    CFrame cframe();
    // One tagged value. `resolve` turns a net id into an instance (empty: nil); it is not
    // called for kNoNetId. `depth` is 0 for a value standing by itself. Throws "message decodes
    // to too much data" when the value would take more than the budget left.
    Value value(const std::function<std::shared_ptr<Instance>(uint32_t)>& resolve, int depth) {
        if (depth > kMaxValueDepth) {
            throw DecodeError("table nesting too deep");
        }
        charge(sizeof(Value));
        return decode(resolve, depth);
    }

    // Throws "message truncated" when fewer than `count` bytes remain.
    void need(size_t count) const {
        if (remaining() < count) {
            throw DecodeError("message truncated");
        }
    }

private:
    // Takes `bytes` from the value budget; throws when it has less left.
    void charge(size_t bytes) {
        if (bytes > valueBudget) {
            throw DecodeError("message decodes to too much data");
        }
        valueBudget -= bytes;
    }
    // value() without counting the Value itself, which the caller has already counted.
    Value decode(const std::function<std::shared_ptr<Instance>(uint32_t)>& resolve, int depth);
};

}  // namespace brivel::net
