// Work that LuaJIT does by itself inside one operation, which no check of the script's can see: the
// length of a table and the interning of a new text must cost what the language leads a script to
// expect, whatever the table's keys or the texts made before, so that the deadline holds.

#include <memory>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/vm/VmTestSupport.h"
#include "support/Checkers.h"
#include "support/ThreadCpuClock.h"

namespace brivel::vm::test {
namespace {

// shaped(n): a table whose array part is full (n elements) and whose hash part holds the keys n+1,
// 2(n+1), 4(n+1) ... below 2^31: finding its length by doubling the key runs out of keys. (The
// named keys give the hash part room for them, so that no resize takes n+1 into the array part.)
const char* const kShaped = R"(
local function shaped(n)
  local t = table.create(n)
  for i = 1, n do t[i] = i end
  for i = 1, 17 do t["room" .. i] = i end
  local k = n + 1
  while k < 2^31 do t[k] = k k = k * 2 end
  return t
end
)";
const std::string kShapedTables = std::string(kShaped) + "local t1, t2 = shaped(2^22), shaped(2^22)\n";

// Texts of 4 KiB, all "a" but for eight digits near their end (not in the last eight bytes): texts
// that a hash reading only a few pieces of each puts in one chain. `block(i)` is the i-th, made by
// string.sub of one long text that holds them all (written through a buffer, which makes no text of
// each); `joined(i)` is the same text made by a join.
// 16-byte texts whose hash, as CRC32C of their bytes, is the same for any seed: the texts the basis
// of the hash's kernel spans (`short(i)` is the i-th).
const char* const kCollidingShortTexts = R"(
local band, bxor, rsh, lsh = bit32.band, bit32.bxor, bit32.rshift, bit32.lshift
local function crc(bytes)
  local c = 0
  for i = 1, 16 do
    c = bxor(c, bytes[i])
    for _ = 1, 8 do if band(c, 1) ~= 0 then c = bxor(rsh(c, 1), 0x82F63B78) else c = rsh(c, 1) end end
  end
  return c
end
local basis, kernel = {}, {}
for j = 0, 127 do
  local v = table.create(16, 0)
  v[j // 8 + 1] = lsh(1, j % 8)
  local image = crc(v)
  for bit = 31, 0, -1 do
    if band(image, lsh(1, bit)) ~= 0 then
      local pivot = basis[bit]
      if pivot == nil then basis[bit] = {image = image, v = v} break end
      image = bxor(image, pivot.image)
      for i = 1, 16 do v[i] = bxor(v[i], pivot.v[i]) end
    end
  end
  if image == 0 then kernel[#kernel + 1] = v end
end
local out = buffer.create(16)
local function short(m)
  local v = {66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81}
  local i = 1
  while m > 0 do
    if m % 2 == 1 then for p = 1, 16 do v[p] = bxor(v[p], kernel[i][p]) end end
    m, i = m // 2, i + 1
  end
  for p = 1, 16 do buffer.writeu8(out, p - 1, v[p]) end
  return buffer.tostring(out)
end
)";

const std::string kCollidingTexts = R"(
local count, size = 10000, 4096
local all = buffer.create(count * size)
buffer.fill(all, 0, 97)
for i = 0, count - 1 do buffer.writestring(all, i * size + size - 16, string.format("%08d", i)) end
local long = buffer.tostring(all)
all = nil
local function block(i) return long:sub(i * size + 1, (i + 1) * size) end
local before, after = string.rep("a", size - 16), string.rep("a", 8)
local function joined(i) return before .. string.format("%08d", i) .. after end
)";

// 65,000 number keys whose hashes, as LuaJIT hashed numbers without a key, share their low 16 bits:
// put in a table of 2^20 hash slots, spread over 16 chains; and two more keys that share a slot there.
// A new key whose slot is taken when no slot is free rehashes the table into 2^16 slots, where every
// key would have fallen in one chain. `t` holds the keys, `trigger1` and `trigger2` the two more.
const char* const kCollidingNumbers = R"(
local K, k, N = 20, 16, 65000
local band, bxor, rol = bit32.band, bit32.bxor, bit32.lrotate
local M32 = 2^32
local function hash(lo, hip)
  lo = bxor(lo, hip)
  local hi = rol(hip, 14)
  lo = (lo - hi) % M32
  hi = rol(hi, 5)
  hi = bxor(hi, lo)
  return (hi - rol(lo, 13)) % M32
end
local b = buffer.create(8)
local T = 0x1234
-- The n-th number in [1, 2) whose hash has T in its low k bits.
local function special(n)
  local hi = 0x3FF01000 + n // 2^(32 - k)
  local hip = (hi * 2) % M32
  local x = (n % 2^(32 - k)) * 2^k
  local r1 = rol(hip, 14)
  local r2 = rol(r1, 5)
  for i = 0, k - 1 do
    if band((bxor(r2, x) - rol(x, 13)) % M32, 2^i) ~= band(T, 2^i) then x = bxor(x, 2^i) end
  end
  local lo = bxor((x + r1) % M32, hip)
  buffer.writeu32(b, 0, lo)
  buffer.writeu32(b, 4, hi)
  return buffer.readf64(b, 0), hash(lo, hip)
end
local keys, slots = {}, {}
for n = 1, N + 200 do keys[n], slots[n] = special(n) slots[n] = band(slots[n], 2^K - 1) end
local second = N + 2
while slots[second] ~= slots[N + 1] do second += 1 end
local trigger1, trigger2 = keys[N + 1], keys[second]
local chains = {}
for c = 0, 2^(K - k) - 1 do chains[c] = {} end
for n = 1, N do local chain = chains[slots[n] // 2^k] chain[#chain + 1] = keys[n] end
local t = {}
local fillers = 2^K - N
for i = 1, fillers do t[i + 0.5] = true end
for c = 0, 2^(K - k) - 1 do for _, key in chains[c] do t[key] = true end end
for i = 1, fillers do t[i + 0.5] = nil end
)";

// A function of 2,000 statements that each take the length of t, as `#t` or through `function`.
std::string straightLengths(const char* function = nullptr) {
    std::string length = function != nullptr ? std::string(function) + "(t)" : "#t";
    std::string source = "local function lengths(t)\n  local x = 0\n";
    for (int i = 0; i < 2000; ++i) source += "  x = " + length + "\n";
    return source + "  return x\nend\n";
}

struct OperationRow {
    const char* name;
    std::string setup;
    const char* loop;  // runs until the deadline stops it
    bool timesOut = true;  // else it may also end sooner, with an error of its own
};

void PrintTo(const OperationRow& row, std::ostream* out) { *out << row.name; }

class LuaJitOperationsTest : public ::testing::TestWithParam<OperationRow> {};

// armDeadline() for the rows: arms 0.5 s, and notes the thread's CPU time past it.
std::unique_ptr<brivel::test::CpuPastDeadline> pastDeadline;
int armHalfASecond(lua_State* L) {
    pastDeadline = std::make_unique<brivel::test::CpuPastDeadline>(0.5);
    VmState::from(L)->armDeadline(0.5);
    return 0;
}

// Each row builds its values, then arms a deadline of 0.5 s and runs a loop that only the deadline
// ends: it must end with the timeout within a second of it. (LuaJIT's own length walked the whole
// array part of the shaped tables, and every new text was compared with all those of its chain: the
// rows ran for seconds.) The second is counted on the thread's CPU clock (ThreadCpuClock.h), which a
// busy machine's other processes do not advance; and no operation a row waits for takes more than
// 0.1 s on its own (the longest, the rehashes of the sort's table, some 60 ms, two of which can
// fall between two checks), so that memory load that makes them several times slower keeps them well
// within it.
TEST_P(LuaJitOperationsTest, EndsByTheDeadline) {
    const OperationRow& row = GetParam();
    ScriptRunner runner;
    pushSharedGlobals(runner.vm.main());
    lua_pushcfunction(runner.vm.main(), armHalfASecond);
    lua_setfield(runner.vm.main(), -2, "armDeadline");
    lua_pop(runner.vm.main(), 1);
    RunResult result = runner.run(row.setup + "\narmDeadline()\nlocal n = 0\n" + row.loop);
    if (row.timesOut) {
        EXPECT_NE(result.error.find("Script timeout: exhausted allowed execution time"), std::string::npos) << result.error;
    }
    EXPECT_LT(pastDeadline->stop(), 1.0 * brivel::test::kCheckerSlowdown);
}

const OperationRow kOperationRows[] = {
    // Each pass stores into the tables, so that LuaJIT takes their length again.
    {"LengthInACompiledLoop", kShapedTables, "while true do t1[1] = 1 n += #t1 t2[1] = 1 n += #t2 end"},
    {"LengthInAStraightRun", kShapedTables + straightLengths(), "while true do n += lengths(t1) end"},
    {"RawlenInAStraightRun", kShapedTables + straightLengths("rawlen"), "while true do n += lengths(t1) end"},
    {"TableInsert", kShapedTables, "while true do table.insert(t1, 1) table.remove(t1) end"},
    {"TableRemove", kShapedTables, "while true do t1[#t1 + 1] = table.remove(t1) end"},
    // Rehashes and copies of a table of number keys made to collide: LuaJIT hashes numbers with a
    // random key of the process's now, so they fall in chains of a few keys.
    {"RehashOfCollidingNumbers", kCollidingNumbers,
     "while true do t[trigger1] = true t[trigger2] = true t = table.clone(t) t[trigger1], t[trigger2] = nil, nil end"},
    // With a C function as the comparison: the sort takes the length once, not after each
    // comparison. The length is a border past the chain's last key (near 2^30), so the sort moves
    // values into holes, and a new key may rehash the table, whose array part it has grown to 2^23
    // slots: one operation of LuaJIT's own of some 60 ms, two of which can fall between comparisons.
    // (Of 2^25 elements, the table's rehashes took 0.3 s each, and their time followed the machine's
    // memory load: the row ran 2.8 s past the deadline on a busy machine.)
    {"SortWithACComparison", std::string(kShaped) + "local t = shaped(2^22)\n", "table.sort(t, rawequal)"},
};

INSTANTIATE_TEST_SUITE_P(OneOperation, LuaJitOperationsTest, ::testing::ValuesIn(kOperationRows),
                         [](const ::testing::TestParamInfo<OperationRow>& row) { return std::string(row.param.name); });

// Texts that a hash of a few pieces (10,000 texts of 4 KiB, made by sub or by joins), or a linear
// hash (60,000 texts of 16 bytes), would put in one chain, made over and over for 2 s of the thread's
// CPU time: each costs what the last did, so that they are made twice over and more (some 30 to 130
// times on an idle machine). (Every text was compared with all those of its chain: not all were made
// once.) The CPU clock, which a busy machine's other processes do not advance, keeps the count
// whatever the machine runs besides.
TEST(LuaJitOperations, CollidingTextsAreMadeAtAnEvenPace) {
    const struct {
        const char* make;
        int count;
    } makers[] = {{"block", 10000}, {"joined", 10000}, {"short", 60000}};
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.make);
        ScriptRunner runner;
        pushSharedGlobals(runner.vm.main());
        lua_pushcfunction(runner.vm.main(), [](lua_State* L) {
            lua_pushnumber(L, brivel::test::threadCpuSeconds());
            return 1;
        });
        lua_setfield(runner.vm.main(), -2, "cpuClock");
        lua_pop(runner.vm.main(), 1);
        RunResult result = runner.run(kCollidingShortTexts + kCollidingTexts + "local made, n, total = {}, 0, 0\n" +
                                      "local limit = " + std::to_string(maker.count) + "\n" +
                                      "local start = cpuClock()\n" +
                                      "while cpuClock() - start < 2 do\n" +
                                      "  for _ = 1, 100 do made[n] = " + maker.make +
                                      "(n) n = (n + 1) % limit total += 1 end\n" +
                                      "end\nprint(total >= 2 * limit)\n");
        EXPECT_EQ(result.output, "true\n") << result.error;
    }
}

// Whatever keys a table holds, its length is a border: t[#t] is not nil (or #t is 0) and t[#t + 1] is.
TEST(LuaJitOperations, TheLengthOfAnyTableIsABorder) {
    ScriptRunner runner;
    RunResult result = runner.run(kShapedTables + R"(
local function border(t)
  local n = #t
  return (n == 0 or t[n] ~= nil) and t[n + 1] == nil and rawlen(t) == n
end
local holes = {1, 2, nil, 4, nil, nil, 7}
local sparse = {}
for k = 1, 100 do sparse[k * k] = k end
local full = table.create(1000, true)
local largest = {}
largest[1] = 1 largest[2^31 - 2] = 2 largest[2^31 - 1] = 3
local doubled, doubledToTheEnd = {1, 2, 3}, {1, 2, 3}
local k = 4 while k < 2^31 do doubled[k] = k doubledToTheEnd[k] = k k = k * 2 end
doubledToTheEnd[2^31 - 2] = true
print(border(t1), border(t2), border(holes), border(sparse), border(full), border({}), border(largest), border(doubled),
  border(doubledToTheEnd))
print(#full, #{}, #t1 >= 2^22)
)");
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "true\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\n1000\t0\ttrue\n");
}

}  // namespace
}  // namespace brivel::vm::test
