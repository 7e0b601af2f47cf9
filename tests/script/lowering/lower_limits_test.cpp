// Error lines, compile-stage errors, upvalue spilling and the budget check of lowered code.

#include "LoweredRunner.h"

#include "script/luau/Lowering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <lua.hpp>

namespace brivel::luau::testing {
namespace {

struct ErrorLine {
    const char* name;
    const char* source;
    const char* expected; // start of the error text
};

// Run-time errors name the line they happen on in the script, whatever the lowering added before.
const ErrorLine kErrorLines[] = {
    {"after_lowered_statements", R"(local t = {}
for _, v in {1, 2} do
  t[v] = if v > 1 then `x{v}` else v // 2
  if v then continue end
end
local x = nil
x.field = 1
)",
     "script:7: attempt to index local 'x'"},
    {"after_multiline_string", R"(local s = [[
one
two]]
local n = #s
error("boom")
)",
     "script:5: boom"},
    {"inside_function_and_compound", R"(local t = {a = 1}
local function f()
  t.a += 1
  t.b += 1
end
f()
)",
     "script:4: attempt to perform arithmetic on field 'b'"},
    {"floor_division_helper_reports_caller", R"(local a = 1

local b = a // {}
)",
     "script:3: attempt to perform arithmetic on a table value"},
    {"floor_division_helper_in_tail_position", R"(local function f(a)
  return a // 2
end
print(pcall(f, 4))
f(nil)
)",
     "script:2: attempt to perform arithmetic on a nil value"},
    {"method_helper_reports_caller", R"(local o = {}


o:goto(1)
)",
     "script:4: attempt to call method 'goto' (a nil value)"},
    {"iteration_helper_reports_caller", R"(local n = 5
for _ in
  n do end
)",
     "script:3: attempt to iterate over a number value"},
    // Luau makes no tail calls: a returned call keeps its caller's frame for error levels.
    {"level_two_error_from_returned_call", R"(local function check(v)
  if not v then error("bad value", 2) end
  return v
end
local function get(v)
  return check(v)
end
get(false)
)",
     "script:6: bad value"},
    {"level_two_error_from_returned_method_call", R"(local o = {}
function o:check(v)
  if not v then error("bad value", 2) end
end
local function get(v)
  return
    o:check(v)
end
get(false)
)",
     "script:7: bad value"},
    {"level_two_error_from_last_returned_call", R"(local function check(v)
  error("bad value", 2)
end
local function get(v)
  return 1, check(v)
end
get(false)
)",
     "script:5: bad value"},
    {"level_two_error_from_chunk_returned_call", R"(local function check(v)
  error("bad value", 2)
end

return check(false)
)",
     "script:5: bad value"},
};

class LoweredErrorLine : public ::testing::TestWithParam<ErrorLine> {};

TEST_P(LoweredErrorLine, NamesTheSourceLine) {
    LoweredRunner runner;
    RunOutcome outcome = runner.run(GetParam().source);
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.rfind(GetParam().expected, 0), 0u) << outcome.error << "\n--- lowered:\n" << outcome.code;
}

INSTANTIATE_TEST_SUITE_P(Errors, LoweredErrorLine, ::testing::ValuesIn(kErrorLines),
                         [](const ::testing::TestParamInfo<ErrorLine>& param) { return std::string(param.param.name); });

TEST(LoweringCalls, TracebackKeepsFramesOfReturnedCalls) {
    LoweredRunner runner;
    RunOutcome outcome = runner.run(R"(local function inner() return debug.traceback("tb", 1) end
local function middle() return inner() end
local function outer()
  return middle()
end
print(outer())
)");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    size_t at = 0;
    for (const char* frame : {"script:1:", "script:2:", "script:4:", "script:6:"}) {
        size_t found = outcome.output.find(frame, at);
        ASSERT_NE(found, std::string::npos) << frame << " in\n" << outcome.output;
        at = found;
    }
    EXPECT_EQ(outcome.output.find("tail call"), std::string::npos) << outcome.output;
}

std::string repeated(const char* format, int from, int to, const char* separator) {
    std::string out;
    char buffer[128];
    for (int i = from; i <= to; ++i) {
        std::snprintf(buffer, sizeof buffer, format, i, i);
        if (i > from)
            out += separator;
        out += buffer;
    }
    return out;
}

struct CompileCase {
    const char* name;
    std::string source;
    std::string expected;
};

std::vector<CompileCase> compileCases() {
    std::vector<CompileCase> cases;
    cases.push_back({"continue_jumps_over_until_local", R"(local i = 0
repeat
  i += 1
  if i < 3 then continue end
  local done = i > 5
until done
)",
                     ":6: Local done used in the repeat..until condition is undefined because continue statement on line 4 "
                     "jumps over it"});
    cases.push_back({"too_many_locals", repeated("local v%d = %d", 1, 201, "\n"),
                     ":201: Out of local registers when trying to allocate v201: exceeded limit 200"});
    cases.push_back({"too_many_upvalues",
                     repeated("local v%d = %d", 1, 150, "\n") + "\nlocal function f()\n" + repeated("local w%d = %d", 1, 60, "\n") +
                         "\nreturn function() return " + repeated("v%d + w%d", 1, 60, " + ") + " + " +
                         repeated("v%d", 61, 150, " + ") + " end\nend",
                     ":141: Out of upvalue registers when trying to allocate v141: exceeded limit 200"});
    cases.push_back({"too_many_registers", "print(" + repeated("%d", 1, 300, ", ") + ")",
                     ":1: Out of registers when trying to allocate 301 registers: exceeded limit 255"});
    cases.push_back({"syntax_error_first", "local x = 1\nlocal = 2\nlocal = 3", ":2: "});
    return cases;
}

TEST(LoweringCompileErrors, GiveLuauMessagesWithTheirLine) {
    for (const CompileCase& c : compileCases()) {
        SCOPED_TRACE(c.name);
        LowerResult result = lowerSource(c.source);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(":" + std::to_string(result.line) + ":", result.error.substr(0, result.error.find(':', 1) + 1));
    }
}

TEST(LoweringCompileErrors, RepeatContinueBeforeUsedLocalsIsAccepted) {
    LoweredRunner runner;
    RunOutcome outcome = runner.run(R"(
local out = {}
local i = 0
repeat
  i += 1
  local stop = i >= 4
  if i == 2 then continue end
  local later = i * 2
  table.insert(out, later)
until stop
print(table.concat(out, ","))
)");
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_EQ(outcome.output, "2,6,8\n") << outcome.error << outcome.code;
}

TEST(LoweringUpvalues, SeventyCapturedLocalsWork) {
    // 70 chunk locals read and written by closures, and 65 loop-body locals captured per iteration.
    std::string source = repeated("local v%d = %d", 1, 70, "\n") + "\n" +
                         "local function sum() return " + repeated("v%d", 1, 70, " + ") + " end\n" +
                         "local function bump() v70 += 1; v1 ..= \"\" end\n" +
                         "bump()\nprint(sum(), v70, v1)\n" +
                         "local fns = {}\nfor i = 1, 2 do\n" + repeated("local a%d = i", 1, 65, "\n") + "\n" +
                         "fns[i] = function() return " + repeated("a%d", 1, 65, " + ") + " + i end\nend\n" +
                         "print(fns[1](), fns[2]())\n";
    LoweredRunner runner;
    RunOutcome outcome = runner.run(source);
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.output, "2486\t71\t1\n66\t132\n");
}

TEST(LoweringBudget, StopsAnEndlessLoopWithTheJitOn) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"local x = 0\n\nwhile true do end\n", "script:3: Script timeout: exhausted allowed execution time"},
        {"local n = 0\nfor i = 1, 1e300 do\n  n += i\nend\n", "script:2: Script timeout"},
        {"local function spin(n)\n  return n\nend\nrepeat\n  spin(1)\nuntil false\n", "script:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        LoweredRunner runner(0.05);
        luaL_dostring(runner.state(), "jit.on()");
        auto started = std::chrono::steady_clock::now();
        RunOutcome outcome = runner.run(c.source);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error.rfind(c.expected, 0), 0u) << outcome.error;
        EXPECT_NE(outcome.error.find("Script timeout: exhausted allowed execution time"), std::string::npos);
        EXPECT_LT(seconds, 5.0);
        EXPECT_GT(runner.clockChecks, 0);
        // The loop ran as a compiled trace, where debug hooks would never have fired.
        lua_State* L = runner.state();
        ASSERT_EQ(luaL_dostring(L, "return require('jit.util').traceinfo(1) ~= nil"), 0) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_pop(L, 1);
    }
}

TEST(LoweringBudget, ChecksCanBeLeftOut) {
    LowerOptions options;
    options.budgetChecks = false;
    LowerResult result = lowerSource("while false do end\nlocal function f() end\n", options);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.code.find("__lw_T"), std::string::npos) << result.code;
    EXPECT_EQ(result.code.find("__lw_n"), std::string::npos) << result.code;
}

TEST(LoweringLines, CorpusKeepsEveryLineAndLoads) {
    const char* files[] = {"contextual", "game_round", "inventory_module", "syntax_tour", "typed_generics", "vector_class"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(BRIVEL_SOURCE_DIR) + "/tests/script/luau/corpus/" + name + ".luau");
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        std::string source = text.str();
        LowerResult result = lowerSource(source);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_LE(std::count(result.code.begin(), result.code.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
        lua_State* L = luaL_newstate();
        int status = luaL_loadbufferx(L, result.code.data(), result.code.size(), "=corpus", "t");
        EXPECT_EQ(status, 0) << lua_tostring(L, -1) << "\n" << result.code;
        lua_close(L);
    }
}

} // namespace
} // namespace brivel::luau::testing

namespace brivel::luau::testing {
namespace {

// Table traversal keeps LuaJIT's specialised form: the iterator is loaded from a name it recognises.
TEST(LoweringIteration, KeepsTheSpecialisedTraversalForm) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"for k, v in pairs(t) do end", "in pairs(t)"},
        {"for k, v in next, t do end", "in next,t"},
        {"for k, v in t do end", "do local next = __lw_I;for k,v in next(t)"},
        {"for k, v in t do local n = next end", "do local pairs = __lw_I;for k,v in pairs(t)"},
        {"for k, v in t do local n = next; local p = pairs end", "for k,v in __lw_I(t)"},
        {"for k, v in ipairs(t) do end", "in ipairs(t)"},
    };
    LowerOptions options;
    options.budgetChecks = false;
    for (const Case& c : cases) {
        LowerResult result = lowerSource(c.source, options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NE(result.code.find(c.expected), std::string::npos) << c.source << "\n" << result.code;
    }
}

} // namespace
} // namespace brivel::luau::testing

namespace brivel::luau::testing {
namespace {

// LuaJIT compares two texts itself, up to the shorter one's length: one operand of an order
// comparison goes through the runtime's check of a long text once such a text may exist (the flag
// __lw_L), unless the other cannot be a text or is a text written out shorter than that (the
// comparison is then bounded, or an error). A local is checked as `(L and Q(x) or x)`, the right one
// first; a local on the left that lives in a register is read, as LuaJIT and Luau read it, after the
// right operand is made: the comparison is written turned around, right operand first. Otherwise
// the right operand, read once, as `(L and P(x) or x)`, after the left one is made. An operand that
// cannot be written twice (on several lines, or holding a function or a comparison) and a
// comparison with a long text written out check the left operand whatever the flag. Equality
// compares interned texts at once.
// The chunk sets the long-text flag as it starts: in its first line, before the script's code.
bool marksAsItStarts(const std::string& code) {
    return code.substr(0, code.find('\n')).find("__lw_rt.l();") != std::string::npos;
}

TEST(LoweringComparison, OneOperandOfAnOrderComparisonIsChecked) {
    const std::string longText = "'" + std::string(70000, 'x') + "'";
    const std::string shortText = "'" + std::string(2000, 'x') + "'";
    struct Case {
        std::string source;
        std::string expected;  // in the lowered code
    } cases[] = {
        {"return a < b", "return a<(__lw_L and __lw_P(b) or b)"},
        {"return a <= b", "return a<=(__lw_L and __lw_P(b) or b)"},
        {"local a return a > b", "return b<(__lw_L and __lw_Q(a) or a)"},
        {"local b return a >= b", "return a>=(__lw_L and __lw_Q(b) or b)"},
        {"local a, b return a < b", "return a<(__lw_L and __lw_Q(b) or b)"},
        {"local a return a <= f()", "return f()>=(__lw_L and __lw_Q(a) or a)"},
        {"local a return a < f(function() end)", "return f(function()end)>(__lw_L and __lw_Q(a) or a)"},
        {"local a return a >= (b\n+ c)", "return(b\n+c)<=(__lw_L and __lw_Q(a) or a)"},
        {"local a return function() return a < f() end", "return(__lw_L and __lw_Q(a) or a)<f()"},
        {"return t.x >= f()", "return t.x>=(__lw_L and __lw_P(f()) or f())"},
        {"return (a) < b", "return(a)<(__lw_L and __lw_P(b) or b)"},
        {"return a < b < c", "return a<(__lw_L and __lw_P(b) or b)<c"},
        {"return a < f(function() end)", "return __lw_Q(a)<f(function()end)"},
        {"return a < f(b < c)", "return __lw_Q(a)<f(b<(__lw_L and __lw_P(c) or c))"},
        {"return a < (b\n+ c)", "return __lw_Q(a)<(b\n+c)"},
        {"return " + longText + " < b", "<__lw_Q(b)"},
        {"return " + shortText + " < b", "\"<b"},
        {"return a < 1", "return a<1"},
        {"return -1 >= a", "-1>=a"},
        {"return a > 'short'", "return a>\"short\""},
        {"return a == b, a ~= b", "return a==b,a~=b"},
        {"return nil < a", "return nil<a"},
    };
    LowerOptions options;
    options.budgetChecks = false;
    for (const Case& c : cases) {
        LowerResult result = lowerSource(c.source, options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NE(result.code.find(c.expected), std::string::npos) << c.source.substr(0, 80) << "\n"
                                                                     << result.code.substr(0, 300);
        for (const char* helper : {"__lw_Q", "__lw_P"}) {
            bool used = c.expected.find(helper) != std::string::npos;
            EXPECT_EQ(result.code.find(std::string(helper) + " = " + helper + ";") != std::string::npos, used)
                << c.source.substr(0, 80) << "\n" << result.code.substr(0, 300);
        }
        bool flagged = c.expected.find("__lw_L") != std::string::npos;
        EXPECT_EQ(result.code.find("__lw_L = __lw_L;") != std::string::npos, flagged) << c.source.substr(0, 80);
        EXPECT_EQ(result.code.find("__lw_J(function(...)") != std::string::npos, flagged) << c.source.substr(0, 80);
        // A long text written out sets the flag as the chunk starts.
        EXPECT_EQ(marksAsItStarts(result.code), c.source.find(longText) != std::string::npos)
            << c.source.substr(0, 80);
    }
}

// A text joined by `..` or interpolation can only be long when one of its measured pieces (the ones
// not written out) reaches kLongText less the bytes written out, shared among them: each is measured
// against that length, and reaching it sets the long-text flag; numbers are not measured, so a join
// of so many pieces that a number's text could reach its share sets the flag as the chunk starts,
// as a text written out that long does. `..=` joins the same way.
TEST(LoweringConcatenation, PiecesAreMeasuredAgainstTheirShareOfALongText) {
    const std::string written(40000, 'x');
    std::string interpolated = "return `";
    for (int i = 0; i < 2100; ++i)
        interpolated += "{a}";
    interpolated += "`";
    struct Case {
        std::string source;
        std::string expected; // in the lowered code
        bool flagged;         // the chunk sets the flag as it starts
    } cases[] = {
        {"return a .. b", "return __lw_C(a,32768)..__lw_C(b,32768)", false},
        {"return 'xy' .. a .. 'z'", "return\"xy\"..__lw_C(a,65533)..\"z\"", false},
        {"return a .. 1", "..__lw_C(1,32768)", false},
        {"return `{a}:{b}`", "return(__lw_S(a,32768)..\":\"..__lw_S(b,32768))", false},
        {"return 'x' .. `{a}`", "return\"x\"..__lw_C((__lw_S(a,65536)),65535)", false},
        {"local s = '' s ..= a", "s=__lw_C(s,32768)..__lw_C((a),32768)", false},
        {"local s = '' s ..= 'xyz'", "s=__lw_C(s,65533)..\"xyz\"", false},
        {"return '" + written + "' .. '" + written + "'", "\"..\"", true},
        {"return '" + written + "' .. a .. '" + written + "'", "..__lw_C(a,65536)..", true},
        {"return '" + std::string(70000, 'x') + "'", "", true},
        // Each of 2,100 pieces could be a number of 32 bytes, and joined make 64 KiB.
        {interpolated, "__lw_S(a,65536)", true},
        {"return 'x' .. 'y'", "return\"x\"..\"y\"", false},
    };
    LowerOptions options;
    options.budgetChecks = false;
    for (const Case& c : cases) {
        LowerResult result = lowerSource(c.source, options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NE(result.code.find(c.expected), std::string::npos) << c.source.substr(0, 60) << "\n"
                                                                     << result.code.substr(0, 200);
        EXPECT_EQ(marksAsItStarts(result.code), c.flagged) << c.source.substr(0, 60);
    }
}

// An order comparison with an operand that cannot be a text is left as it is: LuaJIT then compares
// numbers, or calls a metamethod, or fails, and never reads a text. The lowering proves numbers only
// where nothing else can reach them: constants, numeric loop variables and locals that are only ever
// given such numbers (whatever function gives them), and arithmetic between them. Arithmetic on
// anything else can give a text through a metamethod, and a type written on a local is not enforced.
TEST(LoweringComparison, OperandsThatCannotBeTextsAreNotChecked) {
    struct Case {
        const char* source;
        bool checked;
    } cases[] = {
        {"for i = 1, 10 do print(i < n) end", false},
        {"for i = 10, 1, -1 do print(n >= i * 2 + 1) end", false},
        {"for i = 1, 10 do i = tostring(i) print(i < n) end", true},
        {"for i = 1, 10 do print(function() i = s end, i < n) end", true},
        {"local w, h = 320, 240 print(x < w, h >= y, x > -w / 2)", false},
        {"local w = 320 w = w .. '' print(x < w)", true},
        {"local w = 320 local function f() w = s end print(x < w)", true},
        {"local w = 320 w = w + n print(x < w)", true},
        {"local n = 0 n += 1 n *= 2 print(x < n)", false},
        {"local n = 0 n ..= 'x' print(x < n)", true},
        {"local n = 0 n += m print(x < n)", true},
        {"local a, b = 1, 2 a, b = b, a print(x < a, x < b)", false},
        {"local a, b = 1, 2 a, b = f() print(x < a)", true},
        {"local a, b = 1 print(x < b)", true},
        {"local a, b = 1, 2 print(x < a + b * 3 % 2 ^ 2 // 1)", false},
        {"local a = 1 local b = a * 2 local c = b - a print(x < c)", false},
        {"local a = 1 local b = a a = b print(x < b)", false},
        {"local a = 1 local b = a a = s print(x < b)", true},
        {"local n: number = f() print(x < n)", true},
        {"print(x < (if c then 1 else 2), x < (1 :: number))", false},
        {"print(x < (if c then 1 else s))", true},
        {"print(x < y + 1, x < -y, x < #t)", true},
        {"print(x < (y < 1), x < not y, x < (y == z), x < {}, x < function() end, x < (c and 1 or 2))", false},
        {"print(x < (c and 1 or s), x < (c and s))", true},
        {"print(a < b)", true},
        // Bindings whose first value comes from elsewhere hold anything, whatever the body gives them.
        {"local function f(x) x = 0 return x < n end", true},
        {"local t = {} function t:m() self = 0 return self < n end", true},
        {"for k, v in pairs(t) do k = 0 v = 1 print(k < n, v < n) end", true},
        {"for _, v in t do v = 1 print(v < n) end", true},
        {"local y = 0 local function set(v) y = v v = 0 end print(y < n)", true},
        {"local t, y = {}, 0 function t:m() self = 1 y = self end print(y < n)", true},
        {"local y = 0 for _, v in t do v = 1 y = v end print(y < n)", true},
        {"local function f() end f = 1 print(f < n)", true},
        {"local y = 0 function y() end print(y < n)", true},
        {"local function f(x) local a = 0 a = 1 return a < x end", false},
        {"local function f(x) local a = 0 a = x return a < n end", true},
    };
    LowerOptions options;
    options.budgetChecks = false;
    for (const Case& c : cases) {
        LowerResult result = lowerSource(c.source, options);
        ASSERT_TRUE(result.ok) << result.error;
        bool checked = result.code.find("__lw_Q(") != std::string::npos || result.code.find("__lw_P(") != std::string::npos;
        EXPECT_EQ(checked, c.checked) << c.source << "\n" << result.code;
    }
}

// Luau parses 300 chained concatenations; LuaJIT's parser would run out of nesting levels.
TEST(LoweringLimits, LongConcatenationChainsRun) {
    std::string chain = "local x = 7\nprint(#(\"a\"";
    std::string interp = "print(#`";
    for (int i = 0; i < 300; ++i) {
        chain += " .. x";
        interp += "b{x}";
    }
    LoweredRunner runner;
    RunOutcome outcome = runner.run(chain + "), #`" + interp.substr(8) + "`)\n");
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.output, "301\t600\n");
}

// LuaJIT's parser runs out of syntax levels at about 98 nested function expressions; Luau compiles
// these.
TEST(LoweringLimits, FunctionExpressionsNestedHundredDeepRun) {
    std::string returned = "local f = ", stored = "local g = ", closing;
    for (int i = 0; i < 100; ++i) {
        returned += "function() return ";
        stored += "function() local h = ";
        closing += " end";
    }
    // g's innermost function returns 2; each outer one returns the function below it.
    std::string source = returned + "1" + closing + "\n";
    std::string g = stored + "2";
    for (int i = 0; i < 100; ++i)
        g += " return h end";
    source += g + "\nfor i = 1, 100 do f = f() end\nfor i = 1, 99 do g = g() end\nprint(f, g())\n";
    LoweredRunner runner;
    RunOutcome outcome = runner.run(source);
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.output, "1\t2\n");
}

} // namespace
} // namespace brivel::luau::testing

namespace brivel::luau::testing {
namespace {

// 200 locals are Luau's limit; LuaJIT's equal limit also counts loop control slots and the lowering's
// own locals, so a function at Luau's limit must still load.
TEST(LoweringLimits, FunctionsAtLuausLocalLimitRun) {
    std::string body = repeated("local v%d = %d", 1, 196, "\n");
    body += "\nlocal total = 0\nfor i = 1, 2 do\n  for k, v in {v1, v196} do total += v + i end\nend\n";
    std::string source = body + "print(total)\nlocal function inner()\n" + body + "return total\nend\nprint(inner())\n";
    LoweredRunner runner;
    RunOutcome outcome = runner.run(source);
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.output, "400\n400\n");
}

} // namespace
} // namespace brivel::luau::testing
