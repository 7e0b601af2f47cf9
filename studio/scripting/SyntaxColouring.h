#pragma once
// Colouring of Luau text, one colour per byte, by the project's own Luau lexer. Only the lines
// that an edit can affect are lexed again: lexing starts at the nearest line that begins outside
// any token and stops at the first line past the edit whose start is again outside any token, as
// it was before the edit.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

// Keeps the colours of a text's lines up to date across edits. An edit lexes from the nearest line
// before it that begins outside any token until the first line after it that begins outside any
// token now as it did before. When that runs past a budget of lines (a keystroke that opens a
// block comment turns the rest of the text into one), lexing stops at a line that begins outside
// any token, and the lines from there on keep their old colours until continueColouring reaches
// them. `lines` always holds at least one line.
class SyntaxColourer {
public:
    explicit SyntaxColourer(NameColour nameColour) : nameColour_(std::move(nameColour)) {}

    // Colours every line, without a budget (a new text, or new names).
    void colourAll(std::vector<CodeLine>& lines);
    // After an edit replaced the lines [first, oldLast] by the lines [first, newLast] (the lines
    // before and after keep their colours and flags; the new ones need neither).
    void linesReplaced(std::vector<CodeLine>& lines, int first, int oldLast, int newLast, int lineBudget);
    // Colours on where an earlier call stopped, for about `lineBudget` lines; true when every line is
    // up to date.
    bool continueColouring(std::vector<CodeLine>& lines, int lineBudget);
    // The first line whose colours may be out of date, or -1 when none is.
    int staleFrom() const { return staleFrom_; }

private:
    void colour(std::vector<CodeLine>& lines, int start, int last, int budgetEnd);

    NameColour nameColour_;
    int staleFrom_ = -1;  // a line that begins outside any token; colours from it on may be old
    int staleLast_ = -1;  // lines up to here changed since they were last coloured
};

}  // namespace studio
