// Error lines, compile-stage errors, upvalue spilling and LuaJIT's limits in lowered code.

#include "LoweredRunner.h"

#include "script/luau/Lowering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

// Scripts of the front end's corpus that exercise most of the syntax.
const char* const kCorpusScripts[] = {"contextual", "game_round", "inventory_module", "syntax_tour", "typed_generics",
                                      "vector_class"};

std::string readCorpusScript(const char* name) {
    std::ifstream in(std::string(BRIVEL_SOURCE_DIR) + "/tests/script/luau/corpus/" + name + ".luau");
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LoweringLines, CorpusKeepsEveryLineAndLoads) {
    for (const char* name : kCorpusScripts) {
        SCOPED_TRACE(name);
        std::string source = readCorpusScript(name);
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

// Order comparisons are written as the script wrote them: LuaJIT compares as Luau does, reading a
// local in a register once the right operand is made and an upvalue, field or call where it stands.
TEST(LoweringComparison, AreWrittenAsTheyStand) {
    struct Case {
        const char* source;
        const char* expected; // in the lowered code
    } cases[] = {
        {"return a < b", "return a<b"},
        {"local a return a > b", "return a>b"},
        {"local a return a <= f()", "return a<=f()"},
        {"return t.x >= f()", "return t.x>=f()"},
        {"local a return function() return a < f() end", "return a<f()"},
    };
    for (const Case& c : cases) {
        LowerResult result = lowerSource(c.source);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NE(result.code.find(c.expected), std::string::npos) << c.source << "\n" << result.code;
    }
    LoweredRunner runner;
    RunOutcome outcome = runner.run(R"(local x = 1
local function f() x = 5 return 3 end
print(x < f())
x = 1
print((function() return x < f() end)())
local t = {}
print(pcall(function() return 1 < t.missing end))
)");
    ASSERT_TRUE(outcome.ok) << outcome.error << "\n" << outcome.code;
    EXPECT_EQ(outcome.output, "false\ntrue\nfalse\tscript:7: attempt to compare number with nil\n");
}

// `..`, `..=` and interpolation give a number the runtime's text of it, whichever side it is on, and
// join texts as they are.
TEST(LoweringConcatenation, NumbersTakeTheRuntimesText) {
    LoweredRunner runner("function(n) return '<' .. string.format('%g', n) .. '>' end");
    RunOutcome outcome = runner.run(R"(local a, s = 1.5, "s"
local t = {n = 2}
t.n ..= 3
local u = "u"
u ..= 4
print(a .. s, s .. 7, 1 .. 2, `{a}|{s}|{10}`, t.n, u, "x" .. "y", s .. s)
)");
    ASSERT_TRUE(outcome.ok) << outcome.error << "\n" << outcome.code;
    EXPECT_EQ(outcome.output, "<1.5>s\ts<7>\t<1><2>\t<1.5>|s|<10>\t<2><3>\tu<4>\txy\tss\n");
}

// A returned call passes on every value it gives, nils and all, however many.
TEST(LoweringCalls, ReturnedCallsPassEveryValue) {
    LoweredRunner runner;
    RunOutcome outcome = runner.run(R"(local function many(n)
  local t = {}
  for i = 1, n do t[i] = i end
  return unpack(t, 1, n)
end
local function holes() return nil, nil, 3, nil end
local function relay(...) return many(...) end
local function after() return 0, many(250) end
print(select("#", relay(250)), (select(250, relay(250))), select("#", after()), select("#", (function() return holes() end)()))
)");
    ASSERT_TRUE(outcome.ok) << outcome.error << "\n" << outcome.code;
    EXPECT_EQ(outcome.output, "250\t250\t251\t4\n");
    EXPECT_NE(outcome.code.find("return __lw_R(many(...))"), std::string::npos) << outcome.code;
}

// A named function holds its name among its constants behind kFunctionNameMark, where the VM's
// debug.info finds it, in code that never runs; an anonymous one holds none.
TEST(LoweringNames, NamedFunctionsHoldTheirName) {
    LoweredRunner runner;
    RunOutcome outcome = runner.run(R"(local function update() return 1 end
local t = {}
function t.field() return 2 end
function t:method() return 3 end
local stored = function() return 4 end
functions = {update, t.field, t.method, stored, function() return 5 end}
print(update(), t.field(), t:method(), stored(), functions[5]())
)");
    ASSERT_TRUE(outcome.ok) << outcome.error << "\n" << outcome.code;
    EXPECT_EQ(outcome.output, "1\t2\t3\t4\t5\n");
    lua_State* L = runner.state();
    ASSERT_EQ(luaL_dostring(L, R"(
local funck = require("jit.util").funck
local names = {}
for i, f in ipairs(functions) do
  local name = "-"
  for k = -1, -100, -1 do
    local c = funck(f, k)
    if c == nil then break end
    if type(c) == "string" and c:sub(1, 4) == "\0fn:" then name = c:sub(5) end
  end
  names[i] = name
end
return table.concat(names, ",")
)"),
              0)
        << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "update,field,method,stored,-");
}

// Lowered code takes none of the names of a budget or of a mark of long texts: a script lowered
// whole holds only the runtime helpers it uses.
TEST(LoweringLines, CorpusHoldsOnlyTheHelpersItUses) {
    const char* absent[] = {"__lw_T", "__lw_n", "__lw_W", "__lw_k", "__lw_e", "__lw_L",
                            "__lw_Q", "__lw_P", "__lw_J", "__lw_V", "__lw_rt.l"};
    for (const char* name : kCorpusScripts) {
        SCOPED_TRACE(name);
        LowerResult result = lowerSource(readCorpusScript(name));
        ASSERT_TRUE(result.ok) << result.error;
        for (const char* helper : absent) {
            // The name as a whole identifier.
            for (size_t at = result.code.find(helper); at != std::string::npos; at = result.code.find(helper, at + 1)) {
                char next = result.code[at + std::strlen(helper)];
                EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(next)) || next == '_') << helper << " in\n" << result.code;
            }
        }
    }
}

// LuaJIT refuses a function of more than 60 upvalues (some builds allow more) or 200 locals, loop
// control slots included; the runtime helpers a function uses are upvalues of it. A function that
// captures locals and uses every helper, at and past the count where its captures no longer fit
// beside the helpers, keeps to 60 upvalues and runs; so does one near the local limit.
TEST(LoweringLimits, FunctionsNearLuaJitsLimitsRun) {
    for (int captured : {48, 50, 51, 52, 53, 60, 70}) {
        SCOPED_TRACE(captured);
        std::string source = repeated("local v%d = %d", 1, captured, "\n") + R"(
local obj = {goto = function(self, x) return x end, m = function(self, x) return x end}
local function sum()
  local total = )" + repeated("v%d", 1, captured, " + ") +
                             R"(
  for _, x in {1} do total += x end
  local z = 0
  for i = 1, 2, z do total += 100 end
  total += obj:goto(1) + obj:m(1)
  total //= 1
  local s = "n" .. total
  return tostring(`{s}`)
end
print(sum())
counted = sum
)";
        LoweredRunner runner;
        RunOutcome outcome = runner.run(source);
        ASSERT_TRUE(outcome.lowered) << outcome.error;
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.output, "n" + std::to_string(captured * (captured + 1) / 2 + 3) + "\n");
        lua_State* L = runner.state();
        ASSERT_EQ(luaL_dostring(L, "return require('jit.util').funcinfo(counted).upvalues"), 0) << lua_tostring(L, -1);
        EXPECT_LE(lua_tointeger(L, -1), 60);
    }
    for (int locals : {190, 196, 197, 198}) {
        SCOPED_TRACE(locals);
        std::string source = "local function f()\n" + repeated("local v%d = %d", 1, locals, "\n") + R"(
  local total = 0
  for i = 1, 2 do total += v1 + )" + "v" + std::to_string(locals) +
                             R"( + i // 1 end
  return `{total}`
end
print(f())
)";
        LoweredRunner runner;
        RunOutcome outcome = runner.run(source);
        ASSERT_TRUE(outcome.lowered) << outcome.error;
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.output, std::to_string(2 * (1 + locals) + 3) + "\n");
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
