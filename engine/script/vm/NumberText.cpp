#include "script/vm/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <lua.hpp>

namespace brivel::vm {

char* formatNumber(char* out, double value) {
    if (std::isnan(value)) return std::strcpy(out, "nan") + 3;
    if (std::isinf(value)) {
        const char* text = value > 0 ? "inf" : "-inf";
        size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        return out + length;
    }
    if (value == 0) {
        if (std::signbit(value)) *out++ = '-';
        *out++ = '0';
        return out;
    }
    // Shortest digits in scientific form: "-d.ddde+XX".
    char scientific[kNumberTextSize];
    char* end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char* p = scientific;
    if (*p == '-') *out++ = *p++;
    char digits[24];
    int count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    if (exponent >= -6 && exponent <= 20) {
        if (exponent < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i) *out++ = '0';
            std::memcpy(out, digits, count);
            return out + count;
        }
        int whole = exponent + 1;
        for (int i = 0; i < whole; ++i) *out++ = i < count ? digits[i] : '0';
        if (count > whole) {
            *out++ = '.';
            std::memcpy(out, digits + whole, count - whole);
            out += count - whole;
        }
        return out;
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, count - 1);
        out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

std::string numberText(double value) {
    char buffer[kNumberTextSize];
    return std::string(buffer, formatNumber(buffer, value));
}

void pushNumberText(lua_State* L, double value) {
    char text[kNumberTextSize];
    lua_pushlstring(L, text, static_cast<size_t>(formatNumber(text, value) - text));
}

}  // namespace brivel::vm
