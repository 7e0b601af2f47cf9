#pragma once

// Byte classes and scans of script text shared by checking and completion. ASCII only: every
// other byte (UTF-8 sequences included) is neither a letter, a digit nor a blank.

#include <cstddef>
#include <string_view>

namespace studio::luautext {

inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A character that can start an identifier.
inline bool isNameStart(char c) { return isLetter(c) || c == '_'; }
// A word character: one that can continue an identifier.
inline bool isWord(char c) { return isNameStart(c) || isDigit(c); }
// The blanks that a "\s" of a regular expression matches in the "C" locale.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Calls f(name) for every identifier of the text from start to end that begins at a word boundary
// and ends at one, that is for every maximal run of word characters whose first character can
// start an identifier (so the 'abc' of "1abc" and the 'x' of "0x10" are not names). `first`
// narrows the runs to those whose first character it accepts.
template <class First, class F>
void forEachName(std::string_view text, First first, F f) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (!isWord(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (p < end && isWord(*p))
            ++p;
        if (isNameStart(*start) && first(*start))
            f(std::string_view(start, size_t(p - start)));
    }
}

}  // namespace studio::luautext
