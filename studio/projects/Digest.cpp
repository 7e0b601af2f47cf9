#include "studio/projects/Digest.h"

#include <sodium.h>
#include <zlib.h>

namespace studio {

std::string sha256Hex(std::string_view bytes) {
    // Once per process; later calls return at once and are safe from any thread.
    static const int ready = sodium_init();
    (void)ready;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * sizeof digest, '0');
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return text;
}

std::uint32_t crc32(std::string_view bytes) {
    // crc32_z takes a size_t length, so any string fits in one call.
    return static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace studio
