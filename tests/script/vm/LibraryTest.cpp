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
     "1000000000000000\t0.1\t0.3333333333333333\t9223372036854776000\t-0"},
    {"1/0, -1/0, 2^53 .. '', 10 .. ''", "inf\t-inf\t9007199254740992\t10"},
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
    {"math.floor(-3.5), math.ceil(-3.5), math.fmod(7, 3), math.huge, math.pi", "-4\t-3\t1\tinf\t3.141592653589793"},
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

// The pattern language and its errors, as LuaJIT's own matcher has them.
const PrintCase kPatternCases[] = {
    {"string.find('THE (quick) fox', '%((%a+)%)')", "5\t11\tquick"},
    {"string.match('key = val', '(%w+)%s*=%s*(%w+)')", "key\tval"},
    {"string.match('hello', '()ll()')", "3\t5"},
    {"string.find('f(a(b)c)d', '%b()')", "2\t8"},
    {"string.gsub('THE (quick) fox', '%f[%a]%a+', '<%0>')", "<THE> (<quick>) <fox>\t3"},
    {"string.match('abcabc', '(a)(b)c%1%2')", "a\tb"},
    {"string.gsub('hello world', '%w+', {hello = 'HI', world = false})", "HI world\t2"},
    {"string.gsub('abc', '%w', function(c) return c:byte() end, 2)", "9798c\t2"},
    {"(function() local t = {} for k, v in string.gmatch('a=1, ^b=2', '(%^?%w+)=(%w+)') do t[#t + 1] = k .. v end "
     "return table.concat(t, ' ') end)()",
     "a1 ^b2"},
    {"select(2, pcall(string.find, 'a', '(()')), select(2, pcall(string.find, 'a', '[a')), "
     "select(2, pcall(string.find, 'a', '%')), select(2, pcall(string.find, 'a', '%f')), "
     "select(2, pcall(string.find, 'a', '%b')), select(2, pcall(string.match, 'a', '%1'))",
     "unfinished capture\tmalformed pattern (missing ']')\tmalformed pattern (ends with '%')\t"
     "missing '[' after '%f' in pattern\tunbalanced pattern\tinvalid capture index"},
    {"select(2, pcall(string.match, string.rep('a', 300), string.rep('a?', 300))), "
     "select(2, pcall(string.find, 'a', string.rep('()', 33))), "
     "select(2, pcall(string.gsub, 'a', 'a', function() return {} end))",
     "pattern too complex\ttoo many captures\tinvalid replacement value (a table)"},
    // gsub nesting through its replacement function is refused before the C stack overflows, and
    // the count recovers after the error.
    {"select(2, pcall(function() local function f() return string.gsub('a', 'a', f) end return f() end))",
     "test:1: C stack overflow"},
    {"(function() local function f() return string.gsub('a', 'a', f) end pcall(f) local n = 0 "
     "local function g(s) n += 1 if n < 150 then return (string.gsub(s, 'a', g)) end return 'b' end "
     "return (g('a')), n end)()",
     "b\t150"},
};
INSTANTIATE_TEST_SUITE_P(Patterns, LibraryTest, ::testing::ValuesIn(kPatternCases));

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
// The Lua-written fast paths against the C functions' results.
const PrintCase kBit32FastCases[] = {
    {"bit32.bxor(1, 2, 4, 8), bit32.band(0xFF, 0x0F, 0x3C), bit32.bor(1, 2, 4), bit32.btest(1, 2), bit32.btest(3, 2, 6)",
     "15\t12\t7\tfalse\ttrue"},
    {"bit32.rrotate(1, -1), bit32.lrotate(0x80000000, 1), bit32.rrotate(0x12345678, 36), bit32.lrotate(5, 32)",
     "2\t1\t2166572391\t5"},
    {"bit32.extract(0xF0, 4, 4), bit32.extract(-1, 0, 32), bit32.extract(0x80000000, 31), bit32.replace(0, 0xFF, 8, 8), "
     "bit32.replace(-1, 0, 31)",
     "15\t4294967295\t1\t65280\t2147483647"},
    {"bit32.band(-1, 1.5), bit32.bnot(-1.5), bit32.byteswap(0x12345678), bit32.lshift(1, 31), bit32.arshift(0x80000000, 4)",
     "1\t0\t2018915346\t2147483648\t4160749568"},
    {"bit32.band(2^52 + 3, 7), bit32.bxor(1, 2, 4, 8, 16), bit32.rshift(-1, 40), bit32.lshift(1, -1)", "3\t31\t0\t0"},
    // Fractions truncate, as Luau's conversion does (LuaJIT's own would round), on every fast form.
    {"bit32.band(7.9, 3.5), bit32.bor(2^32, 1), bit32.bxor(4294967295.5, 0), bit32.lshift(2.5, 1), "
     "bit32.rrotate(1.9, 1), bit32.bnot(0.5)",
     "3\t1\t4294967295\t4\t2147483648\t4294967295"},
    {"bit32.extract(255.99, 4, 4), bit32.replace(0.5, 1.5, 0), bit32.btest(1.5, 1), bit32.byteswap(1.5), "
     "bit32.band(-0.5, 1), bit32.bor(0.5, 0.5, 0.5, 0.5)",
     "15\t1\ttrue\t16777216\t0\t0"},
    {"bit32.lshift(1, 2.7), bit32.rshift(256, 3.9), bit32.arshift(0x80000000, 31.5), bit32.lshift(1, 31.99), "
     "bit32.rshift(1, -0.5)",
     "4\t32\t4294967295\t2147483648\t1"},
};
INSTANTIATE_TEST_SUITE_P(Bit32Fast, LibraryTest, ::testing::ValuesIn(kBit32FastCases));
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
     "nil\tnil\t2\tfalse\tinvalid argument #2 to 'len' (initial position out of string)"},
    {"(function() local s = '' for p, c in utf8.codes('a\\195\\164') do s = s .. p .. ':' .. c .. ' ' end return s end)()",
     "1:97 2:228 "},
    // The iterator called with any position: before the start starts over, past the end ends.
    {"(function() local step = utf8.codes('ab') return select('#', step('ab', 1e300)), step('ab', -1e300) end)()",
     "0\t1\t97"},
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
// Yieldability where the quick check of the common case must not answer.
const PrintCase kYieldableCases[] = {
    {"coroutine.wrap(function() local r table.sort({2, 1}, function(a, b) r = coroutine.isyieldable() return a < b end) "
     "return r, coroutine.isyieldable(), (function() return coroutine.isyieldable() end)() end)()",
     "false\ttrue\ttrue"},
    {"coroutine.wrap(function() local t = setmetatable({}, {__index = function() return coroutine.isyieldable() end}) "
     "return t.x end)()",
     "false"},
    {"coroutine.resume(coroutine.create(function() local t = setmetatable({}, {__index = coroutine.yield}) return t.x end))",
     "false\ttest:1: attempt to yield across metamethod/C-call boundary"},
    {"coroutine.resume(coroutine.create(table.sort), {2, 1}, coroutine.yield)",
     "false\tattempt to yield across metamethod/C-call boundary"},
    {"coroutine.resume(coroutine.create(pcall), coroutine.yield, 5)", "true\t5"},
    {"coroutine.wrap(function() return (function() return coroutine.yield end)()(7) end)()", "7"},
    {"coroutine.resume(coroutine.create(function() local t = setmetatable({}, {__concat = coroutine.yield}) "
     "return t .. 'x' end))",
     "false\ttest:1: attempt to yield across metamethod/C-call boundary"},
};
INSTANTIATE_TEST_SUITE_P(Yieldable, LibraryTest, ::testing::ValuesIn(kYieldableCases));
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

// Cases where LuaJIT's own library answers differently from Luau; the expected values are Luau's.
const PrintCase kFidelityCases[] = {
    {"0.1 + 0.2, 2^53, 1e15, 1e-6, 1e21, 1e-7, 0/0, -1e300 * 1e10, 123.25", "0.30000000000000004\t9007199254740992\t"
     "1000000000000000\t0.000001\t1e+21\t1e-07\tnan\t-inf\t123.25"},
    {"1e20, 1.5e-7, 2^-1074, -1e100", "100000000000000000000\t1.5e-07\t5e-324\t-1e+100"},
    {"math.max(0/0, 1), math.max(1, 0/0), math.min(-0, 0), math.min(0, -0), math.max(1, 5, 3), math.min('4', 2)",
     "nan\t1\t-0\t0\t5\t2"},
    {"tonumber('0b101'), tonumber('-ff', 16), tonumber('ff', 16), tonumber(' 7 '), tonumber('0x10'), tonumber('z', 36)",
     "nil\t18446744073709552000\t255\t7\t16\t35"},
    // Base 10 reads as no base does.
    {"tonumber('0b101', 10), tonumber(' 7 ', 10), tonumber('0x10', 10), tonumber('1e2', 10), tonumber(5, 10), "
     "tonumber('x', 10), tonumber(nil, 10)",
     "nil\t7\t16\t100\t5\tnil\tnil"},
    {"(function() local n = 0 for i = 1, 3, 0 do n += 1 break end local z = 0 for i = 1, 3, z do n += 1 break end "
     "for i = 3, 1, -1 do n += 1 end return n end)()",
     "3"},
    {"string.format('%s|%5s|%-3s|%.2s', 1.5, 'ab', 'c', 'xyz'), string.format('%*|%*', nil, {1} ~= nil)",
     "1.5|   ab|c  |xy\tnil|true"},
    {"string.format('%.0f %.0f %.1f %.2f', 0.5, 1.5, 0.25, 2.675), string.format('%d %5.1f %x %o %c', 3.7, 2.25, 255, 8, 65)",
     "0 2 0.2 2.67\t3   2.2 ff 10 A"},
    {"string.format('%q', 'a\\0b\\r\\n\"\\\\'), #string.format('%s', 'a\\0b'), string.format('%%|%g', 1e20)",
     "\"a\\000b\\r\\\n\\\"\\\\\"\t3\t%|1e+20"},
    {"string.format('%*', setmetatable({}, {__tostring = function() return 'custom' end}))", "custom"},
    {"string.find('abc', '', 10), string.find('abc', '', 4), string.match('abc', '.', 5)", "nil\t4\tnil"},
    {"string.find('a\\0b', '[\\0]'), string.match('x\\0y', '[^\\0]+$'), string.gsub('a\\0b\\0', '\\0', '-')",
     "2\ty\ta-b-\t2"},
    {"string.rep('ab', 3, ','), string.gsub('abc', 'b', '%0%0%%')", "ababab\tabb%c\t1"},
    {"(function() local t = {1, 2} table.insert(t, '1', 0) local u = {} table.insert(u, 0, 'z') "
     "return table.concat(t, ','), u[0], #u end)()",
     "0,1,2\tz\t0"},
    {"select('#', table.remove({})), table.remove({1, 2}, 3), select('#', table.remove({1}, 5)), table.remove({1, 2}, '1')",
     "0\tnil\t0\t1"},
    {"#table.move({1, 2, 3}, 1, 2^30, 1, {}), (function() local t = {1, 2, 3, [10] = 10} "
     "table.move(t, 1, 2^30, 2) return t[1], t[2], t[4], t[11] end)()",
     "3\t1\t1\t3\t10"},
    {"(function() local dest = {[2] = 'x', [5] = 'y'} table.move({1}, 1, 2^30, 1, dest) return dest[1], dest[2], dest[5] end)()",
     "1\tnil\tnil"},
    {"pcall(tostring, setmetatable({}, {__tostring = function() return 1 end}))", "true\t1"},
    {"getmetatable('').__index == string, getmetatable('').__index.upper('a')", "true\tA"},
    {"pcall(assert, false, {}), select(2, pcall(assert, false))", "false\tassertion failed!"},
    {"os.date('', -1), os.date('!%Y', -1), utf8.len('\\xED\\xA0\\x80'), utf8.len('\\xEF\\xBF\\xBF')", "nil\t1969\tnil\t1"},
    {"utf8.charpattern == '[\\0-\\x7F\\xC2-\\xF4][\\x80-\\xBF]*', select(2, string.gsub('h\\xC3\\xA9!', utf8.charpattern, ''))",
     "true\t3"},
    {"collectgarbage('collect'), collectgarbage() == nil, collectgarbage('count') > 0", "nil\ttrue\ttrue"},
    {"table.concat({1, 2.5, 'x', 1e15}, ' '), table.concat({}, ','), table.concat({'a', 'b', 'c'}, 0.5, 2, 3)",
     "1 2.5 x 1000000000000000\t\tb0.5c"},
    {"(function() local function foo() end local t = {} function t.bar() end function t:baz() end "
     "local stored = function() end local r = {field = function() end} "
     "return debug.info(foo, 'n'), debug.info(t.bar, 'n'), debug.info(t.baz, 'n'), debug.info(stored, 'n'), "
     "debug.info(r.field, 'n'), debug.info(function() end, 'n'), debug.info(print, 'n') end)()",
     "foo\tbar\tbaz\tstored\tfield\t\tprint"},
};
INSTANTIATE_TEST_SUITE_P(Fidelity, LibraryTest, ::testing::ValuesIn(kFidelityCases));

// math.random after math.randomseed draws Luau's PCG32 sequence; its argument checks.
TEST(LibraryRandom, SeededSequenceAndArgumentChecks) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "math.randomseed(42) local a = {math.random(), math.random(10), math.random(5, 100)}\n"
        "math.randomseed(42) local b = {math.random(), math.random(10), math.random(5, 100)}\n"
        "print(a[1] == b[1] and a[2] == b[2] and a[3] == b[3], a[1] >= 0 and a[1] < 1)\n"
        "math.randomseed(1) local ok = true for i = 1, 1000 do local r = math.random(-3, 3) ok = ok and r >= -3 and r <= 3 and r % 1 == 0 end\n"
        "print(ok, math.random(7, 7))\n"
        "for _, args in {{3, 1}, {0}, {1, 2, 3}, {1, 2^40}, {-2^31, 2^31 - 1}} do print(pcall(math.random, table.unpack(args))) end\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output,
              "true\ttrue\ntrue\t7\n"
              "false\tinvalid argument #2 to 'random' (interval is empty)\n"
              "false\tinvalid argument #1 to 'random' (interval is empty)\n"
              "false\twrong number of arguments\n"
              "false\tinvalid argument #2 to 'random' (interval is empty)\n"
              "false\tinvalid argument #2 to 'random' (interval is too large)\n");
}

const PrintCase kBufferCases[] = {
    {"(function() local b = buffer.create(8) buffer.writeu32(b, 0, 0xDEADBEEF) buffer.writei16(b, 4, -2) "
     "return buffer.readu32(b, 0), buffer.readi32(b, 0), buffer.readi16(b, 4), buffer.readu8(b, 4), buffer.len(b) end)()",
     "3735928559\t-559038737\t-2\t254\t8"},
    {"(function() local b = buffer.create(12) buffer.writef32(b, 0, 0.5) buffer.writef64(b, 4, 0.1) "
     "return buffer.readf32(b, 0), buffer.readf64(b, 4), buffer.readu8(b, 3) end)()",
     "0.5\t0.1\t63"},
    {"(function() local b = buffer.fromstring('hello') buffer.writestring(b, 1, 'EYx', 2) buffer.fill(b, 3, 33, 1) "
     "local c = buffer.create(3) buffer.copy(c, 0, b, 2) return buffer.tostring(b), buffer.readstring(c, 0, 3) end)()",
     "hEY!o\tY!o"},
    {"(function() local b = buffer.create(4) buffer.writebits(b, 3, 10, 0x3FF) "
     "return buffer.readbits(b, 3, 10), buffer.readu16(b, 0), buffer.readbits(b, 0, 3) end)()",
     "1023\t8184\t0"},
    {"typeof(buffer.create(0)), type(buffer.create(1)), buffer.len(buffer.create(0))", "buffer\tbuffer\t0"},
    {"pcall(buffer.readu32, buffer.create(4), 1)", "false\tbuffer access out of bounds"},
    {"pcall(buffer.writeu8, buffer.create(4), -1, 0)", "false\tbuffer access out of bounds"},
    {"pcall(buffer.readu8, {}, 0)", "false\tinvalid argument #1 to 'readu8' (buffer expected, got table)"},
    {"pcall(buffer.create, -1)", "false\tinvalid argument #1 to 'create' (size)"},
};
INSTANTIATE_TEST_SUITE_P(Buffer, LibraryTest, ::testing::ValuesIn(kBufferCases));

// Reads and writes of whole in-bounds offsets and plain numbers take a Lua-written path; with the
// offset or the value given as text they take the general one. Both give the same bytes, results and
// errors.
TEST(LibraryBuffer, FastPathsAgreeWithTheGeneralPath) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "local offsets = {0, 1, 3, 4, 7, 8, 12, 14, 15, 16, 17, -1, -0.5, 0.5, 2.5, 2^31, -2^31, 1e10}\n"
        "local values = {0, 1, -1, 127, 128, 255, 256, -128, -129, 32767, 32768, 65535, 65536, -32768, -32769,\n"
        "  2^31 - 1, 2^31, 2^31 + 0.5, -2^31, -2^31 - 0.5, -2^31 - 1, 2^32 - 1, 2^32, 2^32 + 5, 1e15, -1e15,\n"
        "  0.5, -0.5, 1.9, -1.9, 1e-40, 3.4e38, 3.5e38, 1e300, -0}\n"
        "local kinds = {'i8', 'u8', 'i16', 'u16', 'i32', 'u32', 'f32', 'f64'}\n"
        "local mismatches = 0\n"
        "local function message(e) return (tostring(e):gsub('^test:%d+: ', '')) end\n"
        "for _, kind in kinds do\n"
        "  local write, read = buffer['write' .. kind], buffer['read' .. kind]\n"
        "  for _, offset in offsets do\n"
        "    for _, value in values do\n"
        "      local a, b = buffer.create(16), buffer.create(16)\n"
        "      local ok1, e1 = pcall(write, a, offset, value)\n"
        "      local ok2, e2 = pcall(write, b, tostring(offset), tostring(value))\n"
        "      local r1, s1 = pcall(read, a, offset)\n"
        "      local r2, s2 = pcall(read, b, tostring(offset))\n"
        "      if not r1 then s1, s2 = message(s1), message(s2) end\n"
        "      local same = ok1 == ok2 and message(e1) == message(e2) and buffer.tostring(a) == buffer.tostring(b) and r1 == r2\n"
        "        and (s1 == s2 or (s1 ~= s1 and s2 ~= s2))\n"
        "      if not same then\n"
        "        mismatches += 1\n"
        "        if mismatches <= 5 then print(kind, offset, value, e1, e2, s1, s2) end\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "end\n"
        "print(mismatches, buffer.len(buffer.create(5)), pcall(buffer.len, {}))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "0\t5\tfalse\tinvalid argument #1 to 'len' (buffer expected, got table)\n");
}

const PrintCase kVectorCases[] = {
    {"(function() local v = vector.create(1, 2, 3) return v, v * 2, 2 * v, v + v, v - v, -v, v / 2, 6 / v, v // 2 end)()",
     "1, 2, 3\t2, 4, 6\t2, 4, 6\t2, 4, 6\t0, 0, 0\t-1, -2, -3\t0.5, 1, 1.5\t6, 3, 2\t0, 1, 1"},
    {"vector.create(1, 2, 3) == vector.create(1, 2, 3), vector.create(0, 0) == vector.zero, typeof(vector.one), "
     "vector.create(0.1, 0, 0).x, vector.create(4, 5, 6).Z",
     "true\ttrue\tVector3\t0.10000000149011612\t6"},
    {"vector.magnitude(vector.create(3, 4, 0)), vector.dot(vector.create(1, 2, 3), vector.create(4, 5, 6)), "
     "vector.cross(vector.xAxis or vector.create(1, 0, 0), vector.create(0, 1, 0)), vector.normalize(vector.create(0, 3, 4))",
     "5\t32\t0, 0, 1\t0, 0.6000000238418579, 0.800000011920929"},
    {"vector.floor(vector.create(1.5, -1.5, 0)), vector.ceil(vector.create(1.5, -1.5, 0)), vector.abs(vector.create(-1, 2, -3)), "
     "vector.sign(vector.create(-2, 0, 5))",
     "1, -2, 0\t2, -1, 0\t1, 2, 3\t-1, 0, 1"},
    {"vector.max(vector.create(1, 5, 3), vector.create(2, 4, 0/0)), vector.min(vector.create(1, 5, 3), vector.create(2, 4, 0)), "
     "vector.clamp(vector.create(5, -5, 0), vector.create(0, 0, 0), vector.create(1, 1, 1))",
     "2, 5, 3\t1, 4, 0\t1, 0, 0"},
    {"vector.angle(vector.create(1, 0, 0), vector.create(0, 1, 0)) == math.pi / 2, "
     "vector.angle(vector.create(1, 0, 0), vector.create(0, -1, 0), vector.create(0, 0, 1)) == -math.pi / 2, "
     "vector.lerp(vector.zero, vector.create(2, 4, 6), 0.5)",
     "true\ttrue\t1, 2, 3"},
    {"pcall(vector.magnitude, 5)", "false\tinvalid argument #1 to 'magnitude' (Vector3 expected, got number)"},
    {"pcall(function() return vector.one + 1 end)", "false\ttest:1: attempt to perform arithmetic (add) on Vector3 and number"},
    {"pcall(function() return vector.one.Magnitude end)", "false\ttest:1: attempt to index vector with 'Magnitude'"},
    {"pcall(vector.clamp, vector.one, vector.one, vector.zero)",
     "false\tinvalid argument #3 to 'clamp' (max.x must be greater than or equal to min.x)"},
    {"type(vector.one), typeof(vector.one), type(getmetatable(vector.one)), vector.create(0/0, 0) == vector.create(0/0, 0)",
     "vector\tVector3\ttable\tfalse"},
    {"pcall(function() vector.one.Foo = 1 end)", "false\ttest:1: attempt to index vector with 'Foo'"},
    {"pcall(function() vector.one.X = 1 end)", "false\ttest:1: attempt to write to constant location"},
    {"pcall(function() vector.one.x = 1 end)", "false\ttest:1: attempt to index vector with 'x'"},
    {"pcall(function() return vector.one:Dot(vector.one) end)", "false\ttest:1: attempt to index vector with 'Dot'"},
    {"pcall(function() return vector.one < vector.one end)", "false\ttest:1: attempt to compare two Vector3 values"},
    {"pcall(vector.create, 1)", "false\tmissing argument #2 to 'create' (number expected)"},
    {"vector.create('1', 2), vector.max(vector.one, vector.zero, vector.create(2, 0, 0)), debug.info(vector.max, 'n')",
     "1, 2, 0\t2, 1, 1\tmax"},
};
INSTANTIATE_TEST_SUITE_P(Vector, LibraryTest, ::testing::ValuesIn(kVectorCases));

// The library's Lua-written common cases give what its C functions give, in single precision.
TEST(LibraryVector, FastPathsAreSinglePrecision) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "local seed = 7\n"
        "local function next() seed = (seed * 1103515245 + 12345) % 2147483648 return (seed / 2147483648 - 0.5) * 20 end\n"
        "for i = 1, 500 do\n"
        "  local a, b = vector.create(next(), next(), next()), vector.create(next(), next(), next())\n"
        "  local t = next()\n"
        "  local function check(name, fast, slow)\n"
        "    if not (fast == slow or (fast ~= fast and slow ~= slow)) then print(name, i, fast, slow) end\n"
        "  end\n"
        "  check('lerp', vector.lerp(a, b, t), vector.lerp(a, b, tostring(t)))\n"
        "  check('create', vector.create(t, -t, t * 3), vector.create(tostring(t), -t, t * 3))\n"
        "  check('max', vector.max(a, b), vector.max(a, b, a))\n"
        "  check('min', vector.min(a, b), vector.min(a, b, b))\n"
        "  local x, y, z = a.x, a.y, a.z\n"
        "  local f = function(n) return buffer.readf32(buffer.fromstring(string.pack('<f', n)), 0) end\n"
        "  local dot = f(f(f(x * b.x) + f(y * b.y)) + f(z * b.z))\n"
        "  check('dot', vector.dot(a, b), dot)\n"
        "  check('magnitude', vector.magnitude(a), f(math.sqrt(f(f(f(x * x) + f(y * y)) + f(z * z)))))\n"
        "  local inverse = f(1 / f(math.sqrt(f(f(f(x * x) + f(y * y)) + f(z * z)))))\n"
        "  check('normalize', vector.normalize(a), vector.create(x * inverse, y * inverse, z * inverse))\n"
        "  check('cross', vector.cross(a, b), vector.create(f(y * b.z) - f(z * b.y), f(z * b.x) - f(x * b.z), f(x * b.y) - f(y * b.x)))\n"
        "  check('floor', vector.floor(a), vector.create(math.floor(x), math.floor(y), math.floor(z)))\n"
        "  check('sign', vector.sign(a), vector.create(math.sign(x), math.sign(y), math.sign(z)))\n"
        "  check('idiv', a // t, vector.create(math.floor(f(x / f(t))), math.floor(f(y / f(t))), math.floor(f(z / f(t)))))\n"
        "  check('mul', a * t, vector.create(x * f(t), y * f(t), z * f(t)))\n"
        "end\n"
        "print('done')\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "done\n");
}

TEST(LibraryTrace, TracebackNamesEachScriptFrame) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "local function inner() print(debug.traceback()) end\n"
        "local function outer() inner() end\n"
        "outer()\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "test:1 function inner\ntest:2 function outer\ntest:3\n\n");
}

TEST(LibraryPrint, NumbersReadAsLuauWritesThemEverywhere) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "local x = 1/3 print(x, 100, 1e100, -2.5) print(x .. '|' .. tostring(x) .. '|' .. `{x}` .. '|' .. "
        "table.concat({x, 2}, ',') .. '|' .. string.format('%s', x) .. '|' .. 7 .. x)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output,
              "0.3333333333333333\t100\t1e+100\t-2.5\n"
              "0.3333333333333333|0.3333333333333333|0.3333333333333333|0.3333333333333333,2|"
              "0.3333333333333333|70.3333333333333333\n");
}

}  // namespace
}  // namespace brivel::vm::test
