// Printing snippets whose spelling is easy to get wrong: the text must parse back to the same tokens.
#include "TokenStream.h"

#include "script/luau/Parser.h"
#include "script/luau/Printer.h"

#include <gtest/gtest.h>

namespace brivel::luau {
namespace {

TEST(LuauPrinter, TrickySpellingsSurviveARoundTrip) {
    const char* snippets[] = {
        "x = - -y",
        "x = a - -1",
        "x = 1 .. 2 .. a.b",
        "x = 1.5 .. 0x10",
        "x = t[ [[long]] ]",
        "x = t[ [==[a]]b]==] ]",
        "x = `{ {1, 2} } and {`inner {y}`}`",
        "x = `braces \\{ \\} and \\` tick`",
        "x = \"\\0\\1\\0017\\127\\255\\t\\n\\\\\\\"\"",
        "x = [[\n\nstarts with a blank line]]",
        "x = [[ends with a bracket]]..']'",
        "a.b.c:d(1)\n",
        "f\"x\" f[[y]] f{1} f{}",
        "obj:method<<number>>() f<<(number, string), ...boolean, T...>>(1)",
        "type T = | A | B",
        "type T = & A & B",
        "type T = Foo<(), (number) -> (), ...string>",
        "type T = { [\"with space\"]: number, read [\"r\"]: string }",
        "type T = @checked (number) -> number",
        "type T = <T...>(T...) -> T...",
        "type T = (((number)))",
        "type T = { (number) -> () }",
        "type T = typeof(a :: any)?",
        "local x: number?, y: { string }?, z: (() -> ())? = nil",
        "(a :: any)()",
        "x = #(...)",
        "x = not not x",
        "x = 2 ^ -3",
        "x = -2 ^ 2",
        "x = a and not b or c",
        "local function f(...: number): (number, ...string) return ... end",
        "local f = function<T>(a: T, ...): T... end",
        "@[native, checked] function f() end @deprecated local function g() end",
        "@[deprecated(\"message\", -1, nil, true)] function old() end",
        "for i = 1, #t, -1 do end for k, v in next, t, nil do end",
        "repeat local z = 1; until z; do end;",
        "if a then elseif b then else end",
        "x = if a then b elseif c then d else if e then f else g",
        "return",
        "return;",
    };
    for (const char* snippet : snippets) {
        SCOPED_TRACE(snippet);
        ParseResult first = parse(snippet);
        ASSERT_TRUE(first.errors.empty()) << first.errors.front().message;
        std::string printed = printAst(first.root);
        ParseResult second = parse(printed);
        ASSERT_TRUE(second.errors.empty()) << second.errors.front().message << "\n" << printed;
        EXPECT_EQ(test::tokenStream(snippet), test::tokenStream(printed)) << printed;
        EXPECT_EQ(printAst(second.root), printed);
    }
}

TEST(LuauPrinter, QuotesAnyBytes) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    std::string literal = quoteString(bytes);
    for (char c : literal)
        EXPECT_TRUE(c != '\n' && c != '\r');
    std::string decoded;
    ASSERT_TRUE(decodeQuotedString(literal.substr(1, literal.size() - 2), false, decoded));
    EXPECT_EQ(decoded, bytes);
}

} // namespace
} // namespace brivel::luau
