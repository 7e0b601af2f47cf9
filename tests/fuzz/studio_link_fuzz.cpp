// "brivel-studio:" sign-in links handed to the studio by the browser, another studio or the
// command line, and the percent-coding of their values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "studio/online/api/StudioApi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    std::string token;
    if (studio::StudioApi::parseSignInUrl(link, token)) {
        if (token.empty() || token.size() > 4096) __builtin_trap();
        for (const char c : token) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x21 || byte == 0x7F) __builtin_trap();  // no control byte, blank or delete
        }
    }
    // Encoding then decoding gives the text back, whatever it holds.
    if (studio::StudioApi::urlDecode(studio::StudioApi::urlEncode(link)) != link) __builtin_trap();
    (void)studio::StudioApi::urlDecode(link);
    return 0;
}
