// "brivel:" links handed to the launcher by the desktop, and the percent-decoding of their values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/LaunchUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    brivel::launcher::LaunchRequest request;
    std::string error;
    if (brivel::launcher::parseLaunchUrl(url, request, error)) {
        if (request.placeId < 1) __builtin_trap();
        for (unsigned char c : request.token)
            if (c < 0x20 || c == 0x7f) __builtin_trap();  // control characters never get through
    } else if (error.empty()) {
        __builtin_trap();
    }
    brivel::launcher::urlDecode(url);
    return 0;
}
