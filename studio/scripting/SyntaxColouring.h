#pragma once
// Colouring of Luau text, one colour per byte, by the project's own Luau lexer. Only the lines
// that an edit can affect are lexed again: lexing starts at the nearest line that begins outside
// any token and stops at the first line past the edit whose start is again outside any token, as
// it was before the edit.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// What a byte of code is; the text widget's palette starts with these roles in this order.
enum class SyntaxColour : std::uint8_t {
    Default,
    Keyword,
    Number,
    String,
    Punctuation,
    Preprocessor,  // attributes such as @native
    Identifier,
    KnownIdentifier,
    Comment,
    MultiLineComment,
};

// One line of text without its line break, with the colour of each of its bytes.
struct CodeLine {
    std::string text;
    std::vector<SyntaxColour> colours;  // one per byte of `text`
    bool cleanStart = true;             // the line begins outside any token (kept by the colourer)
};

// Tells what a name (a reserved word or an identifier) is: Keyword, KnownIdentifier or Identifier.
using NameColour = std::function<SyntaxColour(std::string_view name)>;

// Colours the lines again after an edit changed lines [first, last] (indices after the edit): the
// lines before `first` and after `last` are as they were, with their colours and flags; the changed
// lines need neither. `lines` holds at least one line.
void recolourLines(std::vector<CodeLine>& lines, int first, int last, const NameColour& nameColour);

}  // namespace studio
