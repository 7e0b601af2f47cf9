#pragma once
// The checksums of the studio's own files: SHA-256 for upload digests, CRC-32 for ZIP and PNG.

#include <cstdint>
#include <string>
#include <string_view>

namespace studio {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The CRC-32 of ZIP and PNG (reflected polynomial 0xEDB88320, all bits set first, complemented
// last); an empty string gives 0.
std::uint32_t crc32(std::string_view bytes);

}  // namespace studio
