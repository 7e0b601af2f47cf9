#include "studio/shell/base/Guid.h"

#include <sys/random.h>

#include <chrono>
#include <cstdint>

namespace studio {

std::string newGuid() {
    std::uint8_t bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source: the clock twice, each byte mixed with its position so the halves differ.
        const auto now = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch()).count());
        for (unsigned i = 0; i < 16; ++i)
            bytes[i] = static_cast<std::uint8_t>((now >> (8 * (i % 8))) ^ ((37 * i) & 0xFF));
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (unsigned i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace studio
