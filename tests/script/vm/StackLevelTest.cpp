// The call stack as scripts read it: inside every library function that calls back into script
// code, debug.info by level shows what the language shows there (the public library function, never
// the LuaJIT or helper function behind it), and every function the stack shows is one a script may
// call in any way without harming the process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

// Each case leaves `got`, the functions its callback finds one to four levels up (through `here`),
// and `want`, those the language finds there. `main` is the chunk's own function.
const char* const kPrelude = R"(
local main = debug.info(1, "f")
local got, want
local function here()
  return {debug.info(2, "f"), debug.info(3, "f"), debug.info(4, "f"), (debug.info(5, "f"))}
end
)";

struct StackCase {
    const char* name;
    const char* source;
};

const StackCase kCases[] = {
    {"pcall", "local function cb() got = here() end "
              "local function caller() pcall(cb) end caller() want = {cb, pcall, caller, main}"},
    {"xpcall", "local function cb() got = here() end "
               "local function caller() xpcall(cb, print) end caller() want = {cb, xpcall, caller, main}"},
    {"xpcall_handler_of_error", "local function cb() got = here() end local function f() error('x') end "
                                "local function caller() xpcall(f, cb) end caller() want = {cb, error, f, xpcall}"},
    {"xpcall_handler_of_error_itself", "local function cb() got = here() end "
                                       "local function caller() xpcall(error, cb) end caller() "
                                       "want = {cb, error, xpcall, caller}"},
    {"xpcall_handler_of_a_runtime_error",
     "local function cb() got = here() end local function f() local t = nil return t.x end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, f, xpcall, caller}"},
    // The lowering's runtime raises its errors in the script's frame, as the VM raises its own.
    {"xpcall_handler_of_a_lowered_iteration_error",
     "local function cb() got = here() end local n = 5 local function f() for _ in n do end end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, f, xpcall, caller}"},
    {"xpcall_handler_of_a_lowered_floor_division_error",
     "local function cb() got = here() end local s = 's' local function f() return s // 1 end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, f, xpcall, caller}"},
    {"xpcall_handler_of_a_lowered_compound_floor_division_error",
     "local function cb() got = here() end local function f() local t = {} t //= 1 end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, f, xpcall, caller}"},
    {"xpcall_handler_of_a_lowered_method_call_error",
     "local function cb() got = here() end local function f() local t = {} t:go() end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, f, xpcall, caller}"},
    {"xpcall_handler_of_a_library_error",
     "local function cb() got = here() end local function f() table.insert(nil, 1) end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, table.insert, f, xpcall}"},
    {"xpcall_handler_of_a_metatable_error",
     "local function cb() got = here() end local function f() setmetatable(1, {}) end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, setmetatable, f, xpcall}"},
    // Library functions that raise from a slow path or helper their public function tail-called, or
    // from the function a `for` calls.
    {"xpcall_handler_of_a_protected_metatable",
     "local function cb() got = here() end "
     "local function f() setmetatable(setmetatable({}, {__metatable = 1}), {}) end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, setmetatable, f, xpcall}"},
    {"xpcall_handler_of_a_concat_value",
     "local function cb() got = here() end local function f() table.concat({{}}) end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, table.concat, f, xpcall}"},
    {"xpcall_handler_of_a_gmatch_iterator",
     "local function cb() got = here() end local iterate = string.gmatch('a', '[a') "
     "local function f() for _ in iterate do end end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, iterate, f, xpcall}"},
    {"xpcall_handler_of_a_codes_iterator",
     "local function cb() got = here() end local iterate, text, at = utf8.codes('\\255') "
     "local function f() for _ in iterate, text, at do end end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, iterate, f, xpcall}"},
    // The same iterators called by the script itself, not by a `for`.
    {"xpcall_handler_of_a_gmatch_iterator_called_directly",
     "local function cb() got = here() end local iterate = string.gmatch('a', '[a') "
     "local function f() iterate() end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, iterate, f, xpcall}"},
    {"xpcall_handler_of_a_codes_iterator_called_directly",
     "local function cb() got = here() end local iterate = utf8.codes('\\255') "
     "local function f() iterate('\\255', 0) end "
     "local function caller() xpcall(f, cb) end caller() want = {cb, iterate, f, xpcall}"},
    // The function coroutine.wrap returns raises its coroutine's error (and that it is dead) itself.
    {"xpcall_handler_of_a_wrapped_error",
     "local function cb() got = here() end local w = coroutine.wrap(function() error('e') end) "
     "local function f() w() end local function caller() xpcall(f, cb) end caller() want = {cb, w, f, xpcall}"},
    {"xpcall_handler_of_a_dead_wrapped_coroutine",
     "local function cb() got = here() end local w = coroutine.wrap(function() end) w() "
     "local function f() w() end local function caller() xpcall(f, cb) end caller() want = {cb, w, f, xpcall}"},
    {"table_sort", "local cb cb = function(a, b) got = got or here() return a < b end "
                   "local function caller() table.sort({3, 2, 1}, cb) end caller() "
                   "want = {cb, table.sort, caller, main}"},
    {"string_gsub", "local function cb() got = here() end "
                    "local function caller() string.gsub('a', '%w', cb) end caller() "
                    "want = {cb, string.gsub, caller, main}"},
    {"tostring", "local function cb() got = here() return 'x' end local v = setmetatable({}, {__tostring = cb}) "
                 "local function caller() tostring(v) end caller() want = {cb, tostring, caller, main}"},
    {"print", "local function cb() got = here() return 'x' end local v = setmetatable({}, {__tostring = cb}) "
              "local function caller() print(v) end caller() want = {cb, print, caller, main}"},
    {"string_format", "local function cb() got = here() return 'x' end local v = setmetatable({}, {__tostring = cb}) "
                      "local function caller() string.format('%*', v) end caller() "
                      "want = {cb, string.format, caller, main}"},
    {"table_foreach", "local function cb() got = here() end "
                      "local function caller() table.foreach({1}, cb) end caller() "
                      "want = {cb, table.foreach, caller, main}"},
    {"table_foreachi", "local function cb() got = here() end "
                       "local function caller() table.foreachi({1}, cb) end caller() "
                       "want = {cb, table.foreachi, caller, main}"},
    {"coroutine_wrap", "local function cb() got = here() end "
                       "local function caller() coroutine.wrap(cb)() end caller() want = {cb}"},
    {"coroutine_resume", "local function cb() got = here() end "
                         "local function caller() coroutine.resume(coroutine.create(cb)) end caller() "
                         "want = {cb}"},
    {"pcall_of_pcall", "local function cb() got = here() end "
                       "local function caller() pcall(pcall, cb) end caller() want = {cb, pcall, pcall, caller}"},
    {"pcall_of_sort", "local cb cb = function(a, b) got = got or here() return a < b end "
                      "local function caller() pcall(table.sort, {2, 1}, cb) end caller() "
                      "want = {cb, table.sort, pcall, caller}"},
    {"xpcall_of_gsub", "local function cb() got = here() end "
                       "local function caller() xpcall(string.gsub, print, 'a', '%w', cb) end caller() "
                       "want = {cb, string.gsub, xpcall, caller}"},
    {"index_metamethod", "local function cb() got = here() end local t = setmetatable({}, {__index = cb}) "
                         "local function caller() local _ = t.x end caller() want = {cb, caller, main}"},
    {"iter_metamethod", "local function cb() got = here() return next, {} end "
                        "local t = setmetatable({}, {__iter = cb}) "
                        "local function caller() for _ in t do end end caller() want = {cb, caller, main}"},
    {"lt_metamethod", "local function cb() got = here() return true end local t = setmetatable({}, {__lt = cb}) "
                      "local function caller() return t < t end caller() want = {cb, caller, main}"},
    // Other threads' stacks: a coroutine waiting in yield, and the thread that resumed a running one.
    {"suspended_coroutine", "local function body() coroutine.yield() end local co = coroutine.create(body) "
                            "coroutine.resume(co) got = {debug.info(co, 0, 'f'), debug.info(co, 1, 'f'), "
                            "(debug.info(co, 2, 'f'))} want = {coroutine.yield, body}"},
    {"thread_that_resumed", "local outer = coroutine.running() "
                            "local function cb() got = {debug.info(outer, 0, 'f'), debug.info(outer, 1, 'f'), "
                            "(debug.info(outer, 2, 'f'))} end "
                            "local function caller() coroutine.resume(coroutine.create(cb)) end caller() "
                            "want = {coroutine.resume, caller, main}"},
    {"thread_that_wrapped", "local outer = coroutine.running() local resumer "
                            "local function cb() got = {debug.info(outer, 0, 'f'), debug.info(outer, 1, 'f'), "
                            "(debug.info(outer, 2, 'f'))} end "
                            "local function caller() resumer = coroutine.wrap(cb) resumer() end caller() "
                            "want = {resumer, caller, main}"},
};

void PrintTo(const StackCase& stackCase, std::ostream* out) { *out << stackCase.name; }

// Runs `source` after the prelude and reports every level whose function differs from `want`.
const char* const kCompare = R"(
local function describe(f)
  if f == nil then return "nil" end
  local name = debug.info(f, "n")
  return debug.info(f, "s") .. ":" .. ((name ~= nil and name ~= "") and name or "?")
end
for level = 1, 4 do
  if got[level] ~= want[level] then
    print("level " .. level .. ": " .. describe(got[level]) .. ", want " .. describe(want[level]))
  end
end
print("compared")
)";

// A chunk name too long for LuaJIT's messages makes the state rewrite names in protected calls,
// through functions of their own that then stand for pcall and xpcall.
const std::string kLongChunkName = "Workspace.A.Chunk.Name.Long.Enough.To.Be.Written.Back.In.Messages";

class StackLevels : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackLevels, ShowThePublicFunctions) {
    for (const std::string& chunk : {std::string("test"), kLongChunkName}) {
        ScriptRunner runner;
        RunResult result = runner.run(std::string(kPrelude) + GetParam().source + "\n" + kCompare, chunk);
        ASSERT_EQ(result.status, 0) << chunk << ": " << result.error;
        EXPECT_NE(result.output.find("compared\n"), std::string::npos) << chunk;
        EXPECT_EQ(result.output.find("level "), std::string::npos) << chunk << ":\n" << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Callbacks, StackLevels, ::testing::ValuesIn(kCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST(StackLevels, LibraryLevelsReadAsCFunctions) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "local info\n"
        "table.sort({2, 1}, function(a, b) info = info or {debug.info(2, 'slna')} return a < b end)\n"
        "print(table.unpack(info))\n"
        "print(pcall(getfenv, 9))\n"
        "table.foreach({1}, function() print(getfenv(2) == getfenv(print), getfenv(3) == getfenv(1)) end)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "[C]\t-1\tsort\t0\ttrue\nfalse\tinvalid argument #1 to 'getfenv' (invalid level)\n"
                             "true\ttrue\n");
}

// The library functions that the cases' stacks show, each called with itself as its first arguments
// `depth` times over, then a last function and a text, straight from a script: an error or a result,
// and the process lives on. Each function runs in a child process, so that a crash fails the test.
const int kChainDepths[] = {3, 50, 200, 1000};

std::string allCases() {
    std::string source = kPrelude;
    source += "local seen, names = {}, {}\n";
    for (const StackCase& stackCase : kCases) {
        source += "do got = nil ";
        source += stackCase.source;
        source += "\nfor _, f in got do if debug.info(f, 's') == '[C]' and not seen[f] then seen[f] = true "
                  "names[#names + 1] = f end end end\n";
    }
    // Known by name; the function coroutine.wrap returns has none.
    source += "local function named(name) for _, f in names do if (debug.info(f, 'n') or '(wrapped)') == name then "
              "return f end end end\n";
    return source;
}

TEST(StackLevels, FunctionsTheStackShowsSurviveChainsOfThemselves) {
    ScriptRunner lister;
    RunResult listed = lister.run(allCases() + "for _, f in names do print(debug.info(f, 'n') or '(wrapped)') end");
    ASSERT_EQ(listed.status, 0) << listed.error;
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    // pcall, xpcall, error, print, tostring, the library's callers and the coroutine functions.
    ASSERT_GE(names.size(), 10u) << listed.output;
    for (size_t index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index]);
        EXPECT_EXIT(
            {
                ScriptRunner runner;
                bool clear = true;
                for (int depth : kChainDepths) {
                    std::string chain = allCases() + "local function run(f) local a = {} for i = 1, " +
                                        std::to_string(depth) + " do a[i] = f end a[#a + 1] = print a[#a + 1] = 'x' "
                                        "f(table.unpack(a)) end run(named('" + names[index] + "'))";
                    RunResult result = runner.run(chain);
                    // A result, an error with its message, or a yield to the host (coroutine.yield).
                    clear = clear && (result.status == 0 || result.status == LUA_YIELD ||
                                      (result.status == LUA_ERRRUN && !result.error.empty()));
                }
                std::exit(clear ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace brivel::vm::test
