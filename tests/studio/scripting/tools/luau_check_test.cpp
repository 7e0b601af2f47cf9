// Script checking: syntax errors as Luau's parser words and places them, the one compile error,
// and the unknown-service warnings.
#include "studio/scripting/tools/LuauTools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace studio {
namespace {

struct Finding {
    int line;
    int column;
    const char* message;
};

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

void expectFindings(const std::string& source, std::initializer_list<Finding> expected, bool error = true) {
    SCOPED_TRACE(source);
    std::vector<LuauDiagnostic> found = LuauTools::check(source);
    ASSERT_EQ(found.size(), expected.size()) << (found.empty() ? std::string("none") : found.front().message);
    size_t i = 0;
    for (const Finding& want : expected) {
        const LuauDiagnostic& got = found[i++];
        EXPECT_EQ(got.line, want.line) << got.message;
        EXPECT_EQ(got.column, want.column) << got.message;
        EXPECT_EQ(got.message, want.message);
        EXPECT_EQ(got.error, error) << got.message;
    }
}

TEST(LuauCheck, CleanScriptsGiveNothing) {
    expectFindings("", {});
    expectFindings("local Players = game:GetService(\"Players\")\n"
                   "local part = Instance.new(\"Part\")\n"
                   "part.Parent = workspace\n"
                   "part.Touched:Connect(function(hit)\n"
                   "\tprint(`touched by {hit.Name}`)\n"
                   "end)\n",
                   {});
}

TEST(LuauCheck, SyntaxErrorsReadAsLuausWithTheirPlace) {
    struct Case {
        const char* source;
        Finding finding;
    };
    const Case cases[] = {
        {"local x =", {1, 10, "Expected identifier when parsing expression, got <eof>"}},
        {"local p = game.", {1, 16, "Expected identifier, got <eof>"}},
        {"local p = game.Players.\nend", {2, 1, "Expected identifier, got 'end'"}},
        {"x = t.end", {1, 7, "Expected identifier, got 'end'"}},
        {"game:Destroy\nprint(1)", {1, 1, "Expected function call arguments after '('"}},
        {"workspace:end()", {1, 11, "Expected identifier when parsing method name, got 'end'"}},
        {"f() = 1", {1, 5, "Expected identifier when parsing expression, got '='"}},
        {"f() += 1", {1, 5, "Expected identifier when parsing expression, got '+='"}},
        {"local t = {a = 1, b = }", {1, 23, "Expected identifier when parsing expression, got '}'"}},
        {"while true do\n  x = x +\nend", {3, 1, "Expected identifier when parsing expression, got 'end'"}},
        {"function f()\n  print(1)\n", {3, 1, "Expected 'end' (to close 'function' at line 1), got <eof>"}},
        {"print(\"hello\"", {1, 14, "Expected ')' (to close '(' at column 6), got <eof>"}},
        {"for i = 1, 10\n  print(i)\nend", {2, 3, "Expected 'do' when parsing for loop, got 'print'"}},
        {"x", {1, 1, "Incomplete statement: expected assignment or a function call"}},
        {"local x: = 1", {1, 9, "Expected type, got '='"}},
    };
    for (const Case& c : cases)
        expectFindings(c.source, {c.finding});
    expectFindings("local s = game:", {{1, 16, "Expected identifier when parsing method name, got <eof>"},
                                       {1, 11, "Expected '(', '{' or <string> when parsing function call, got <eof>"}});
    expectFindings("print(`{x`)", {{1, 7, "Malformed interpolated string; did you forget to add a '}'?"},
                                   {1, 12, "Expected ')' (to close '(' at column 6), got <eof>"}});
}

TEST(LuauCheck, SeveralErrorsAreListedInTheParsersOrder) {
    // Parsing goes on after each error; a call missing its arguments is found after the missing
    // method name inside it, and listed after it though it starts earlier.
    expectFindings("local a = )\n"
                   "local b = 2\n"
                   "x\n"
                   "for i = 1 do end\n"
                   "local c = y:\n",
                   {{1, 11, "Expected identifier when parsing expression, got ')'"},
                    {3, 1, "Incomplete statement: expected assignment or a function call"},
                    {4, 11, "Expected ',' when parsing index range, got 'do'"},
                    {6, 1, "Expected identifier when parsing method name, got <eof>"},
                    {5, 11, "Expected '(', '{' or <string> when parsing function call, got <eof>"}});
    // A stray 'end' at the top ends the parse: nothing after it is reported.
    expectFindings("function f()\nreturn 1\nprint(2)\nend\nlocal z = )", {{3, 1, "Expected 'end' (to close 'function' at line 1), got 'print'"},
                                                                       {4, 1, "Expected <eof>, got 'end'"}});
}

TEST(LuauCheck, TheCompileStageGivesOneErrorOnItsLine) {
    // Only the compiler counts registers: 201 locals in one function.
    std::string locals;
    for (int i = 1; i <= 201; ++i)
        locals += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    expectFindings(locals, {{201, 1, "Out of local registers when trying to allocate v201: exceeded limit 200"}});
    expectFindings("local done = false\nrepeat\n  if done then continue end\n  local stop = true\nuntil stop\n",
                   {{5, 1, "Local stop used in the repeat..until condition is undefined because continue statement on line 3 jumps "
                            "over it"}});
    // Nesting that Luau takes but LuaJIT's loader cannot hold is found by loading without running.
    std::vector<LuauDiagnostic> deep = LuauTools::check("local x = 1\nreturn " + repeated("(", 300) + "1" + repeated(")", 300));
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_TRUE(deep[0].error);
    EXPECT_EQ(deep[0].line, 2);
    EXPECT_EQ(deep[0].column, 1);
    EXPECT_NE(deep[0].message.find("too many"), std::string::npos) << deep[0].message;
    // A text that both the parser and the compiler refuse gives parse errors only.
    expectFindings(locals + "local =", {{202, 7, "Expected identifier when parsing variable name, got '='"},
                                        {202, 8, "Expected identifier when parsing expression, got <eof>"}});
}

// Loading reuses one LuaJIT state per thread: what one script leaves behind never changes the
// findings of the next, on any thread.
TEST(LuauCheck, LoadingLeavesNothingForTheNextScript) {
    const std::string deep = "local x = 1\nreturn " + repeated("(", 300) + "1" + repeated(")", 300);
    const std::string clean = "local t = {}\nfor i = 1, 10 do t[i] = i end\nreturn t\n";
    const std::vector<LuauDiagnostic> first = LuauTools::check(deep);
    ASSERT_EQ(first.size(), 1u);
    auto same = [&first](const std::vector<LuauDiagnostic>& found) {
        return found.size() == 1 && found[0].line == first[0].line && found[0].message == first[0].message;
    };
    std::vector<char> agreed(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < agreed.size(); ++t) {
        threads.emplace_back([&, t] {
            bool ok = true;
            for (int round = 0; round < 50; ++round) {
                ok = ok && LuauTools::check(clean).empty();
                ok = ok && same(LuauTools::check(deep));
            }
            agreed[t] = ok;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < agreed.size(); ++t)
        EXPECT_TRUE(agreed[t]) << "thread " << t;
    EXPECT_TRUE(LuauTools::check(clean).empty());
    EXPECT_TRUE(same(LuauTools::check(deep)));
}

TEST(LuauCheck, UnknownServicesAreWarnedWhereTheNameStarts) {
    // Line 3: the name's first letter is at byte offset 16.
    expectFindings("local a = 1\nlocal b = 2\ng():GetService(\"Playrs\")\n", {{3, 17, "'Playrs' is not a Brivel service"}}, false);
    expectFindings("local s = game:GetService(\"Workspace\")\nlocal t = game:GetService('RunService')\n", {});
    struct Case {
        const char* source;
        std::vector<Finding> findings;
    };
    const Case cases[] = {
        // Blanks around the parenthesis and the name are allowed, quotes may be mixed.
        {"local s = game:GetService (  'Nope'  )", {{1, 31, "'Nope' is not a Brivel service"}}},
        {"-- game:GetService(\"Nope')", {{1, 21, "'Nope' is not a Brivel service"}}},
        // Case-sensitive; a class that is no service is reported too.
        {"local s = game:GetService(\"players\")", {{1, 28, "'players' is not a Brivel service"}}},
        {"local s = game:GetService(\"Part\")", {{1, 28, "'Part' is not a Brivel service"}}},
        // Two on a line, left one first; comments and strings are not told apart.
        {"local a, b = game:GetService(\"Aa\"), game:GetService(\"Bb\")",
         {{1, 31, "'Aa' is not a Brivel service"}, {1, 54, "'Bb' is not a Brivel service"}}},
        {"-- game:GetService(\"Old\")\nlocal s = \"x:GetService('Str')\"",
         {{1, 21, "'Old' is not a Brivel service"}, {2, 26, "'Str' is not a Brivel service"}}},
        // Not checked: digits or underscores in the name, a variable, the dot form, a line break inside.
        {"local s = game:GetService(\"Nope2\")", {}},
        {"local s = game:GetService(\"No_pe\")", {}},
        {"local s = game:GetService(name)", {}},
        {"local s = game.GetService(game, \"Nope\")", {}},
        {"local s = game:GetService(\n\"Nope\")", {}},
        // A '\r' stays part of its line and is a blank.
        {"local a = 1\r\nlocal s = game:GetService(\"Nope\"\r)\r\n", {{2, 28, "'Nope' is not a Brivel service"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<LuauDiagnostic> found = LuauTools::check(c.source);
        ASSERT_EQ(found.size(), c.findings.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_FALSE(found[i].error);
            EXPECT_EQ(found[i].line, c.findings[i].line);
            EXPECT_EQ(found[i].column, c.findings[i].column);
            EXPECT_EQ(found[i].message, c.findings[i].message);
        }
    }
}

TEST(LuauCheck, WarningsFollowTheErrors) {
    std::vector<LuauDiagnostic> found = LuauTools::check("local s = game:GetService(\"Nope\")\nlocal x =\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0].error);
    EXPECT_EQ(found[0].line, 3);
    EXPECT_FALSE(found[1].error);
    EXPECT_EQ(found[1].line, 1);
    EXPECT_EQ(found[1].message, "'Nope' is not a Brivel service");

    std::string locals;
    for (int i = 1; i <= 201; ++i)
        locals += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    found = LuauTools::check(locals + "local s = game:GetService('Nope')");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 201);
    EXPECT_FALSE(found[1].error);
    EXPECT_EQ(found[1].line, 202);
}

TEST(LuauCheck, DeepOrBinaryInputNeverThrows) {
    const std::string sources[] = {
        repeated("(", 200000),
        "return " + repeated("{", 100000) + repeated("}", 100000),
        repeated("if a then ", 50000),
        "local x = " + repeated("-", 100000) + "1",
        repeated("f(", 100000),
        "type T = " + repeated("{", 100000),
        "x = `" + repeated("{`", 50000),
        std::string(1000, '\0'),
        repeated(":GetService(\"", 10000),
    };
    for (const std::string& source : sources) {
        std::vector<LuauDiagnostic> found;
        EXPECT_NO_THROW(found = LuauTools::check(source));
        EXPECT_FALSE(found.empty());
        for (const LuauDiagnostic& d : found) {
            EXPECT_GE(d.line, 1);
            EXPECT_GE(d.column, 1);
        }
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(size_t(rng() % 4096), '\0');
        for (char& c : bytes)
            c = char(rng() % 256);
        EXPECT_NO_THROW(LuauTools::check(bytes));
    }
}

}  // namespace
}  // namespace studio
