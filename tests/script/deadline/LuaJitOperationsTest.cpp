// Work that LuaJIT does by itself inside one operation, which no check of the script's can see: the
// length of a table and the interning of a new text must cost what the language leads a script to
// expect, whatever the table's keys or the texts made before, so that the deadline holds.

#include <chrono>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/vm/VmTestSupport.h"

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

using Clock = std::chrono::steady_clock;

// armDeadline() for the rows: arms 0.5 s and notes when.
Clock::time_point armedAt;
int armHalfASecond(lua_State* L) {
    armedAt = Clock::now();
    VmState::from(L)->armDeadline(0.5);
    return 0;
}

// Each row builds its values, then arms a deadline of 0.5 s and runs a loop that only the deadline
// ends: it must end with the timeout within a second of it. (LuaJIT's own length walked the
// whole array part of the shaped tables, and every new text was compared with all those of its
// chain: the rows ran for seconds.)
TEST_P(LuaJitOperationsTest, EndsByTheDeadline) {
    const OperationRow& row = GetParam();
    ScriptRunner runner;
    pushSharedGlobals(runner.vm.main());
    lua_pushcfunction(runner.vm.main(), armHalfASecond);
    lua_setfield(runner.vm.main(), -2, "armDeadline");
    lua_pop(runner.vm.main(), 1);
    RunResult result = runner.run(row.setup + "\narmDeadline()\nlocal n = 0\n" + row.loop);
    double seconds = std::chrono::duration<double>(Clock::now() - armedAt).count();
    if (row.timesOut) {
        EXPECT_NE(result.error.find("Script timeout: exhausted allowed execution time"), std::string::npos) << result.error;
    }
    EXPECT_LT(seconds, 1.5);
}

const OperationRow kOperationRows[] = {
    // Each pass stores into the tables, so that LuaJIT takes their length again.
    {"LengthInACompiledLoop", kShapedTables, "while true do t1[1] = 1 n += #t1 t2[1] = 1 n += #t2 end"},
    {"LengthInAStraightRun", kShapedTables + straightLengths(), "while true do n += lengths(t1) end"},
    {"RawlenInAStraightRun", kShapedTables + straightLengths("rawlen"), "while true do n += lengths(t1) end"},
    {"TableInsert", kShapedTables, "while true do table.insert(t1, 1) table.remove(t1) end"},
    {"TableRemove", kShapedTables, "while true do t1[#t1 + 1] = table.remove(t1) end"},
    // With a C function as the comparison, which sorts nothing before anything: the sort takes the
    // length once, not after each comparison.
    {"SortWithACComparison", std::string(kShaped) + "local t = shaped(2^25)\n", "table.sort(t, rawequal)"},
};

INSTANTIATE_TEST_SUITE_P(OneOperation, LuaJitOperationsTest, ::testing::ValuesIn(kOperationRows),
                         [](const ::testing::TestParamInfo<OperationRow>& row) { return std::string(row.param.name); });

// 10,000 texts that a sampling hash would put in one chain, made over and over until a deadline of
// 2 s: each costs what the last did, so that they are made twice over and more. (Every text was
// compared with all those of its chain: not all were made once.)
TEST(LuaJitOperations, CollidingTextsAreMadeAtAnEvenPace) {
    for (const char* make : {"block", "joined"}) {
        SCOPED_TRACE(make);
        ScriptRunner runner;
        runner.addArmDeadline(2);
        RunResult result = runner.run(kCollidingTexts + "local made, n, total = {}, 0, 0\narmDeadline()\n" +
                                      "print(pcall(function() while true do made[n] = " + make +
                                      "(n) n = (n + 1) % count total += 1 end end))\nprint(total >= 2 * count)\n");
        EXPECT_THAT(result.output, ::testing::MatchesRegex("false\ttest:[0-9]+: Script timeout: exhausted allowed "
                                                           "execution time\ntrue\n"));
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
