#include "studio/scripting/SyntaxColouring.h"

#include "script/luau/Allocator.h"
#include "script/luau/Lexer.h"

#include <algorithm>

namespace studio {
namespace {

using brivel::luau::Lexeme;
using brivel::luau::Position;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lexer skips a byte order mark and a "#!" line at the start of its text, so lexing may only
// begin at a line where that reads the same as in the whole text.
bool canLexFrom(const std::vector<CodeLine>& lines, int line) {
    if (line == 0)
        return true;
    std::string_view text = lines[size_t(line)].text;
    return text.substr(0, 2) != "#!" && text.substr(0, 3) != kByteOrderMark;
}

SyntaxColour tokenColour(const Lexeme& lexeme) {
    switch (lexeme.type) {
    case Lexeme::Number: return SyntaxColour::Number;
    case Lexeme::RawString:
    case Lexeme::QuotedString:
    case Lexeme::InterpStringBegin:
    case Lexeme::InterpStringMid:
    case Lexeme::InterpStringEnd:
    case Lexeme::InterpStringSimple:
    case Lexeme::BrokenString:
    case Lexeme::BrokenInterpDoubleBrace: return SyntaxColour::String;
    case Lexeme::Comment: return SyntaxColour::Comment;
    case Lexeme::BlockComment:
    case Lexeme::BrokenComment: return SyntaxColour::MultiLineComment;
    case Lexeme::Attribute:
    case Lexeme::AttributeOpen: return SyntaxColour::Preprocessor;
    case Lexeme::BrokenUnicode:
    case Lexeme::Error:
    case Lexeme::Eof: return SyntaxColour::Default;
    default: return SyntaxColour::Punctuation;
    }
}

bool isNameToken(Lexeme::Type type) {
    return type == Lexeme::Name || (type >= Lexeme::Reserved_BEGIN && type < Lexeme::Reserved_END);
}

// One lexing run over the lines [start, chunkEnd), which end at a line break when more lines follow.
class ColouringRun {
public:
    enum class Outcome { Done, Converged, NeedMore, Stopped };

    ColouringRun(std::vector<CodeLine>& lines, int start, int chunkEnd, int last, int budgetEnd, const NameColour& nameColour)
        : lines_(lines), start_(start), chunkEnd_(chunkEnd), last_(last), budgetEnd_(budgetEnd), nameColour_(nameColour),
          truncated_(size_t(chunkEnd) < lines.size()) {
        for (int line = start; line < chunkEnd; ++line) {
            offsets_.push_back(buffer_.size());
            buffer_ += lines[size_t(line)].text;
            if (size_t(line) + 1 < lines.size())
                buffer_ += '\n';
        }
        if (start == 0 && std::string_view(buffer_).substr(0, 3) == kByteOrderMark)
            firstLineShift_ = 3;  // the lexer counts the first line's columns after the mark
        lastClean_ = start;
    }

    // The latest line at which a later run may start again; meaningful after NeedMore.
    int lastClean() const { return lastClean_; }
    // The last line whose colours and flag this run has replaced.
    int reached() const { return current_; }
    // The line where the run converged or stopped.
    int endLine() const { return endLine_; }

    Outcome run() {
        brivel::luau::Allocator allocator;
        brivel::luau::NameTable names(allocator);
        std::vector<brivel::luau::Comment> comments;
        brivel::luau::Lexer lexer(buffer_, names, &comments);
        // The run starts outside any token, by its caller's choice; a stale line may not say so yet.
        lines_[size_t(start_)].cleanStart = true;
        resetLine(start_);
        current_ = start_;
        size_t seenComments = 0;
        const Lexeme* lexeme = &lexer.current();
        for (;;) {
            for (; seenComments < comments.size(); ++seenComments) {
                const brivel::luau::Comment& comment = comments[seenComments];
                SyntaxColour colour = comment.kind == brivel::luau::Comment::Line ? SyntaxColour::Comment
                                                                                  : SyntaxColour::MultiLineComment;
                if (Outcome outcome = span(comment.location.begin, comment.location.end, colour); outcome != Outcome::Done)
                    return outcome;
            }
            if (lexeme->type == Lexeme::Eof) {
                if (truncated_)
                    return Outcome::NeedMore;
                // Blank lines after the last token.
                for (int line = current_ + 1; size_t(line) < lines_.size(); ++line)
                    if (Outcome outcome = enterBetweenTokens(line); outcome != Outcome::Done)
                        return outcome;
                return Outcome::Done;
            }
            // A broken comment is also recorded as a comment, and was coloured as one above.
            if (lexeme->type != Lexeme::BrokenComment) {
                SyntaxColour colour = tokenColour(*lexeme);
                if (isNameToken(lexeme->type))
                    colour = nameColourOf(*lexeme);
                if (Outcome outcome = span(lexeme->location.begin, lexeme->location.end, colour); outcome != Outcome::Done)
                    return outcome;
                followBraces(*lexeme);
            }
            lexeme = &lexer.next();
        }
    }

private:
    int absoluteLine(uint32_t line) const { return start_ + int(line); }
    size_t column(const Position& p) const { return p.column + (p.line == 0 ? firstLineShift_ : 0); }

    void resetLine(int line) {
        CodeLine& code = lines_[size_t(line)];
        code.colours.assign(code.text.size(), SyntaxColour::Default);
    }

    // Enters a line whose start lies between two tokens. Converged when the line begins outside
    // any token now as it did before and it is past the edit; Stopped (leaving the line as it was)
    // when it begins outside any token past the budget; else Done.
    Outcome enterBetweenTokens(int line) {
        bool clean = braces_.empty();
        CodeLine& code = lines_[size_t(line)];
        if (line > last_ && clean && code.cleanStart) {
            endLine_ = line;
            return Outcome::Converged;
        }
        if (clean && line >= budgetEnd_ && canLexFrom(lines_, line)) {
            endLine_ = line;
            return Outcome::Stopped;
        }
        code.cleanStart = clean;
        resetLine(line);
        current_ = line;
        if (clean && canLexFrom(lines_, line))
            lastClean_ = line;
        return Outcome::Done;
    }

    // Colours one token or comment from begin to end (view positions); Done to go on.
    Outcome span(const Position& begin, const Position& end, SyntaxColour colour) {
        // A token that runs into the end of a cut-off text may continue past it.
        if (truncated_ && absoluteLine(end.line) >= chunkEnd_)
            return Outcome::NeedMore;
        int beginLine = absoluteLine(begin.line);
        int endLine = absoluteLine(end.line);
        for (int line = current_ + 1; line <= beginLine; ++line)
            if (Outcome outcome = enterBetweenTokens(line); outcome != Outcome::Done)
                return outcome;
        for (int line = current_ + 1; line <= endLine; ++line) {
            lines_[size_t(line)].cleanStart = false;
            resetLine(line);
            current_ = line;
        }
        for (int line = beginLine; line <= endLine; ++line) {
            CodeLine& code = lines_[size_t(line)];
            size_t from = line == beginLine ? column(begin) : 0;
            size_t to = line == endLine ? column(end) : code.text.size();
            to = std::min(to, code.text.size());
            if (from < to)
                std::fill(code.colours.begin() + std::ptrdiff_t(from), code.colours.begin() + std::ptrdiff_t(to), colour);
        }
        return Outcome::Done;
    }

    SyntaxColour nameColourOf(const Lexeme& lexeme) {
        uint32_t id = lexeme.name ? lexeme.name.id() : 0;
        if (!lexeme.name)
            return nameColour_(lexeme.text());
        if (id >= nameCache_.size())
            nameCache_.resize(size_t(id) + 1, kUnknown);
        if (nameCache_[id] == kUnknown)
            nameCache_[id] = uint8_t(nameColour_(lexeme.text()));
        return SyntaxColour(nameCache_[id]);
    }

    // Mirrors the lexer's stack of open braces, which decides whether a '}' continues an
    // interpolated string: a line inside such an expression does not begin outside every token.
    void followBraces(const Lexeme& lexeme) {
        switch (int(lexeme.type)) {
        case '{': braces_.push_back(false); break;
        case '}':
            if (!braces_.empty())
                braces_.pop_back();
            break;
        case Lexeme::InterpStringBegin: braces_.push_back(true); break;
        case Lexeme::InterpStringEnd:
            if (!braces_.empty())
                braces_.pop_back();
            break;
        case Lexeme::BrokenString:
        case Lexeme::BrokenInterpDoubleBrace: {
            // A broken section that continued an interpolated string has used up its brace.
            const Position& begin = lexeme.location.begin;
            size_t at = offsets_[begin.line] + column(begin);
            if (at < buffer_.size() && buffer_[at] == '}' && !braces_.empty())
                braces_.pop_back();
            break;
        }
        default: break;
        }
    }

    static constexpr uint8_t kUnknown = 0xFF;

    std::vector<CodeLine>& lines_;
    int start_;
    int chunkEnd_;
    int last_;
    int budgetEnd_;
    const NameColour& nameColour_;
    bool truncated_;
    std::string buffer_;
    std::vector<size_t> offsets_;
    size_t firstLineShift_ = 0;
    int current_ = 0;
    int lastClean_ = 0;
    int endLine_ = -1;
    std::vector<bool> braces_;  // true: the brace of an interpolated string
    std::vector<uint8_t> nameCache_;
};

}  // namespace

// Lexes from `start`, a line that begins outside any token, until a line past `last` begins
// outside any token as it did before, or the text ends, or a line at or past `budgetEnd` begins
// outside any token (where it stops and the stale lines start).
void SyntaxColourer::colour(std::vector<CodeLine>& lines, int start, int last, int budgetEnd) {
    const int count = int(lines.size());
    const int staleBefore = staleFrom_;
    const int staleLastBefore = staleLast_;
    lines[0].cleanStart = true;
    int span = last - start + 1 + 32;
    for (;;) {
        int chunkEnd = span >= count - start ? count : start + span;
        ColouringRun run(lines, start, chunkEnd, last, budgetEnd, nameColour_);
        switch (run.run()) {
        case ColouringRun::Outcome::Done:
            staleFrom_ = staleLast_ = -1;
            return;
        case ColouringRun::Outcome::Converged:
            // Converging before the stale lines leaves them stale.
            if (staleBefore < 0 || run.endLine() >= staleBefore)
                staleFrom_ = staleLast_ = -1;
            return;
        case ColouringRun::Outcome::Stopped: {
            // No later run may converge on the line where this one stopped, whose flag is from
            // before; nor before older stale lines it did not reach, whose colours do not follow.
            int stop = run.endLine();
            lines[size_t(stop)].cleanStart = false;
            staleLast_ = std::max(last, staleLastBefore);
            if (staleBefore >= 0 && stop < staleBefore)
                staleLast_ = std::max(staleLast_, staleBefore);
            staleFrom_ = stop;
            return;
        }
        case ColouringRun::Outcome::NeedMore:
            break;
        }
        // The lines before the last clean start are final; lex on from there with the rest of the
        // text at once (a token this long is rare). The lines this run reached hold new flags, so
        // the next run cannot compare with them.
        start = std::max(start, run.lastClean());
        last = std::max(last, run.reached());
        span = count;
    }
}

void SyntaxColourer::colourAll(std::vector<CodeLine>& lines) {
    staleFrom_ = staleLast_ = -1;
    colour(lines, 0, int(lines.size()) - 1, int(lines.size()));
}

void SyntaxColourer::linesReplaced(std::vector<CodeLine>& lines, int first, int oldLast, int newLast, int lineBudget) {
    const int count = int(lines.size());
    first = std::clamp(first, 0, count - 1);
    newLast = std::clamp(newLast, first, count - 1);
    // The stale lines move with the text.
    const int delta = newLast - oldLast;
    if (staleFrom_ >= 0) {
        if (staleFrom_ > oldLast)
            staleFrom_ += delta;
        else if (staleFrom_ >= first)
            staleFrom_ = first;
        if (staleLast_ > oldLast)
            staleLast_ += delta;
        else if (staleLast_ >= first)
            staleLast_ = newLast;
        if (staleFrom_ >= count)
            staleFrom_ = staleLast_ = -1;
    }
    int start;
    if (staleFrom_ >= 0 && staleFrom_ < first) {
        // Flags from the stale lines on cannot be trusted; the first of them begins outside any token.
        start = staleFrom_;
    } else {
        // The lines before `first` are up to date; the flag of `first` itself may belong to a line
        // that the edit replaced.
        start = first > 0 ? first - 1 : 0;
        while (start > 0 && (!lines[size_t(start)].cleanStart || !canLexFrom(lines, start)))
            --start;
    }
    int last = staleFrom_ >= 0 ? std::max(newLast, staleLast_) : newLast;
    colour(lines, start, last, start + std::max(1, lineBudget));
}

bool SyntaxColourer::continueColouring(std::vector<CodeLine>& lines, int lineBudget) {
    if (staleFrom_ < 0)
        return true;
    if (staleFrom_ >= int(lines.size())) {
        staleFrom_ = staleLast_ = -1;
        return true;
    }
    int start = staleFrom_;
    colour(lines, start, std::max(start, staleLast_), start + std::max(1, lineBudget));
    return staleFrom_ < 0;
}

}  // namespace studio
