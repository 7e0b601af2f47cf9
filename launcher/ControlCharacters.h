#pragma once

#include <algorithm>
#include <string_view>

namespace brivel::launcher {

// Whether the text holds a control character (below 0x20, or 0x7f). Such text never reaches a
// header, an argument, a file or the log.
inline bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace brivel::launcher
