#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace brivel {

namespace formatcheck {

// What an argument is once passed through a C variadic call. Integers are described by their
// promoted size in bytes (positive); everything else by a negative code.
enum : int { kDouble = -1, kLongDouble = -2, kCString = -3, kPointer = -4, kUnsupported = -5 };

template <class T>
consteval int argKind() {
    using U = std::remove_cv_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return kCString;
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        return kPointer;
    } else if constexpr (std::is_same_v<U, long double>) {
        return kLongDouble;
    } else if constexpr (std::is_floating_point_v<U>) {
        return kDouble;
    } else if constexpr ((std::is_integral_v<U> || (std::is_enum_v<U> && std::is_convertible_v<U, int>)) &&
                         sizeof(U) <= 8) {
        return sizeof(U) < sizeof(int) ? int(sizeof(int)) : int(sizeof(U));
    } else {
        return kUnsupported;
    }
}

// Calls to these functions are never evaluated at run time; a call reached while checking a
// format at compile time stops the build, and the function's name says why.
void format_has_more_conversions_than_arguments();
void format_has_fewer_conversions_than_arguments();
void format_argument_does_not_match_its_conversion();
void format_conversion_is_not_supported();
void format_conversion_is_incomplete();

consteval void expect(const int* kinds, std::size_t count, std::size_t& next, int wanted) {
    if (next >= count)
        format_has_more_conversions_than_arguments();
    if (kinds[next] != wanted)
        format_argument_does_not_match_its_conversion();
    ++next;
}

// Walks a printf format and checks every conversion against the argument kinds, in order.
// %n and wide strings are refused.
consteval void check(const char* f, const int* kinds, std::size_t count) {
    std::size_t next = 0;
    for (std::size_t i = 0; f[i] != '\0'; ++i) {
        if (f[i] != '%')
            continue;
        ++i;
        if (f[i] == '%')
            continue;
        while (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0')
            ++i;
        if (f[i] == '*') {
            expect(kinds, count, next, int(sizeof(int)));
            ++i;
        }
        while (f[i] >= '0' && f[i] <= '9')
            ++i;
        if (f[i] == '.') {
            ++i;
            if (f[i] == '*') {
                expect(kinds, count, next, int(sizeof(int)));
                ++i;
            }
            while (f[i] >= '0' && f[i] <= '9')
                ++i;
        }
        int integerSize = int(sizeof(int));
        bool longDouble = false;
        bool wide = false;
        switch (f[i]) {
        case 'h':
            i += f[i + 1] == 'h' ? 2 : 1;
            break;
        case 'l':
            if (f[i + 1] == 'l') {
                integerSize = int(sizeof(long long));
                i += 2;
            } else {
                integerSize = int(sizeof(long));
                wide = true;
                ++i;
            }
            break;
        case 'j':
            integerSize = int(sizeof(std::intmax_t));
            ++i;
            break;
        case 'z':
            integerSize = int(sizeof(std::size_t));
            ++i;
            break;
        case 't':
            integerSize = int(sizeof(std::ptrdiff_t));
            ++i;
            break;
        case 'L':
            longDouble = true;
            ++i;
            break;
        default:
            break;
        }
        switch (f[i]) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            expect(kinds, count, next, integerSize);
            break;
        case 'c':
            expect(kinds, count, next, int(sizeof(int)));
            break;
        case 's':
            if (wide)
                format_conversion_is_not_supported();
            expect(kinds, count, next, kCString);
            break;
        case 'p':
            expect(kinds, count, next, kPointer);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            expect(kinds, count, next, longDouble ? kLongDouble : kDouble);
            break;
        case '\0':
            format_conversion_is_incomplete();
            return;
        default:
            format_conversion_is_not_supported();
        }
    }
    if (next != count)
        format_has_fewer_conversions_than_arguments();
}

// A format text checked at compile time against the argument types; only a string literal
// (or another constant) converts to it, so no run-time text can ever act as a format.
template <class... Args>
class FormatString {
public:
    template <class Text>
        requires std::is_convertible_v<const Text&, const char*>
    consteval FormatString(const Text& text) : text_(text) {
        constexpr int kinds[sizeof...(Args) + 1] = {argKind<Args>()..., 0};
        check(text_, kinds, sizeof...(Args));
    }
    const char* c_str() const { return text_; }

private:
    const char* text_;
};

inline const char* passArg(const std::string& value) { return value.c_str(); }
template <class T>
const T& passArg(const T& value) {
    return value;
}

// vsnprintf twice: measure, then format into a string of exactly that length.
std::string formatChecked(const char* fmt, ...);

} // namespace formatcheck

// printf-style formatting into a std::string. `fmt` must be a string literal whose conversions
// match the arguments (checked at compile time); a std::string argument serves a "%s".
// Returns an empty string when the text is empty or the C library reports an encoding error.
template <class... Args>
std::string format(formatcheck::FormatString<std::type_identity_t<Args>...> fmt, const Args&... args) {
    return formatcheck::formatChecked(fmt.c_str(), formatcheck::passArg(args)...);
}

// Appends `v` as numbers are printed for people: "%.14g".
void appendNumber(std::string& out, double v);

} // namespace brivel
