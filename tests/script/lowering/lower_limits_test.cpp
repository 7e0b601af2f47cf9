// Error lines, compile-stage errors, upvalue spilling and LuaJIT's limits in lowered code.

#include "LoweredRunner.h"

#include "script/luau/Lowering.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    for (const Case& c : cases) {
        LowerResult result = lowerSource(c.source);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NE(result.code.find(c.expected), std::string::npos) << c.source << "\n" << result.code;
    }
}

} // namespace
} // namespace brivel::luau::testing

namespace brivel::luau::testing {
namespace {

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
