#pragma once
// Small byte-wise text functions; none fails, none depends on the process's locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace studio {

// The text with the ASCII letters A to Z made lower case; every other byte, UTF-8 included, stays.
std::string toLower(std::string text);

// True when the text's first bytes equal `prefix`; an empty prefix always matches.
bool startsWith(std::string_view text, std::string_view prefix);

// True when the text's last bytes equal `suffix`; an empty suffix always matches.
bool endsWith(std::string_view text, std::string_view suffix);

// "%llu B" below 1024 bytes, "%.1f KB" below 1048576, else "%.2f MB" (units of 1024).
std::string formatBytes(std::uint64_t bytes);

// True when the text is well-formed UTF-8, as the JSON printer checks it: no stray or missing
// continuation bytes, no overlong forms, no surrogates and nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text cut to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace studio
