// Invalid scripts: each gets Luau's message at the right place, and parsing goes on after errors.
#include "script/luau/Parser.h"

#include <gtest/gtest.h>

namespace brivel::luau {
namespace {

struct ErrorCase {
    const char* source;
    unsigned line;   // counted from 1
    unsigned column; // counted from 1
    const char* message;
};

const ErrorCase kErrorCases[] = {
    {"function f()\n", 2, 1, "Expected 'end' (to close 'function' at line 1), got <eof>"},
    {"local function f() if x then end", 1, 33, "Expected 'end' (to close 'function' at column 1), got <eof>"},
    {"function f()\n  if x then\n    y()\nend\n", 5, 1,
     "Expected 'end' (to close 'function' at line 1), got <eof>; did you forget to close 'then' at line 2?"},
    {"if x then\n", 2, 1, "Expected 'end' (to close 'then' at line 1), got <eof>"},
    {"if x then\nelse\n", 3, 1, "Expected 'end' (to close 'else' at line 2), got <eof>"},
    {"while true do\n  local x = 1\n", 3, 1, "Expected 'end' (to close 'do' at line 1), got <eof>"},
    {"repeat\nx()\n", 3, 1, "Expected 'until' (to close 'repeat' at line 1), got <eof>"},
    {"local x = \n", 2, 1, "Expected identifier when parsing expression, got <eof>"},
    {"x = 1 + ", 1, 9, "Expected identifier when parsing expression, got <eof>"},
    {"print(#)", 1, 8, "Expected identifier when parsing expression, got ')'"},
    {"x", 1, 1, "Incomplete statement: expected assignment or a function call"},
    {"a.b", 1, 1, "Incomplete statement: expected assignment or a function call"},
    {"local n = 0x", 1, 11, "Malformed number"},
    {"local n = 1..2", 1, 11, "Malformed number"},
    {"local n = 1e", 1, 11, "Malformed number"},
    {"local n = 0b102", 1, 11, "Malformed number"},
    {"break", 1, 1, "break statement must be inside a loop"},
    {"continue", 1, 1, "continue statement must be inside a loop"},
    {"for i = 1, 2 do local function f() break end end", 1, 36, "break statement must be inside a loop"},
    {"while x do local function f() continue end end", 1, 31, "continue statement must be inside a loop"},
    {"for i = 1 do end", 1, 11, "Expected ',' when parsing index range, got 'do'"},
    {"for a b in t do end", 1, 7, "Expected 'in' when parsing for loop, got 'b'"},
    {"while x end", 1, 9, "Expected 'do' when parsing while loop, got 'end'"},
    {"if x end", 1, 6, "Expected 'then' when parsing if statement, got 'end'"},
    {"print('a' 'b')", 1, 11, "Expected ')' (to close '(' at column 6), got \"b\""},
    {"function f(a, b end", 1, 17, "Expected ')' (to close '(' at column 11), got 'end'"},
    {"local t = {1, 2", 1, 16, "Expected '}' (to close '{' at column 11), got <eof>"},
    {"local t = {1, 2,", 1, 17, "Expected identifier when parsing expression, got <eof>"},
    {"local t = {\n  a = 1\n  b = 2\n}", 3, 3, "Expected ',' after table constructor element"},
    {"f(a, )", 1, 6, "Expected expression after ',' but got ')' instead"},
    {"function f(): number, string end", 1, 21,
     "Expected a statement, got ','; did you forget to wrap the list of return types in parentheses?"},
    {"function f() -> number end", 1, 14, "Function return type annotations are written after ':' instead of '->'"},
    {"t = {a = 1 b = 2}", 1, 12, "Expected '}' (to close '{' at column 5), got 'b'"},
    {"local s = \"abc", 1, 11, "Malformed string; did you forget to finish it?"},
    {"local s = [==[abc]=]", 1, 11, "Malformed string; did you forget to finish it?"},
    {"local s = \"\\u{48\"", 1, 11, "String literal contains malformed escape sequence"},
    {"local s = \"\\x4\"", 1, 11, "String literal contains malformed escape sequence"},
    {"local s = \"\\u{110000}\"", 1, 11, "String literal contains malformed escape sequence"},
    {"local s = \"\\300\"", 1, 11, "String literal contains malformed escape sequence"},
    {"local s = `a{b", 1, 11, "Malformed interpolated string; did you forget to add a '}'?"},
    {"local s = `{a}b{c", 1, 14, "Malformed interpolated string; did you forget to add a '}'?"},
    {"local s = `{}b", 1, 11, "Malformed interpolated string; did you forget to add a '`'?"},
    {"local s = `abc", 1, 11, "Malformed string; did you forget to finish it?"},
    {"local s = `{{x}}`", 1, 11, "Double braces are not permitted within interpolated strings; did you mean '\\{'?"},
    {"local s = `{}`", 1, 11, "Malformed interpolated string, expected expression inside '{}'"},
    {"local s = `\\x4{1}`", 1, 11, "Interpolated string literal contains malformed escape sequence"},
    {"local s = `\\x4`", 1, 11, "String literal contains malformed escape sequence"},
    {"type T = `x`", 1, 10, "Interpolated string literals cannot be used as types"},
    {"a, f() = 1, 2", 1, 4, "Assigned expression must be a variable or a field"},
    {"(a) = 1", 1, 1, "Assigned expression must be a variable or a field"},
    {"f() = 1", 1, 5, "Expected identifier when parsing expression, got '='"},
    {"f() += 1", 1, 5, "Expected identifier when parsing expression, got '+='"},
    {"a:b() , c = 1", 1, 7, "Expected identifier when parsing expression, got ','"},
    {"local t = (a = 1)", 1, 14, "Expected ')' (to close '(' at column 11), got '='; did you mean to use '{' when defining a table?"},
    {"local x = a :: any :: any", 1, 20, "Expected identifier when parsing expression, got '::'"},
    {"function f() return ... end", 1, 21, "Cannot use '...' outside of a vararg function"},
    {"f\n(g)", 2, 1,
     "Ambiguous syntax: this looks like an argument list for a function call, but could also be a start of new statement; use ';' "
     "to separate statements"},
    {"local x: = 1", 1, 9, "Expected type, got '='"},
    {"type T = ", 1, 9, "Expected type, got <eof>"},
    {"local x:\n  = 1", 1, 9, "Expected type, got '='"},
    {"type F = Map<string,>", 1, 21, "Expected type, got '>'"},
    {"local x: Foo... = 1", 1, 13, "Unexpected '...' after type name; type pack is not allowed in this context"},
    {"type T = M.end", 1, 12, "Expected identifier, got 'end'"},
    {"type T number", 1, 8, "Expected '=' when parsing type alias, got 'number'"},
    {"type 5 = number", 1, 6, "Expected identifier when parsing type name, got '5'"},
    {"type", 1, 5, "Expected identifier when parsing type name, got <eof>"},
    {"local x: typeof = 1", 1, 17, "Expected '(' when parsing typeof type, got '='"},
    {"type F<T... = number> = () -> T...", 1, 15, "Expected type pack after '=', got type"},
    {"type F<T = number, U> = T", 1, 21, "Expected default type after type name"},
    {"type F<T = number, U...> = T", 1, 24, "Expected default type pack after type pack name"},
    {"type F<T,> = T", 1, 10, "Expected type after ',' but got '>' instead"},
    {"type F = (number,) -> ()", 1, 18, "Expected type after ',' but got ')' instead"},
    {"local x: {number}... = {}", 1, 18, "Unexpected '...' after type annotation"},
    {"type A = number | string & boolean", 1, 10, "Mixing union and intersection types is not allowed; consider wrapping in parentheses."},
    {"type A = number? & string", 1, 10, "Mixing union and intersection types is not allowed; consider wrapping in parentheses."},
    {"local f: () = nil", 1, 10, "Expected '->' after '()' when parsing function type; did you mean 'nil'?"},
    {"type F = (number): string", 1, 18, "Return types in function type annotations are written after '->' instead of ':'"},
    {"type F<> = number", 1, 8, "Expected identifier, got '>'"},
    {"type T = { [\"a\\0\"]: number }", 1, 12, "String literal contains malformed escape sequence or \\0"},
    {"local f: function = nil", 1, 10,
     "Using 'function' as a type annotation is not supported, consider replacing with a function type annotation e.g. '(...any) -> ...any'"},
    {"local f: (number, string) = nil", 1, 27, "Expected '->' when parsing function type, got '='"},
    {"type T = { [string]: number, [number]: string }", 1, 30, "Cannot have more than one table indexer"},
    {"@foo function f() end", 1, 1, "Invalid attribute '@foo'"},
    {"@native @native function f() end", 1, 9, "Cannot duplicate attribute '@native'"},
    {"@native local x = 1", 1, 15, "Expected 'function' after local declaration with attribute, but got 'x' instead"},
    {"@native x = 1", 1, 9,
     "Expected 'function', 'local function', 'declare function' or a function type declaration after attribute, but got 'x' instead"},
    {"@[deprecated(x)] function f() end", 1, 14, "Only literals can be passed as arguments for attributes"},
    {"@[] function f() end", 1, 1, "Attribute list cannot be empty"},
    {"local f = @native 1", 1, 11, "Expected 'function' declaration after attribute, but got '1' instead"},
    {"a.b:c", 1, 1, "Expected '(', '{' or <string> when parsing function call, got <eof>"},
    {"a.b:c\nx = 1", 1, 1, "Expected function call arguments after '('"},
    {"obj:m\n(1)", 2, 1,
     "Ambiguous syntax: this looks like an argument list for a function call, but could also be a start of new statement; use ';' "
     "to separate statements"},
    {"return 1\nprint(2)", 2, 1, "Expected <eof>, got 'print'"},
    {"local 1 = 2", 1, 7, "Expected identifier when parsing variable name, got '1'"},
    {"local function(x) end", 1, 15, "Expected identifier when parsing variable name, got '('"},
    {"function f:(x) end", 1, 12, "Expected identifier when parsing method name, got '('"},
    {"x = t.end", 1, 7, "Expected identifier, got 'end'"},
    {"local p = game.", 1, 16, "Expected identifier, got <eof>"},
    {"local p = game.Players.\nend", 2, 1, "Expected identifier, got 'end'"},
    {"game:end()", 1, 6, "Expected identifier when parsing method name, got 'end'"},
    {"function a.end() end", 1, 12, "Expected identifier when parsing field name, got 'end'"},
    {"local x = 1\ntype function f() return x end", 2, 28, "Type function cannot reference outer local 'x'"},
    {"repeat\n  if x then\n    y()\n    end\n", 5, 1,
     "Expected 'until' (to close 'repeat' at line 1), got <eof>; did you forget to close 'then' at line 2?"},
    {"end\nlocal x = )", 1, 1, "Expected <eof>, got 'end'"},
    {"if a != b then end", 1, 6, "Unexpected '!='; did you mean '~='?"},
    {"if a && b then end", 1, 6, "Unexpected '&&'; did you mean 'and'?"},
    {"if a || b then end", 1, 6, "Unexpected '||'; did you mean 'or'?"},
    {"if !a then end", 1, 4, "Unexpected '!'; did you mean 'not'?"},
    {"local x = 1 --[[ unfinished", 1, 13, "Expected identifier when parsing expression, got unfinished comment"},
    {"local x = if a then b", 1, 22, "Expected 'else' when parsing if then else expression, got <eof>"},
    {"local x = \xe2\x82\xac", 1, 11, "Expected identifier when parsing expression, got Unicode character U+20ac"},
    {"local x = \xff", 1, 11, "Expected identifier when parsing expression, got invalid UTF-8 sequence"},
    {"type T<U = > = U", 1, 11, "Expected type, got '>'"},
    {"local function f<T..., U>() end", 1, 25, "Generic types come before generic type packs"},
    {"local x = 1;;", 1, 13, "Expected identifier when parsing expression, got ';'"},
    {"local result = pcall(wrapped.cal<<number, string)", 1, 49, "Expected '>' (to close '<' at column 34), got ')'"},
    {"f<<number\n)", 2, 1, "Expected '>' (to close '<' at line 1), got ')'"},
    {"f<<number>(1)", 1, 11, "Expected '>' when parsing type instantiation, got '('"},
    {"g<<number,>>()", 1, 11, "Expected type, got '>'"},
    {"local x: Map<string, number = 1", 1, 29, "Expected '>' (to close '<' at column 13), got '='"},
};

TEST(LuauErrors, InvalidSnippetsGetLuausMessageAtTheRightPlace) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.source);
        ParseResult result = parse(c.source);
        ASSERT_FALSE(result.errors.empty());
        const ParseError& first = result.errors.front();
        EXPECT_EQ(first.message, c.message);
        EXPECT_EQ(first.location.begin.line + 1, c.line);
        EXPECT_EQ(first.location.begin.column + 1, c.column);
        ASSERT_NE(result.root, nullptr);
    }
}

TEST(LuauErrors, ParsingRecoversAndReportsLaterErrorsInTheOrderFound) {
    const char* source =
        "local a = )\n"
        "local b = 2\n"
        "x\n"
        "for i = 1 do end\n"
        "print(b)\n"
        "local c = 0x\n";
    ParseResult result = parse(source);
    ASSERT_EQ(result.errors.size(), 4u);
    const unsigned lines[] = {1, 3, 4, 6};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(result.errors[i].location.begin.line + 1, lines[i]) << result.errors[i].message;
    // A call missing its arguments is reported after the missing method name inside it, though it
    // starts earlier: errors stay in the order found, and the error node names its own message.
    ParseResult method = parse("local x = y:");
    ASSERT_EQ(method.errors.size(), 2u);
    EXPECT_EQ(method.errors[0].message, "Expected identifier when parsing method name, got <eof>");
    EXPECT_EQ(method.errors[1].message, "Expected '(', '{' or <string> when parsing function call, got <eof>");
    EXPECT_EQ(method.errors[1].location.begin.column, 10u);
    auto* call = method.root->body[0]->as<AstStatLocal>()->values[0]->as<AstExprError>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->messageIndex, 1u);

    // A missing closer of a parameter list or a table type is looked for on the rest of its line,
    // up to a token that an enclosing construct takes: one error each.
    const char* searched[] = {
        "function foo(a, b. c) return a + b end",
        "function foo(a, b: { a: number, b: number. c: number }) return a + b end",
        "local n: (string | number = 2",
        "local n: (string 4 | number) = 2",
        "function foo(a, b): (number -> number return a + b end",
    };
    for (const char* text : searched) {
        ParseResult once = parse(text);
        EXPECT_EQ(once.errors.size(), 1u) << text << ": " << once.errors.back().message;
    }
    // A call's ')' is not searched for: past a single stray token, what follows is left to the
    // statements after the call.
    EXPECT_EQ(parse("f(a, b c)").errors.size(), 1u);
    ParseResult call2 = parse("f(a, b c d)");
    // (`c` as a statement is incomplete at the place already reported, which is not repeated.)
    ASSERT_EQ(call2.errors.size(), 3u);
    EXPECT_EQ(call2.errors[0].message, "Expected ')' (to close '(' at column 2), got 'c'");
    EXPECT_EQ(call2.errors[1].message, "Incomplete statement: expected assignment or a function call");
    EXPECT_EQ(call2.errors[1].location.begin.column, 9u);
    EXPECT_EQ(call2.errors[2].message, "Expected identifier when parsing expression, got ')'");

    // Nothing after a stray 'end' at the top is parsed.
    ParseResult stray0 = parse("end\nlocal x = )\n");
    ASSERT_EQ(stray0.errors.size(), 1u);
    EXPECT_EQ(stray0.errors[0].message, "Expected <eof>, got 'end'");

    // A stray token before an 'end' costs one error, not a cascade.
    ParseResult stray = parse("while x do until end\nlocal y = 1\n");
    ASSERT_EQ(stray.errors.size(), 1u);
    EXPECT_EQ(stray.errors[0].message, "Expected 'end' (to close 'do' at column 9), got 'until'");
    EXPECT_EQ(stray.root->body.size, 2u);
    // An expression already reported is not reported again as the target of an assignment.
    for (const char* text : {"local x = = 1", "x = = 1", "x, = 1"}) {
        ParseResult once = parse(text);
        EXPECT_EQ(once.errors.size(), 1u) << text << ": " << once.errors.back().message;
    }

    // The good statements around the errors are all in the tree.
    ASSERT_GE(result.root->body.size, 6u);
    bool sawPrint = false;
    for (AstStat* s : result.root->body)
        if (auto* e = s->as<AstStatExpr>(); e && e->expr->is<AstExprCall>())
            sawPrint = true;
    EXPECT_TRUE(sawPrint);
}

TEST(LuauErrors, ParsingStopsAtTheErrorLimit) {
    std::string source;
    for (int i = 0; i < 150; ++i)
        source += "x\n";
    ParseResult result = parse(source);
    ASSERT_EQ(result.errors.size(), kErrorLimit + 1);
    EXPECT_EQ(result.errors[kErrorLimit - 1].message, "Incomplete statement: expected assignment or a function call");
    EXPECT_EQ(result.errors.back().message, "Reached error limit (100)");
    EXPECT_EQ(result.errors.back().location.begin.line, kErrorLimit - 1);
    ASSERT_NE(result.root, nullptr);
}

TEST(LuauErrors, BreakAndContinueAreFineInsideEveryLoopKind) {
    const char* sources[] = {
        "while true do break end",
        "repeat continue until true",
        "for i = 1, 2 do if i then continue end end",
        "for k in t do do break end end",
        "while x do local f = function() end; continue end",
    };
    for (const char* source : sources) {
        ParseResult result = parse(source);
        EXPECT_TRUE(result.errors.empty()) << source << ": " << result.errors.front().message;
    }
}

} // namespace
} // namespace brivel::luau
