// The Luau standard library against Luau's own results.

#include <gtest/gtest.h>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

struct PrintCase {
    const char* expression;  // printed with print(...)
    const char* expected;    // what print writes, without the line break
};

class LibraryTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(LibraryTest, PrintsLuauResult) {
    ScriptRunner runner;
    RunResult result = runner.run(std::string("print(") + GetParam().expression + ")");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, std::string(GetParam().expected) + "\n") << GetParam().expression;
}

const PrintCase kBaseCases[] = {
    {R"(typeof(1), typeof("s"), typeof({}), typeof(print), typeof(nil), typeof(coroutine.create(print)))",
     "number\tstring\ttable\tfunction\tnil\tthread"},
    {"type(newproxy()), typeof(newproxy(true)), getmetatable(newproxy(true)) ~= nil, getmetatable(newproxy())",
     "userdata\tuserdata\ttrue\tnil"},
    {R"(rawlen({1, 2, 3}), rawlen("hello"))", "3\t5"},
    {R"(select(-1, "a", "b", "c"), select(-2, "a", "b", "c"))", "c\tb\tc"},
    {"select('#', nil, nil)", "2"},
    {"xpcall(function(a, b) return a * b end, print, 6, 7)", "true\t42"},
    {"xpcall(function() error('x', 0) end, function(e) return 'handled ' .. e end)", "false\thandled x"},
    {"tostring(1e15), tostring(0.1), tostring(1/3), tostring(2^63), tostring(-0.0)",
     "1e+15\t0.1\t0.33333333333333\t9.2233720368548e+18\t-0"},
    {"1/0, -1/0, 2^53 .. '', 10 .. ''", "inf\t-inf\t9.007199254741e+15\t10"},
    {"unpack({1, 2, 3})", "1\t2\t3"},
    {"collectgarbage('count') > 0, gcinfo() > 0", "true\ttrue"},
    {"tonumber('0x10'), tonumber('  5  '), tonumber('z', 36), tonumber('abc')", "16\t5\t35\tnil"},
    {"_VERSION", "Luau"},
    {"getmetatable(setmetatable({}, {__metatable = 'mine'}))", "mine"},
    {"rawequal(rawset({}, 1, 2)[1], 2)", "true"},
};
INSTANTIATE_TEST_SUITE_P(Base, LibraryTest, ::testing::ValuesIn(kBaseCases));

const PrintCase kTableCases[] = {
    {"table.concat(table.pack(1, 2, 3), ','), table.pack(1, nil, 3).n", "1,2,3\t3"},
    {"table.unpack({1, 2, 3}, 2)", "2\t3"},
    {"table.find({'a', 'b', 'c'}, 'b'), table.find({'a', 'b', 'c'}, 'z'), table.find({'a', 'b', 'a'}, 'a', 2)",
     "2\tnil\t3"},
    {"#table.create(5, 0), table.create(3, 'v')[3], #table.create(0), table.create(2)[1]", "5\tv\t0\tnil"},
    {"table.isfrozen({}), table.isfrozen(table.freeze({}))", "false\ttrue"},
    {"(function() local m = {} local t = setmetatable({1, x = 2}, m) local c = table.clone(t) "
     "return c ~= t, c[1], c.x, getmetatable(c) == m, table.isfrozen(table.clone(table.freeze({}))) end)()",
     "true\t1\t2\ttrue\tfalse"},
    {"(function() local m = {} local t = table.freeze(setmetatable({}, m)) return getmetatable(t) == m, "
     "getmetatable(table.clone(t)) == m end)()",
     "true\ttrue"},
    {"table.concat(table.move({1, 2, 3}, 1, 3, 2), ',')", "1,1,2,3"},
    {"table.concat(table.move({1, 2}, 1, 2, 1, {9, 9, 9}), ',')", "1,2,9"},
    {"table.concat(table.move({1, 2, 3, 4}, 2, 4, 1), ','), #table.move({1}, 2, 1, 5), table.move({5, 6}, 1.9, 2.5, 3)[4]",
     "2,3,4,4\t1\t6"},
    {"(function() local m = {__eq = function() error('compared') end} local a, b = setmetatable({1, 2}, m), "
     "setmetatable({}, m) return table.concat(table.move(a, 1, 2, 2, b), ',', 2, 3) end)()",
     "1,2"},
    {"(function() local t = {1, 2, a = 3} table.clear(t) return next(t) end)()", "nil"},
    {"(function() local t = {1, 3} table.insert(t, 2, 2) table.insert(t, 4) "
     "return table.concat(t, ','), table.remove(t), table.remove(t, 1), #t end)()",
     "1,2,3,4\t4\t1\t2"},
    {"(function() local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return table.concat(t, ',') end)()",
     "3,2,1"},
    {"table.maxn({1, 2, [10] = 3}), table.getn({1, 2})", "10\t2"},
    {"(function() local n = 0 for _ in pairs(table) do n = n + 1 end return n > 10 end)()", "true"},
};
INSTANTIATE_TEST_SUITE_P(Table, LibraryTest, ::testing::ValuesIn(kTableCases));

const PrintCase kMathCases[] = {
    {"math.clamp(5, 1, 3), math.clamp(-1, 0, 1), math.clamp(0.5, 0, 1), math.clamp(2, 2, 2)", "3\t0\t0.5\t2"},
    {"math.sign(-3), math.sign(0), math.sign(2.5)", "-1\t0\t1"},
    {"math.round(2.5), math.round(-2.5), math.round(2.4), math.round(0.5)", "3\t-3\t2\t1"},
    {"math.round(0.49999999999999994), math.round(-0.4), math.round(2^52 + 1) == 2^52 + 1, math.round(-7), math.round(1/0)",
     "0\t-0\ttrue\t-7\tinf"},
    {"math.round('2.5'), math.sign('-2'), math.clamp('5', '1', 3), math.sign(0/0), math.clamp(0/0, 0, 1) ~= 0",
     "3\t-1\t3\t0\ttrue"},
    {"math.log(8, 2), math.log(1000, 10), math.log(1), math.log(81, 3)", "3\t3\t0\t4"},
    {"math.noise(1, 2, 3), math.noise(0), math.noise(-4, 7)", "0\t0\t0"},
    {"math.noise(1e30, 0.5, 0.5) == math.noise(1e30, 0.5, 0.5), math.noise(1e300), math.noise(0.5, -1e39), math.noise(0/0)",
     "true\t0\t0\t0"},
    {"(function() local low, high, last, changes = 0, 0, nil, 0 for i = 1, 200 do "
     "local n = math.noise(i * 0.37, i * 0.11, i * 0.05) low = math.min(low, n) high = math.max(high, n) "
     "if n ~= last then changes = changes + 1 end last = n end return low >= -1, high <= 1, changes > 150 end)()",
     "true\ttrue\ttrue"},
    {"math.floor(-3.5), math.ceil(-3.5), math.fmod(7, 3), math.huge, math.pi", "-4\t-3\t1\tinf\t3.1415926535898"},
    {"math.max(1, 5, 3), math.min(4, 2, 8), math.abs(-2)", "5\t2\t2"},
    {"(function() for i = 1, 100 do local r = math.random(3, 5) if r < 3 or r > 5 or r % 1 ~= 0 then return false end end "
     "return true end)()",
     "true"},
};
INSTANTIATE_TEST_SUITE_P(Math, LibraryTest, ::testing::ValuesIn(kMathCases));

const PrintCase kStringCases[] = {
    {"table.concat(('a,b,,c'):split(','), '|'), #(''):split(','), (''):split(',')[1] == ''", "a|b||c\t1\ttrue"},
    {"table.concat(('abc'):split(''), '|'), #(''):split(''), table.concat(('a--b--'):split('--'), '|')",
     "a|b|c\t0\ta|b|"},
    {"table.concat(('x,y'):split(), '|'), #('a b'):split(' ')", "x|y\t2"},
    {"string.pack('>I2', 258) == '\\1\\2', string.unpack('<h', '\\255\\255')", "true\t-1\t3"},
    {"string.packsize('i4i8'), string.packsize('!8i4i8'), string.packsize('bhd')", "12\t16\t11"},
    {"string.unpack('z', 'hi\\0rest'), string.unpack('s1', '\\3abcd')", "hi\tabc\t5"},
    {"string.unpack('>d', string.pack('>d', 1.5))", "1.5\t9"},
    {"#string.pack('i16', -1), string.unpack('i16', string.pack('i16', -1))", "16\t-1\t17"},
    {"string.unpack('<i4', string.pack('<i4', -2)), string.unpack('B', 'A')", "-2\t65\t2"},
    {"string.unpack('c3', 'abcdef', 2), string.pack('c4', 'ab') == 'ab\\0\\0'", "bcd\ttrue"},
    {"string.unpack('<f', string.pack('<f', 0.5)), #string.pack('!4 b i4', 1, 2)", "0.5\t8"},
    {"('hello'):upper(), ('%d-%s'):format(5, 'x'), ('abc'):rep(2), ('hello'):sub(2, 3)", "HELLO\t5-x\tabcabc\tel"},
    {"string.dump", "nil"},
};
INSTANTIATE_TEST_SUITE_P(String, LibraryTest, ::testing::ValuesIn(kStringCases));

const PrintCase kBit32Cases[] = {
    {"bit32.band(0xFF, 0x0F), bit32.bor(1, 2, 4), bit32.bxor(5, 3), bit32.bnot(0)", "15\t7\t6\t4294967295"},
    {"bit32.band(-1), bit32.band(), bit32.bor(), bit32.band(2^32 + 5, 7)", "4294967295\t4294967295\t0\t5"},
    {"bit32.lshift(1, 31), bit32.lshift(1, 32), bit32.rshift(0x80000000, 31), bit32.rshift(1, -2)",
     "2147483648\t0\t1\t4"},
    {"bit32.arshift(0x80000000, 4), bit32.arshift(-1, 40), bit32.arshift(16, 2), bit32.arshift(1, -1)",
     "4160749568\t4294967295\t4\t2"},
    {"bit32.lrotate(0x80000001, 1), bit32.rrotate(1, 1), bit32.lrotate(5, 32)", "3\t2147483648\t5"},
    {"bit32.extract(0xF0, 4, 4), bit32.extract(0x80000000, 31), bit32.replace(0, 0xF, 8, 4)", "15\t1\t3840"},
    {"bit32.countlz(1), bit32.countlz(0), bit32.countrz(8), bit32.countrz(0)", "31\t32\t3\t32"},
    {"bit32.byteswap(0x01020304), bit32.btest(1, 2), bit32.btest(3, 2)", "67305985\tfalse\ttrue"},
    {"bit32.band(1.9, 3), bit32.bor(-1.5, 0), bit32.bxor(2^40 + 1, 1), bit32.bnot(-1), bit32.bor(1, 2)",
     "1\t4294967295\t0\t0\t3"},
    {"bit32.lshift(-1, 4), bit32.rshift(-1, 0), bit32.arshift(-16, 2), bit32.lshift(3, 2.5), bit32.band('3', 1)",
     "4294967280\t4294967295\t4294967292\t12\t1"},
    {"(function() local h = 0 for i = 1, 1000 do h = bit32.band(bit32.bxor(bit32.lshift(h, 5), i), 0xFFFFFFFF) end "
     "return h end)()",
     "2042455816"},
};
INSTANTIATE_TEST_SUITE_P(Bit32, LibraryTest, ::testing::ValuesIn(kBit32Cases));

const PrintCase kUtf8Cases[] = {
    {"utf8.char(72, 105), utf8.char(228) == '\\195\\164', #utf8.char(128512), utf8.char()", "Hi\ttrue\t4\t"},
    {"utf8.len('h\\195\\164l'), utf8.len('\\255')", "3\tnil\t1"},
    {"utf8.len('abc', 2), utf8.len('abc', 4), utf8.len('abc', -1)", "2\t0\t1"},
    {"utf8.codepoint('h\\195\\164l', 1, -1)", "104\t228\t108"},
    {"utf8.offset('a\\195\\164b', 3), utf8.offset('a\\195\\164b', -1), utf8.offset('a\\195\\164b', 0, 3), "
     "utf8.offset('ab', 5)",
     "4\t4\t2\tnil"},
    {"utf8.offset('ab', 1e300), utf8.offset('ab', -1e300), utf8.offset('ab', 0/0, 2), pcall(utf8.len, 'ab', 0/0)",
     "nil\tnil\t2\tfalse\ttest:1: invalid argument #2 to 'len' (initial position out of string)"},
    {"(function() local s = '' for p, c in utf8.codes('a\\195\\164') do s = s .. p .. ':' .. c .. ' ' end return s end)()",
     "1:97 2:228 "},
    {"(function() local n = 0 for _ in ('a\\195\\164\\226\\130\\172'):gmatch(utf8.charpattern) do n = n + 1 end "
     "return n end)()",
     "3"},
};
INSTANTIATE_TEST_SUITE_P(Utf8, LibraryTest, ::testing::ValuesIn(kUtf8Cases));

const PrintCase kCoroutineCases[] = {
    {"coroutine.status(coroutine.create(print))", "suspended"},
    {"coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b end)(1)", "2"},
    {"(function() local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end) "
     "return gen(), gen(), gen() end)()",
     "1\t2\t3"},
    {"(function() local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) "
     "return coroutine.close(co), coroutine.status(co) end)()",
     "true\tdead"},
    {"(function() local co = coroutine.create(function() error('bad', 0) end) coroutine.resume(co) "
     "return coroutine.close(co) end)()",
     "false\tbad"},
    {"coroutine.wrap(function() return coroutine.isyieldable() end)()", "true"},
    {"coroutine.wrap(function() local t = setmetatable({}, {__index = function() return coroutine.isyieldable() end}) "
     "return t.x end)()",
     "false"},
    {"(function() local co co = coroutine.create(function() return coroutine.running() == co end) "
     "return coroutine.resume(co) end)()",
     "true\ttrue"},
    {"(function() local outer outer = coroutine.create(function() local inner = coroutine.create(function() "
     "return coroutine.status(outer) end) return coroutine.resume(inner) end) return coroutine.resume(outer) end)()",
     "true\ttrue\tnormal"},
    {"(function() local co = coroutine.create(function() local ok, v = pcall(function() return coroutine.yield(1) end) "
     "return ok, v end) coroutine.resume(co) return coroutine.resume(co, 'back') end)()",
     "true\ttrue\tback"},
    {"pcall(coroutine.wrap(function() error('inner', 0) end))", "false\tinner"},
};
INSTANTIATE_TEST_SUITE_P(Coroutine, LibraryTest, ::testing::ValuesIn(kCoroutineCases));

const PrintCase kOsCases[] = {
    {"os.time({year = 2000, month = 1, day = 1, hour = 0}), os.time({year = 1970, month = 1, day = 2})",
     "946684800\t129600"},
    {"os.date('!%Y-%m-%d %H:%M:%S', 86400), os.date('!*t', 0).year, os.date('!*t', 0).wday", "1970-01-02 00:00:00\t1970\t5"},
    {"os.difftime(10, 4), type(os.clock()), os.time() > 1.6e9", "6\tnumber\ttrue"},
    {"os.execute, os.getenv, os.exit, os.remove, os.rename, os.tmpname", "nil\tnil\tnil\tnil\tnil\tnil"},
};
INSTANTIATE_TEST_SUITE_P(Os, LibraryTest, ::testing::ValuesIn(kOsCases));

const PrintCase kDebugCases[] = {
    {"debug.info(1, 'sl')", "test\t1"},
    {"debug.info(print, 's'), debug.info(function(a, b, ...) end, 'a')", "[C]\t2\ttrue"},
    {"debug.info(100, 'l')", ""},
    {"debug.traceback('msg')", "msg\ntest:1\n"},
    {"debug.getinfo, debug.sethook, debug.getlocal, debug.getupvalue", "nil\tnil\tnil\tnil"},
};
INSTANTIATE_TEST_SUITE_P(Debug, LibraryTest, ::testing::ValuesIn(kDebugCases));

TEST(LibraryTrace, TracebackNamesEachScriptFrame) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "local function inner() print(debug.traceback()) end\n"
        "local function outer() inner() end\n"
        "outer()\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "test:1 function inner\ntest:2 function outer\ntest:3\n\n");
}

TEST(LibraryPrint, NumbersUseFourteenDigitsEverywhere) {
    ScriptRunner runner;
    RunResult result = runner.run("print(1/3, 100, 1e100, -2.5) print(1/3 .. '|' .. tostring(1/3))");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "0.33333333333333\t100\t1e+100\t-2.5\n0.33333333333333|0.33333333333333\n");
}

}  // namespace
}  // namespace brivel::vm::test
