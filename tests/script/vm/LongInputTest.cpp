// Library functions that measure their work (and treat a text of kLargeWork bytes or more apart) give
// exactly what the calls they wrap give, in count and values, below, at and above that size:
// each call runs on texts and tables of several sizes and is compared, size by size, with LuaJIT's own
// library on a plain state (the functions the library wraps, or an expression that computes the same
// from them), or, for bad arguments, with the same call on a short input.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VmTestSupport.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm::test {
namespace {

enum class Against {
    LuaJit,      // the reference expression on a plain LuaJIT state
    ShortInput,  // the same call in the VM, with s and t made of 5 items whatever the size
};

struct LongInputCase {
    const char* call;       // an expression list over s (n bytes), t (the numbers 1 to n) and n
    Against against;
    const char* reference;  // what the reference evaluates; nullptr: the call itself
};

void PrintTo(const LongInputCase& c, std::ostream* out) { *out << c.call; }

constexpr int kShortSize = 5;

// The same text runs in the VM (armed, so measured work reads the clock) and on the plain state: one
// line per size, with the results' count and values, or the error. `s` ends in "bc" after a's.
std::string chunk(const std::string& expression, bool shortInput) {
    const std::string large = std::to_string(kLargeWork);
    return "local sizes = {" + std::to_string(kShortSize) + ", " + large + " - 2, " + large + " - 1, " + large + ", " +
           large + " + 1, " + large + " + 2, 70000}\n" +
           R"(local function pack(...) return {n = select("#", ...), ...} end
local function text(v)
  if type(v) == "string" then return "'" .. v .. "'" end
  if type(v) ~= "table" then return tostring(v) end
  local items = {}
  for i = 1, #v do items[i] = text(v[i]) end
  return "{" .. table.concat(items, ",") .. "}"
end
local function splitAt(s, separator)
  local parts = {}
  if separator == "" then
    for i = 1, #s do parts[i] = s:sub(i, i) end
    return parts
  end
  local at = 1
  while true do
    local first, last = s:find(separator, at, true)
    if first == nil then break end
    parts[#parts + 1] = s:sub(at, first - 1)
    at = last + 1
  end
  parts[#parts + 1] = s:sub(at)
  return parts
end
local function findIn(t, v, init)
  local i = math.floor(init or 1)
  while i < 2147483647 and t[i] ~= nil do
    if t[i] == v then return i end
    i = i + 1
  end
  return nil
end
for _, size in ipairs(sizes) do
  local n = )" +
           (shortInput ? std::to_string(kShortSize) : std::string("size")) + R"(
  local s = string.rep("a", n - 2) .. "bc"
  local t = {}
  for i = 1, n do t[i] = i end
  local ok, r = pcall(function() return pack(
)" + expression + R"(
  ) end)
  local line = size .. (ok and " ok " .. r.n or " error " .. tostring(r))
  if ok then
    for i = 1, r.n do line = line .. " " .. text(r[i]) end
  end
  print(line)
end
)";
}

int capturePrint(lua_State* L) {
    auto* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    out->append(text, length);
    out->push_back('\n');
    return 0;
}

std::string runOnPlainLuaJit(const std::string& source) {
    std::string out;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushlightuserdata(L, &out);
    lua_pushcclosure(L, capturePrint, 1);
    lua_setglobal(L, "print");
    if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        out = std::string("failed: ") + lua_tostring(L, -1);
    }
    lua_close(L);
    return out;
}

std::string runInVm(const std::string& source) {
    ScriptRunner runner;
    runner.vm.armDeadline(3600);
    RunResult result = runner.run(source);
    if (result.status != 0) return "failed: " + result.error;
    return result.output;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string shortened(const std::string& line) {
    if (line.size() <= 160) return line;
    return line.substr(0, 120) + " ... (" + std::to_string(line.size()) + " bytes) ... " + line.substr(line.size() - 30);
}

class LongInputTest : public ::testing::TestWithParam<LongInputCase> {};

TEST_P(LongInputTest, GivesWhatTheWrappedCallGives) {
    const LongInputCase& c = GetParam();
    std::string reference = c.reference != nullptr ? c.reference : c.call;
    std::vector<std::string> got = lines(runInVm(chunk(c.call, false)));
    std::vector<std::string> expected = lines(c.against == Against::LuaJit ? runOnPlainLuaJit(chunk(reference, false))
                                                                          : runInVm(chunk(reference, true)));
    ASSERT_EQ(got.size(), expected.size()) << c.call << "\n" << shortened(got.empty() ? "" : got[0]) << "\n"
                                           << shortened(expected.empty() ? "" : expected[0]);
    ASSERT_EQ(got.size(), 7u) << c.call << "\n" << shortened(got[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i] == expected[i]) << c.call << "\n  got:      " << shortened(got[i])
                                           << "\n  expected: " << shortened(expected[i]);
    }
}

const LongInputCase kFindCases[] = {
    // Misses give one nil, hits the two positions, patterns their captures.
    {R"(s:find("zz"))", Against::LuaJit, nullptr},
    {R"(s:find("zz", 1, true))", Against::LuaJit, nullptr},
    {R"(string.find(s, "zz", 3))", Against::LuaJit, nullptr},
    {R"(s:find("zz", -10))", Against::LuaJit, nullptr},
    {R"(s:find("zz", nil, true))", Against::LuaJit, nullptr},
    {R"(s:find("zz", n + 2))", Against::LuaJit, nullptr},
    {R"(s:find("a", n))", Against::LuaJit, nullptr},
    {R"(s:find("bc"))", Against::LuaJit, nullptr},
    {R"(s:find("a"))", Against::LuaJit, nullptr},
    {R"(s:find("a", -10))", Against::LuaJit, nullptr},
    {R"(s:find("a", -n - 10))", Against::LuaJit, nullptr},
    {R"(s:find("a", 0))", Against::LuaJit, nullptr},
    {R"(s:find("b", 2.5))", Against::LuaJit, nullptr},
    {R"(s:find("ab", 1, true))", Against::LuaJit, nullptr},
    {R"(s:find("c", n))", Against::LuaJit, nullptr},
    {R"(s:find("a", 1, "yes"))", Against::LuaJit, nullptr},
    {R"(s:find("", n + 1))", Against::LuaJit, nullptr},
    {R"(s:find("a", "2"))", Against::LuaJit, nullptr},
    {R"(s:find(string.rep("a", 20), 1, true))", Against::LuaJit, nullptr},
    {R"(s:find(string.rep("a", 20) .. "x", 1, true))", Against::LuaJit, nullptr},
    {"s:find(\"a+b(c)\")", Against::LuaJit, nullptr},
    {R"(s:find("%d"))", Against::LuaJit, nullptr},
    // Luau finds nothing from past the end, where LuaJIT would search from the end.
    {R"(s:find("", n + 2))", Against::LuaJit, "nil"},
    {R"(s:find({}))", Against::ShortInput, nullptr},
    {R"(s:find("a", {}))", Against::ShortInput, nullptr},
    {R"(s:find("a", 1, true, {}))", Against::LuaJit, R"(s:find("a", 1, true))"},
    // A position given as text is read as LuaJIT reads it, and measured.
    {R"(s:find("bc", tostring(n - 5), true), s:find("a", " -3 ", true), s:find("b", "0x2"), s:find("a", "0b1", true))",
     Against::LuaJit, nullptr},
    {R"(s:find("a", 0/0, true), s:find("c", 0/0), s:find("c", -1/0, true))", Against::LuaJit, nullptr},
    {R"(s:find("", tostring(n + 2)))", Against::LuaJit, "nil"},
    {R"(s:find("a", "x", true))", Against::ShortInput, nullptr},
    {R"(string.find(s))", Against::ShortInput, nullptr},
    // A needle that nearly matches everywhere, searched from anywhere.
    {R"(s:find(string.rep("a", 15) .. "b", 1, true), s:find(string.rep("a", 15) .. "c", 1, true), s:find("aab"))",
     Against::LuaJit, nullptr},
    {R"(s:find("ab", -100, true), s:find("ab", n - 5), s:find("ab", 1.5, true), s:find("c", -1, true))", Against::LuaJit,
     nullptr},
};
INSTANTIATE_TEST_SUITE_P(Find, LongInputTest, ::testing::ValuesIn(kFindCases));

const LongInputCase kStringCases[] = {
    {"s:rep(2)", Against::LuaJit, nullptr},
    {"string.rep(s, 1), string.rep(s, 0), string.rep(s, -1)", Against::LuaJit, nullptr},
    {R"(string.rep("a", n), string.rep("ab", n / 2))", Against::LuaJit, nullptr},
    {R"(string.rep("ab", n / 2, ","))", Against::LuaJit, R"(string.rep("ab", n / 2))"},
    {R"(string.rep(s, "2"))", Against::LuaJit, nullptr},
    {"string.rep(s, {})", Against::ShortInput, nullptr},
    {"string.rep({}, n)", Against::ShortInput, nullptr},
    {"s:rep()", Against::ShortInput, nullptr},
    {R"(string.rep("a", tostring(n)), string.rep("ab", " " .. n / 2 .. " "), ("a"):rep(string.format("0x%x", n)))",
     Against::LuaJit, nullptr},
    {R"(string.rep(7, tostring(n)), string.rep("a", "2.5"), string.rep("a", "-1"))", Against::LuaJit, nullptr},
    {R"(string.rep(s, "x"))", Against::ShortInput, nullptr},
    {"s:upper()", Against::LuaJit, nullptr},
    {"s:upper():lower()", Against::LuaJit, nullptr},
    {"s:reverse()", Against::LuaJit, nullptr},
    {"string.upper(s, 1), string.lower(s, {}), string.reverse(s, s)", Against::LuaJit, nullptr},
    {"string.lower()", Against::ShortInput, nullptr},
    {"s:sub(2), s:sub(-3), s:sub(1, -2), s:sub(0)", Against::LuaJit, nullptr},
    {"s:sub(n - 5, n + 100), s:sub(-n - 10, 5), s:sub(10, 5), s:sub(n + 1), s:sub(-1, -2)", Against::LuaJit, nullptr},
    {R"(s:sub(2.5, n - 0.5), s:sub(1, "3"), s:sub("2"))", Against::LuaJit, nullptr},
    {"s:sub({})", Against::ShortInput, nullptr},
    {"s:sub(1, {})", Against::ShortInput, nullptr},
    {"s:sub()", Against::ShortInput, nullptr},
    {R"(s:sub(tostring(n - 5), " -2 "), s:sub("0x2", tostring(n)), s:sub("-3"), s:sub("1e1", "2e1"))", Against::LuaJit,
     nullptr},
    {"s:sub(0/0), s:sub(1, 0/0), s:sub(0/0, 0/0), s:sub(-1/0, 1/0)", Against::LuaJit, nullptr},
    {R"(s:sub("x"))", Against::ShortInput, nullptr},
    {R"(s:sub(1, "y"))", Against::ShortInput, nullptr},
    {R"(string.format("%s", s), string.format("%s|%s", s, s))", Against::LuaJit, nullptr},
    {R"(string.format("%q", s), string.format("%5s%.3s", s, s), (s .. "%d"):format(7))", Against::LuaJit, nullptr},
    {R"(string.format("%d", s))", Against::ShortInput, nullptr},
    {R"(string.format(s .. "%d"))", Against::ShortInput, nullptr},
    {R"(string.format(s .. "%y", 1))", Against::ShortInput, nullptr},
    {R"(s:split("b"))", Against::LuaJit, R"(splitAt(s, "b"))"},
    {R"(s:split("a"))", Against::LuaJit, R"(splitAt(s, "a"))"},
    {R"(s:split(""))", Against::LuaJit, R"(splitAt(s, ""))"},
    {R"(s:split(), s:split("bc"), s:split(s))", Against::LuaJit, R"(splitAt(s, ","), splitAt(s, "bc"), splitAt(s, s))"},
    {"s:split({})", Against::ShortInput, nullptr},
    // A byte of a range gives a value for each of its bytes; more than LuaJIT returns fail as its do.
    {"s:byte(1, 100), s:byte(-10, -1), s:byte(n - 3, n + 5), s:byte(0, 3), s:byte(5, 2)", Against::LuaJit, nullptr},
    {R"(s:byte(2.5, 9.9), s:byte("3", "12"), s:byte(0/0, 5), s:byte(1, 0/0), s:byte(-n - 5, 4))", Against::LuaJit,
     nullptr},
    {R"(s:byte(" 2 "), s:byte(n), s:byte(n + 1), s:byte(), s:byte(1, -1))", Against::LuaJit, nullptr},
    {"s:byte({})", Against::ShortInput, nullptr},
    {"s:byte(1, {})", Against::ShortInput, nullptr},
    {"string.char(s:byte(-20, -1)), string.char(s:byte(1, 7000)), string.char()", Against::LuaJit, nullptr},
    {"string.char(65, 66, 300)", Against::LuaJit, nullptr},
    {R"(string.split({}, ","))", Against::ShortInput, nullptr},
    {R"(string.pack("z", s), string.pack("c" .. n, s), string.pack("c" .. (n + 2), s))", Against::LuaJit,
     R"(s .. "\0", s, s .. "\0\0")"},
    {R"(string.pack("<s4", s))", Against::LuaJit,
     "string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, 0) .. s"},
    {R"(string.pack("c" .. (n - 1), s))", Against::ShortInput, nullptr},
    {R"(string.pack("z", s .. "\0"))", Against::ShortInput, nullptr},
    {R"(string.pack("i4", s))", Against::ShortInput, nullptr},
    // Joining a long text in the script itself measures it too.
    {R"(s .. "x", "x" .. s .. n)", Against::LuaJit, nullptr},
    {"`{s}{n}`", Against::LuaJit, "s .. n"},
};
INSTANTIATE_TEST_SUITE_P(String, LongInputTest, ::testing::ValuesIn(kStringCases));

const LongInputCase kTableCases[] = {
    {"table.concat(t), table.concat(t, \",\")", Against::LuaJit, nullptr},
    {R"(table.concat(t, ",", 2, 4), table.concat(t, "", n - 2), table.concat(t, ",", n + 1), table.concat(t, ", ", n, n))",
     Against::LuaJit, nullptr},
    {R"(table.concat({s, s}, ","), table.concat(t, s, n - 1), table.concat(t, "-", "2", n))", Against::LuaJit, nullptr},
    {R"(table.concat(t, ",", 1, n + 1))", Against::LuaJit,
     R"(error("invalid value (at index " .. (n + 1) .. ") in table for 'concat'"))"},
    {"table.concat(t, {})", Against::ShortInput, nullptr},
    // Numbers joined, each written out as LuaJIT writes it.
    {"table.concat(table.create(n, -99999999999999))", Against::LuaJit, R"(string.rep("-99999999999999", n))"},
    {R"(table.concat(table.create(n, 7), ","), table.concat(t, "", n - 4), table.concat(t, "x", 3, 2))", Against::LuaJit,
     R"(string.rep("7", n, ","), table.concat(t, "", n - 4), table.concat(t, "x", 3, 2))"},
    // insert returns nothing; the table is changed as LuaJIT's own would change it.
    {R"(table.insert(t, 1, "x"))", Against::LuaJit, nullptr},
    {R"(table.insert(t, "x"))", Against::LuaJit, nullptr},
    {R"(select("#", table.insert(t, 1, "x")), #t, t[1], t[2], t[n], t[n + 1])", Against::LuaJit, nullptr},
    {R"(select("#", table.insert(t, 2, "x")), #t, t[1], t[2], t[3], t[n + 1])", Against::LuaJit, nullptr},
    {R"(select("#", table.insert(t, n, "x")), #t, t[n - 1], t[n], t[n + 1])", Against::LuaJit, nullptr},
    {R"(select("#", table.insert(t, n + 1, "x")), #t, t[n + 1])", Against::LuaJit, nullptr},
    {R"(select("#", table.insert(t, n + 5, "x")), #t, t[n + 5])", Against::LuaJit, nullptr},
    {R"(select("#", table.insert(t, "2", "x")), #t, t[1], t[2], t[3])", Against::LuaJit, nullptr},
    // Luau puts a value at 0 aside, where LuaJIT would shift the whole array.
    {R"(select("#", table.insert(t, 0, "x")), #t, t[0], t[1])", Against::LuaJit, R"(0, n, "x", 1)"},
    {R"(table.insert(t, {}, "x"))", Against::ShortInput, nullptr},
    {R"(table.insert(t, 1, "x", "y"))", Against::ShortInput, nullptr},
    {"table.insert(t)", Against::ShortInput, nullptr},
    // remove returns the value removed, or nothing out of range.
    {"table.remove(t)", Against::LuaJit, nullptr},
    {"table.remove(t, 1)", Against::LuaJit, nullptr},
    {"table.remove(t, n)", Against::LuaJit, nullptr},
    {"table.remove(t, n + 1)", Against::LuaJit, nullptr},
    {"table.remove(t, 0)", Against::LuaJit, nullptr},
    {"table.remove(t, -1)", Against::LuaJit, nullptr},
    {"table.remove(t, 2), #t, t[1], t[2], t[n - 1], t[n]", Against::LuaJit, nullptr},
    {R"(table.remove(t, "1"), #t, t[1])", Against::LuaJit, nullptr},
    {"table.remove(t, {})", Against::ShortInput, nullptr},
    {"table.remove(s)", Against::ShortInput, nullptr},
    // find returns the index, or one nil.
    {"table.find(t, 1), table.find(t, n), table.find(t, n - 1)", Against::LuaJit,
     "findIn(t, 1), findIn(t, n), findIn(t, n - 1)"},
    {R"(table.find(t, "zz"))", Against::LuaJit, R"(findIn(t, "zz"))"},
    {"table.find(t, n, n - 1), table.find(t, 1, n + 10), table.find(t, n, 2.5), table.find(t, 1, math.huge)",
     Against::LuaJit, "findIn(t, n, n - 1), findIn(t, 1, n + 10), findIn(t, n, 2.5), findIn(t, 1, math.huge)"},
    {"table.find(t, 1, 0)", Against::ShortInput, nullptr},
    {"table.find(s, 1)", Against::ShortInput, nullptr},
    {"table.find(t)", Against::ShortInput, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Table, LongInputTest, ::testing::ValuesIn(kTableCases));

// Lists of values: made by unpack, taken in by functions of many arguments, passed through coroutines.
const LongInputCase kListCases[] = {
    {"unpack(t, 1, 20), table.unpack(t, n - 9)", Against::LuaJit, "unpack(t, 1, 20), unpack(t, n - 9)"},
    {R"(unpack(t, "2", "30"), unpack(t, -5, 5), unpack(t, 5, 1), unpack(t, n - 3, n + 3))", Against::LuaJit, nullptr},
    {"unpack(t, 1, 0/0), unpack(t, 2.5, 9.5)", Against::LuaJit, nullptr},
    {"unpack(t)", Against::LuaJit, nullptr},
    {"unpack(t, 0/0)", Against::LuaJit, nullptr},
    {"unpack(s)", Against::LuaJit, nullptr},
    {"unpack(t, {})", Against::LuaJit, nullptr},
    {R"(table.pack(unpack(t, 1, 100)).n, select("#", unpack(t, 1, 100)))", Against::LuaJit, "100, 100"},
    {"math.max(unpack(t, 1, math.min(n, 100))), math.min(unpack(t, 1, math.min(n, 100))), math.max(unpack(t, 1, 5))",
     Against::LuaJit, nullptr},
    {"bit32.bor(unpack(table.create(20, 3))), bit32.band(unpack(table.create(9, 7))), bit32.bxor(unpack(table.create(16, 5)))",
     Against::LuaJit, "3, 7, 0"},
    {"utf8.codepoint(s, 1, math.min(n, 100)), utf8.codepoint(s, -3, -1)", Against::LuaJit,
     "s:byte(1, 100), s:byte(-3, -1)"},
    {"utf8.char(s:byte(1, math.min(n, 100)))", Against::LuaJit, "s:sub(1, 100)"},
    {"coroutine.wrap(function(...) return ... end)(unpack(t, 1, 100))", Against::LuaJit, nullptr},
    {"select(2, coroutine.resume(coroutine.create(function(...) coroutine.yield(...) end), unpack(t, 1, 50)))",
     Against::LuaJit, nullptr},
};
INSTANTIATE_TEST_SUITE_P(List, LongInputTest, ::testing::ValuesIn(kListCases));

// Numbers read from long texts; Luau has no binary literals, which LuaJIT reads.
const LongInputCase kNumberTextCases[] = {
    {R"(tonumber(string.rep("0", n) .. "1"), tonumber(string.rep(" ", n) .. "12"), tonumber("12" .. string.rep(" ", n)))",
     Against::LuaJit, nullptr},
    {R"(tonumber(string.rep("0", n) .. "x"), tonumber(" -0x1" .. string.rep("0", n)), tonumber(s))", Against::LuaJit,
     nullptr},
    {R"(tonumber(string.rep(" ", n) .. "0b1"), tonumber(" -0B1" .. string.rep(" ", n)), tonumber("0x0b" .. string.rep(" ", n)))",
     Against::LuaJit, "nil, nil, 11"},
    {R"(tonumber("0b1"), tonumber(" 0b1"), tonumber(string.rep("0", n) .. "b1"))", Against::LuaJit, "nil, nil, nil"},
};
INSTANTIATE_TEST_SUITE_P(NumberText, LongInputTest, ::testing::ValuesIn(kNumberTextCases));

const LongInputCase kUtf8Cases[] = {
    {"utf8.len(s), utf8.len(s, 2), utf8.len(s, -5), utf8.len(s, 1, n - 3), utf8.len(s, n + 1)", Against::LuaJit,
     "n, n - 1, 5, n - 3, 0"},
    {R"(utf8.len(s .. "\255"))", Against::LuaJit, "nil, n + 1"},
    {R"(utf8.len(("\195\164"):rep(n)), utf8.len(("\195\164"):rep(n), 2))", Against::LuaJit, "n, nil, 2"},
    {"utf8.len(s, n + 2)", Against::ShortInput, nullptr},
    {"utf8.len(s, 1, n + 1)", Against::ShortInput, nullptr},
    {"utf8.offset(s, n), utf8.offset(s, -1), utf8.offset(s, n + 1), utf8.offset(s, n + 2), utf8.offset(s, 0, n)",
     Against::LuaJit, "n, n, n + 1, nil, n"},
    {R"(utf8.offset(("\195\164"):rep(n), n), utf8.offset(("\195\164"):rep(n), -n), utf8.offset(("\195\164"):rep(n), -n - 1))",
     Against::LuaJit, "2 * n - 1, 1, nil"},
    {"utf8.offset(s, 1, n + 2)", Against::ShortInput, nullptr},
    {R"(utf8.offset(("\195\164"):rep(n), 1, 2))", Against::ShortInput, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Utf8, LongInputTest, ::testing::ValuesIn(kUtf8Cases));

const LongInputCase kBufferCases[] = {
    {"buffer.tostring(buffer.fromstring(s)), buffer.len(buffer.create(n))", Against::LuaJit, "s, n"},
    {"buffer.readstring(buffer.fromstring(s), 1, n - 1), buffer.readstring(buffer.fromstring(s), 0, n)", Against::LuaJit,
     "s:sub(2), s"},
    // The writes return nothing.
    {"buffer.writestring(buffer.create(n), 0, s)", Against::LuaJit, ""},
    {"buffer.writestring(buffer.create(n), 0, s, n - 1)", Against::LuaJit, ""},
    {"buffer.fill(buffer.create(n), 0, 65)", Against::LuaJit, ""},
    {"buffer.copy(buffer.create(n), 0, buffer.fromstring(s))", Against::LuaJit, ""},
    {"(function() local b = buffer.create(n) buffer.writestring(b, 0, s) return buffer.tostring(b) end)()",
     Against::LuaJit, "s"},
    {"(function() local b = buffer.create(n) buffer.fill(b, 1, 66) return buffer.tostring(b) end)()", Against::LuaJit,
     R"("\0" .. string.rep("B", n - 1))"},
    {"(function() local b = buffer.create(n) buffer.copy(b, 0, buffer.fromstring(s), 1) return buffer.tostring(b) end)()",
     Against::LuaJit, R"(s:sub(2) .. "\0")"},
    {"buffer.readstring(buffer.fromstring(s), 1, n)", Against::ShortInput, nullptr},
    {"buffer.writestring(buffer.create(n - 1), 0, s)", Against::ShortInput, nullptr},
    {"buffer.writestring(buffer.create(n), 0, s, n + 1)", Against::ShortInput, nullptr},
    {"buffer.fill(buffer.create(n), 1, 0, n)", Against::ShortInput, nullptr},
    {"buffer.copy(buffer.create(n - 1), 0, buffer.fromstring(s))", Against::ShortInput, nullptr},
    {"buffer.create(-n)", Against::ShortInput, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Buffer, LongInputTest, ::testing::ValuesIn(kBufferCases));

}  // namespace
}  // namespace brivel::vm::test
