// Argument and library errors in Luau's wording, named from the call site.

#include <gtest/gtest.h>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

struct ErrorCase {
    const char* source;
    const char* expected;  // the whole error value
};

class ErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTextTest, RaisesLuauText) {
    ScriptRunner runner;
    RunResult result = runner.run(GetParam().source);
    ASSERT_EQ(result.status, LUA_ERRRUN) << GetParam().source;
    EXPECT_EQ(result.error, GetParam().expected) << GetParam().source;
}

const ErrorCase kErrorCases[] = {
    {"math.clamp(1, 3, 2)", "test:1: invalid argument #3 to 'clamp' (max must be greater than or equal to min)"},
    {"math.clamp('x', 1, 2)", "test:1: invalid argument #1 to 'clamp' (number expected, got string)"},
    {"math.sign()", "test:1: missing argument #1 to 'sign' (number expected)"},
    {"local m = math\nm.round({})", "test:2: invalid argument #1 to 'round' (number expected, got table)"},
    {"string.split(nil)", "test:1: invalid argument #1 to 'split' (string expected, got nil)"},
    {"local s = ('x'):split({})", "test:1: invalid argument #2 to 'split' (string expected, got table)"},
    {"table.find(5, 1)", "test:1: invalid argument #1 to 'find' (table expected, got number)"},
    {"table.create(-1)", "test:1: invalid argument #1 to 'create' (size out of range)"},
    {"table.freeze(table.freeze({}))", "test:1: invalid argument #1 to 'freeze' (table is already frozen)"},
    {"table.freeze(setmetatable({}, {__metatable = false}))",
     "test:1: invalid argument #1 to 'freeze' (table has a protected metatable)"},
    {"table.insert(nil, 1)", "test:1: invalid argument #1 to 'insert' (table expected, got nil)"},
    {"table.insert({}, 1, 2, 3)", "test:1: wrong number of arguments to 'insert'"},
    {"table.move({}, 1, 2^40, 1)", "test:1: invalid argument #3 to 'move' (too many elements to move)"},
    {"table.move({}, 1, 2, 2^31 - 1)", "test:1: invalid argument #4 to 'move' (destination wrap around)"},
    {"table.sort({}, 5)", "test:1: invalid argument #2 to 'sort' (function expected, got number)"},
    {"pairs()", "test:1: missing argument #1 to 'pairs' (table expected)"},
    {"bit32.extract(1, 30, 4)", "test:1: trying to access non-existent bits"},
    {"bit32.replace(1, 1, 2^31 - 1, 2^31 - 1)", "test:1: trying to access non-existent bits"},
    {"bit32.extract(1, -1)", "test:1: invalid argument #2 to 'extract' (field cannot be negative)"},
    {"bit32.band(1, 'x')", "test:1: invalid argument #2 to 'band' (number expected, got string)"},
    {"utf8.char(-1)", "test:1: invalid argument #1 to 'char' (value out of range)"},
    {"utf8.codepoint('\\255')", "test:1: invalid UTF-8 code"},
    {"typeof()", "test:1: missing argument #1"},
    {"tostring()", "test:1: missing argument #1"},
    {"coroutine.close(coroutine.running())", "test:1: cannot close running coroutine"},
    {"coroutine.resume(5)", "test:1: invalid argument #1 to 'resume' (thread expected, got number)"},
    {"coroutine.wrap(function() error('inner') end)()", "test:1: test:1: inner"},
    {"string.pack('i17', 1)", "test:1: integral size (17) out of limits [1,16]"},
    {"string.pack('i1', 200)", "test:1: invalid argument #2 to 'pack' (integer overflow)"},
    {"string.packsize('s')", "test:1: invalid argument #1 to 'packsize' (variable-length format)"},
    {"string.unpack('i4', 'ab')", "test:1: invalid argument #2 to 'unpack' (data string too short)"},
    {"local ok, e = pcall(math.clamp, 1, 3, 2) error(e, 0)",
     "invalid argument #3 to 'clamp' (max must be greater than or equal to min)"},
    {"os.date('%Q')", "test:1: invalid argument #1 to 'date' (invalid conversion specifier '%Q')"},
    {"os.time({year = 2000})", "test:1: field 'day' missing in date table"},
    {"setmetatable(setmetatable({}, {__metatable = 1}), {})", "test:1: cannot change a protected metatable"},
    {"setmetatable({}, 5)", "test:1: invalid argument #2 to 'setmetatable' (nil or table expected, got number)"},
    {"newproxy(5)", "test:1: invalid argument #1 to 'newproxy' (boolean expected, got number)"},
    {"collectgarbage('stop')", "test:1: collectgarbage must be called with 'count' or 'collect'"},
    {"debug.info(1, 'sx')", "test:1: invalid argument #2 to 'info' (invalid option)"},
    {"rawlen(5)", "test:1: invalid argument #1 to 'rawlen' (table or string expected, got number)"},
    {"local t = table.freeze({})\nt.x = 1", "test:2: attempt to modify a readonly table"},
};
// Errors where LuaJIT words or places its own differently from Luau.
const ErrorCase kFidelityErrors[] = {
    {"string.format('%s', nil)", "test:1: invalid argument #2 to 'format' (string expected, got nil)"},
    {"string.format('%s', true)", "test:1: invalid argument #2 to 'format' (string expected, got boolean)"},
    {"string.format('%s', setmetatable({}, {__tostring = function() return 'x' end}))",
     "test:1: invalid argument #2 to 'format' (string expected, got table)"},
    {"string.format('%a', 1)", "test:1: invalid option '%a' to 'format'"},
    {"string.format('%d')", "test:1: invalid argument #2 to 'format' (no value)"},
    {"string.format('%123d', 1)", "test:1: invalid format (width or precision too long)"},
    {"string.gsub('abc', 'b', '%x')", "test:1: invalid use of '%' in replacement string"},
    {"string.gsub('abc', 'b', 'x%')", "test:1: invalid use of '%' in replacement string"},
    {"assert(false, {})", "test:1: invalid argument #2 to 'assert' (string expected, got table)"},
    {"assert()", "test:1: missing argument #1"},
    {"local x = 1\nassert(x == 2, 'x is ' .. x)", "test:2: x is 1"},
    {"tostring(setmetatable({}, {__tostring = function() return {} end}))", "test:1: '__tostring' must return a string"},
    {"print(setmetatable({}, {__tostring = function() return nil end}))", "test:1: '__tostring' must return a string"},
    {"local t = setmetatable({}, {__iter = 1})\nfor _ in t do end", "test:2: attempt to call a number value"},
    {"local t = {}\nfor i = 1, 50 do t[i] = i % 7 end\ntable.sort(t, function() return true end)",
     "test:3: invalid order function for sorting"},
    {"local t = {'a', {}}\nprint(table.concat(t))", "test:2: invalid value (at index 2) in table for 'concat'"},
    {"tonumber('1', 99)", "test:1: invalid argument #2 to 'tonumber' (base out of range)"},
    {"math.random(1, 2, 3)", "test:1: wrong number of arguments"},
    {"collectgarbage('step')", "test:1: collectgarbage must be called with 'count' or 'collect'"},
};
INSTANTIATE_TEST_SUITE_P(Fidelity, ErrorTextTest, ::testing::ValuesIn(kFidelityErrors));

INSTANTIATE_TEST_SUITE_P(All, ErrorTextTest, ::testing::ValuesIn(kErrorCases));

int checkWidgetless(lua_State* L) {
    checkNumber(L, 2);
    return 0;
}

TEST(ErrorText, MethodCallsAreNamedByTheMethod) {
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    pushSharedGlobals(L);
    lua_newtable(L);
    lua_pushcfunction(L, checkWidgetless);
    lua_setfield(L, -2, "Resize");
    lua_setfield(L, -2, "widget");
    lua_pop(L, 1);
    RunResult result = runner.run("widget:Resize('big')");
    ASSERT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "test:1: invalid argument #2 to 'Resize' (number expected, got string)");
}

}  // namespace
}  // namespace brivel::vm::test
