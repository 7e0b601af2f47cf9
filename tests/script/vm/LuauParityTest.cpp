// Script snippets whose results LuaJIT's own behaviour would give differently from Luau's: each runs
// as a script of its own, and its printed lines or its error are Luau's, exactly.

#include <gtest/gtest.h>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

struct ParityCase {
    const char* source;
    const char* output;  // printed lines, each ending with a line break
    const char* error;   // the uncaught error, or nullptr when the script runs to its end
};

class LuauParityTest : public ::testing::TestWithParam<ParityCase> {};

TEST_P(LuauParityTest, GivesLuauResult) {
    const ParityCase& c = GetParam();
    ScriptRunner runner;
    RunResult result = runner.run(c.source);
    EXPECT_EQ(result.output, c.output) << c.source;
    if (c.error == nullptr) {
        EXPECT_EQ(result.status, 0) << c.source << "\n" << result.error;
    } else {
        EXPECT_EQ(result.status, LUA_ERRRUN) << c.source;
        EXPECT_EQ(result.error, c.error) << c.source;
    }
}

// assert raises its message with the position of its call, as other errors raised from a script's
// own call are (none when a C function such as pcall calls it); an absent value is worded as Luau's
// checks word it.
const ParityCase kAssertCases[] = {
    {"print(pcall(assert, false))", "false\tassertion failed!\n", nullptr},
    {"print(pcall(function() assert(nil, 'custom msg') end))", "false\ttest:1: custom msg\n", nullptr},
    {"assert(false)", "", "test:1: assertion failed!"},
    {"\nassert(nil)", "", "test:2: assertion failed!"},
    {"assert(1 > 2, 0.1 + 0.2)", "", "test:1: 0.30000000000000004"},
    {"assert()", "", "test:1: missing argument #1"},
    {"print(assert(1, 'kept'))", "1\tkept\n", nullptr},
    {"local function check(v)\n  return assert(v, 'epic fail')\nend\nprint(pcall(check, nil))\n"
     "print(pcall(function() local t = {} t.x = assert(false, 'in a value') end))",
     "false\ttest:2: epic fail\nfalse\ttest:5: in a value\n", nullptr},
    {"local ok, e = pcall(function() assert(false, 'epic fail') end)\nprint(string.match(e, '^.-: (.*)$'))",
     "epic fail\n", nullptr},
    // The message is written as C text into 512 bytes: it ends at a zero byte and keeps 511 bytes.
    {"local ok, e = pcall(function() assert(false, string.rep('x', 600)) end) print(#e, (string.find(e, '^test:1: xx')) ~= nil)\n"
     "print(pcall(assert, false, 'a\\0b'))",
     "519\ttrue\nfalse\ta\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Assert, LuauParityTest, ::testing::ValuesIn(kAssertCases));

// Deep stacks: yields and yield checks far from the coroutine's start, overflows and their handlers.
const ParityCase kDeepCases[] = {
    {"local function deep(n) if n == 0 then coroutine.yield() return 0 end return 1 + deep(n - 1) end\n"
     "local co = coroutine.wrap(function() local s = 0 for i = 1, 50 do s += deep(10000) end return s end)\n"
     "local yields = 0 local r repeat r = co() yields += 1 until r ~= nil\n"
     "print(yields, r)",
     "51\t500000\n", nullptr},
    {"local function depth(n) if n == 0 then return coroutine.isyieldable() end return (depth(n - 1)) end\n"
     "print(coroutine.wrap(function() return depth(10000), depth(3) end)())\n"
     "print(coroutine.wrap(function() return setmetatable({}, {__index = function() return depth(50) end}).x end)())\n"
     "print(depth(10))",
     "true\ttrue\nfalse\ntrue\n", nullptr},
    // A yield from far above a C call (the comparison of table.sort) is refused in Luau's words.
    {"local function deep(n) if n == 0 then coroutine.yield() return 0 end return 1 + deep(n - 1) end\n"
     "print(pcall(coroutine.wrap(function() table.sort({1, 2}, function(a, b) deep(500) return a < b end) end)))",
     "false\ttest:1: attempt to yield across metamethod/C-call boundary\n", nullptr},
    {"local function f() return 1 + f() end\n"
     "local ok, e = pcall(f) print(ok, string.find(e, 'stack overflow', 1, true) ~= nil)\n"
     "print(xpcall(f, function() local inner = pcall(f) return 'handled ' .. tostring(inner) end))",
     "false\ttrue\nfalse\thandled false\n", nullptr},
    // A handler that fails after a protected call inside it caught an error runs once.
    {"local n = 0\n"
     "print(xpcall(error, function() n += 1 pcall(error) error('again') end), n)\n"
     "local function loop() assert(pcall(loop)) end\n"
     "local ok, msg = xpcall(loop, loop) print(ok, msg)\n"
     "print(xpcall(loop, function() n += 1 loop() end), n)",
     "false\t1\nfalse\terror in error handling\nfalse\t2\n", nullptr},
    {"print(xpcall(function() error('x') end, function() pcall(error) error('again') end))",
     "false\terror in error handling\n", nullptr},
    // A recursion through protected calls runs to the end of the stack, and so does one through
    // xpcall with its handler; the message that failed assertions pass up stays short (Luau keeps
    // 511 bytes of an assertion's message), so the recursion and a handler doing the same end at once.
    {"local function loop() assert(pcall(loop)) end\n"
     "print(xpcall(loop, loop))\n"
     "local ok, e = pcall(loop) print(ok, #e, (string.find(e, '^test:1: test:1: ')) ~= nil)",
     "false\terror in error handling\nfalse\t519\ttrue\n", nullptr},
    {"local function dive(n) local ok, e = pcall(dive, n + 1) if not ok then return n .. ' ' .. e end return e end\n"
     "local function xdive(n)\n"
     "  local ok, e = xpcall(xdive, function(m) return 'handled ' .. m end, n + 1)\n"
     "  if not ok then return n .. ' ' .. e end return e\n"
     "end\n"
     "local function check(text, pattern)\n"
     "  local n, rest = string.match(text, pattern)\n"
     "  return tonumber(n) > 5000, (string.find(rest, 'stack overflow', 1, true)) ~= nil, (string.find(rest, 'C stack', 1, true))\n"
     "end\n"
     "print(check(dive(1), '^(%d+) (.*)$')) print(check(xdive(1), '^(%d+) handled (.*)$')) print(pcall(check, dive(1), '^(%d+) (.*)$'))",
     "true\ttrue\tnil\ntrue\ttrue\tnil\ntrue\ttrue\ttrue\tnil\n", nullptr},
    // A coroutine suspended inside protected calls takes nothing from the depth the others reach, and
    // nests as deep once resumed (within a few levels: where the stack runs out varies a little).
    {"local function depth(n) local ok, e = pcall(depth, n + 1) if not ok then return n end return e end\n"
     "local function near(a, b) return math.abs(a - b) < 10 end\n"
     "local co = coroutine.create(function()\n"
     "  local function down(n) if n == 0 then coroutine.yield() return depth(1) end local ok, r = pcall(down, n - 1) return r end\n"
     "  return down(150)\n"
     "end)\n"
     "local free = depth(1) coroutine.resume(co) print(free > 5000, near(depth(1), free))\n"
     "local waiting = {}\n"
     "for i = 1, 300 do local w = coroutine.wrap(function() pcall(coroutine.yield) end) w() waiting[i] = w end\n"
     "print(near(depth(1), free)) local ok, inside = coroutine.resume(co) print(ok, inside > 5000)\n"
     "local w = coroutine.wrap(function() while true do pcall(coroutine.yield, depth(1)) end end)\n"
     "for i = 1, 3 do w() end print(near(w(), free))\n"
     "local closed = coroutine.create(function() pcall(coroutine.yield) end) coroutine.resume(closed)\n"
     "coroutine.close(closed) print(near(depth(1), free))",
     "true\ttrue\ntrue\ntrue\ttrue\ntrue\ntrue\n",
     nullptr},
};
INSTANTIATE_TEST_SUITE_P(Deep, LuauParityTest, ::testing::ValuesIn(kDeepCases));

// A __tostring may give a number, which reads as Luau writes numbers; other results are refused.
const ParityCase kToStringCases[] = {
    {"local v = setmetatable({}, {__tostring = function() return 42 end})\nprint(tostring(v), v, `<{v}>`)",
     "42\t42\t<42>\n", nullptr},
    {"print(`<{setmetatable({}, {__tostring = function() return 5 end})}>`, "
     "tostring(setmetatable({}, {__tostring = function() return 2^53 end})))",
     "<5>\t9007199254740992\n", nullptr},
    {"print(pcall(tostring, setmetatable({}, {__tostring = function() return {} end})))",
     "false\t'__tostring' must return a string\n", nullptr},
    {"print(setmetatable({}, {__tostring = function() return nil end}))", "",
     "test:1: '__tostring' must return a string"},
    {"print(pcall(function() return tostring(setmetatable({}, {__tostring = function() return nil end})) end))\n"
     "print(pcall(function() return tostring(setmetatable({}, {__tostring = function() return false end})) end))",
     "false\ttest:1: '__tostring' must return a string\nfalse\ttest:2: '__tostring' must return a string\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(ToString, LuauParityTest, ::testing::ValuesIn(kToStringCases));

// Numbers: %q writes them as tostring does, negative zero stays negative, and a text in a base is
// read as C's strtoull reads it (a minus sign negates modulo 2^64, a value past 64 bits saturates).
const ParityCase kNumberCases[] = {
    {"print(string.format('%q', 2^53), string.format('%q', 0.1), string.format('%q', -0), string.format('%q', 1e300))",
     "\"9007199254740992\"\t\"0.1\"\t\"-0\"\t\"1e+300\"\n", nullptr},
    {"local z, n = 0, -3 print(-z, 0 * -1, -1 * 0, -(0), n * 0, 0 * n, -z * n, -(z + 0))",
     "-0\t-0\t-0\t-0\t-0\t-0\t0\t-0\n", nullptr},
    {"local z, r = 0, {} for k = 1, 300 do for i = -2, -1 do r[1] = i * 0 r[2] = -z r[3] = tostring(z * -1) end end\n"
     "print(r[1], r[2], r[3])",
     "-0\t-0\t-0\n", nullptr},
    {"print(tonumber('-ff', 16), tonumber('-1', 2), tonumber(' -0x10 ', 16), tonumber('-0', 8))",
     "18446744073709552000\t18446744073709552000\t18446744073709552000\t0\n", nullptr},
    {"print(tonumber('ffffffffffffffffff', 16), tonumber('-ffffffffffffffffff', 16), tonumber('ff\\0zz', 16), "
     "tonumber('-', 16), tonumber('0x', 16))",
     "18446744073709552000\t18446744073709552000\t255\tnil\tnil\n", nullptr},
    // error writes a number message as text where it adds a position, and leaves it a number at level 0.
    {"print(pcall(error, 0.1 + 0.2))\nprint(pcall(function() error(2^53) end))\n"
     "print(type(select(2, pcall(error, 5, 0))), select(2, pcall(error, {})) ~= nil)",
     "false\t0.30000000000000004\nfalse\ttest:2: 9007199254740992\nnumber\ttrue\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Numbers, LuauParityTest, ::testing::ValuesIn(kNumberCases));

// Library edges: pairs refuses what is not a table, a sort whose comparison changes the table stops,
// string.pack and string.unpack word their errors as Luau does.
const ParityCase kLibraryCases[] = {
    {"print((pcall(pairs, 5)), (pcall(pairs, nil)), (pcall(pairs, 'x')), (pcall(pairs)), (pcall(pairs, {})))",
     "false\tfalse\tfalse\tfalse\ttrue\n", nullptr},
    {"print(debug.info(pairs, 'n'), debug.info(assert, 'n'), debug.info(table.insert, 'n'))", "pairs\tassert\tinsert\n",
     nullptr},
    {"local t = {5, 3, 1, 4, 2}\ntable.sort(t, function(a, b) t[#t + 1] = 0 return a < b end)", "",
     "test:2: table modified during sorting"},
    {"local t, removed = {5, 3, 1, 4, 2}, false\n"
     "print(pcall(table.sort, t, function(a, b) if not removed then removed = true t[#t] = nil end "
     "return (a or 0) < (b or 0) end))",
     "true\n", nullptr},
    {"local t = {5, 3, 1, 4, 2} table.sort(t, function(a, b) t[1] = t[1] return a < b end) print(table.concat(t, ','))",
     "1,2,3,4,5\n", nullptr},
    // A comparison that adds keys to the table stops the sort, whatever the keys.
    {"local a = {} for i = 1, 100 do a[i] = tostring(i) end\n"
     "print(pcall(function() table.sort(a, function(x, y) a[x] = '' collectgarbage() return x < y end) end))\n"
     "local b = {5, 3, 1, 4, 2}\n"
     "print(pcall(function() table.sort(b, function(x, y) b.extra = true return x < y end) end))",
     "false\ttest:2: table modified during sorting\nfalse\ttest:4: table modified during sorting\n", nullptr},
    {"print(select(2, pcall(string.pack, 'i17', 1)))", "integral size (17) out of limits [1,16]\n", nullptr},
    {"print(select(2, pcall(string.pack, 'r', 1)))", "invalid format option 'r'\n", nullptr},
    {"print(select(2, pcall(string.unpack, 'i16', string.rep('\\1', 16))))",
     "16-byte integer does not fit into Lua Integer\n", nullptr},
    {"print(select(2, pcall(string.pack, '!3i4', 1)))",
     "invalid argument #1 to 'pack' (format asks for alignment not power of 2)\n", nullptr},
    {"print(select(2, pcall(string.pack, 'c', 'x')))", "missing size for format option 'c'\n", nullptr},
    {"print(select(2, pcall(string.packsize, 's')))",
     "invalid argument #1 to 'packsize' (variable-length format)\n", nullptr},
    {"print(select(2, pcall(string.pack, 's1', string.rep('x', 300))))",
     "invalid argument #2 to 'pack' (string length does not fit in given size)\n", nullptr},
    {"print(select(2, pcall(string.pack, 'i0', 1)))", "integral size (0) out of limits [1,16]\n", nullptr},
    // Sizes and results past the longest string are refused; position 0 reads from the first byte.
    {"local function big(f, ...) local ok, e = pcall(f, ...) return not ok and string.find(e, 'too large', 1, true) ~= nil end\n"
     "print(big(string.packsize, string.rep('c268435456', 8)), "
     "big(string.packsize, string.rep('c268435456', 7) .. 'c268435453'), "
     "big(string.unpack, 'i9876543210', ''), big(string.unpack, 'c9876543210', ''), "
     "big(string.packsize, 'c1' .. string.rep('0', 40)), big(string.pack, 'c9876543210', ''))",
     "true\ttrue\ttrue\ttrue\ttrue\ttrue\n", nullptr},
    {"print(string.unpack('b', '\\1\\2', 0))\nprint(string.unpack('<i2', '\\1\\2', 0))", "1\t2\n513\t3\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Library, LuauParityTest, ::testing::ValuesIn(kLibraryCases));

// debug.traceback's message is a text, a number or nil, after the thread in the thread form; any other
// value is refused (a table with __tostring too), so as an xpcall handler it fails for such an error.
const ParityCase kTracebackCases[] = {
    {"print(pcall(debug.traceback, {}))\nprint(pcall(debug.traceback, true))\nprint(debug.traceback(12, 1))",
     "false\tinvalid argument #1 to 'traceback' (string expected, got table)\n"
     "false\tinvalid argument #1 to 'traceback' (string expected, got boolean)\n12\ntest:3\n\n",
     nullptr},
    {"local co = coroutine.create(print)\nprint(pcall(debug.traceback, co, {}))",
     "false\tinvalid argument #2 to 'traceback' (string expected, got table)\n", nullptr},
    {"print(xpcall(function() error({code = 1}) end, debug.traceback))\n"
     "local shown = setmetatable({}, {__tostring = function() return 'shown' end})\n"
     "print(xpcall(function() error(shown) end, debug.traceback))",
     "false\terror in error handling\nfalse\terror in error handling\n", nullptr},
    {"\ndebug.traceback(print)", "", "test:2: invalid argument #1 to 'traceback' (string expected, got function)"},
};
INSTANTIATE_TEST_SUITE_P(Traceback, LuauParityTest, ::testing::ValuesIn(kTracebackCases));

// table.find compares as Luau's `==` does: two tables (or two userdata) by the __eq they share (one
// metatable, or the same function in both), called with the sought value first, for the same object
// too; values of other kinds raw, vectors by value. It reads each element as it reaches it, so what
// __eq does to the table shows; its errors pass, and a yield in it is refused.
const ParityCase kFindCases[] = {
    {"local mt = {__eq = function() return true end}\n"
     "print(table.find({1, setmetatable({}, mt), 3}, setmetatable({}, mt)))",
     "2\n", nullptr},
    {"local log = {}\n"
     "local mt = {__eq = function(a, b) table.insert(log, a.name .. b.name) return b.name == 'y' and 'yes' end}\n"
     "local function named(name) return setmetatable({name = name}, mt) end\n"
     "print(table.find({'y', named('x'), 5, named('y'), named('z')}, named('s')), table.concat(log, ' '))",
     "4\tsx sy\n", nullptr},
    {"local function same() return true end\n"
     "local a, b = setmetatable({}, {__eq = same}), setmetatable({}, {__eq = same})\n"
     "local other = setmetatable({}, {__eq = function() return true end})\n"
     "print(table.find({a}, b), table.find({other}, a), table.find({{}}, a), table.find({a}, {}))",
     "1\tnil\tnil\tnil\n", nullptr},
    {"local calls = 0\n"
     "local t = setmetatable({}, {__eq = function() calls += 1 return false end})\n"
     "print(table.find({t, 1, t}, t), calls)",
     "nil\t2\n", nullptr},
    {"local function same() return true end\n"
     "local p, q = newproxy(true), newproxy(true)\n"
     "getmetatable(p).__eq = same\ngetmetatable(q).__eq = same\n"
     "print(table.find({1, q}, p), table.find({newproxy(true)}, p))",
     "2\tnil\n", nullptr},
    {"print(table.find({vector.create(1, 2, 3), vector.create(4, 5, 6)}, vector.create(4, 5, 6)), "
     "table.find({0, vector.zero}, vector.create(0, 0, 0)))",
     "2\t2\n", nullptr},
    {"local mt = {__eq = function() error('cannot compare') end}\n"
     "print(pcall(table.find, {setmetatable({}, mt)}, setmetatable({}, mt)))",
     "false\ttest:1: cannot compare\n", nullptr},
    {"local mt = {__eq = function() coroutine.yield() return true end}\n"
     "local a, b = setmetatable({}, mt), setmetatable({}, mt)\n"
     "print(coroutine.resume(coroutine.create(function() return table.find({a}, b) end)))\n"
     "print(coroutine.resume(coroutine.create(table.find), {a}, b))\n"
     "mt.__eq = coroutine.yield\n"
     "print(coroutine.resume(coroutine.create(table.find), {a}, b))",
     "false\ttest:1: attempt to yield across metamethod/C-call boundary\n"
     "false\ttest:1: attempt to yield across metamethod/C-call boundary\n"
     "false\tattempt to yield across metamethod/C-call boundary\n",
     nullptr},
    {"local mt, t = {}, nil\n"
     "mt.__eq = function(a, b)\n"
     "  if b.grow then t[#t + 1] = setmetatable({hit = true}, mt) end\n"
     "  if b.shrink then t[2] = nil end\n"
     "  return b.hit == true\n"
     "end\n"
     "t = {setmetatable({grow = true}, mt)}\n"
     "print(table.find(t, setmetatable({}, mt)))\n"
     "t = {setmetatable({shrink = true}, mt), setmetatable({hit = true}, mt)}\n"
     "print(table.find(t, setmetatable({}, mt)))",
     "2\nnil\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Find, LuauParityTest, ::testing::ValuesIn(kFindCases));

// A missing method of a table or string fails at the call's line without naming the method.
const ParityCase kMethodCases[] = {
    {"local obj = setmetatable({}, {__index = {}})\nobj:missing()", "", "test:2: attempt to call a nil value"},
    {"local t = {}\n\nt:missing(1, 2)", "", "test:3: attempt to call a nil value"},
    {"local Base = {} Base.__index = Base function Base:name() return 'base' end\n"
     "local Derived = setmetatable({}, Base) Derived.__index = Derived\n"
     "local d = setmetatable({}, Derived) print(d:name())\nd:other()",
     "base\n", "test:4: attempt to call a nil value"},
    {"local s = 'abc' print(s:upper())\ns:shout()", "ABC\n", "test:2: attempt to call a nil value"},
    {"local Class = {} Class.__index = Class function Class:hi() return 'hi' end\n"
     "local locked = setmetatable({}, {__index = Class, __metatable = {}})\n"
     "local dynamic = setmetatable({}, {__index = function(_, k) return function() return k end end})\n"
     "print(locked:hi(), dynamic:any(), table.freeze(setmetatable({}, Class)):hi())",
     "hi\tany\thi\n", nullptr},
    // Methods inherited through five classes, and one missing from all of them.
    {"local top = {} function top:name() return 'top' end\n"
     "local c = top for _ = 1, 4 do local sub = setmetatable({}, {__index = c}) c = sub end\n"
     "local o = setmetatable({}, {__index = c}) print(o:name(), o:name())\no:other()",
     "top\ttop\n", "test:4: attempt to call a nil value"},
    // A protection whose __index table has the method, over a real chain without it; a class that
    // loses its __index, and one that gains __metatable, after their methods were called.
    {"local decoy = {__index = {hi = print}}\n"
     "local o = setmetatable({}, {__index = {}, __metatable = decoy})\no:hi()", "",
     "test:3: attempt to call a nil value"},
    {"local Class = {} Class.__index = Class function Class:hi() return 'hi' end\n"
     "local o = setmetatable({}, Class) print(o:hi())\nClass.__index = nil\no:hi()",
     "hi\n", "test:4: attempt to call a nil value"},
    {"local Class = {} Class.__index = Class function Class:hi() return 'hi' end\n"
     "local o = setmetatable({}, Class) print(o:hi())\n"
     "Class.__metatable = {__index = {}} print(o:hi())\nrawset(Class, 'hi', nil)\no:hi()",
     "hi\nhi\n", "test:5: attempt to call a nil value"},
};
INSTANTIATE_TEST_SUITE_P(Methods, LuauParityTest, ::testing::ValuesIn(kMethodCases));

// The native vector's metatable is a read-only table, the same for every vector.
const ParityCase kVectorCases[] = {
    {"local mt = getmetatable(vector.one)\n"
     "print(type(mt), mt == getmetatable(vector.create(1, 2, 3)), table.isfrozen(mt), type(mt.__index))\n"
     "print(pcall(function() mt.__index = nil end))\nprint(pcall(function() mt.extra = 1 end))\nprint(vector.one.x)",
     "table\ttrue\ttrue\tfunction\nfalse\ttest:3: attempt to modify a readonly table\n"
     "false\ttest:4: attempt to modify a readonly table\n1\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Vectors, LuauParityTest, ::testing::ValuesIn(kVectorCases));

// The vector metatable's functions called with what they refuse raise an argument error under their
// own name, as a C function does: at the position of the script that called one, none where pcall
// did, and with no position or local of theirs.
const ParityCase kVectorMetatableCases[] = {
    {"local mt = getmetatable(vector.one) print(pcall(mt.__unm, 1))",
     "false\tinvalid argument #1 to '__unm' (Vector3 expected, got number)\n", nullptr},
    {"local mt = getmetatable(vector.one) print(pcall(mt.__tostring, {}))",
     "false\tinvalid argument #1 to '__tostring' (Vector3 expected, got table)\n", nullptr},
    {"local mt = getmetatable(vector.one) print(pcall(mt.__tostring, true))",
     "false\tinvalid argument #1 to '__tostring' (Vector3 expected, got boolean)\n", nullptr},
    {"local show = getmetatable(vector.one).__tostring print(pcall(function() return show() end))",
     "false\ttest:1: missing argument #1 to '__tostring' (Vector3 expected)\n", nullptr},
    {"local idx = getmetatable(vector.one).__index print(pcall(function() return idx() end))",
     "false\ttest:1: missing argument #1 to '__index' (Vector3 expected)\n", nullptr},
    {"local idx = getmetatable(vector.one).__index print(pcall(function() return idx('x', 'x') end))",
     "false\ttest:1: invalid argument #1 to '__index' (Vector3 expected, got string)\n", nullptr},
    {"local neg = getmetatable(vector.one).__unm print(pcall(function() return neg(nil) end))",
     "false\ttest:1: invalid argument #1 to '__unm' (Vector3 expected, got nil)\n", nullptr},
    // What they give for vectors is unchanged.
    {"local mt = getmetatable(vector.one) local v = vector.create(1, -2, 3) "
     "print(mt.__unm(v), mt.__tostring(v), mt.__index(v, 'y'), -v, v.z)",
     "-1, 2, -3\t1, -2, 3\t-2\t-1, 2, -3\t3\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(VectorMetatable, LuauParityTest, ::testing::ValuesIn(kVectorMetatableCases));

// getfenv of a library function is the calling thread's environment, which starts empty, as Luau's
// getfenv of a C function is.
const ParityCase kEnvironmentCases[] = {
    {"print(next(getfenv(print)), getfenv(print) == getfenv(), getfenv(table.insert) == getfenv(0))",
     "nil\ttrue\ttrue\n", nullptr},
    {"x = 1 print(rawget(getfenv(print), 'x'), rawget(getfenv(pairs), 'print'))", "1\tnil\n", nullptr},
    // The thread's globals, whatever they are now: setfenv(0, t) makes getfenv of a library function, or
    // of a library function's level, give t, as Luau's getfenv gives the thread's globals for a C
    // function (which still runs in the environment it was made in).
    {"local t = setmetatable({}, {__index = getfenv(0)}) setfenv(0, t) "
     "table.sort({1, 2}, function(a, b) mine = getfenv(2) == t return a < b end) "
     "print(getfenv(print) == t, getfenv(table.sort) == t, mine, getfenv(1) ~= t, pcall(setfenv, print, t))",
     "true\ttrue\ttrue\ttrue\tfalse\t'setfenv' cannot change environment of given object\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Environment, LuauParityTest, ::testing::ValuesIn(kEnvironmentCases));

// The length of tables with holes where LuaJIT's layout gives Luau's border: appending after a gap,
// filling by assignment, packing with table.pack. (Constructors with nil items, `{...}` of values
// with nils among them, can give another border: see the README.)
const ParityCase kBorderCases[] = {
    {"local t = {1, 2, nil, 4} t[#t + 1] = 5 print(#t)", "5\n", nullptr},
    {"local t = {} t[1] = 1 t[2] = 2 t[4] = 4 print(#t) table.insert(t, 5) print(#t, t[5])", "4\n5\t5\n", nullptr},
    {"local a, b, c = 1, nil, 3 local t = {a, b, c} table.insert(t, 4) print(#t, t[4])", "4\t4\n", nullptr},
    {"local p = table.pack(1, nil, 3) print(p.n, #p, select('#', table.unpack(p, 1, p.n)))", "3\t3\t3\n", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Borders, LuauParityTest, ::testing::ValuesIn(kBorderCases));

// Protected calls as deep as the stack allows and adding no frame of their own, handlers, coroutine
// errors, numbers given to the string functions, pack sizes, buffers, the order of a sort with ties,
// declared names, and the smaller corners of the library.
const ParityCase kLibraryCornerCases[] = {
    {"local function rec(n) if n == 0 then return 0 end local ok, v = pcall(rec, n - 1) return ok and v + 1 or -1 end print(rec(1000))",
     "1000\n", nullptr},
    {"local function xrec(n) if n == 0 then return 0 end local ok, v = xpcall(xrec, function(m) return m end, n - 1) "
     "return ok and v + 1 or -1 end print(xrec(1000))",
     "1000\n", nullptr},
    // A recursion through pcall ends with the stack, thousands of levels deep, and the levels above
    // go on as usual.
    {"local deepest = 0\n"
     "local function dive(n) deepest = n local ok, e = pcall(dive, n + 1) if not ok then return e end return e end\n"
     "local e = dive(1) print(deepest > 5000, (string.find(e, 'stack overflow', 1, true)) ~= nil, (string.find(e, 'C stack', 1, true)))",
     "true\ttrue\tnil\n", nullptr},
    // A coroutine suspended inside 150 protected calls nests more of them once resumed.
    {"local function rec(n) if n == 0 then return 0 end local ok, v = pcall(rec, n - 1) return ok and v + 1 or -1 end\n"
     "local co = coroutine.create(function()\n"
     "  local function down(n) if n == 0 then coroutine.yield() return rec(500) end local ok, r = pcall(down, n - 1) return r end\n"
     "  return down(150)\n"
     "end)\n"
     "coroutine.resume(co) print(rec(500), coroutine.resume(co))",
     "500\ttrue\t500\n", nullptr},
    {"local function loop() assert(pcall(loop)) end\nprint(xpcall(loop, loop))", "false\terror in error handling\n",
     nullptr},
    {"print(pcall(error, 'msg', 2))\nlocal function up() error('up', 3) end\nlocal ok, e = pcall(up)\nprint(e)\n"
     "print(select(2, xpcall(up, function(m) return m end)))",
     "false\ttest:1: msg\ntest:3: up\ntest:5: up\n", nullptr},
    {"print(xpcall(function() error('outer') end, function(m) return select(2, xpcall(function() error('inner') end, "
     "function() return 'inner handled' end)) end))",
     "false\tinner handled\n", nullptr},
    {"local co = coroutine.create(function() error('oops') end) coroutine.resume(co) print(coroutine.close(co))",
     "false\ttest:1: oops\n", nullptr},
    {"local ok, e = pcall(coroutine.wrap(function() error(42, 0) end)) print(ok, e, type(e))\n"
     "print(pcall(function() coroutine.wrap(function() error(0.1 + 0.2, 0) end)() end))",
     "false\t42\tstring\nfalse\ttest:2: 0.30000000000000004\n", nullptr},
    {"print(string.packsize('j'), string.packsize('J'), string.packsize('T'), #string.pack('s', 'abc'))\n"
     "print(string.unpack('s', '\\3\\0\\0\\0abc'))\nprint(string.unpack('<j', string.pack('<j', -2)))",
     "4\t4\t4\t7\nabc\t8\n-2\t5\n", nullptr},
    {"local x = 0.1 + 0.2\nprint(string.len(x), string.sub(2^53, 1, 20), string.format(x), string.upper(x))\n"
     "print(string.lower(x), string.reverse(x), string.byte(x, -1), string.split(x, '.')[2])\n"
     "print((string.gsub('a', 'a', function() return x end)), (string.gsub('a', 'a', {a = x})), (string.gsub(x, '3', 'x')))\n"
     "local b = buffer.create(19) buffer.writestring(b, 0, x)\n"
     "print(utf8.len(x), #string.pack('z', x), buffer.tostring(b), buffer.len(buffer.fromstring(x)))",
     "19\t9007199254740992\t0.30000000000000004\t0.30000000000000004\n"
     "0.30000000000000004\t40000000000000003.0\t52\t30000000000000004\n"
     "0.30000000000000004\t0.30000000000000004\t0.x0000000000000004\n"
     "19\t20\t0.30000000000000004\t19\n",
     nullptr},
    {"print(type(buffer.create(1)), typeof(buffer.create(1)), type(newproxy()))", "buffer\tbuffer\tuserdata\n", nullptr},
    {"local t = {} for i = 1, 20 do t[i] = {id = i, key = i % 10} end\n"
     "table.sort(t, function(a, b) return a.key < b.key end)\n"
     "local ids = {} for i, r in t do ids[i] = r.id end print(table.concat(ids, ' ', 16))",
     "7 18 8 19 9\n", nullptr},
    {"local function named() return debug.info(1, 'n') end\nprint(pcall(named))\n"
     "print(debug.info(pcall, 'n'), debug.info(xpcall, 'n'))",
     "true\tnamed\npcall\txpcall\n", nullptr},
    {"print(string.match(tostring(math.floor), '^function: 0x%x+$') ~= nil, string.match(tostring(print), '^function: 0x%x+$') ~= nil)",
     "true\ttrue\n", nullptr},
    {"local t = {1, 2, 3} print(select('#', table.remove(t, #t + 1)), #t, select('#', table.remove({}, 1)))", "0\t3\t0\n",
     nullptr},
    {"print(pcall(vector.create, 1, 2, nil))\nprint(pcall(function() return vector.create(1, 2, nil) end))\n"
     "print(vector.create(1, 2) == vector.create(1, 2, 0))",
     "false\tinvalid argument #3 to 'create' (number expected, got nil)\n"
     "false\ttest:2: invalid argument #3 to 'create' (number expected, got nil)\ntrue\n",
     nullptr},
    // A yield inside __tostring or __iter is refused; the iterator __iter gives may yield.
    {"local refused = 'attempt to yield across metamethod/C-call boundary'\n"
     "local obj = setmetatable({}, {__tostring = function() coroutine.yield() return 'x' end})\n"
     "local ok, e = coroutine.resume(coroutine.create(function() return tostring(obj) end))\n"
     "print(ok, (string.find(e, refused, 1, true)) ~= nil)\n"
     "local iterable = setmetatable({}, {__iter = function() coroutine.yield() return next, {1} end})\n"
     "ok, e = coroutine.resume(coroutine.create(function() for _ in iterable do end end))\n"
     "print(ok, (string.find(e, refused, 1, true)) ~= nil)\n"
     "local stepping = setmetatable({}, {__iter = function() return function(_, k) if k == nil then coroutine.yield('step') return 1 end end end})\n"
     "local co = coroutine.create(function() for k in stepping do end return 'done' end)\n"
     "print(coroutine.resume(co)) print(coroutine.resume(co))",
     "false\ttrue\nfalse\ttrue\ntrue\tstep\ntrue\tdone\n", nullptr},
    {"local a = setmetatable({}, {__tostring = function() return nil end})\nprint(pcall(tostring, a))\n"
     "print(pcall(string.split))\nprint(pcall(function() return tostring(a) end))",
     "false\t'__tostring' must return a string\nfalse\tmissing argument #1 to 'split' (string expected)\n"
     "false\ttest:4: '__tostring' must return a string\n",
     nullptr},
};
INSTANTIATE_TEST_SUITE_P(Corners, LuauParityTest, ::testing::ValuesIn(kLibraryCornerCases));

// Errors name a script as it was given, however long its name: LuaJIT cuts names in its own
// messages, so such a chunk runs under an alias that every way out of a protected call writes back.
TEST(LuauParityNames, LongChunkNamesAreWrittenOutWhole) {
    const std::string name = "Workspace.Level.Buildings.Tower.Floor3.Room2.Door.Handle.Script";
    ASSERT_GT(name.size(), 60u);
    ScriptRunner runner;
    RunResult result = runner.run(
        "local t = nil\n"
        "print(pcall(function() return t.x end))\n"
        "print(pcall(function() error('raised') end))\n"
        "print(coroutine.resume(coroutine.create(function() return t.y end)))\n"
        "print(pcall(coroutine.wrap(function() return t.z end)))\n"
        "print(xpcall(function() return t.w end, function(m) return 'handled ' .. m end))\n"
        "print(debug.info(1, 's'))\n"
        "return t.v\n",
        name);
    EXPECT_EQ(result.output, "false\t" + name + ":2: attempt to index upvalue 't' (a nil value)\n"
                             "false\t" + name + ":3: raised\n"
                             "false\t" + name + ":4: attempt to index upvalue 't' (a nil value)\n"
                             "false\t" + name + ":5: attempt to index upvalue 't' (a nil value)\n"
                             "false\thandled " + name + ":6: attempt to index upvalue 't' (a nil value)\n" +
                             name + "\n");
    EXPECT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, name + ":8: attempt to index local 't' (a nil value)");
    EXPECT_EQ(stackTrace(runner.thread, 0, result.error), name + ":8\n");
}

}  // namespace
}  // namespace brivel::vm::test
