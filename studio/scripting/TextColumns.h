#pragma once
// How the script editor measures a line: columns count characters, a tab advances to the next
// multiple of the tab size, and a UTF-8 sequence is one character. The text widget, the
// autocomplete popup and the find bar all convert positions with these, so they agree.

#include <cstddef>
#include <string_view>

namespace studio {

// Bytes of the character that starts at `index`: the length of its UTF-8 sequence, or 1 for a byte
// that starts no complete sequence (such a byte is a character of its own); 0 at or past the end.
inline std::size_t utf8CharacterLength(std::string_view line, std::size_t index) {
    if (index >= line.size())
        return 0;
    const unsigned char lead = static_cast<unsigned char>(line[index]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    if (length == 1 || index + length > line.size())
        return 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(line[index + k]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// The column after a character that starts at `column`.
inline int advanceColumn(char first, int column, int tabSize) {
    return first == '\t' ? (column / tabSize + 1) * tabSize : column + 1;
}

// The byte index of the first character at which the columns before it reach `column`; the
// line's length when no character does. A column inside a tab gives the index after the tab.
inline std::size_t columnToIndex(std::string_view line, int column, int tabSize) {
    std::size_t index = 0;
    int width = 0;
    while (index < line.size() && width < column) {
        width = advanceColumn(line[index], width, tabSize);
        index += utf8CharacterLength(line, index);
    }
    return index;
}

// The columns of the characters that start before byte `index` (the line's end at most).
inline int indexToColumn(std::string_view line, std::size_t index, int tabSize) {
    std::size_t at = 0;
    int width = 0;
    while (at < line.size() && at < index) {
        width = advanceColumn(line[at], width, tabSize);
        at += utf8CharacterLength(line, at);
    }
    return width;
}

}  // namespace studio
