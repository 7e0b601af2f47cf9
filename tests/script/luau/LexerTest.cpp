// Literals and token positions.
#include "script/luau/Allocator.h"
#include "script/luau/Lexer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brivel::luau {
namespace {

TEST(LuauLexer, NumberLiteralsReadLikeLuau) {
    struct Case {
        const char* text;
        double value;
    };
    const Case good[] = {
        {"0", 0},
        {"42", 42},
        {"1_000_000", 1e6},
        {"0xFF", 255},
        {"0XfF", 255},
        {"0xDEAD_BEEF", 3735928559.0},
        {"0b101", 5},
        {"0B1111_0000", 240},
        {"3.25", 3.25},
        {".5", 0.5},
        {"12.", 12},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"2.5e+1", 25},
        {"6.02e23", 6.02e23},
        {"0x7FFFFFFFFFFFFFFF", 9223372036854775807.0},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0},
    };
    for (const Case& c : good) {
        double value = -1;
        EXPECT_EQ(parseNumberLiteral(c.text, value), NumberParse::Ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    double value = 0;
    EXPECT_EQ(parseNumberLiteral("1e400", value), NumberParse::Ok);
    EXPECT_TRUE(std::isinf(value));
    // Past the range of a double: tiny values read as 0 and huge ones as infinity, however written.
    const std::string zeros(400, '0');
    const struct {
        std::string text;
        double value;
    } extremes[] = {
        {"1e-400", 0.0},
        {"0." + zeros + "1", 0.0},
        {"0." + zeros + "1e+50", 0.0},
        {"1" + zeros, HUGE_VAL},
        {"1" + zeros + ".5e-50", HUGE_VAL},
        {"0.001e-322", 0.0},
        {"12345.6e305", HUGE_VAL},
        {"1" + zeros.substr(0, 150), 1e150}, // a long literal is still a number
        {"4.9e-324", 4.9e-324},
    };
    for (const auto& c : extremes) {
        value = -1;
        EXPECT_EQ(parseNumberLiteral(c.text, value), NumberParse::Ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }

    const char* malformed[] = {"1..2", "0x", "0b", "0b2", "1e", "1.2.3", "0xg", "1a", "0x1p4", "1e+"};
    for (const char* text : malformed)
        EXPECT_EQ(parseNumberLiteral(text, value), NumberParse::Malformed) << text;
    // Past 64 bits a hex or binary literal saturates at 2^64; the parser takes it as a valid number.
    value = 0;
    EXPECT_EQ(parseNumberLiteral("0x1_0000_0000_0000_0000", value), NumberParse::OutOfRange);
    EXPECT_EQ(value, 18446744073709551616.0);
    value = 0;
    EXPECT_EQ(parseNumberLiteral("0b11111111111111111111111111111111111111111111111111111111111111111", value), NumberParse::OutOfRange);
    EXPECT_EQ(value, 18446744073709551616.0);
}

TEST(LuauLexer, StringEscapesDecodeToTheirBytes) {
    struct Case {
        const char* raw;
        std::string decoded;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {R"(\a\b\f\n\r\t\v)", "\a\b\f\n\r\t\v"},
        {R"(\\ \" \')", "\\ \" '"},
        {R"(\65\066\0677)", "AB" "C7"},
        {R"(\0)", std::string(1, '\0')},
        {R"(\255)", "\xff"},
        {R"(\x41\x7a)", "Az"},
        {R"(\u{48}\u{20AC}\u{1F600}\u{0})", std::string("H\xe2\x82\xac\xf0\x9f\x98\x80") + std::string(1, '\0')},
        {"a\\z  \n\t  b", "ab"},
        {"line\\\nnext", "line\nnext"},
        {"crlf\\\r\nnext", "crlf\nnext"},
        {R"(\q\d\{\}\`)", "qd{}`"}, // an escape without a meaning is the character itself
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(decodeQuotedString(c.raw, false, out)) << c.raw;
        EXPECT_EQ(out, c.decoded) << c.raw;
    }
    const char* bad[] = {R"(\x4)", R"(\xg0)", R"(\256)", R"(\u{110000})", R"(\u{})", R"(\u48)", R"(\u{48)", "\\"};
    for (const char* raw : bad) {
        std::string out;
        EXPECT_FALSE(decodeQuotedString(raw, false, out)) << raw;
    }
    std::string out;
    EXPECT_TRUE(decodeQuotedString(R"(\{x\} \`)", true, out));
    EXPECT_EQ(out, "{x} `");
}

struct Token {
    Lexeme::Type type;
    Location location;
    std::string text;
};

std::vector<Token> lexAll(std::string_view source, std::vector<Comment>* comments = nullptr) {
    Allocator allocator;
    NameTable names(allocator);
    Lexer lexer(source, names, comments);
    std::vector<Token> tokens;
    for (int guard = 0; guard < 10000; ++guard) {
        const Lexeme& l = lexer.current();
        tokens.push_back(Token{l.type, l.location, std::string(l.text())});
        if (l.type == Lexeme::Eof)
            break;
        lexer.next();
    }
    return tokens;
}

TEST(LuauLexer, TokensKeepLinesAndColumnsAcrossMultilineTokens) {
    std::vector<Comment> comments;
    auto tokens = lexAll("local s = [[\nab\n]] .. \"x\\z\n  y\"\n--[==[ c\n]==] x //= 0x1F -- tail\n`a{b}c`", &comments);
    struct Expect {
        Lexeme::Type type;
        Location location;
    };
    const Expect expected[] = {
        {Lexeme::ReservedLocal, {{0, 0}, {0, 5}}},
        {Lexeme::Name, {{0, 6}, {0, 7}}},
        {Lexeme::Type('='), {{0, 8}, {0, 9}}},
        {Lexeme::RawString, {{0, 10}, {2, 2}}},
        {Lexeme::Dot2, {{2, 3}, {2, 5}}},
        {Lexeme::QuotedString, {{2, 6}, {3, 4}}},
        {Lexeme::Name, {{5, 5}, {5, 6}}},
        {Lexeme::FloorDivAssign, {{5, 7}, {5, 10}}},
        {Lexeme::Number, {{5, 11}, {5, 15}}},
        {Lexeme::InterpStringBegin, {{6, 0}, {6, 3}}},
        {Lexeme::Name, {{6, 3}, {6, 4}}},
        {Lexeme::InterpStringEnd, {{6, 4}, {6, 7}}},
        {Lexeme::Eof, {{6, 7}, {6, 7}}},
    };
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].type, expected[i].type) << i;
        EXPECT_EQ(tokens[i].location, expected[i].location) << i;
    }
    EXPECT_EQ(tokens[3].text, "\nab\n");
    EXPECT_EQ(tokens[8].text, "0x1F");
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].kind, Comment::Block);
    EXPECT_EQ(comments[0].location, (Location{{4, 0}, {5, 4}}));
    EXPECT_EQ(comments[1].kind, Comment::Line);
    EXPECT_EQ(comments[1].location, (Location{{5, 16}, {5, 23}}));
}

TEST(LuauLexer, WindowsLineEndingsCountOneLineEach) {
    auto tokens = lexAll("a = 1\r\nb = [[x\r\ny]]\r\nc = 'p\\\r\nq'\r\nd");
    ASSERT_EQ(tokens.size(), 11u);
    EXPECT_EQ(tokens[3].location, (Location{{1, 0}, {1, 1}}));  // b
    EXPECT_EQ(tokens[5].location, (Location{{1, 4}, {2, 3}}));  // the long string
    EXPECT_EQ(tokens[6].location, (Location{{3, 0}, {3, 1}}));  // c
    EXPECT_EQ(tokens[8].location, (Location{{3, 4}, {4, 2}}));  // the string with an escaped line end
    EXPECT_EQ(tokens[9].location, (Location{{5, 0}, {5, 1}}));  // d

    // A long string's value reads each \r\n as \n; the first line end after the bracket goes.
    const struct {
        const char* raw;
        const char* value;
    } longs[] = {{"\r\nx\r\ny", "x\ny"}, {"\nx\n", "x\n"}, {"\rx", "\rx"}, {"a\rb\r\n", "a\rb\n"}, {"\n\r\n", "\n"}};
    for (const auto& c : longs) {
        std::string value;
        decodeLongString(c.raw, value);
        EXPECT_EQ(value, c.value) << c.raw;
    }
}

TEST(LuauLexer, LongBracketsOfAnyLevelAndInterpolationNesting) {
    auto tokens = lexAll("[==[a]]b]=]c]==] [[x]] `{ {1} }{`in{2}`}` --[[unfinished");
    ASSERT_GE(tokens.size(), 12u);
    EXPECT_EQ(tokens[0].type, Lexeme::RawString);
    EXPECT_EQ(tokens[0].text, "a]]b]=]c");
    EXPECT_EQ(tokens[1].type, Lexeme::RawString);
    EXPECT_EQ(tokens[1].text, "x");
    const Lexeme::Type interp[] = {Lexeme::InterpStringBegin, Lexeme::Type('{'), Lexeme::Number, Lexeme::Type('}'),
                                   Lexeme::InterpStringMid,   Lexeme::InterpStringBegin, Lexeme::Number, Lexeme::InterpStringEnd,
                                   Lexeme::InterpStringEnd,   Lexeme::BrokenComment};
    for (size_t i = 0; i < std::size(interp); ++i)
        EXPECT_EQ(tokens[2 + i].type, interp[i]) << i;
    EXPECT_EQ(tokens[6].text, "");
    EXPECT_EQ(tokens[7].text, "in");
}

TEST(LuauLexer, CodePointEscapeInInterpolationOpensNoExpression) {
    // The brace of "\u{...}" belongs to the escape; only the later one starts an expression.
    auto tokens = lexAll(R"(`\u{48}i {x}`)");
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].type, Lexeme::InterpStringBegin);
    EXPECT_EQ(tokens[0].text, R"(\u{48}i )");
    EXPECT_EQ(tokens[1].type, Lexeme::Name);
    EXPECT_EQ(tokens[2].type, Lexeme::InterpStringEnd);
}

TEST(LuauLexer, OnlyLuasOwnWordsAreReserved) {
    const struct {
        const char* word;
        bool reserved;
    } cases[] = {{"and", true},   {"elseif", true},   {"function", true}, {"until", true},   {"nil", true},
                 {"type", false}, {"export", false},  {"continue", false}, {"typeof", false}, {"goto", false},
                 {"self", false}, {"Ends", false}};
    for (const auto& c : cases) {
        auto tokens = lexAll(c.word);
        ASSERT_EQ(tokens.size(), 2u) << c.word;
        EXPECT_EQ(tokens[0].type != Lexeme::Name, c.reserved) << c.word;
        Allocator allocator;
        NameTable names(allocator);
        EXPECT_EQ(Lexer::isReserved(names.intern(c.word)), c.reserved) << c.word;
    }
}

TEST(LuauLexer, OperatorsAreSplitLongestFirst) {
    auto tokens = lexAll("a...b..c.d==e~=f<=g>=h->i::j//k//=l..=m+=n-=o*=p/=q%=r^=s");
    std::vector<Lexeme::Type> ops;
    for (const Token& t : tokens)
        if (t.type != Lexeme::Name && t.type != Lexeme::Eof)
            ops.push_back(t.type);
    const std::vector<Lexeme::Type> expected = {
        Lexeme::Dot3,     Lexeme::Dot2,           Lexeme::Type('.'), Lexeme::Equal,        Lexeme::NotEqual,  Lexeme::LessEqual,
        Lexeme::GreaterEqual, Lexeme::SkinnyArrow, Lexeme::DoubleColon, Lexeme::FloorDiv, Lexeme::FloorDivAssign,
        Lexeme::ConcatAssign, Lexeme::AddAssign, Lexeme::SubAssign, Lexeme::MulAssign,   Lexeme::DivAssign, Lexeme::ModAssign,
        Lexeme::PowAssign,
    };
    EXPECT_EQ(ops, expected);
}

TEST(LuauLexer, NumberTokensEndWhereLuauEndsThem) {
    const struct {
        const char* source;
        std::vector<std::string> texts;
    } cases[] = {
        {"0x10..x", {"0x10", "..", "x"}},
        {"1e5..x", {"1e5", "..", "x"}},
        {"0b1_0..'s'", {"0b1_0", "..", "s"}}, // a string token's text is between its quotes
        {"1..2", {"1..2"}},
        {"3.5e-2+1", {"3.5e-2", "+", "1"}},
        {"0xABCxyz.f", {"0xABCxyz", ".", "f"}},
    };
    for (const auto& c : cases) {
        auto tokens = lexAll(c.source);
        std::vector<std::string> texts;
        for (const Token& t : tokens)
            if (t.type != Lexeme::Eof)
                texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts) << c.source;
    }
}

} // namespace
} // namespace brivel::luau
