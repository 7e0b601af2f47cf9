// The token writer: lines kept, never moving back, blanks only where tokens would merge.

#include "script/luau/LuaWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brivel::luau {
namespace {

TEST(LuaWriter, KeepsLinesAndNeverMovesBack) {
    LuaWriter w;
    w.token("local", 0);
    w.token("x", 0);
    w.token("=", 2);
    w.token("1", 2, true);
    w.token("y", 1); // a line already passed: stays on the current one
    w.token("end", 4);
    EXPECT_EQ(w.text(), "local x\n\n=1 y\n\nend");
    EXPECT_EQ(w.line(), 4u);
}

TEST(LuaWriter, SeparatesOnlyTokensThatWouldMerge) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"a", "-", "-", "b"}, "a- -b"},   // not a comment
        {{"x", "..", "...", ")"}, "x.. ...)"},
        {{"t", "[", "[", "1", "]", "]"}, "t[ [1]]"}, // not a long string
        {{"a", "=", "=", "b"}, "a= =b"},
        {{"a", "<", "=", "b"}, "a< =b"},
        {{"::", "::"}, ":: ::"},
        {{"f", "(", "x", ")", "and", "y"}, "f(x)and y"},
        {{"a", ".", "b", ":", "c", "(", ")"}, "a.b:c()"},
        {{"..", ".5"}, ".. .5"},
    };
    for (const auto& [tokens, expected] : cases) {
        LuaWriter w;
        for (const std::string& t : tokens)
            w.token(t, 0);
        EXPECT_EQ(w.text(), expected);
    }
    LuaWriter number;
    number.token("1", 0, true);
    number.token("..", 0);
    number.token("x", 0);
    EXPECT_EQ(number.text(), "1 ..x");
}

TEST(LuaWriter, StringsAndNumbersReadBackExactly) {
    std::string out;
    appendLuaString(out, std::string("a\"b\\c\n\r\t\0\x01" "9\x7f\xc3\xa9", 14));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\000\\0019\\127\xc3\xa9\"");
    const std::vector<std::pair<double, std::string>> numbers = {
        {0, "0"}, {10, "10"}, {0.5, "0.5"}, {0.1, "0.1"}, {1e15, "1e+15"}, {1.0 / 3, "0.3333333333333333"},
        {1e300 * 1e300, "1e999"}, {4503599627370495.0, "4503599627370495"}, {6.02e23, "6.02e+23"},
    };
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(formatLuaNumber(value), text) << value;
}

} // namespace
} // namespace brivel::luau
