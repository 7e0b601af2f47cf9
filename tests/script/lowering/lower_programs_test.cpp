// Small Luau programs lowered and run on LuaJIT; each prints what Luau prints for it.

#include "LoweredRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace brivel::luau::testing {
namespace {

struct Program {
    const char* name;
    const char* source;
    const char* expected;
};

const Program kPrograms[] = {
    {"compound_target_evaluated_once", R"(
local log = {}
local function f(x) table.insert(log, x) return x end
local inner = {10, 20}
local a = setmetatable({}, {__index = function(_, k) table.insert(log, "get " .. k) return inner end})
a.b[f(2)] += f(5)
print(table.concat(log, ","), inner[2])
local t = {c = 3, s = "a", n = 7}
local i = 1
local arr = {4}
t.c *= 3; t.s ..= "b" .. "c"; t.n %= 4; arr[i] ^= 2
g = 10; g -= 1
local x = -9; x //= 4
local y = 7; y /= 2
print(t.c, t.s, t.n, arr[1], g, x, y)
local calls = 0
local function key() calls += 1 return "k" end
local obj = {k = 1}
obj[key()] += 1; obj[key()] //= 2
print(obj.k, calls)
)",
     "get b,2,5\t25\n9\tabc\t3\t16\t9\t-3\t3.5\n1\t2\n"},

    {"multiple_assignment_order", R"(
local log = {}
local function f(x) table.insert(log, x) return x end
local t = {}
local p = setmetatable({}, {__newindex = function(s, k, v) table.insert(log, "set " .. k) rawset(s, k, v) end})
t[f(1)], p[f("b")], p[f("c")] = f("v1"), f("v2")
print(table.concat(log, ","), t[1], p.b, p.c)
t[1], t[1] = "first", "second"
local x
x, x = 1, 2
G, G = 3, 4
print(t[1], x, G)
local i = 1
i, t[i] = 5, "old"
t[i], i = "new", 7
local a, b = 1, 2
a, b = b, a
print(i, t[1], t[5], a, b)
local seen = setmetatable({}, {__newindex = function(_, k) table.insert(log, k .. "=" .. a) end})
seen.p, a, seen.q = 1, 3, 2
print(table.concat(log, ",", 8))
)",
     "1,b,c,v1,v2,set b,set c\tv1\tv2\tnil\nsecond\t2\t4\n7\told\tnew\t2\t1\np=3,q=3\n"},

    {"continue_in_every_loop", R"(
local out = {}
for i = 1, 6 do
  if i % 2 == 0 then continue end
  local j = i * 10
  table.insert(out, j)
end
local k = 0
while k < 5 do
  k += 1
  if k == 3 then continue end
  local sq = k * k
  table.insert(out, sq)
end
for _, v in {1, 2, 3, 4} do
  for w = 1, 3 do
    if w == 2 then continue end
    if v == 3 then continue end
    table.insert(out, v .. ":" .. w)
  end
end
local n = 0
repeat
  n += 1
  local keep = n < 4
  if n == 2 then continue end
  local tmp = n * 100
  table.insert(out, tmp)
until not keep
print(table.concat(out, " "))
)",
     "10 30 50 1 4 16 25 1:1 1:3 2:1 2:3 4:1 4:3 100 300 400\n"},

    {"continue_keeps_fresh_locals_per_iteration", R"(
local fns = {}
for i = 1, 4 do
  local captured = i * 2
  if i == 2 then continue end
  table.insert(fns, function() return captured end)
end
local m = 0
repeat
  m += 1
  local seen = m
  do
    if m == 1 then continue end
  end
  table.insert(fns, function() return seen end)
until m >= 3
local parts = {}
for _, f in fns do table.insert(parts, f()) end
print(table.concat(parts, ","))
)",
     "2,6,8,2,3\n"},

    {"if_expressions", R"(
local calls = {}
local function s(tag, v) table.insert(calls, tag) return v end
local a = if s("c1", true) then s("t1", nil) else s("f1", 1)
local b = if s("c2", false) then s("t2", 1) elseif s("c3", nil) then 2 else s("f3", false)
print(a, b, table.concat(calls, ","))
print((if true then nil else 1), (if false then 1 else false), select("#", if true then nil else 1))
local t = {}
for i = 1, 3 do t[i] = if i == 2 then false else i end
print(t[1], t[2], t[3])
local function f(x) return if x then "yes" elseif x == false then "no" else nil end
print(f(1), f(false), f(nil))
local n = 0
local function bump() n += 1 return n end
print(if bump() > 5 then bump() else bump() + 10, n)
local x = 1
x = if x == 1 then nil else x
print(x, if 1 > 2 or 2 > 1 then "or" else "no")
local function three() return 1, 2, 3 end
local function pick(k, ...) return if k == 1 then three() elseif k == 2 then ... else (three()) end
print(select("#", pick(1)), select("#", pick(2, 7, 8)), select("#", pick(3)))
)",
     "nil\tfalse\tc1,t1,c2,c3,f3\nnil\tfalse\t1\n1\tfalse\t3\nyes\tno\tnil\n12\t2\nnil\tor\n1\t1\t1\n"},

    {"string_interpolation", R"(
local name = "W\"o'rld"
local t = {a = {b = 5}}
print(`Hello {name}! {t.a.b * 2} {`inner {1 + 1}`} \{literal\} {"}"} {nil} {true}`)
print(`{setmetatable({}, {__tostring = function() return "custom" end})}`)
print(`a{1}b{2.5}c`, `plain`, `{1/0}`, `{"x"}{'y'}`)
local function multi() return 1, 2 end
print(`{multi()}|`)
)",
     "Hello W\"o'rld! 10 inner 2 {literal} } nil true\ncustom\na1b2.5c\tplain\tinf\txy\n1|\n"},

    {"floor_division", R"(
print(7 // 2, -7 // 2, 7 // -2, -7 // -2, 7.5 // 2, -0.5 // 1, 1 // 0, "9" // 2)
local u = newproxy(true)
getmetatable(u).__idiv = function(a, b) return "idiv " .. tostring(b) end
print(u // 3)
local V = setmetatable({}, {__idiv = function(a, b) return "table idiv" end})
print(V // 3, 3 // V)
local ok, err = pcall(function() return {} // 1 end)
print(ok, err:match("attempt to perform arithmetic on a table value") ~= nil)
local z = -7; z //= 0
local w = -7.5; w //= 2
print(-1 // 0, (0 // 0) ~= (0 // 0), -7 // math.huge, math.huge // -2, z, w, 5.5 // -2)
)",
     "3\t-4\t-4\t3\t3\t-1\tinf\t4\nidiv 3\ntable idiv\ttable idiv\nfalse\ttrue\n-inf\ttrue\t-0\t-inf\t-inf\t-4\t-3\n"},

    {"generalized_iteration", R"(
local obj = setmetatable({items = {"x", "y"}}, {__iter = function(self)
  local i = 0
  return function() i += 1 local v = self.items[i] if v then return i, v end end
end})
for i, v in obj do print(i, v) end
local sum = 0
for _, v in {10, 20, 30} do sum += v end
print(sum)
for k in {a = 1} do print(k) end
for k, v in next, {5} do print(k, v) end
for i, v in ipairs({7, 8}) do print(i, v) end
for k, v in pairs({9}) do print(k, v) end
local function gen(n) local i = 0 return function() i += 1 if i <= n then return i end end end
for i in gen(2) do print(i) end
local callable = setmetatable({}, {__call = function(self, _, last)
  last = (last or 0) + 1
  if last <= 2 then return last end
end})
for i in callable do print("c", i) end
local ok, err = pcall(function() for _ in 5 do end end)
print(ok, err:match("attempt to iterate over a number value") ~= nil)
local next = "shadow"
for k, v in {1} do print(next, k, v) end
local pairs = "also"
for k, v in {2} do print(next, pairs, k, v) end
for k, v in obj do print(pairs, k, v) end
)",
     "1\tx\n2\ty\n60\na\n1\t5\n1\t7\n2\t8\n1\t9\n1\n2\nc\t1\nc\t2\nfalse\ttrue\nshadow\t1\t1\n"
     "shadow\talso\t1\t2\nalso\t1\tx\nalso\t2\ty\n"},

    {"renamed_identifiers", R"(
local __lw_B = "mine"
local __lw_ux = 2
local __lw_I = function() return "not helper" end
__lw_rt = "g"
for _, v in {3} do print(__lw_B, __lw_ux, __lw_I(), v) end
local goto = 5
print(goto + 1)
local t = {goto = 1}
t.goto += 1
print(t.goto, t["goto"])
local obj = {}
function obj:goto(x) return x * 2 end
function obj.goto2(x) return x end
print(obj:goto(21), obj.goto2(1), __lw_rt, `{goto}`)
)",
     "mine\t2\tnot helper\t3\n6\n2\t2\n42\t1\tg\t5\n"},

    {"types_erased_and_literals", R"(
type Point = {x: number, y: number}
export type Fn<T> = (T) -> T
local function add(a: number, b: number): number return a + b end
local function id<T>(x: T): T return x end
local p: Point = {x = 1, y = 2} :: Point
local f = add :: (number, number) -> number
local function two(): (number, number) return 1, 2 end
print(add(p.x, p.y), f(2, 3), id(4), select("#", (two() :: any)), select("#", two()))
print(0b1010, 1_000_000, 0xFF, 0x_ff, 1e3, .5, 3.25e-2, 0xFFFFFFFFFFFFF, 2^53)
print("tab\tq\"\\", '\65\x42\u{43}', "a\z
      b", #[[
long
text]], "\0end" == "\0" .. "end")
print(1 .. 2, 1 - -1, - -2)
)",
     "3\t5\t4\t1\t2\n10\t1000000\t255\t255\t1000\t0.5\t0.0325\t4.5035996273705e+15\t9.007199254741e+15\n"
     "tab\tq\"\\\tABC\tab\t9\ttrue\n12\t2\t2\n"},

    {"statement_forms", R"((print)("first")
local x = 1
local f = function() return "f" end
while x < 2 do (f)() x += 1 end
do (f)() end
do type T = number (f)() end
do
  local x = if x then 10 else 20
  print(x)
end
local outer = {}
for i = 1, 3 do
  local function g()
    local r = {}
    for j = 1, 3 do
      if j == i then continue end
      r[#r + 1] = j
    end
    return table.concat(r)
  end
  if i == 2 then continue end
  outer[#outer + 1] = g()
end
print(table.concat(outer, ","))
local k = 0
repeat
  local lim = 3
  local probe = function() return k end
  k += 1
  if k == 1 then continue end
until probe() >= lim
print(k, select("#", ...), (... :: any))
local a = {b = {c = {}}}
function a.b.c:d(v) return self == a.b.c, v end
print(a.b.c:d(9))
print(2 ^ -1, -2 ^ 2, not nil == true, #`abc{1}`, `{`{`{"deep"}`}`}`)
local function curry(s) return function(x) return s .. x end end
print(curry [[two
lines]] ("!"))
)",
     "first\n10\n23,12\n3\t0\tnil\ntrue\t9\n0.5\t-4\ttrue\t4\tdeep\ntwo\nlines!\n"},
};

class LoweredProgram : public ::testing::TestWithParam<Program> {};

TEST_P(LoweredProgram, PrintsWhatLuauPrints) {
    const Program& program = GetParam();
    LoweredRunner runner;
    RunOutcome outcome = runner.run(program.source);
    ASSERT_TRUE(outcome.lowered) << outcome.error;
    EXPECT_TRUE(outcome.ok) << outcome.error << "\n--- lowered:\n" << outcome.code;
    EXPECT_EQ(outcome.output, program.expected) << "--- lowered:\n" << outcome.code;
}

INSTANTIATE_TEST_SUITE_P(Programs, LoweredProgram, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& param) { return std::string(param.param.name); });

} // namespace
} // namespace brivel::luau::testing
