// Code that Lua 5.1 and Luau read alike must behave the same lowered and unlowered: random
// expressions check precedence, spacing and literal spelling of the written-out source.

#include "LoweredRunner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <lua.hpp>

namespace brivel::luau::testing {
namespace {

class ExpressionMaker {
public:
    explicit ExpressionMaker(uint32_t seed) : random_(seed) {}

    std::string make(int depth) {
        if (depth <= 0 || pick(4) == 0)
            return leaf();
        switch (pick(6)) {
        case 0: return "(" + make(depth - 1) + ")";
        case 1: return unary() + make(depth - 1);
        case 2: return "f(" + make(depth - 1) + ")";
        case 3: return "t[" + make(depth - 1) + "]";
        default: return make(depth - 1) + " " + binary() + " " + make(depth - 1);
        }
    }

private:
    std::mt19937 random_;

    int pick(int n) { return int(random_() % uint32_t(n)); }

    std::string leaf() {
        static const char* const leaves[] = {"1", "2.5", "0x10", "1e2", ".5", "3", "a", "b", "s", "\"x\"", "'1'",
                                             "nil", "true", "false", "t.x", "#s", "-a", "0", "7"};
        return leaves[pick(int(std::size(leaves)))];
    }
    std::string unary() {
        static const char* const ops[] = {"-", "not ", "- ", "#"};
        return ops[pick(4)];
    }
    std::string binary() {
        static const char* const ops[] = {"+", "-", "*", "/", "%", "^", "..", "==", "~=", "<", "<=", ">", ">=", "and", "or"};
        return ops[pick(int(std::size(ops)))];
    }
};

std::string runPlain(const std::string& source) {
    LoweredRunner runner; // only for its print capture
    lua_State* L = runner.state();
    runner.output.clear();
    if (luaL_loadbuffer(L, source.data(), source.size(), "=script") != 0)
        return std::string("load error: ") + lua_tostring(L, -1);
    if (lua_pcall(L, 0, 0, 0) != 0)
        return std::string("error: ") + lua_tostring(L, -1);
    return runner.output;
}

TEST(LoweringDifferential, RandomExpressionsMatchPlainLua) {
    const std::string prelude = "local a, b, s = 4, -3, \"12\"\nlocal t = {x = 5, [1] = 2, [4] = \"four\"}\n"
                                "local function f(v) return v end\n";
    ExpressionMaker maker(20261214);
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        std::string source = prelude;
        for (int j = 0; j < 5; ++j)
            source += "print(pcall(function() return " + maker.make(4) + " end))\n";
        std::string plain = runPlain(source);
        if (plain.rfind("load error", 0) == 0)
            continue; // a spelling only one of the two languages takes
        LoweredRunner runner;
        RunOutcome lowered = runner.run(source);
        ASSERT_TRUE(lowered.lowered) << lowered.error << "\n" << source;
        ASSERT_TRUE(lowered.ok) << lowered.error << "\n" << source << "\n--- lowered:\n" << lowered.code;
        ASSERT_EQ(lowered.output, plain) << source << "\n--- lowered:\n" << lowered.code;
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

// if-expressions in every position the lowering treats apart, against the same choice made by an
// if statement in a called function; g logs its argument so evaluation order and short-circuiting show.
TEST(LoweringDifferential, RandomIfExpressionsMatchIfStatements) {
    const std::string prelude = "local log = {}\nlocal function g(v) log[#log + 1] = tostring(v) return v end\n"
                                "local a, n, f = 4, nil, false\n";
    const char* const values[] = {"nil", "false", "true", "1", "\"s\"", "a", "n", "f", "g(nil)", "g(false)", "g(2)",
                                  "{}", "a > 3", "n == nil", "g(a) and g(n)", "g(f) or g(3)"};
    std::mt19937 random(1214);
    auto value = [&] { return std::string(values[random() % std::size(values)]); };
    for (int i = 0; i < 200; ++i) {
        std::string c1 = value(), a1 = value(), c2 = value(), a2 = value(), b = value();
        bool elseIf = random() % 2 == 0;
        std::string luau = "if " + c1 + " then " + a1 + (elseIf ? " elseif " + c2 + " then " + a2 : "") + " else " + b;
        std::string lua = "(function() if " + c1 + " then return " + a1 +
                          (elseIf ? " elseif " + c2 + " then return " + a2 : "") + " else return " + b + " end end)()";
        auto program = [&](const std::string& e) {
            return prelude + "local r = " + e + "\nprint(type(r), r == nil, r == false)\n" + "local function h() return " + e +
                   " end\nprint(type(h()))\n" + "print(type(" + e + "), select(\"#\", " + e + "))\n" + "r = " + e +
                   "\nlocal t = {}\nt.x = " + e + "\nt[g(1)] = " + e + "\nprint(type(r), type(t.x), type(t[1]), table.concat(log, \",\"))\n";
        };
        std::string expected = runPlain(program(lua));
        LoweredRunner runner;
        RunOutcome lowered = runner.run(program(luau));
        ASSERT_TRUE(lowered.ok) << lowered.error << "\n" << program(luau) << "\n--- lowered:\n" << lowered.code;
        ASSERT_EQ(lowered.output, expected) << program(luau) << "\n--- lowered:\n" << lowered.code;
    }
}

} // namespace
} // namespace brivel::luau::testing
