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

namespace brivel {

void appendNumber(std::string& out, double v) {
    // Every "%.14g" text fits: sign, 14 digits, point, exponent ("-1.2345678901234e-308" is 21).
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.14g", v);
    if (n > 0) out.append(buffer, std::size_t(n) < sizeof buffer ? std::size_t(n) : sizeof buffer - 1);
}

} // namespace brivel
