#include "script/luau/Lexer.h"

#include "core/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace brivel::luau {

namespace {

const char* const kReserved[] = {"and",   "break", "do",     "else",   "elseif", "end",  "false",
                                 "for",   "function", "if",  "in",     "local",  "nil",  "not",
                                 "or",    "repeat", "return", "then",  "true",   "until", "while"};

enum : uint8_t { kAlpha = 1, kDigit = 2, kSpace = 4, kHex = 8 };

struct CharTable {
    uint8_t flags[256] = {};
    constexpr CharTable() {
        for (int c = 'a'; c <= 'z'; ++c)
            flags[c] |= kAlpha;
        for (int c = 'A'; c <= 'Z'; ++c)
            flags[c] |= kAlpha;
        flags[int('_')] |= kAlpha;
        for (int c = '0'; c <= '9'; ++c)
            flags[c] |= kDigit | kHex;
        for (int c = 'a'; c <= 'f'; ++c)
            flags[c] |= kHex;
        for (int c = 'A'; c <= 'F'; ++c)
            flags[c] |= kHex;
        for (char c : {' ', '\t', '\r', '\n', '\v', '\f'})
            flags[int(c)] |= kSpace;
    }
};
constexpr CharTable kChars;

inline bool isAlpha(char c) { return kChars.flags[uint8_t(c)] & kAlpha; }
inline bool isDigit(char c) { return kChars.flags[uint8_t(c)] & kDigit; }
inline bool isAlnum(char c) { return kChars.flags[uint8_t(c)] & (kAlpha | kDigit); }
inline bool isSpace(char c) { return kChars.flags[uint8_t(c)] & kSpace; }
inline bool isHex(char c) { return kChars.flags[uint8_t(c)] & kHex; }

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

} // namespace

std::string Lexeme::typeToString(Type type) {
    switch (type) {
    case Eof: return "<eof>";
    case Equal: return "'=='";
    case LessEqual: return "'<='";
    case GreaterEqual: return "'>='";
    case NotEqual: return "'~='";
    case Dot2: return "'..'";
    case Dot3: return "'...'";
    case SkinnyArrow: return "'->'";
    case DoubleColon: return "'::'";
    case FloorDiv: return "'//'";
    case AddAssign: return "'+='";
    case SubAssign: return "'-='";
    case MulAssign: return "'*='";
    case DivAssign: return "'/='";
    case FloorDivAssign: return "'//='";
    case ModAssign: return "'%='";
    case PowAssign: return "'^='";
    case ConcatAssign: return "'..='";
    case InterpStringBegin:
    case InterpStringMid:
    case InterpStringEnd:
    case InterpStringSimple: return "interpolated string";
    case RawString:
    case QuotedString: return "string";
    case Number: return "number";
    case Name: return "identifier";
    case Comment:
    case BlockComment: return "comment";
    case Attribute:
    case AttributeOpen: return "attribute";
    case BrokenString: return "malformed string";
    case BrokenComment: return "unfinished comment";
    case BrokenUnicode: return "invalid UTF-8 sequence";
    case BrokenInterpDoubleBrace: return "'{{', which is invalid (did you mean '\\{'?)";
    case Error: return "invalid character";
    default: break;
    }
    if (type >= Reserved_BEGIN && type < Reserved_END)
        return std::string("'") + kReserved[type - Reserved_BEGIN] + "'";
    if (type < Char_END) {
        char buffer[16];
        if (type >= ' ' && type < 127)
            std::snprintf(buffer, sizeof buffer, "'%c'", char(type));
        else
            std::snprintf(buffer, sizeof buffer, "'<%d>'", int(type));
        return buffer;
    }
    return "<unknown>";
}

std::string Lexeme::toString() const {
    switch (type) {
    case RawString:
    case QuotedString: return "\"" + std::string(text()) + "\"";
    case Number: return "'" + std::string(text()) + "'";
    case Name: return "'" + std::string(name.view()) + "'";
    case Attribute: return "'@" + std::string(name.view()) + "'";
    case AttributeOpen: return "'@['";
    case InterpStringBegin:
    case InterpStringSimple: return "`" + std::string(text()) + (type == InterpStringBegin ? "{" : "`");
    case InterpStringMid:
    case InterpStringEnd: return "}" + std::string(text()) + (type == InterpStringMid ? "{" : "`");
    case BrokenUnicode:
        if (codepoint) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "Unicode character U+%x", codepoint);
            return buffer;
        }
        return "invalid UTF-8 sequence";
    default: return typeToString(type);
    }
}

Lexer::Lexer(std::string_view source, NameTable& names, std::vector<Comment>* comments)
    : source_(source), names_(names), comments_(comments) {
    for (size_t i = 0; i < std::size(kReserved); ++i)
        names_.addTagged(kReserved[i], uint16_t(Lexeme::Reserved_BEGIN + i));
    // A UTF-8 byte order mark at the very start is not part of the script.
    if (source_.size() >= 3 && source_.substr(0, 3) == "\xEF\xBB\xBF")
        offset_ = lineStart_ = 3;
    // Neither is a first line starting with "#!", so scripts can be made executable.
    if (source_.substr(offset_, 2) == "#!") {
        while (offset_ < source_.size() && source_[offset_] != '\n' && source_[offset_] != '\r')
            ++offset_;
    }
    current_ = readSkippingComments();
}

bool Lexer::isReserved(AstName name) {
    if (!name)
        return false;
    for (const char* word : kReserved)
        if (name == word)
            return true;
    return false;
}

const Lexeme& Lexer::next() {
    previousEnd_ = current_.location.end;
    if (hasAhead_) {
        current_ = ahead_;
        hasAhead_ = false;
    } else {
        current_ = readSkippingComments();
    }
    return current_;
}

const Lexeme& Lexer::lookahead() {
    if (!hasAhead_) {
        ahead_ = readSkippingComments();
        hasAhead_ = true;
    }
    return ahead_;
}

Lexeme Lexer::readSkippingComments() {
    for (;;) {
        Lexeme lexeme = read();
        if (lexeme.type != Lexeme::Comment && lexeme.type != Lexeme::BlockComment && lexeme.type != Lexeme::BrokenComment)
            return lexeme;
        if (comments_)
            comments_->push_back(Comment{lexeme.type == Lexeme::Comment        ? Comment::Line
                                         : lexeme.type == Lexeme::BlockComment ? Comment::Block
                                                                               : Comment::Broken,
                                         lexeme.location});
        if (lexeme.type == Lexeme::BrokenComment)
            return lexeme;
    }
}

Lexeme Lexer::make(Lexeme::Type type, Position start, size_t startOffset, size_t length) {
    offset_ = startOffset + length;
    Lexeme lexeme;
    lexeme.type = type;
    lexeme.location = Location{start, position()};
    lexeme.data = source_.data() + startOffset;
    lexeme.length = uint32_t(length);
    return lexeme;
}

// At '[': returns the level of a long bracket "[==[", -1 for a plain '[', -2 for '[=' not followed by '['.
// Leaves the offset after the separator when it returns a level.
int Lexer::skipLongSeparator() {
    size_t i = offset_ + 1;
    int level = 0;
    while (i < source_.size() && source_[i] == '=') {
        ++level;
        ++i;
    }
    if (i < source_.size() && source_[i] == '[') {
        offset_ = i + 1;
        return level;
    }
    return level == 0 ? -1 : -2;
}

Lexeme Lexer::readLongString(Position start, int level, Lexeme::Type ok, Lexeme::Type broken) {
    size_t startOffset = offset_; // after the opening bracket
    size_t tokenStart = startOffset;
    while (offset_ < source_.size()) {
        char c = source_[offset_];
        if (c == ']') {
            size_t i = offset_ + 1;
            int closing = 0;
            while (i < source_.size() && source_[i] == '=') {
                ++closing;
                ++i;
            }
            if (closing == level && i < source_.size() && source_[i] == ']') {
                Lexeme lexeme;
                lexeme.type = ok;
                lexeme.data = source_.data() + tokenStart;
                lexeme.length = uint32_t(offset_ - tokenStart);
                offset_ = i + 1;
                lexeme.location = Location{start, position()};
                return lexeme;
            }
            offset_ = i;
        } else if (c == '\n') {
            newline(++offset_);
        } else {
            ++offset_;
        }
    }
    Lexeme lexeme;
    lexeme.type = broken;
    lexeme.data = source_.data() + tokenStart;
    lexeme.length = uint32_t(offset_ - tokenStart);
    lexeme.location = Location{start, position()};
    return lexeme;
}

Lexeme Lexer::readQuotedString(Position start) {
    char quote = source_[offset_];
    size_t contentStart = ++offset_;
    for (;;) {
        if (offset_ >= source_.size())
            return make(Lexeme::BrokenString, start, contentStart - 1, offset_ - contentStart + 1);
        char c = source_[offset_];
        if (c == quote)
            break;
        if (c == '\n' || c == '\r')
            return make(Lexeme::BrokenString, start, contentStart - 1, offset_ - contentStart + 1);
        if (c == '\\') {
            skipEscape();
            continue;
        }
        ++offset_;
    }
    Lexeme lexeme;
    lexeme.type = Lexeme::QuotedString;
    lexeme.data = source_.data() + contentStart;
    lexeme.length = uint32_t(offset_ - contentStart);
    ++offset_;
    lexeme.location = Location{start, position()};
    return lexeme;
}

// Reads the text of an interpolated string up to '{' (openType) or '`' (endType); the offset is just
// past the opening '`' or '}'.
// Steps over an escape sequence inside a string; `offset_` is at its backslash. Only what
// matters for finding the string's end is looked at: line breaks (counted), "\z" with the
// blanks it swallows, and "\u{...}", whose brace must not open an interpolated expression.
// What the escape means is decoded later.
void Lexer::skipEscape() {
    ++offset_;
    char e = peek();
    if (e == '\n') {
        newline(++offset_);
    } else if (e == '\r') {
        // Lines are counted at '\n' only, as everywhere else.
        ++offset_;
        if (peek() == '\n')
            newline(++offset_);
    } else if (e == 'z') {
        ++offset_;
        while (offset_ < source_.size() && isSpace(source_[offset_])) {
            if (source_[offset_] == '\n')
                newline(offset_ + 1);
            ++offset_;
        }
    } else if (e == 'u' && peek(1) == '{') {
        offset_ += 2;
        while (offset_ < source_.size() && isHex(source_[offset_]))
            ++offset_;
        if (peek() == '}')
            ++offset_;
    } else if (offset_ < source_.size()) {
        ++offset_;
    }
}

Lexeme Lexer::readInterpolatedSection(Position start, size_t startOffset, Lexeme::Type endType, Lexeme::Type openType) {
    size_t contentStart = offset_;
    for (;;) {
        if (offset_ >= source_.size())
            return make(Lexeme::BrokenString, start, startOffset, offset_ - startOffset);
        char c = source_[offset_];
        if (c == '\n' || c == '\r')
            return make(Lexeme::BrokenString, start, startOffset, offset_ - startOffset);
        if (c == '\\') {
            skipEscape();
            continue;
        }
        if (c == '`' || c == '{') {
            if (c == '{' && peek(1) == '{') {
                // The rest of the string is not lexed as code: skip to its end to keep errors few.
                size_t end = offset_ + 2;
                while (end < source_.size() && source_[end] != '`' && source_[end] != '\n' && source_[end] != '\r')
                    ++end;
                if (end < source_.size() && source_[end] == '`')
                    ++end;
                return make(Lexeme::BrokenInterpDoubleBrace, start, startOffset, end - startOffset);
            }
            Lexeme lexeme;
            lexeme.type = c == '`' ? endType : openType;
            lexeme.data = source_.data() + contentStart;
            lexeme.length = uint32_t(offset_ - contentStart);
            ++offset_;
            lexeme.location = Location{start, position()};
            if (c == '{')
                braces_.push_back(Brace::Interpolated);
            return lexeme;
        }
        ++offset_;
    }
}

Lexeme Lexer::readNumber(Position start, size_t startOffset) {
    size_t i = offset_;
    while (i < source_.size() && (isDigit(source_[i]) || source_[i] == '.' || source_[i] == '_'))
        ++i;
    if (i < source_.size() && (source_[i] == 'e' || source_[i] == 'E')) {
        ++i;
        if (i < source_.size() && (source_[i] == '+' || source_[i] == '-'))
            ++i;
    }
    // The tail (hex digits, a malformed suffix) takes no '.': 0x10..x is a number and a concatenation.
    while (i < source_.size() && isAlnum(source_[i]))
        ++i;
    return make(Lexeme::Number, start, startOffset, i - startOffset);
}

Lexeme Lexer::readName(Position start, size_t startOffset) {
    size_t i = offset_ + 1;
    while (i < source_.size() && isAlnum(source_[i]))
        ++i;
    Lexeme lexeme = make(Lexeme::Name, start, startOffset, i - startOffset);
    uint16_t tag = 0;
    lexeme.name = names_.intern(lexeme.text(), &tag);
    if (tag)
        lexeme.type = Lexeme::Type(tag);
    return lexeme;
}

Lexeme Lexer::readCommentBody(Position start, size_t startOffset) {
    // offset_ is after "--"
    if (peek() == '[') {
        int level = skipLongSeparator();
        if (level >= 0) {
            Lexeme lexeme = readLongString(start, level, Lexeme::BlockComment, Lexeme::BrokenComment);
            lexeme.data = source_.data() + startOffset;
            lexeme.length = uint32_t(offset_ - startOffset);
            return lexeme;
        }
    }
    size_t i = offset_;
    while (i < source_.size() && source_[i] != '\n' && source_[i] != '\r')
        ++i;
    return make(Lexeme::Comment, start, startOffset, i - startOffset);
}

Lexeme Lexer::readUtf8(Position start, size_t startOffset) {
    auto byte = [&](size_t i) -> uint8_t { return i < source_.size() ? uint8_t(source_[i]) : 0; };
    uint8_t lead = byte(offset_);
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0xF8)
        extra = 0;
    uint32_t cp = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : lead & 0x1F;
    bool valid = extra > 0;
    for (int k = 1; k <= extra; ++k) {
        uint8_t b = byte(offset_ + k);
        if ((b & 0xC0) != 0x80) {
            valid = false;
            extra = k - 1;
            break;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    Lexeme lexeme = make(Lexeme::BrokenUnicode, start, startOffset, size_t(extra) + 1);
    lexeme.codepoint = valid ? cp : 0;
    return lexeme;
}

Lexeme Lexer::read() {
    for (;;) {
        if (offset_ >= source_.size())
            return make(Lexeme::Eof, position(), offset_, 0);
        char c = source_[offset_];
        if (c == '\n') {
            newline(++offset_);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++offset_;
        } else {
            break;
        }
    }
    Position start = position();
    size_t s = offset_;
    char c = source_[s];
    char n = peek(1);
    switch (c) {
    case '-':
        if (n == '-') {
            offset_ += 2;
            return readCommentBody(start, s);
        }
        if (n == '>')
            return make(Lexeme::SkinnyArrow, start, s, 2);
        if (n == '=')
            return make(Lexeme::SubAssign, start, s, 2);
        return make(Lexeme::Type('-'), start, s, 1);
    case '[': {
        int level = skipLongSeparator();
        if (level >= 0)
            return readLongString(start, level, Lexeme::RawString, Lexeme::BrokenString);
        if (level == -2)
            return make(Lexeme::BrokenString, start, s, 1);
        return make(Lexeme::Type('['), start, s, 1);
    }
    case '=': return n == '=' ? make(Lexeme::Equal, start, s, 2) : make(Lexeme::Type('='), start, s, 1);
    case '<': return n == '=' ? make(Lexeme::LessEqual, start, s, 2) : make(Lexeme::Type('<'), start, s, 1);
    case '>': return n == '=' ? make(Lexeme::GreaterEqual, start, s, 2) : make(Lexeme::Type('>'), start, s, 1);
    case '~': return n == '=' ? make(Lexeme::NotEqual, start, s, 2) : make(Lexeme::Type('~'), start, s, 1);
    case '"':
    case '\'': return readQuotedString(start);
    case '`':
        ++offset_;
        return readInterpolatedSection(start, s, Lexeme::InterpStringSimple, Lexeme::InterpStringBegin);
    case '.':
        if (n == '.') {
            if (peek(2) == '.')
                return make(Lexeme::Dot3, start, s, 3);
            if (peek(2) == '=')
                return make(Lexeme::ConcatAssign, start, s, 3);
            return make(Lexeme::Dot2, start, s, 2);
        }
        if (isDigit(n))
            return readNumber(start, s);
        return make(Lexeme::Type('.'), start, s, 1);
    case '+': return n == '=' ? make(Lexeme::AddAssign, start, s, 2) : make(Lexeme::Type('+'), start, s, 1);
    case '*': return n == '=' ? make(Lexeme::MulAssign, start, s, 2) : make(Lexeme::Type('*'), start, s, 1);
    case '%': return n == '=' ? make(Lexeme::ModAssign, start, s, 2) : make(Lexeme::Type('%'), start, s, 1);
    case '^': return n == '=' ? make(Lexeme::PowAssign, start, s, 2) : make(Lexeme::Type('^'), start, s, 1);
    case '/':
        if (n == '/')
            return peek(2) == '=' ? make(Lexeme::FloorDivAssign, start, s, 3) : make(Lexeme::FloorDiv, start, s, 2);
        return n == '=' ? make(Lexeme::DivAssign, start, s, 2) : make(Lexeme::Type('/'), start, s, 1);
    case ':': return n == ':' ? make(Lexeme::DoubleColon, start, s, 2) : make(Lexeme::Type(':'), start, s, 1);
    case '{':
        braces_.push_back(Brace::Normal);
        return make(Lexeme::Type('{'), start, s, 1);
    case '}':
        if (!braces_.empty()) {
            Brace top = braces_.back();
            braces_.pop_back();
            if (top == Brace::Interpolated) {
                ++offset_;
                return readInterpolatedSection(start, s, Lexeme::InterpStringEnd, Lexeme::InterpStringMid);
            }
        }
        return make(Lexeme::Type('}'), start, s, 1);
    case '@':
        if (n == '[')
            return make(Lexeme::AttributeOpen, start, s, 2);
        if (isAlpha(n)) {
            size_t i = s + 2;
            while (i < source_.size() && isAlnum(source_[i]))
                ++i;
            Lexeme lexeme = make(Lexeme::Attribute, start, s, i - s);
            lexeme.name = names_.intern(source_.substr(s + 1, i - s - 1));
            return lexeme;
        }
        return make(Lexeme::Type('@'), start, s, 1);
    default: break;
    }
    if (isDigit(c))
        return readNumber(start, s);
    if (isAlpha(c))
        return readName(start, s);
    if (uint8_t(c) >= 0x80)
        return readUtf8(start, s);
    if (c == '\0')
        return make(Lexeme::Error, start, s, 1); // type 0 would read as the end of the source
    return make(Lexeme::Type(uint8_t(c)), start, s, 1);
}

bool decodeQuotedString(std::string_view raw, [[maybe_unused]] bool interpolated, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (++i >= raw.size())
            return false;
        char e = raw[i++];
        switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '\n': out += '\n'; break;
        case '\r':
            out += '\n';
            if (i < raw.size() && raw[i] == '\n')
                ++i;
            break;
        case 'z':
            while (i < raw.size() && isSpace(raw[i]))
                ++i;
            break;
        case 'x': {
            if (i + 2 > raw.size() || !isHex(raw[i]) || !isHex(raw[i + 1]))
                return false;
            out += char(hexValue(raw[i]) * 16 + hexValue(raw[i + 1]));
            i += 2;
            break;
        }
        case 'u': {
            if (i >= raw.size() || raw[i] != '{')
                return false;
            ++i;
            uint32_t cp = 0;
            size_t digits = 0;
            while (i < raw.size() && isHex(raw[i])) {
                cp = cp * 16 + uint32_t(hexValue(raw[i++]));
                if (cp > 0x10FFFF)
                    return false;
                ++digits;
            }
            if (digits == 0 || i >= raw.size() || raw[i] != '}')
                return false;
            ++i;
            appendUtf8(out, cp);
            break;
        }
        default:
            if (isDigit(e)) {
                unsigned value = unsigned(e - '0');
                for (int k = 0; k < 2 && i < raw.size() && isDigit(raw[i]); ++k)
                    value = value * 10 + unsigned(raw[i++] - '0');
                if (value > 255)
                    return false;
                out += char(value);
                break;
            }
            if (e == '\0')
                return false;
            // Any other escaped character stands for itself (\\, \", \{, \q...), as in Lua 5.1.
            out += e;
            break;
        }
    }
    return true;
}

std::string_view longStringContent(std::string_view raw) {
    if (raw.size() >= 2 && raw[0] == '\r' && raw[1] == '\n')
        raw.remove_prefix(2);
    else if (!raw.empty() && raw[0] == '\n')
        raw.remove_prefix(1);
    return raw;
}

void decodeLongString(std::string_view raw, std::string& out) {
    raw = longStringContent(raw);
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue; // the '\n' that follows is the line end
        out += raw[i];
    }
}

NumberParse parseNumberLiteral(std::string_view text, double& value) {
    std::string digits; // short literals stay in the string's own buffer
    digits.reserve(text.size());
    for (char c : text)
        if (c != '_')
            digits += c;
    const char* buffer = digits.c_str();
    size_t length = digits.size();
    if (length >= 2 && buffer[0] == '0' && (buffer[1] == 'x' || buffer[1] == 'X' || buffer[1] == 'b' || buffer[1] == 'B')) {
        int base = buffer[1] == 'x' || buffer[1] == 'X' ? 16 : 2;
        if (length == 2)
            return NumberParse::Malformed;
        unsigned long long result = 0;
        bool overflow = false;
        for (size_t i = 2; i < length; ++i) {
            char c = buffer[i];
            int digit = base == 16 ? (isHex(c) ? hexValue(c) : -1) : (c == '0' || c == '1' ? c - '0' : -1);
            if (digit < 0)
                return NumberParse::Malformed;
            if (result > (~0ull - unsigned(digit)) / unsigned(base))
                overflow = true;
            result = result * unsigned(base) + unsigned(digit);
        }
        if (overflow) {
            value = 18446744073709551616.0; // 2^64, where the integer saturates
            return NumberParse::OutOfRange;
        }
        value = double(result);
        return NumberParse::Ok;
    }
    auto [end, ec] = std::from_chars(buffer, buffer + length, value);
    if (end != buffer + length || length == 0)
        return NumberParse::Malformed;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, like strtod: the decimal exponent of the
        // first significant digit tells which.
        long magnitude = 0, exponent = 0;
        bool seenPoint = false, significant = false;
        size_t i = 0;
        for (; i < length && buffer[i] != 'e' && buffer[i] != 'E'; ++i) {
            char c = buffer[i];
            if (c == '.')
                seenPoint = true;
            else if (significant)
                magnitude += seenPoint ? 0 : 1;
            else if (c != '0') {
                significant = true;
                magnitude -= seenPoint ? 1 : 0;
            } else if (seenPoint) {
                --magnitude;
            }
        }
        if (i + 1 < length) {
            bool negative = buffer[i + 1] == '-';
            for (size_t k = i + 1; k < length; ++k)
                if (buffer[k] >= '0' && buffer[k] <= '9' && exponent < 100000)
                    exponent = exponent * 10 + (buffer[k] - '0');
            exponent = negative ? -exponent : exponent;
        }
        value = magnitude + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        return NumberParse::Malformed;
    }
    return NumberParse::Ok;
}

} // namespace brivel::luau
