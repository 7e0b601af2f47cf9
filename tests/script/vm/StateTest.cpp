// The state: memory cap, execution deadline through the budget hook, print sink.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VmTestSupport.h"
#include "script/vm/DeadlineWatch.h"
#include "support/Checkers.h"

namespace brivel::vm::test {
namespace {

TEST(State, MemoryCapRaisesNotEnoughMemoryAndTheStateRecovers) {
    ScriptRunner runner(VmOptions{8u << 20});
    RunResult result = runner.run(
        "local ok, e = pcall(function() local t = {} for i = 1, 1e7 do t[i] = {i} end end)\n"
        "print(ok, e)\n"
        "local ok2, e2 = pcall(string.rep, 'x', 64 * 1024 * 1024)\n"
        "print(ok2, e2)\n"
        "print(pcall(string.pack, 'c1000000000', ''))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "false\tnot enough memory\nfalse\tnot enough memory\nfalse\tnot enough memory\n");
    EXPECT_LE(runner.vm.memoryUsed(), runner.vm.memoryLimit());
    lua_gc(runner.vm.main(), LUA_GCCOLLECT, 0);
    RunResult after = runner.run("local t = {} for i = 1, 1000 do t[i] = i end print(#t)");
    ASSERT_EQ(after.status, 0) << after.error;
    EXPECT_EQ(after.output, "1000\n");
}

// Every state has a cap unless its embedder sets another; results past it are refused before they
// are allocated.
TEST(State, DefaultMemoryCapRefusesHugeResults) {
    ScriptRunner runner;
    EXPECT_EQ(runner.vm.memoryLimit(), kDefaultMemoryLimit);
    EXPECT_EQ(kDefaultMemoryLimit, size_t{1} << 30);
    RunResult result = runner.run(
        "print(pcall(string.rep, 'x', 2^30 + 1))\n"
        "print(pcall(string.rep, 'abcd', 2^29))\n"
        "print(pcall(buffer.create, 2^30 + 1))\n"
        "print(#string.rep('x', 1000))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output,
              "false\tnot enough memory\nfalse\tnot enough memory\n"
              "false\tbuffer size limit exceeded\n1000\n");
    EXPECT_LT(runner.vm.memoryUsed(), size_t{64} << 20);
}

// Freed memory the address checker holds back.
constexpr rlim_t kCheckerHeadroom = brivel::test::kAddressChecker ? rlim_t{1} << 30 : 0;

// Limits the process's address space to what it maps now plus `headroom`, for one test.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom) {
        headroom += kCheckerHeadroom;
        getrlimit(RLIMIT_AS, &saved_);
        std::ifstream status("/proc/self/status");
        std::string key;
        rlim_t kilobytes = 0;
        while (status >> key && key != "VmSize:") status.ignore(4096, '\n');
        status >> kilobytes;
        rlimit limited = saved_;
        limited.rlim_cur = kilobytes * 1024 + headroom;
        setrlimit(RLIMIT_AS, &limited);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }

private:
    rlimit saved_{};
};

// Text that library functions build outside the state's memory (a printed line, a formatted or
// packed string, a date) counts against the cap as it grows: a script cannot make the process
// allocate far past the cap, here past an address space limit well above it.
TEST(State, TextBuiltOutsideTheStateCountsAgainstTheCap) {
    ScriptRunner runner(VmOptions{8u << 20});
    AddressSpaceLimit limit(size_t{64} << 20);
    RunResult result = runner.run(
        "local many = table.create(100, string.rep('x', 2^20))\n"
        "print(select(2, pcall(print, table.unpack(many))))\n"
        "print(select(2, pcall(string.format, string.rep('%s', 100), table.unpack(many))))\n"
        "print(select(2, pcall(string.format, string.rep('%*', 100), table.unpack(many))))\n"
        "print(select(2, pcall(string.pack, string.rep('z', 100), table.unpack(many))))\n"
        "many = nil\n"
        "print(select(2, pcall(os.date, string.rep('%c', 2^20), 0)))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "not enough memory\nnot enough memory\nnot enough memory\nnot enough memory\n"
                             "not enough memory\n");
}

// A result built outside the state is copied into it while it is still held outside: the two
// copies and what the state holds fit in the cap, or the call fails at once. (A traceback joins
// its message in the state, under the cap.)
TEST(State, AResultBuiltOutsideTheStateFitsTwiceInTheRoomLeft) {
    ScriptRunner runner(VmOptions{64u << 20});
    RunResult result = runner.run(
        "local function show(ok, r) print(ok, ok and #r or r) collectgarbage() end\n"
        "show(pcall(string.pack, 'c40000000', ''))\n"
        "show(pcall(function() return string.pack('s4', string.rep('x', 3e7)) end))\n"
        "local s = string.rep('x', 2e7)\n"
        "show(pcall(string.format, '%s%s', s, s))\n"
        "show(pcall(string.format, '%.5s|%s', s, 'x'))\n"
        "show(pcall(debug.traceback, s))\n"
        "s = nil\n"
        "collectgarbage()\n"
        "show(pcall(string.pack, 'c20000000', ''))\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "false\tnot enough memory\nfalse\tnot enough memory\nfalse\tnot enough memory\n"
                             "true\t7\nfalse\tnot enough memory\ntrue\t20000000\n");
}

TEST(State, MemoryUsedFollowsAllocations) {
    VmState vm;
    size_t before = vm.memoryUsed();
    EXPECT_GT(before, 0u);
    lua_createtable(vm.main(), 100000, 0);
    EXPECT_GE(vm.memoryUsed(), before + 100000 * 8);
    lua_pop(vm.main(), 1);
    lua_gc(vm.main(), LUA_GCCOLLECT, 0);
    EXPECT_LT(vm.memoryUsed(), before + 100000);
}

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(State, ClosingReleasesAllOfTheStatesMemory) {
    { VmState warm; }
    long before = residentKilobytes();
    for (int i = 0; i < 100; ++i) {
        VmState vm;
    }
    // Each state's allocator arena is at least 64 KB: a leaked arena per state would show clearly.
    EXPECT_LT(residentKilobytes() - before, 2048);
}

TEST(State, BudgetHookRaisesTheTimeoutAtTheScriptLine) {
    ScriptRunner runner;
    runner.vm.armDeadline(0.05);
    // The lowering puts the budget check at the head of every loop body.
    RunResult result = runner.run(
        "local ok, e = pcall(function()\n"
        "  for i = 1, 1e10 do\n"
        "  end\n"
        "end)\n"
        "print(ok, e)\n"
        "print(pcall(table.move, setmetatable({}, {__index = function() return 1 end}), 1, 2^31 - 2, 1, {}))\n"  // a library loop checks the budget too
        "local n = 0\n"
        "while n < 1e10 do n = n + 1 end\n");
    EXPECT_EQ(result.output, "false\ttest:2: Script timeout: exhausted allowed execution time\n");
    // The second timeout, in the library's loop, spends the deadline: the protected call around it
    // returns, but nothing runs after it, not even the print it was to give its results to.
    EXPECT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "test:6: Script timeout: exhausted allowed execution time");
    EXPECT_TRUE(runner.vm.deadlineArmed());
}

TEST(State, ASecondTimeoutSpendsTheDeadlineUntilItIsArmedAgain) {
    ScriptRunner runner;
    runner.vm.armDeadline(0.05);
    // The first timeout is caught and re-arms; the second spends the deadline, so the protected
    // call can no longer keep the loop alive: its caller stops where the call returns.
    RunResult result = runner.run(
        "local caught = 0\n"
        "while true do\n"
        "  if not pcall(function() while true do end end) then caught = caught + 1 end\n"
        "end\n");
    EXPECT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "test:3: Script timeout: exhausted allowed execution time");
    // Armed again, scripts get their full time back.
    runner.vm.armDeadline(10);
    result = runner.run("local n = 0 for i = 1, 100000 do n = n + 1 end print(n)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "100000\n");
}

// Patterns that backtrack for seconds inside one library call: the matcher checks the budget.
TEST(State, PatternMatchingMeetsTheDeadline) {
    const char* const scripts[] = {
        "string.find(string.rep('a', 2e4), '.-b')",
        "string.find(string.rep('a', 30), string.rep('a*', 8) .. 'b')",
        "string.match(string.rep('a', 30), string.rep('a*', 8) .. 'b')",
        "string.gsub(string.rep('a', 30), string.rep('a*', 8) .. 'b', '')",
        "for _ in string.gmatch(string.rep('a', 30), string.rep('a*', 8) .. 'b') do end",
        "string.find(string.rep('(', 1e5), '%b()')",
        "string.find(string.rep('b', 1e5), '[' .. string.rep('a', 1e4) .. ']')",
        "string.find(string.rep('a', 6e4), string.rep('a', 5e4) .. '.b')",
        "string.gsub(string.rep('a', 2e3), '(b*)', string.rep('%1', 1e5))",
    };
    for (const char* script : scripts) {
        ScriptRunner runner;
        runner.vm.armDeadline(0.05);
        RunResult result = runner.run(script);
        EXPECT_EQ(result.status, LUA_ERRRUN) << script;
        EXPECT_EQ(result.error, "test:1: Script timeout: exhausted allowed execution time") << script;
    }
}

// A recursion through protected calls as deep as the stack allows, in which every level repeats one
// piece of work on a long text, list, table or buffer once its call returns: each runs for seconds.
// Most of the work allocates nothing (its results are the texts the first level made, or none), so it
// checks the budget itself: library functions, and `<` between long texts, which LuaJIT compares
// itself; a clone of a list and a new table only allocate, which the allocator measures. Once the
// deadline is spent, no level runs on. The deadline is armed where the stack ran out, so neither the
// set-up nor the way down can use it up.
TEST(State, WorkBetweenProtectedCallsMeetsTheDeadline) {
    // A function without a name and with many constants, all of which debug.info looks through.
    std::string anonymous = "local anonymous = ({function(t)";
    for (int i = 1; i <= 4000; ++i) anonymous += " t.k" + std::to_string(i) + " = 0";
    anonymous += " end})[1]\n";
    const std::string setup = anonymous +
        "local s = string.rep('x', 1e6)\n"
        "local list = table.create(1e5, 'x')\n"
        "local b = buffer.fromstring(s)\n"
        "local function raise() error(s) end\n"
        // Differs from s in its last byte.
        "local other = string.rep('x', 1e6 - 1) .. 'y'\n"
        "local pair = {other, s}\n"
        "local spaces = string.rep(' ', 2e5) .. '1'\n"
        // Many slots and none filled.
        "local slots = table.create(2e5, 1) table.clear(slots)\n"
        "local keys = {} for i = 1, 1e5 do keys['k' .. i] = i end\n"
        // A format that packs nothing and dates to itself.
        "local format = string.rep('=', 7e4)\n"
        "local needle = string.rep('y', 20)\n"
        "local continuation = 'a' .. string.rep('\\128', 2e5)\n"
        "local codes = utf8.codes(continuation)\n"
        "local armed = false\n";
    const char* const steps[] = {
        "local r = string.rep('x', 1e6)",
        "local r = string.rep('x', '1e6')",
        "local r = s:upper()",
        "local r = s:lower()",
        "local r = s:reverse()",
        "local r = s:sub(2)",
        "local r = s:sub('2')",
        "local r = s:sub(0/0)",
        "local r = string.find(s, 'y', 1, true)",
        "local r = string.find(s, 'y', '1', true)",
        "local r = string.find(s, 'y', 0/0, true)",
        "local r = string.format('%s', s)",
        "local r = string.split(s, 'y')",
        "local r = string.pack('z', s)",
        "local r = s .. 'y'",
        "local r = `{s}y`",
        "local r = table.concat(list)",
        "local r = table.find(list, 'y')",
        "table.insert(list, 1, 'x') table.remove(list, 1)",
        "local r = utf8.len(s)",
        "local r = utf8.offset(s, 1e6)",
        "buffer.fill(b, 0, 120)",
        "local r = buffer.tostring(b)",
        "local r = buffer.readstring(b, 0, 1e6)",
        "buffer.writestring(b, 0, s)",
        "buffer.copy(b, 1, b, 0, 9e5)",
        "pcall(raise)",
        "local r = table.clone(list)",
        "local r = table.create(1e5, 'x')",
        "local r = s < other",
        "local r = other >= s",
        "local r = (s) <= other",
        "table.sort(pair)",
        "local r = tonumber(spaces)",
        "local r = tonumber(spaces, 16)",
        "local r = bit32.bnot(spaces)",
        "table.clear(slots)",
        "local r = table.maxn(keys)",
        "local r = table.maxn(slots)",
        "local r = table.clone(slots)",
        "local r = table.freeze(setmetatable({}, slots))",
        "table.foreach(slots, print)",
        "table.foreachi(list, math.randomseed)",
        "local r = table.move(slots, 1, 2000, 1)",
        "local r = string.packsize(format)",
        "local r = string.pack(format)",
        "local r = string.unpack(format, '')",
        "local r = string.unpack('c1000000', s)",
        "pcall(string.unpack, 'z', s)",
        "local r = string.format('%.0s%s', s, s)",
        "local r = string.find(s, needle, 1, true)",
        "local r = string.match('', s)",
        "local r = string.gsub('', 'x', s)",
        "local r = string.gmatch('', s)()",
        "local r = codes(continuation, 1)",
        "local r = os.date(format)",
        "local r = debug.info(anonymous, 'n')",
        "local r = string.gmatch('', s)",
        "print(s)",
        "collectgarbage()",
    };
    const size_t stepLine = static_cast<size_t>(std::count(setup.begin(), setup.end(), '\n')) + 2;
    const std::string timeout = "test:" + std::to_string(stepLine) + ": Script timeout: exhausted allowed execution time";
    auto runStep = [&](const char* step) {
        ScriptRunner runner;
        // Long printed lines are left out, so that only the last line can be seen.
        std::string output;
        runner.vm.setPrintSink([&output](std::string_view line) {
            if (line.size() < 100) output.append(line).append("\n");
        });
        runner.addArmDeadline();
        RunResult result = runner.run(setup +
                                      "local function f(n)\n"
                                      "  if not pcall(f, n + 1) and not armed then armDeadline() armed = true end\n"
                                      "  " + step + "\n"
                                      "end\n"
                                      "f(1)\n"
                                      "print('end')\n");
        EXPECT_EQ(output, "") << step;
        EXPECT_EQ(result.status, LUA_ERRRUN) << step;
        EXPECT_EQ(result.error.substr(0, 200), timeout) << step;
    };
    // A step takes about 0.2 s, most of it the way back up through the levels once the deadline is
    // spent: the steps run on a few threads, each in a state of its own.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (size_t at = next++; at < std::size(steps); at = next++) runStep(steps[at]);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// The calls and operators that check the budget give what LuaJIT's own give, in count, values and
// errors (less their position, and an argument error's wording, which is Luau's), on short and long
// inputs: the checks only read the clock. Calls that fail are no tail calls, whose errors LuaJIT
// names with '?'.
TEST(State, CheckedLibraryWorkGivesWhatLuaJitGives) {
    const std::string source = R"(
local long = string.rep('x', 1e5)
local longer = long .. 'y'
local spaces = string.rep(' ', 1e5) .. '42'
local big = {} for i = 1, 1e5 do big[i] = i end
local keys = {} for i = 1, 7e4 do keys['k' .. i] = i end keys[1] = true keys[3] = true
local function describe(v)
  if type(v) == 'string' and #v > 40 then return '#' .. #v end
  return tostring(v)
end
local function results(ok, ...)
  if not ok then
    local message = tostring((...)):gsub('^[^:]*:%d+: ', '')
    return 'error: ' .. (message:gsub("^%a+ argument (#%d+ to '%a+') .*$", 'argument %1'))
  end
  local n = select('#', ...)
  local parts = {n}
  for i = 1, n do parts[#parts + 1] = describe((select(i, ...))) end
  return table.concat(parts, ' ')
end
local cases = {
  function() return table.maxn({1, 2, [10] = 3}), table.maxn({}), table.maxn({[1.5] = 1, [-3] = 2}) end,
  function() return table.maxn(big), table.maxn(keys) end,
  function() return table.maxn({7}, 1, 2) end,
  function() table.maxn() end,
  function() table.maxn(nil) end,
  function() table.maxn('x') end,
  function() return table.foreach({a = 1}, function(k, v) return k .. v end) end,
  function() return table.foreach({a = 1}, function() end) end,
  function() return table.foreach(big, function(k, v) if k == 5e4 then return k, v end end) end,
  function() local n = 0 table.foreach(keys, function() n = n + 1 end) return n end,
  function() table.foreach(nil, print) end,
  function() table.foreach({}, nil) end,
  function() table.foreach() end,
  function() return table.foreach({1}, function() error('inner', 0) end) end,
  function() return table.foreachi({5, 6}, function(i, v) if i == 2 then return v, i end end) end,
  function() return table.foreachi(big, function(i) if i == 1e5 then return i end end) end,
  function() table.foreachi({}, 'x') end,
  function() table.foreachi('x', print) end,
  function() local t = {1, 2, a = 3} table.clear(t) return next(t), #t end,
  function() local t = {} for i = 1, 1e5 do t[i] = i end table.clear(t) return next(t), #t end,
  function() return 'a' < 'b', 'b' <= 'a', long < longer, longer < long, long <= long, long >= longer end,
  function() local a, b = long, longer return a < b, a <= b, a > b, a >= b, b < a, a < a end,
  function() local a, b = 1, 2 return a < b, a <= b, a > b, a >= b end,
  function() local a, b = {}, {} return a < b end,
  function() local a, b = 1, long return a < b end,
  function() local a, b = long, nil return a >= b end,
  function() local m = {__lt = function() return true end, __le = function() return false end}
    local a, b = setmetatable({}, m), setmetatable({}, m) return a < b, a <= b, a > b, a >= b end,
  function() local m = {__lt = function(x, y) return #x < #y end}
    local a, b = setmetatable({1}, m), setmetatable({1, 2}, m) return a < b, b < a end,
  function() return tonumber('12'), tonumber(spaces), tonumber(long), tonumber(' 0x10 '), tonumber(nil) end,
  function() return tonumber(spaces, 16), tonumber('ff', 16), tonumber(longer, 10) end,
  function() return string.find(long, string.rep('y', 20), 1, true) end,
  function() return string.find(long .. string.rep('y', 20), string.rep('y', 20), 1, true) end,
  function() return string.format('%.0s|%5s|%s', long, 'ab', 'c'), string.format('%s%s', long, long) end,
  function() return string.match('', long), string.match(long, long), string.match(longer, 'x+y') end,
  function() return string.gsub('ab', 'b', long) end,
  function() return string.gmatch('', long)(), string.gmatch(longer, 'x+')() end,
  function() local t = {longer, long, 'b'} table.sort(t) return t[1], t[2], t[3] end,
  function() return os.date(long), os.date('!%Y', 0) end,
}
for _, f in ipairs(cases) do print(results(pcall(f))) end
)";
    ScriptRunner runner;
    RunResult sandboxed = runner.run(source);
    ASSERT_EQ(sandboxed.status, 0) << sandboxed.error;
    std::string own = runOnLuaJit(source);
    EXPECT_EQ(sandboxed.output, own);
    EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), 38) << own;
}

// Quicksort takes quadratic time on some orders of the elements; past its depth limit the sort goes
// on as a heap sort. The order is made by an adversary comparison that settles each element's rank
// as late as it can: quicksort alone would compare about n^2 / 4 times (12 million), the sort stays
// within a few times n log n. The sort checks the budget as it compares: with the deadline armed
// already past just before it, sorting the order stops with the timeout at the sort's line.
TEST(State, SortingAnAdversarialOrderStaysNearNLogNAndMeetsTheDeadline) {
    ScriptRunner runner;
    RunResult order = runner.run(
        "local n = 7000\n"
        "local rank, unsettled, settled, candidate = {}, n + 1, 0, 0\n"
        "local items, comparisons = {}, 0\n"
        "for i = 1, n do rank[i] = unsettled items[i] = i end\n"
        "table.sort(items, function(x, y)\n"
        "  comparisons += 1\n"
        "  if rank[x] == unsettled and rank[y] == unsettled then\n"
        "    if x == candidate then rank[x] = settled else rank[y] = settled end\n"
        "    settled += 1\n"
        "  end\n"
        "  if rank[x] == unsettled then candidate = x elseif rank[y] == unsettled then candidate = y end\n"
        "  return rank[x] < rank[y]\n"
        "end)\n"
        "assert(comparisons < 1000000, comparisons)\n"
        "for i = 1, n do if rank[i] == unsettled then rank[i] = settled settled += 1 end end\n"
        "print(table.concat(rank, ','))\n");
    ASSERT_EQ(order.status, 0) << order.error;
    runner.addArmDeadline(0);
    order.output.pop_back();  // the line break
    RunResult result = runner.run("local t = {" + order.output + "}\narmDeadline()\ntable.sort(t)\n");
    EXPECT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "test:3: Script timeout: exhausted allowed execution time");
}

// A find charges the elements it has looked at before it calls an __eq, which may raise: a scan whose
// elements alone reach kWorkPerClockRead units, ending in a failing comparison, still reads the clock,
// and the deadline armed just before it (already past) raises there, before the metamethod's own
// budget check could.
TEST(State, AFindMeasuresItsScanBeforeAnEqualityMetamethod) {
    static_assert(4200000 * kStepWork >= kWorkPerClockRead);
    // The clock is read here only as the work charged asks.
    DeadlineWatch::pauseForTesting(true);
    ScriptRunner runner;
    runner.addArmDeadline(0);
    RunResult result = runner.run("local mt = {__eq = function() error('cannot compare') end}\n"
                                  "local t = table.create(4.2e6, 1)\n"
                                  "t[#t + 1] = setmetatable({}, mt)\n"
                                  "armDeadline()\n"
                                  "print(pcall(table.find, t, setmetatable({}, mt)))\n");
    DeadlineWatch::pauseForTesting(false);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "false\ttest:5: Script timeout: exhausted allowed execution time\n");
}

// A long needle or separator that nearly matches everywhere is found in time linear in the text: a
// search comparing the needle at every position takes many seconds here and meets the deadline.
TEST(State, LongNeedlesAreSearchedInLinearTime) {
    ScriptRunner runner;
    runner.vm.armDeadline(5);
    RunResult result = runner.run(
        "local text, needle = string.rep('a', 1e6), string.rep('a', 5e5) .. 'b'\n"
        "local found, pieces = string.find(text, needle, 1, true), #string.split(text, needle)\n"
        "local first, last = string.find(text .. 'b', needle, 1, true)\n"
        "local split = string.split(text .. 'b' .. text, needle)\n"
        "print(found, pieces, first, last, #split, #split[1], #split[2])\n");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "nil\t1\t500001\t1000001\t2\t500000\t1000000\n");
}

TEST(State, DisarmedBudgetNeverRaises) {
    ScriptRunner runner;
    runner.vm.armDeadline(0);
    runner.vm.disarmDeadline();
    RunResult result = runner.run(
        "local function f(n) return n end\n"
        "local sum = 0 for i = 1, 200000 do sum = sum + f(1) end print(sum)");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "200000\n");
}

TEST(State, PrintJoinsWithTabsAndUsesTostring) {
    ScriptRunner runner;
    RunResult result = runner.run(
        "print() print(nil, false, 1.5, 'a\\0b', setmetatable({}, {__tostring = function() return 'custom' end}))");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, std::string("\nnil\tfalse\t1.5\ta\0b\tcustom\n", 26));
}

TEST(State, ChunkTakesArgumentsAndReturnsResults) {
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    lua_State* thread = newThread(L);
    std::string error;
    const char* source = "local function twice(x) return x * 2 end\nlocal a, b = ...\n"
                         "return twice(b), a, select('#', ...), debug.info(1, 'l')";
    ASSERT_TRUE(loadChunk(thread, "test", source, error)) << error;
    pushScriptEnvironment(L);
    setScriptEnvironment(L, thread, 1);
    lua_pushnumber(thread, 1);
    lua_pushnumber(thread, 21);
    lua_pushnil(thread);
    ASSERT_EQ(resumeThread(thread, 3), 0) << lua_tostring(thread, -1);
    ASSERT_EQ(lua_gettop(thread), 4);
    EXPECT_EQ(lua_tonumber(thread, 1), 42);
    EXPECT_EQ(lua_tonumber(thread, 2), 1);
    EXPECT_EQ(lua_tonumber(thread, 3), 3);
    EXPECT_EQ(lua_tonumber(thread, 4), 3);  // the chunk's own line
    lua_pop(L, 1);
}

TEST(State, FromFindsTheOwnerOfAnyThread) {
    VmState vm;
    int host = 0;
    vm.setHostData(&host);
    lua_State* thread = newThread(vm.main());
    EXPECT_EQ(VmState::from(thread), &vm);
    EXPECT_EQ(VmState::from(thread)->hostData(), &host);
    lua_pop(vm.main(), 1);
}

}  // namespace
}  // namespace brivel::vm::test
