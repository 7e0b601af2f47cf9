#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivel {

// Appends the UTF-8 bytes of a code point below 0x110000 (surrogates are the caller's concern) to a
// std::string, or a string of chars with another allocator.
template <class String = std::string>
inline void appendUtf8(String& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The length of the longest start of `text` of at most `maxBytes` bytes that does not split a
// UTF-8 character: a cut inside one moves back to where it starts. Bytes that are not UTF-8 there
// are cut where asked.
inline std::size_t utf8CutLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    const auto continuation = [&text](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t cut = maxBytes;
    for (int step = 0; step < 3 && cut > 0 && continuation(cut); ++step) --cut;
    return continuation(cut) ? maxBytes : cut;
}

} // namespace brivel
