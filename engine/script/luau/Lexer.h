#pragma once

#include "script/luau/AstName.h"
#include "script/luau/Location.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::luau {

// One token. Single-character tokens use the character itself as their type.
struct Lexeme {
    enum Type : uint16_t {
        Eof = 0,
        // 1..255: the character
        Char_END = 256,
        Equal,        // ==
        LessEqual,    // <=
        GreaterEqual, // >=
        NotEqual,     // ~=
        Dot2,         // ..
        Dot3,         // ...
        SkinnyArrow,  // ->
        DoubleColon,  // ::
        FloorDiv,     // //
        AddAssign,
        SubAssign,
        MulAssign,
        DivAssign,
        FloorDivAssign,
        ModAssign,
        PowAssign,
        ConcatAssign,
        InterpStringBegin,  // `text{
        InterpStringMid,    // }text{
        InterpStringEnd,    // }text`
        InterpStringSimple, // `text` without expressions
        RawString,          // [[...]] (data is the text between the brackets)
        QuotedString,       // "..." or '...' (data is the text between the quotes, escapes undecoded)
        Number,
        Name,
        Comment,
        BlockComment,
        Attribute,     // @name
        AttributeOpen, // @[
        BrokenString,
        BrokenComment,
        BrokenUnicode,
        BrokenInterpDoubleBrace,
        Error, // a character that is no token (NUL)
        Reserved_BEGIN,
        ReservedAnd = Reserved_BEGIN,
        ReservedBreak,
        ReservedDo,
        ReservedElse,
        ReservedElseif,
        ReservedEnd,
        ReservedFalse,
        ReservedFor,
        ReservedFunction,
        ReservedIf,
        ReservedIn,
        ReservedLocal,
        ReservedNil,
        ReservedNot,
        ReservedOr,
        ReservedRepeat,
        ReservedReturn,
        ReservedThen,
        ReservedTrue,
        ReservedUntil,
        ReservedWhile,
        Reserved_END
    };

    Type type = Eof;
    Location location;
    const char* data = nullptr; // points into the source
    uint32_t length = 0;
    AstName name;               // Name, reserved words and Attribute
    uint32_t codepoint = 0;     // BrokenUnicode: the character, 0 when the bytes are not UTF-8

    std::string_view text() const { return std::string_view(data, length); }
    // The token as error messages show it: 'name', "string", <eof>, '=='.
    std::string toString() const;
    // A token type as error messages show it when expected: 'end', '(', <eof>.
    static std::string typeToString(Type type);
};

// A comment kept for colouring, completion and directives.
struct Comment {
    enum Kind : uint8_t { Line, Block, Broken };
    Kind kind = Line;
    Location location;
};

// Turns source text into tokens, one token of lookahead. Comments are skipped and recorded.
class Lexer {
public:
    // The source must outlive the lexer; comments (may be null) receives every comment in order.
    Lexer(std::string_view source, NameTable& names, std::vector<Comment>* comments);

    const Lexeme& current() const { return current_; }
    // Advances to the next token that is not a comment and returns it.
    const Lexeme& next();
    // The token after the current one, without advancing.
    const Lexeme& lookahead();
    // Position just past the previous token (the end of the last consumed token).
    Position previousEnd() const { return previousEnd_; }

    static bool isReserved(AstName name);

private:
    enum class Brace : uint8_t { Normal, Interpolated };

    Lexeme readSkippingComments();
    Lexeme read();
    Position position() const { return Position{line_, uint32_t(offset_ - lineStart_)}; }
    char peek(size_t ahead = 0) const {
        return offset_ + ahead < source_.size() ? source_[offset_ + ahead] : '\0';
    }
    void newline(size_t nextOffset) {
        ++line_;
        lineStart_ = nextOffset;
    }
    int skipLongSeparator();
    Lexeme readLongString(Position start, int level, Lexeme::Type ok, Lexeme::Type broken);
    Lexeme readQuotedString(Position start);
    void skipEscape();
    Lexeme readInterpolatedSection(Position start, size_t startOffset, Lexeme::Type endType, Lexeme::Type openType);
    Lexeme readNumber(Position start, size_t startOffset);
    Lexeme readName(Position start, size_t startOffset);
    Lexeme readCommentBody(Position start, size_t startOffset);
    Lexeme readUtf8(Position start, size_t startOffset);
    Lexeme make(Lexeme::Type type, Position start, size_t startOffset, size_t length);

    std::string_view source_;
    NameTable& names_;
    std::vector<Comment>* comments_;
    size_t offset_ = 0;
    size_t lineStart_ = 0;
    uint32_t line_ = 0;
    std::vector<Brace> braces_;
    Lexeme current_;
    Lexeme ahead_;
    bool hasAhead_ = false;
    Position previousEnd_;
};

// Decodes the text between the quotes of a string (escapes included) into out. Returns false on a
// malformed escape (\x, \u{...} or a decimal escape out of range, or a backslash at the end). An
// escaped character without a meaning of its own stands for itself. Quoted and interpolated strings
// decode alike; interpolated only tells which kind raw came from.
bool decodeQuotedString(std::string_view raw, bool interpolated, std::string& out);
// The text of a long string as written: a first line end (\n or \r\n) right after the opening
// bracket is dropped.
std::string_view longStringContent(std::string_view raw);
// The value of a long string: as longStringContent, with every \r\n line end read as \n (a lone \r,
// which ends no line, stays).
void decodeLongString(std::string_view raw, std::string& out);

enum class NumberParse { Ok, Malformed, OutOfRange };
// Reads a number literal: decimal (with exponent), 0x hex and 0b binary, '_' separators allowed.
// OutOfRange is a hex or binary literal past 64 bits: value is then 2^64, and the literal is valid.
NumberParse parseNumberLiteral(std::string_view text, double& value);

} // namespace brivel::luau
