#include "core/Format.h"

#include <cstdarg>
#include <cstdio>

namespace brivel::formatcheck {

std::string formatChecked(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        text.resize(std::size_t(needed));
        // The string's terminator takes the last of the n + 1 bytes.
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

} // namespace brivel::formatcheck
