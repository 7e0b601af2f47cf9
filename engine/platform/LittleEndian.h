#pragma once
// Little-endian integers in byte buffers, as the package format stores them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace brivel {

inline std::uint16_t read16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The low 16 or 32 bits of the value.
inline void append16(std::string& out, std::size_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)};
    out.append(bytes, 2);
}

inline void append32(std::string& out, std::size_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff),
                           static_cast<char>(value >> 16 & 0xff), static_cast<char>(value >> 24 & 0xff)};
    out.append(bytes, 4);
}

}  // namespace brivel
