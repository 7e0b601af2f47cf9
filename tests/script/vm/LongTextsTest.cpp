// Order comparisons (<, <=, >, >=) between texts are made by LuaJIT itself, which reads no clock: the
// lowered code checks an operand once a text of kLargeWork bytes or more may exist in the state, and
// until then compares as it is. Every way such a text comes into being marks the state before the
// script sees it, and every form the lowering writes a comparison in checks it from then on.

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

struct Step {
    std::string setup;  // makes `a`, a text of 64 KiB or more, in one way only
    std::string step;   // compares `a` with itself (LuaJIT reads all of it) in one form
    std::string chunk = "test";  // the script's name
};

// A recursion through protected calls as deep as the stack allows, each level of which runs the step
// once its call returns. A deadline already past is armed at the bottom: the first clock read raises
// the timeout, the level above catches it, and the next read spends the deadline, after which
// everything raises. A comparison that checks its operand reads the clock, and the script ends with
// the timeout; one that does not reads none, lets every level return, and the script prints 'end'.
void expectTimeout(const Step& s) {
    ScriptRunner runner;
    runner.addArmDeadline(0);
    const std::string source = s.setup + "\nlocal t = {a = a}\nlocal function id(v) return v end\nlocal armed = false\n" +
                               "local function f(n)\n"
                               "  if not pcall(f, n + 1) and not armed then armDeadline() armed = true end\n"
                               "  " + s.step + "\n"
                               "end\n"
                               "f(1)\n"
                               "print('end')\n";
    RunResult result = runner.run(source, s.chunk);
    EXPECT_EQ(result.output, "") << s.setup.substr(0, 80) << " | " << s.step;
    EXPECT_EQ(result.status, LUA_ERRRUN) << s.setup.substr(0, 80) << " | " << s.step;
    EXPECT_NE(result.error.find("Script timeout: exhausted allowed execution time"), std::string::npos)
        << s.setup.substr(0, 80) << " | " << s.step << ": " << result.error.substr(0, 200);
}

void runAll(const std::vector<Step>& steps) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (size_t at = next++; at < steps.size(); at = next++) expectTimeout(steps[at]);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// The forms the lowering writes a comparison in: a local checked as it is read twice, on either side;
// the right operand read once; an operand it cannot write twice, checked whatever the flag. (A call
// would check the budget at the function's entry.)
const char* const kForms[] = {
    "local r = a <= a",
    "local r = t.a >= a",
    "local r = t.a <= t.a",
    "local r = t.a <= (function() return t.a end)()",
};

TEST(LongTexts, EveryFormOfComparisonChecksOnceALongTextExists) {
    std::vector<Step> steps;
    for (const char* form : kForms) steps.push_back({"local a = string.rep('x', 2^20)", form});
    runAll(steps);
}

// Each way makes `a` out of texts shorter than kLargeWork (or writes it out), so that nothing else has
// marked the state before. (string.char and utf8.char take at most 8,000 arguments: their texts stay
// shorter.) Every `a` is long enough (about 700 KiB or more) that comparing it at each level of the
// recursion outlasts the two timeouts on a fast machine too.
TEST(LongTexts, EveryWayALongTextComesIntoBeingMarksTheState) {
    const std::string written(1 << 20, 'x');
    const char* const ways[] = {
        "local a = string.rep('x', 2^20)",
        // Joined by `..`, interpreted and then compiled: the loop joins past kLargeWork once it runs as
        // a trace.
        "local a = 'xxxxxxxxxxxxxxxx' for _ = 1, 16 do a = a .. a end",
        "local a, piece = '', string.rep('x', 1024) for _ = 1, 1024 do a = a .. piece end",
        "local a = 'xxxxxxxxxxxxxxxx' for _ = 1, 16 do a ..= a end",
        "local a = 'xxxxxxxxxxxxxxxx' for _ = 1, 16 do a = `{a}{a}` end",
        "local a = table.concat(table.create(2^16, 'xxxxxxxxxxxxxxxx'))",
        // Numbers joined, each written out in 15 bytes.
        "local a = table.concat(table.create(60000, -99999999999999))",
        "local p = string.rep('x', 40000) local a = string.format(string.rep('%s', 26), table.unpack(table.create(26, p)))",
        "local a = string.gsub(string.rep('x', 1024), 'x', string.rep('y', 1024))",
        "local p = string.rep('x', 40000) local a = string.pack(string.rep('z', 26), table.unpack(table.create(26, p)))",
        "local a = os.date(string.rep('%c', 32000))",
        "local b = buffer.create(2^20) buffer.fill(b, 0, 120) local a = buffer.tostring(b)",
        "local b = buffer.create(2^20) buffer.fill(b, 0, 120) local a = buffer.readstring(b, 0, 2^20)",
        // A count given as a text that reads as a number.
        "local a = string.rep('x', '1048576')",
        "local a = ('x'):rep(' 0x100000 ')",
        "local a = string.rep(1234567, '1.5e5')",
        // A __concat metamethod's result, which LuaJIT joins to the texts beside it, on the right and in
        // the middle; a text joined between two metamethods, handed to the second (the join's result is
        // short); interpolation of a value whose __tostring gives a long text. Every piece is shorter
        // than the share it is measured against.
        "local a, p = '', string.rep('x', 20000) local t = setmetatable({}, {__concat = function() return a end}) "
        "for _ = 1, 40 do a = p .. p .. t end",
        "local a, p = '', string.rep('x', 20000) local t = setmetatable({}, {__concat = function() return a end}) "
        "for _ = 1, 40 do a = p .. t .. p end",
        "local a, p = '', string.rep('x', 16000) local t = setmetatable({}, {__concat = function(_, y) a = y return '' end}) "
        "local u = setmetatable({}, {__concat = function() return a end}) for _ = 1, 50 do local _ = t .. p .. u .. p end",
        "local a, p = '', string.rep('x', 30000) local t = setmetatable({}, {__tostring = function() return a end}) "
        "for _ = 1, 30 do a = `{p}{t}` end",
    };
    std::vector<Step> steps;
    for (const char* way : ways) steps.push_back({way, "local r = t.a <= t.a"});
    steps.push_back({"local a = '" + written + "'", "local r = t.a <= t.a"});
    // The script's own name, as the stack reads it, in an error's position and in a trace.
    const std::string longName(1 << 20, 'n');
    for (const char* way : {"local a = debug.info(1, 's')", "local a = select(2, pcall(function() error('x') end))",
                            "local a = select(2, pcall(function() string.rep() end))",
                            "local a = debug.traceback('x')"}) {
        steps.push_back({way, "local r = t.a <= t.a", longName});
    }
    runAll(steps);
}

// Names written in the script, which the chunk keeps as constants, read back; and error messages
// that a position, or LuaJIT's words around a name just under 64 KiB, make long.
TEST(LongTexts, LongNamesAndMessagesOfAScriptMarkTheState) {
    std::vector<Step> steps;
    const std::string name(70000, 'n');
    const std::string nearly(kLargeWork - 40, 'n');
    const std::string index = "setmetatable({}, {__index = function(_, k) return k end})";
    for (const std::string& way : {
             "local a = " + index + "." + name,
             "local a local o = setmetatable({}, {__index = function(_, k) a = k return function() end end}) o:" +
                 name + "()",
             "local function read() return " + name + " end setfenv(read, " + index + ") local a = read()",
             "local function " + name + "() end local a = debug.info(" + name + ", 'n')",
             "local t = {} local a = select(2, pcall(function() return t." + nearly + ".x end))",
             "local " + nearly + " local a = select(2, pcall(function() return " + nearly + ".x end))",
             std::string("local a = select(2, pcall(function() error(string.rep('x', 65530)) end))"),
             std::string("local co = coroutine.wrap(function() error(string.rep('x', 65530), 0) end) "
                         "local a = select(2, pcall(function() local r = co() return r end))"),
         }) {
        steps.push_back({way, "local r = t.a <= t.a"});
    }
    runAll(steps);
}

// Loops that compare texts of 16 MiB under a deadline of 0.5 s, armed once the texts are made, one
// for each way a long text reaches a comparison that the lowering cannot see: a binding whose value
// comes from elsewhere (assigned a number later, which once passed for proof that it holds numbers),
// names of the script read back, which no library function made, a count given as text, and a join
// of what a metamethod gave (grown a copy at a time: 1 MiB, compared 16 times a pass, the same work).
// Each ends with the timeout that the comparison's check raises, within a few hundred passes here. A
// loop whose comparison goes unchecked reads the clock first when its loop count runs out, at its
// 1,000th pass (2.5 s here), and then every 10,000 passes. (An error message made long by its
// position, a few bytes past 64 KiB, is in LongNamesAndMessagesOfAScriptMarkTheState: comparing it
// takes too little time to tell here.)
TEST(LongTexts, LoopsOverLongTextsEndByTheDeadline) {
    const std::string texts = "local long = string.rep('x', 2^24)\nlocal a, ys = long .. 'a', {long .. 'b', long .. 'c'}\n";
    // Compares `x` with the texts of `ys` in turn, until the deadline.
    auto loop = [](const std::string& x) {
        return "armDeadline() print(pcall(function() for i = 1, 1e9 do passes += 1 if " + x +
               " < ys[i % 2 + 1] then lesser += 1 end end end))\n";
    };
    const std::string name = std::string((1 << 24) - 1, 'n') + "x";
    const std::string index = "setmetatable({}, {__index = function(_, k) return k end})";
    // `a` is made in one way: the other texts are cut from it (string.sub marks nothing: its text comes
    // from a long one), so that a comparison reads them to the end.
    auto named = [&](const std::string& way) { return way + "\nlocal ys = {a:sub(1, -2), a:sub(1, -3)}\n" + loop("a"); };
    // A text grown by joins costs a copy of itself each time: 1 MiB, compared with 16 texts cut from
    // it in each pass (a different one each time, so that LuaJIT does not compare the same two once).
    std::string sixteenTimes;
    for (int i = 0; i < 16; ++i) sixteenTimes += " if a < ys[(i + " + std::to_string(i) + ") % 16 + 1] then lesser += 1 end";
    auto grown = [&](const std::string& way) {
        return way + "\nlocal ys = {} for k = 1, 16 do ys[k] = a:sub(1, -1 - k) end\n"
                     "armDeadline() print(pcall(function() for i = 1, 1e9 do passes += 1" +
               sixteenTimes + " end end))\n";
    };
    const struct {
        const char* way;
        std::string script;
    } rows[] = {
        {"a parameter", texts + R"(local function count(x, n)
  for i = 1, n do passes += 1 if x < ys[i % 2 + 1] then lesser += 1 end end
  x = 0
end
armDeadline() print(pcall(count, a, 1e9)))"},
        {"self", texts + R"(local o = {}
function o:count(n)
  for i = 1, n do passes += 1 if self < ys[i % 2 + 1] then lesser += 1 end end
  self = 0
end
armDeadline() print(pcall(o.count, a, 1e9)))"},
        {"a for-in variable", texts + R"(local list = table.create(1e6, a)
armDeadline() print(pcall(function()
  for i, x in list do passes += 1 if x < ys[i % 2 + 1] then lesser += 1 end x = 0 end
end)))"},
        {"a local given a parameter", texts + "local y = 0\nlocal function set(v) y = v v = 0 end\nset(a)\n" + loop("y")},
        {"a local given self",
         texts + "local y = 0\nlocal o = {}\nfunction o:set() y = self self = 0 end\no.set(a)\n" + loop("y")},
        {"a local given a for-in variable", texts + "local y = 0\nfor _, v in {a} do y = v v = 0 end\n" + loop("y")},
        {"a field name", named("local a = " + index + "." + name)},
        {"a method name",
         named("local a\nlocal o = setmetatable({}, {__index = function(_, k) a = k return function() end end})\no:" + name + "()")},
        {"a global name", named("local function read() return " + name + " end\nsetfenv(read, " + index + ")\nlocal a = read()")},
        {"a function name", named("local function " + name + "() end\nlocal a = debug.info(" + name + ", 'n')")},
        {"an error naming a field", named("local t = {}\nlocal a = select(2, pcall(function() return t." + name + ".x end))")},
        {"a count given as text", named("local a = string.rep('x', '16777216')")},
        {"a join with a __concat result",
         grown("local a, p = '', string.rep('x', 20000)\n"
               "local t = setmetatable({}, {__concat = function() return a end})\n"
               "for _ = 1, 53 do a = p .. t .. p end")},
    };
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (size_t at = next++; at < std::size(rows); at = next++) {
                ScriptRunner runner;
                runner.addArmDeadline(0.5);
                RunResult result = runner.run("local passes, lesser = 0, 0\n" + rows[at].script + "\nprint(passes)\n");
                const char* row = rows[at].way;
                size_t lineEnd = result.output.find('\n');
                if (result.status != 0 || lineEnd == std::string::npos) {
                    ADD_FAILURE() << row << ": " << result.error.substr(0, 200) << result.output.substr(0, 200);
                    continue;
                }
                EXPECT_EQ(result.output.rfind("false\t", 0), 0u) << row << ": " << result.output.substr(0, 200);
                EXPECT_NE(result.output.substr(0, lineEnd).find("Script timeout: exhausted allowed execution time"),
                          std::string::npos)
                    << row << ": " << result.output.substr(0, 200);
                int passes = std::atoi(result.output.c_str() + lineEnd + 1);
                EXPECT_GT(passes, 0) << row;
                EXPECT_LT(passes, 800) << row;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// A compiled loop whose long text comes into being after the loop has become a trace: the trace reads
// the flag where it was set, not before the loop, so the comparison checks from that pass on and the
// loop ends within a few passes of the deadline. A trace that kept the flag it read on entry would go
// on for the 10,000 passes between clock reads, comparing 4 MiB in each.
TEST(LongTexts, ACompiledLoopChecksFromThePassThatMadeALongText) {
    ScriptRunner runner;
    runner.vm.armDeadline(0.05);
    RunResult result = runner.run(R"(local t = {a = 'x'}
local passes = 0
print(pcall(function()
  for i = 1, 1e9 do
    if i == 2000 then t.a = string.rep('x', 2^22) end
    if t.a <= t.a then passes += 1 end
  end
end))
print(passes < 5000 and 'within' or passes)
)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_NE(result.output.find("Script timeout: exhausted allowed execution time"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nwithin\n"), std::string::npos) << result.output;
}

// Texts shorter than kLargeWork leave the comparisons as they are; the results and errors are the same
// before and after a long text comes into being, in every form.
TEST(LongTexts, ComparisonsGiveTheSameResultsWithTheFlagSet) {
    const char* const source = R"(local t = {n = 1, m = 2, s = 'abc', u = 'abd', e = {}, f = {}}
setmetatable(t.e, {__lt = function() return true end, __le = function() return false end})
setmetatable(t.f, getmetatable(t.e))
local function id(v) return v end
local n, s = 1, 'abc'
local cases = {
  function() return n < t.m, t.m <= n, t.n > t.m, id(t.n) >= id(t.m), s < t.u, t.u <= s end,
  function() return t.s < t.u, t.s <= t.s, t.e < t.f, t.e <= t.f, t.f > t.e end,
  function() return n < t.s end,
  function() return t.n < t.s end,
  function() return t.s >= id(t.n) end,
  function() return t.e < n end,
  function() return t.missing < n end,
  function() return n < t.missing end,
}
for _, f in ipairs(cases) do print(pcall(f)) end
)";
    ScriptRunner runner;
    RunResult before = runner.run(source);
    ASSERT_EQ(before.status, 0) << before.error;
    ASSERT_EQ(runner.run("local a = string.rep('x', 2^16)").status, 0);
    RunResult after = runner.run(source);
    ASSERT_EQ(after.status, 0) << after.error;
    EXPECT_EQ(before.output, after.output);
    EXPECT_EQ(std::count(before.output.begin(), before.output.end(), '\n'), 8) << before.output;
    // A right operand read once, through the check, cannot come back nil: with the flag set, the
    // comparison fails naming a boolean (README, known deviations).
    const char* const nilRight = "local t = {n = 1} print(pcall(function() return t.n < t.missing end))";
    ScriptRunner fresh;
    EXPECT_EQ(fresh.run(nilRight).output, "false\ttest:1: attempt to compare number with nil\n");
    EXPECT_EQ(runner.run(nilRight).output, "false\ttest:1: attempt to compare number with boolean\n");
}

// Which right operands that are nil name a boolean once the flag is set (README, known deviations):
// those read once through the check, when neither operand is a local or an upvalue nor a value the
// lowering leaves unchecked, and the right one is written on one line with no function or order
// comparison in it. Every other form keeps LuaJIT's words. Each row is a comparison, with the words
// it fails with before and after a long text comes into being.
TEST(LongTexts, ARightOperandReadOnceNamesABooleanInPlaceOfNil) {
    const struct {
        const char* comparison;
        const char* before;
        const char* after;
    } rows[] = {
        {"G < H", "number with nil", "number with boolean"},
        {"G < t.x", "number with nil", "number with boolean"},
        {"G < t[k]", "number with nil", "number with boolean"},
        {"G < o:none()", "number with nil", "number with boolean"},
        {"G < none()", "number with nil", "number with boolean"},
        {"G < (none())", "number with nil", "number with boolean"},
        {"G < ...", "number with nil", "number with boolean"},
        {"G < (...)", "number with nil", "number with boolean"},
        {"G < (if c then t.x else t.y)", "number with nil", "number with boolean"},
        {"G < (c and t.x)", "number with nil", "number with boolean"},
        {"G < (t.x or t.y)", "number with nil", "number with boolean"},
        {"G > t.x", "nil with number", "boolean with number"},
        {"B <= t.x", "boolean with nil", "two boolean values"},
        {"t.y < t.x", "two nil values", "nil with boolean"},
        // A local or an upvalue on either side, in parentheses or not, is read twice.
        {"G < l", "number with nil", "number with nil"},
        {"G < (l :: any)", "number with nil", "number with nil"},
        {"G < u", "number with nil", "number with nil"},
        {"n < t.x", "number with nil", "number with nil"},
        {"(v) < t.x", "number with nil", "number with nil"},
        // An operand the lowering leaves unchecked.
        {"G < (c and nil)", "number with nil", "number with nil"},
        {"G < (if c then nil else false)", "number with nil", "number with nil"},
        // A right operand over two lines, or with a function or an order comparison in it: the left one
        // is checked instead.
        {"G < t\n.x", "number with nil", "number with nil"},
        {"G < (function() return nil end)()", "number with nil", "number with nil"},
        {"G < none(1 < 2)", "number with nil", "number with nil"},
    };
    // l and n are locals of the function the comparison is in; u and v are upvalues.
    std::string source = "G, B = 1, true\nlocal t, k, c, u, v = {}, 'k', true, nil, 1\n"
                         "local function none() return nil end\nlocal o = {none = none}\n";
    for (const auto& row : rows) {
        source += "print(select(2, pcall(function(...) local l, n = nil, 1 return " + std::string(row.comparison) +
                  " end)))\n";
    }
    ScriptRunner runner;
    for (bool marked : {false, true}) {
        if (marked) {
            ASSERT_EQ(runner.run("local a = string.rep('x', 2^16)").status, 0);
        }
        RunResult result = runner.run(source);
        ASSERT_EQ(result.status, 0) << result.error;
        std::vector<std::string> lines;
        for (size_t at = 0; at < result.output.size();) {
            size_t end = result.output.find('\n', at);
            lines.push_back(result.output.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(lines.size(), std::size(rows)) << result.output;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string expected = std::string("attempt to compare ") + (marked ? rows[i].after : rows[i].before);
            size_t words = lines[i].find(": attempt");
            EXPECT_EQ(words == std::string::npos ? lines[i] : lines[i].substr(words + 2), expected)
                << rows[i].comparison << (marked ? ", with a long text" : "");
        }
    }
}

// Comparisons read their operands where Luau reads them, which is where LuaJIT reads them in the
// comparison written plainly: a local of the function the comparison is in lives in a register, read
// when the comparison runs, after a call on the other side has changed it; an upvalue, a global and
// a field are read where they stand. Each case counts the passes of a loop in which the comparison
// holds (interpreted, or compiled after the first passes), or gives the error. The script is Lua
// that plain LuaJIT runs too, with the same answers.
const char* const kOrderCases = R"(local N = 100
local function count(compare)
  local n = 0
  for i = 1, N do if compare() then n = n + 1 end end
  return n
end
local function leftLocal()
  local x
  local function g() x = "z" return "m" end
  local n = 0
  for i = 1, N do x = "a" if x < g() then n = n + 1 end end
  return n
end
local function leftLocalTurned()
  local x
  local function g() x = "z" return "m" end
  local ge, gt, le = 0, 0, 0
  for i = 1, N do
    x = "a" if x >= g() then ge = ge + 1 end
    x = "a" if x > g() then gt = gt + 1 end
    x = "a" if x <= g() then le = le + 1 end
  end
  return ge .. " " .. gt .. " " .. le
end
local function leftLocalAsValue()
  local x
  local function g() x = "z" return "m" end
  local n = 0
  for i = 1, N do x = "a" local r = x < g() if r then n = n + 1 end end
  return n
end
local u
local function setU() u = "z" return "m" end
local function leftUpvalue() return count(function() u = "a" return u < setU() end) end
local t = {}
local function setField() t.x = "z" return "m" end
local function leftField() return count(function() t.x = "a" return t.x < setField() end) end
local function setGlobal() gx = "z" return "m" end
local function leftGlobal() return count(function() gx = "a" return gx < setGlobal() end) end
local function rightLocal()
  local y
  local function h() y = "a" return "b" end
  local n = 0
  for i = 1, N do y = "m" if h() < y then n = n + 1 end end
  return n
end
local function metamethod()
  local seen = ""
  local mt = {__lt = function(a, b) seen = a.n .. "<" .. b.n return a.n < b.n end}
  local x
  local function make() x = setmetatable({n = 3}, mt) return setmetatable({n = 2}, mt) end
  x = setmetatable({n = 1}, mt)
  local r = x < make()
  return tostring(r) .. " " .. seen
end
local function message(f)
  local ok, e = pcall(f)
  return tostring(ok) .. " " .. string.gsub(tostring(e), "^.-:%d+: ", "")
end
local function turnedText()
  local s = 1
  local function q() s = "zz" return 5 end
  return s < q()
end
local function rightNil()
  local v = 1
  local function none() return nil end
  return v < none()
end
print("left local", leftLocal())
print("turned", leftLocalTurned())
print("as value", leftLocalAsValue())
print("left upvalue", leftUpvalue())
print("left field", leftField())
print("left global", leftGlobal())
print("right local", rightLocal())
print("metamethod", metamethod())
print("error", message(turnedText))
print("nil", message(rightNil))
)";

const char* const kOrderAnswers = "left local\t0\n"
                                  "turned\t100 100 0\n"
                                  "as value\t0\n"
                                  "left upvalue\t100\n"
                                  "left field\t100\n"
                                  "left global\t100\n"
                                  "right local\t0\n"
                                  "metamethod\tfalse 3<2\n"
                                  "error\tfalse attempt to compare string with number\n"
                                  "nil\tfalse attempt to compare number with nil\n";

int capturePrint(lua_State* L) {
    auto* output = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) *output += '\t';
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);  // strings and numbers only
        output->append(text, length);
    }
    *output += '\n';
    return 0;
}

TEST(LongTexts, OperandsAreReadInLuausOrder) {
    std::string plain;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushlightuserdata(L, &plain);
    lua_pushcclosure(L, capturePrint, 1);
    lua_setglobal(L, "print");
    ASSERT_EQ(luaL_dostring(L, kOrderCases), 0) << lua_tostring(L, -1);
    lua_close(L);
    EXPECT_EQ(plain, kOrderAnswers) << "plain LuaJIT";

    for (bool compiled : {false, true}) {
        ScriptRunner runner;
        if (!compiled) luaJIT_setmode(runner.vm.main(), 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        for (bool marked : {false, true}) {
            if (marked) {
                ASSERT_EQ(runner.run("local a = string.rep('x', 2^16)").status, 0);
            }
            RunResult result = runner.run(kOrderCases);
            ASSERT_EQ(result.status, 0) << result.error;
            EXPECT_EQ(result.output, kOrderAnswers) << (compiled ? "compiled" : "interpreted")
                                                    << (marked ? ", with a long text" : "");
        }
    }
}

// `..=` joins as `..` does: its pieces are measured (above), and numbers read as Luau writes them.
TEST(LongTexts, CompoundJoinWritesNumbersAsJoinDoes) {
    ScriptRunner runner;
    RunResult result = runner.run(R"(local s, t = '', {v = ''}
s ..= 2^53
t.v ..= 1e15
print(s, s == '' .. 2^53, t.v == '' .. 1e15))");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "9007199254740992\ttrue\ttrue\n");
}

}  // namespace
}  // namespace brivel::vm::test
