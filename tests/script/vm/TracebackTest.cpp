// Tracebacks and error levels read the stack by the rule debug.info reads it by: a traceback names
// each script function by the name it was declared with (none for an anonymous one), skips library
// functions and counts levels as scripts see them, and error(message, level) adds the position of the
// level the stack shows there, as Luau does.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

// An xpcall handler's traceback, from the handler down, and its own name, for each way a function can
// fail. Each run has a named and an anonymous handler.
struct FailureCase {
    const char* name;
    const char* body;  // the failing function's body, on line 3
};

const FailureCase kFailures[] = {
    {"index", "local x; return x.y"},
    {"call", "local x; return x()"},
    {"arithmetic", "return 1 + {}"},
    {"comparison", "return {} < {}"},
    {"concatenation", "return 'a' .. {}"},
    {"error", "error('e')"},
    {"error_with_a_table", "error({})"},
    {"library_argument", "table.insert(nil, 1)"},
    {"library_in_lua_argument", "math.deg({})"},
    {"luajit_argument", "math.floor('x')"},
    {"assert", "assert(false, 'a')"},
    {"foreach_of_a_failing_callback", "table.foreach({1}, function() local x; return x.y end)"},
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class HandlerTraceback : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HandlerTraceback, NamesTheHandlerByItsDeclaration) {
    const std::string source =
        std::string("local function named(m) return debug.traceback('tb', 1) .. debug.info(1, 'n') end\n"
                    "local anonymous = {function(m) return debug.traceback('tb', 1) .. debug.info(1, 'n') end}\n"
                    "local function fails() ") +
        GetParam().body +
        " end\n"
        "print(select(2, xpcall(fails, named)))\n"
        "print(select(2, xpcall(fails, anonymous[1])))\n";
    // A failure inside the callback of table.foreach has the callback (anonymous, on line 3) on top.
    std::string inner = std::string(GetParam().name) == "foreach_of_a_failing_callback" ? "test:3\n" : "";
    for (const std::string& chunk : {std::string("test"), std::string(80, 'c')}) {
        ScriptRunner runner;
        RunResult result = runner.run(source, chunk);
        ASSERT_EQ(result.status, 0) << result.error;
        std::string want = "tb\ntest:1 function named\n" + inner + "test:3 function fails\ntest:4\nnamed\n"
                           "tb\ntest:2\n" + inner + "test:3 function fails\ntest:5\n\n";
        if (chunk != "test") {
            for (size_t at = want.find("test:"); at != std::string::npos; at = want.find("test:", at + chunk.size())) {
                want.replace(at, 4, chunk);
            }
        }
        EXPECT_EQ(result.output, want) << chunk.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, HandlerTraceback, ::testing::ValuesIn(kFailures),
                         [](const auto& entry) { return std::string(entry.param.name); });

// Each source prints one line; `want` is what it prints.
struct StackCase {
    const char* name;
    const char* source;
    const char* want;
};

const StackCase kLevels[] = {
    // error(message, level): 1 is the function that called error, 2 its caller; a library function
    // at that level (pcall, sort, gsub, tostring) has no position; past the stack's end, none.
    {"level_1", "local function f() error('m') end\nprint(pcall(f))", "false\ttest:1: m"},
    {"level_2", "local function f() error('m', 2) end\nlocal function g() f() end\nprint(pcall(g))",
     "false\ttest:2: m"},
    {"level_3_is_pcall", "local function f() error('m', 3) end\nlocal function g() f() end\nprint(pcall(g))",
     "false\tm"},
    {"level_0", "local function f() error('m', 0) end\nprint(pcall(f))", "false\tm"},
    {"number_message", "local function f() error(12.5, 2) end\nlocal function g()\nf() end\nprint(pcall(g))",
     "false\ttest:3: 12.5"},
    {"fractional_level",
     "local function f() error('m', 1.9) end\nprint(select(2, pcall(f)), select(2, pcall(error, 'n', 0.5)))",
     "test:1: m\tn"},
    {"error_called_by_pcall", "print(select(2, pcall(error, 'm', 1)), select(2, pcall(error, 'n', 2)))",
     "m\ttest:1: n"},
    {"past_the_coroutine", "local co = coroutine.create(function() error('m', 2) end)\nprint(coroutine.resume(co))",
     "false\tm"},
    {"iter_metamethod",
     "local t = setmetatable({}, {__iter = function() error('iter', 2) end})\n"
     "print(pcall(function()\n  for _ in t do end\nend))",
     "false\ttest:3: iter"},
    {"iter_metamethod_level_1", "local t = setmetatable({}, {__iter = function()\nerror('iter') end})\n"
                                "print(pcall(function() for _ in t do end end))",
     "false\ttest:2: iter"},
    {"index_metamethod",
     "local t = setmetatable({}, {__index = function() error('index', 2) end})\n"
     "print(pcall(function()\n  return t.x\nend))",
     "false\ttest:3: index"},
    {"sort_callback", "local function less() error('less', 2) end\nprint(pcall(table.sort, {2, 1}, less))",
     "false\tless"},
    {"sort_callback_level_3",
     "local function less() error('less', 3) end\nlocal function sorts()\ntable.sort({2, 1}, less) end\n"
     "print(pcall(sorts))",
     "false\ttest:3: less"},
    {"gsub_callback", "local function f() error('g', 3) end\nlocal function s()\nstring.gsub('a', 'a', f) end\n"
                      "print(pcall(s))",
     "false\ttest:3: g"},
    {"foreach_callback",
     "local function f() error('each', 3) end\nlocal function s()\ntable.foreach({1}, f) end\nprint(pcall(s))",
     "false\ttest:3: each"},
    {"tostring_metamethod",
     "local v = setmetatable({}, {__tostring = function() error('ts', 2) end})\n"
     "print(pcall(function() return tostring(v) end))",
     "false\tts"},
    {"assert_at_its_caller",
     "local function f()\nassert(false, 'a') end\nprint(select(2, pcall(f)), select(2, pcall(assert, false, 'b')))",
     "test:2: a\tb"},
    // Tracebacks from callbacks: the library function (C in Luau) has no line of its own.
    {"traceback_in_sort",
     "local tb\nlocal function less(a, b) tb = tb or debug.traceback('tb') return a < b end\n"
     "local function sorts() table.sort({2, 1}, less) end\nsorts() print(tb)",
     "tb\ntest:2 function less\ntest:3 function sorts\ntest:4\n"},
    {"traceback_in_gsub",
     "local tb\nlocal function upper(c) tb = debug.traceback('tb') return c end\n"
     "local function replaces() string.gsub('a', 'a', upper) end\nreplaces() print(tb)",
     "tb\ntest:2 function upper\ntest:3 function replaces\ntest:4\n"},
    {"traceback_in_foreach",
     "local tb\nlocal function each() tb = debug.traceback('tb') end\n"
     "local function walks() table.foreach({1}, each) end\nwalks() print(tb)",
     "tb\ntest:2 function each\ntest:3 function walks\ntest:4\n"},
    {"traceback_in_iter",
     "local tb\nlocal t = setmetatable({}, {__iter = function() tb = debug.traceback('tb') return next, {} end})\n"
     "local function loops()\nfor _ in t do end end\nloops() print(tb)",
     "tb\ntest:2 function __iter\ntest:4 function loops\ntest:5\n"},
    {"traceback_in_index",
     "local tb\nlocal function index() tb = debug.traceback('tb') end\nlocal t = setmetatable({}, {__index = index})\n"
     "local function reads()\nreturn t.x end\nreads() print(tb)",
     "tb\ntest:2 function index\ntest:5 function reads\ntest:6\n"},
    {"traceback_levels", "local function inner() return debug.traceback('tb', 2) end\n"
                         "local function outer() return inner() .. debug.traceback(nil, 0) end\nprint(outer())",
     "tb\ntest:2 function outer\ntest:3\ntest:2 function outer\ntest:3\n"},
    {"traceback_of_a_coroutine",
     "local function waits() coroutine.yield() end\nlocal co = coroutine.create(function() waits() end)\n"
     "coroutine.resume(co) print(debug.traceback(co, 'tb'))",
     "tb\ntest:1 function waits\ntest:2\n"},
    // A script's traceback has every level (here 101 of `deep`, the chunk's and the message).
    {"traceback_past_64_levels",
     "local function deep(d) if d == 0 then return debug.traceback('tb') end return (deep(d - 1)) end\n"
     "local tb = deep(100) local _, lines = string.gsub(tb, '\\n', '')\n"
     "local _, deeps = string.gsub(tb, 'function deep', '')\n"
     "print(lines, deeps, string.find(tb, '...', 1, true))",
     "103\t101\tnil"},
    // A coroutine that died of a runtime error: its failing frame's line is the one its message names.
    {"info_of_a_failed_coroutine",
     "local co = coroutine.create(function()\nlocal x\nreturn x.y\nend)\ncoroutine.resume(co)\n"
     "print((string.gsub(debug.traceback(co, 'tb'), '\\n', '|')), debug.info(co, 0, 'sl'))",
     "tb|test:3|\ttest\t3"},
    {"info_of_a_failed_wrapped_coroutine",
     "local co\nlocal w = coroutine.wrap(function()\nco = coroutine.running()\nlocal x return x.y end)\n"
     "pcall(w)\nprint(debug.info(co, 0, 'sl'))",
     "test\t4"},
    // debug.info takes a numeric text as a level, as getfenv, setfenv and error do.
    {"info_by_a_numeric_text",
     "local function f() return debug.info(' 0x1 ', 'l') end\nprint(f(), debug.info('1', 'sl'))", "1\ttest\t2"},
    // table.foreach and foreachi are C functions in Luau: their callback cannot yield through them.
    {"yield_in_foreach",
     "local co = coroutine.create(function() table.foreach({1}, function() coroutine.yield() end) end)\n"
     "print(coroutine.resume(co))",
     "false\ttest:1: attempt to yield across metamethod/C-call boundary"},
    {"yield_in_foreachi",
     "local co = coroutine.create(function() table.foreachi({1}, function() coroutine.yield() end) end)\n"
     "print(coroutine.resume(co))",
     "false\ttest:1: attempt to yield across metamethod/C-call boundary"},
    // A library function one level up shows as C, whatever carries it out.
    {"info_in_foreach", "table.foreach({1}, function() print(debug.info(2, 'slna')) end)", "[C]\t-1\tforeach\t0\ttrue"},
    {"info_in_foreachi", "table.foreachi({1}, function() print(debug.info(2, 'slna')) end)",
     "[C]\t-1\tforeachi\t0\ttrue"},
    // debug.info's name: the declared one, "" for an anonymous function; method and field names.
    {"declared_names",
     "local t = {} function t.field() return debug.info(1, 'n') end function t:method() return debug.info(1, 'n') end\n"
     "print(t.field(), t:method(), (function() return debug.info(1, 'n') end)(), debug.info(1, 'n'))",
     "field\tmethod\t\t"},
};

void PrintTo(const StackCase& stackCase, std::ostream* out) { *out << stackCase.name; }

class ErrorLevels : public ::testing::TestWithParam<StackCase> {};

TEST_P(ErrorLevels, MatchWhatLuauShows) {
    ScriptRunner runner;
    RunResult result = runner.run(GetParam().source);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, std::string(GetParam().want) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorLevels, ::testing::ValuesIn(kLevels),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A failed thread's trace, as the host writes it: the failing frame's line comes from the message.
TEST(FailedThreadTrace, NamesFunctionsByTheirDeclarationsAndSkipsLibraryFunctions) {
    ScriptRunner runner;
    RunResult result = runner.run("local function inner() local t = nil return t.x end\n"
                                  "local function outer() table.foreach({1}, function() inner() end) end\n"
                                  "outer()");
    ASSERT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(stackTrace(runner.thread, 0, result.error),
              "test:1 function inner\ntest:2\ntest:2 function outer\ntest:3\n");
}

}  // namespace
}  // namespace brivel::vm::test
