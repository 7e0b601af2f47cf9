// Every library function is one to scripts, whatever it is made of (C, one of LuaJIT's own functions
// written in Lua, a helper of the sandbox's): debug.info shows it as C, setfenv refuses it, getfenv
// gives the shared globals, and its own argument errors are its own. LuaJIT's own functions written
// in Lua that the sandbox does not know show the same, and never pass for a script's.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "VmTestSupport.h"

namespace brivel::vm::test {
namespace {

struct LibraryFunction {
    const char* name;
    // The error of a call with no arguments, after its position, or nullptr where none is expected
    // (the function takes no first argument) or the call cannot be made here (it yields).
    const char* missingFirst;
};

// Luau's answers, except where marked: LuaJIT's own C functions word their argument errors as LuaJIT
// does (the README's deviation), and the order of bit32's shift and rotate checks, and the type name
// of a vector, are the sandbox's.
const LibraryFunction kLibrary[] = {
    {"assert", "missing argument #1"},
    {"bit32.arshift", "missing argument #1 to 'arshift' (number expected)"},
    {"bit32.band", nullptr},
    {"bit32.bnot", "missing argument #1 to 'bnot' (number expected)"},
    {"bit32.bor", nullptr},
    {"bit32.btest", nullptr},
    {"bit32.bxor", nullptr},
    {"bit32.byteswap", "missing argument #1 to 'byteswap' (number expected)"},
    {"bit32.countlz", "missing argument #1 to 'countlz' (number expected)"},
    {"bit32.countrz", "missing argument #1 to 'countrz' (number expected)"},
    {"bit32.extract", "missing argument #1 to 'extract' (number expected)"},
    {"bit32.lrotate", "missing argument #2 to 'lrotate' (number expected)"},
    {"bit32.lshift", "missing argument #2 to 'lshift' (number expected)"},
    {"bit32.replace", "missing argument #1 to 'replace' (number expected)"},
    {"bit32.rrotate", "missing argument #2 to 'rrotate' (number expected)"},
    {"bit32.rshift", "missing argument #2 to 'rshift' (number expected)"},
    {"buffer.copy", "missing argument #1 to 'copy' (buffer expected)"},
    {"buffer.create", "missing argument #1 to 'create' (number expected)"},
    {"buffer.fill", "missing argument #1 to 'fill' (buffer expected)"},
    {"buffer.fromstring", "missing argument #1 to 'fromstring' (string expected)"},
    {"buffer.len", "missing argument #1 to 'len' (buffer expected)"},
    {"buffer.readbits", "missing argument #1 to 'readbits' (buffer expected)"},
    {"buffer.readf32", "missing argument #1 to 'readf32' (buffer expected)"},
    {"buffer.readf64", "missing argument #1 to 'readf64' (buffer expected)"},
    {"buffer.readi16", "missing argument #1 to 'readi16' (buffer expected)"},
    {"buffer.readi32", "missing argument #1 to 'readi32' (buffer expected)"},
    {"buffer.readi8", "missing argument #1 to 'readi8' (buffer expected)"},
    {"buffer.readstring", "missing argument #1 to 'readstring' (buffer expected)"},
    {"buffer.readu16", "missing argument #1 to 'readu16' (buffer expected)"},
    {"buffer.readu32", "missing argument #1 to 'readu32' (buffer expected)"},
    {"buffer.readu8", "missing argument #1 to 'readu8' (buffer expected)"},
    {"buffer.tostring", "missing argument #1 to 'tostring' (buffer expected)"},
    {"buffer.writebits", "missing argument #1 to 'writebits' (buffer expected)"},
    {"buffer.writef32", "missing argument #1 to 'writef32' (buffer expected)"},
    {"buffer.writef64", "missing argument #1 to 'writef64' (buffer expected)"},
    {"buffer.writei16", "missing argument #1 to 'writei16' (buffer expected)"},
    {"buffer.writei32", "missing argument #1 to 'writei32' (buffer expected)"},
    {"buffer.writei8", "missing argument #1 to 'writei8' (buffer expected)"},
    {"buffer.writestring", "missing argument #1 to 'writestring' (buffer expected)"},
    {"buffer.writeu16", "missing argument #1 to 'writeu16' (buffer expected)"},
    {"buffer.writeu32", "missing argument #1 to 'writeu32' (buffer expected)"},
    {"buffer.writeu8", "missing argument #1 to 'writeu8' (buffer expected)"},
    {"collectgarbage", nullptr},
    {"coroutine.close", "missing argument #1 to 'close' (thread expected)"},
    {"coroutine.create", "missing argument #1 to 'create' (function expected)"},
    {"coroutine.isyieldable", nullptr},
    {"coroutine.resume", "missing argument #1 to 'resume' (thread expected)"},
    {"coroutine.running", nullptr},
    {"coroutine.status", "bad argument #1 to 'status' (coroutine expected)"},  // LuaJIT's
    {"coroutine.wrap", "missing argument #1 to 'wrap' (function expected)"},
    {"coroutine.yield", nullptr},
    {"debug.info", "missing argument #2 to 'info' (string expected)"},
    {"debug.traceback", nullptr},
    {"error", nullptr},
    {"gcinfo", nullptr},
    {"getfenv", nullptr},
    {"getmetatable", "missing argument #1"},
    {"ipairs", "bad argument #1 to 'ipairs' (value expected)"},  // LuaJIT's
    // LuaJIT's own.
    {"math.abs", "bad argument #1 to 'abs' (number expected, got no value)"},
    {"math.acos", "bad argument #1 to 'acos' (number expected, got no value)"},
    {"math.asin", "bad argument #1 to 'asin' (number expected, got no value)"},
    {"math.atan", "bad argument #1 to 'atan' (number expected, got no value)"},
    {"math.atan2", "bad argument #1 to 'atan2' (number expected, got no value)"},
    {"math.ceil", "bad argument #1 to 'ceil' (number expected, got no value)"},
    {"math.cos", "bad argument #1 to 'cos' (number expected, got no value)"},
    {"math.cosh", "bad argument #1 to 'cosh' (number expected, got no value)"},
    {"math.exp", "bad argument #1 to 'exp' (number expected, got no value)"},
    {"math.floor", "bad argument #1 to 'floor' (number expected, got no value)"},
    {"math.fmod", "bad argument #1 to 'fmod' (number expected, got no value)"},
    {"math.frexp", "bad argument #1 to 'frexp' (number expected, got no value)"},
    {"math.ldexp", "bad argument #1 to 'ldexp' (number expected, got no value)"},
    {"math.log10", "bad argument #1 to 'log10' (number expected, got no value)"},
    {"math.modf", "bad argument #1 to 'modf' (number expected, got no value)"},
    {"math.pow", "bad argument #1 to 'pow' (number expected, got no value)"},
    {"math.sin", "bad argument #1 to 'sin' (number expected, got no value)"},
    {"math.sinh", "bad argument #1 to 'sinh' (number expected, got no value)"},
    {"math.sqrt", "bad argument #1 to 'sqrt' (number expected, got no value)"},
    {"math.tan", "bad argument #1 to 'tan' (number expected, got no value)"},
    {"math.tanh", "bad argument #1 to 'tanh' (number expected, got no value)"},
    // The sandbox's.
    {"math.clamp", "missing argument #1 to 'clamp' (number expected)"},
    {"math.deg", "missing argument #1 to 'deg' (number expected)"},
    {"math.log", "missing argument #1 to 'log' (number expected)"},
    {"math.max", "missing argument #1 to 'max' (number expected)"},
    {"math.min", "missing argument #1 to 'min' (number expected)"},
    {"math.noise", "missing argument #1 to 'noise' (number expected)"},
    {"math.rad", "missing argument #1 to 'rad' (number expected)"},
    {"math.random", nullptr},
    {"math.randomseed", "missing argument #1 to 'randomseed' (number expected)"},
    {"math.round", "missing argument #1 to 'round' (number expected)"},
    {"math.sign", "missing argument #1 to 'sign' (number expected)"},
    {"newproxy", nullptr},
    {"next", "bad argument #1 to 'next' (table expected, got no value)"},  // LuaJIT's
    {"os.clock", nullptr},
    {"os.date", nullptr},
    {"os.difftime", "missing argument #1 to 'difftime' (number expected)"},
    {"os.time", nullptr},
    {"pairs", "missing argument #1 to 'pairs' (table expected)"},
    {"pcall", "bad argument #1 to 'pcall' (value expected)"},  // LuaJIT's
    {"print", nullptr},
    {"rawequal", "bad argument #1 to 'rawequal' (value expected)"},            // LuaJIT's
    {"rawget", "bad argument #1 to 'rawget' (table expected, got no value)"},  // LuaJIT's
    {"rawlen", "missing argument #1 to 'rawlen' (table or string expected)"},
    {"rawset", "missing argument #1 to 'rawset' (table expected)"},
    {"select", "bad argument #1 to 'select' (number expected, got no value)"},  // LuaJIT's
    {"setfenv", "missing argument #2 to 'setfenv' (table expected)"},
    {"setmetatable", "missing argument #1 to 'setmetatable' (table expected)"},
    {"string.byte", "missing argument #1 to 'byte' (string expected)"},
    {"string.char", nullptr},
    {"string.find", "missing argument #1 to 'find' (string expected)"},
    {"string.format", "missing argument #1 to 'format' (string expected)"},
    {"string.gmatch", "missing argument #1 to 'gmatch' (string expected)"},
    {"string.gsub", "missing argument #1 to 'gsub' (string expected)"},
    {"string.len", "missing argument #1 to 'len' (string expected)"},
    {"string.lower", "missing argument #1 to 'lower' (string expected)"},
    {"string.match", "missing argument #1 to 'match' (string expected)"},
    {"string.pack", "missing argument #1 to 'pack' (string expected)"},
    {"string.packsize", "missing argument #1 to 'packsize' (string expected)"},
    {"string.rep", "missing argument #1 to 'rep' (string expected)"},
    {"string.reverse", "missing argument #1 to 'reverse' (string expected)"},
    {"string.split", "missing argument #1 to 'split' (string expected)"},
    {"string.sub", "missing argument #1 to 'sub' (string expected)"},
    {"string.unpack", "missing argument #1 to 'unpack' (string expected)"},
    {"string.upper", "missing argument #1 to 'upper' (string expected)"},
    {"table.clear", "missing argument #1 to 'clear' (table expected)"},
    {"table.clone", "missing argument #1 to 'clone' (table expected)"},
    {"table.concat", "missing argument #1 to 'concat' (table expected)"},
    {"table.create", "missing argument #1 to 'create' (number expected)"},
    {"table.find", "missing argument #1 to 'find' (table expected)"},
    {"table.foreach", "missing argument #1 to 'foreach' (table expected)"},
    {"table.foreachi", "missing argument #1 to 'foreachi' (table expected)"},
    {"table.freeze", "missing argument #1 to 'freeze' (table expected)"},
    {"table.getn", "missing argument #1 to 'getn' (table expected)"},
    {"table.insert", "missing argument #1 to 'insert' (table expected)"},
    {"table.isfrozen", "missing argument #1 to 'isfrozen' (table expected)"},
    {"table.maxn", "missing argument #1 to 'maxn' (table expected)"},
    {"table.move", "missing argument #1 to 'move' (table expected)"},
    {"table.pack", nullptr},
    {"table.remove", "missing argument #1 to 'remove' (table expected)"},
    {"table.sort", "missing argument #1 to 'sort' (table expected)"},
    {"table.unpack", "bad argument #1 to 'unpack' (table expected, got no value)"},  // LuaJIT's
    {"tonumber", "missing argument #1"},
    {"tostring", "missing argument #1"},
    {"type", "missing argument #1"},
    {"typeof", "missing argument #1"},
    {"unpack", "bad argument #1 to 'unpack' (table expected, got no value)"},  // LuaJIT's
    {"utf8.char", nullptr},
    {"utf8.codepoint", "missing argument #1 to 'codepoint' (string expected)"},
    {"utf8.codes", "missing argument #1 to 'codes' (string expected)"},
    {"utf8.len", "missing argument #1 to 'len' (string expected)"},
    {"utf8.offset", "missing argument #1 to 'offset' (string expected)"},
    {"vector.abs", "missing argument #1 to 'abs' (Vector3 expected)"},
    {"vector.angle", "missing argument #1 to 'angle' (Vector3 expected)"},
    {"vector.ceil", "missing argument #1 to 'ceil' (Vector3 expected)"},
    {"vector.clamp", "missing argument #1 to 'clamp' (Vector3 expected)"},
    {"vector.create", "missing argument #1 to 'create' (number expected)"},
    {"vector.cross", "missing argument #1 to 'cross' (Vector3 expected)"},
    {"vector.dot", "missing argument #1 to 'dot' (Vector3 expected)"},
    {"vector.floor", "missing argument #1 to 'floor' (Vector3 expected)"},
    {"vector.lerp", "missing argument #1 to 'lerp' (Vector3 expected)"},
    {"vector.magnitude", "missing argument #1 to 'magnitude' (Vector3 expected)"},
    {"vector.max", "missing argument #1 to 'max' (Vector3 expected)"},
    {"vector.min", "missing argument #1 to 'min' (Vector3 expected)"},
    {"vector.normalize", "missing argument #1 to 'normalize' (Vector3 expected)"},
    {"vector.sign", "missing argument #1 to 'sign' (Vector3 expected)"},
    {"xpcall", "bad argument #1 to 'xpcall' (value expected)"},  // LuaJIT's
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs `source`, whose reports are lines "@key|...", and expects the report of each key in `want`.
void expectReports(const std::string& source, const std::map<std::string, std::string>& want) {
    ScriptRunner runner;
    RunResult result = runner.run(source);
    ASSERT_EQ(result.status, 0) << result.error;
    std::map<std::string, std::string> got;
    for (const std::string& reported : lines(result.output)) {
        if (reported.empty() || reported[0] != '@') continue;
        got[reported.substr(1, reported.find('|') - 1)] = reported;
    }
    for (const auto& [key, expected] : want) EXPECT_EQ(got[key], expected) << key;
}

// The table names every function the globals and the library tables hold, and no other.
TEST(LibraryFunctions, TheTableNamesEveryFunctionOfTheLibrary) {
    ScriptRunner runner;
    RunResult listed = runner.run(R"(
for key, value in _G do
  if type(value) == "function" then print(key)
  elseif type(value) == "table" and key ~= "_G" then
    for name, f in value do if type(f) == "function" then print(key .. "." .. name) end end
  end
end)");
    ASSERT_EQ(listed.status, 0) << listed.error;
    std::set<std::string> found;
    for (const std::string& line : lines(listed.output)) found.insert(line);
    std::set<std::string> known;
    for (const LibraryFunction& function : kLibrary) known.insert(function.name);
    for (const std::string& name : found) EXPECT_TRUE(known.count(name)) << name << " is not in the table";
    for (const std::string& name : known) EXPECT_TRUE(found.count(name)) << name << " is not in the library";
}

// debug.info(f, "slna"), pcall(setfenv, f, {}), getfenv(f) and a call with no arguments, made
// straight from a script function, so that LuaJIT's own functions are called by their names.
TEST(LibraryFunctions, EachShowsAsACFunctionAndRaisesItsOwnArgumentErrors) {
    std::string source = R"lua(
local shared = getfenv(print)
local function report(name, f, call)
  local source, line, declared, params, vararg = debug.info(f, "slna")
  local ok, refusal = pcall(setfenv, f, {})
  local called = "-"
  if call ~= nil then
    local done, message = pcall(call)
    called = done and "(no error)" or tostring(message)
  end
  print("@" .. name .. "|" .. source .. "|" .. line .. "|" .. declared .. "|" .. params .. "|" .. tostring(vararg)
    .. "|" .. tostring(ok) .. "|" .. tostring(refusal) .. "|" .. tostring(getfenv(f) == shared) .. "|" .. called)
end
)lua";
    int line = 14;  // the line of the first report
    std::map<std::string, std::string> want;
    for (const LibraryFunction& function : kLibrary) {
        std::string name = function.name;
        std::string shortName = name.substr(name.find('.') == std::string::npos ? 0 : name.find('.') + 1);
        std::string call = function.missingFirst != nullptr ? "function() return " + name + "() end" : "nil";
        source += "report('" + name + "', " + name + ", " + call + ")\n";
        std::string called = function.missingFirst != nullptr
                                 ? "test:" + std::to_string(line) + ": " + function.missingFirst
                                 : std::string("-");
        want[name] = "@" + name + "|[C]|-1|" + shortName + "|0|true|false|'setfenv' cannot change environment of " +
                     "given object|true|" + called;
        ++line;
    }
    expectReports(source, want);
}

// Arguments a library function refuses, tried in turn until one makes it raise.
const char* const kRefusedArguments = R"lua(
local b = buffer.create(1)
local refused = {
  {n = 0}, {n = 1, {}}, {n = 2, nil, {}}, {n = 2, {}, {}}, {n = 1, "x"}, {n = 2, 1, {}},
  {n = 2, b, 9}, {n = 3, b, 0, {}}, {n = 2, "a", "[a"}, {n = 3, 1, 2, 1}, {n = 2, "x", 99},
}
-- "shown" when an xpcall handler finds `f` at level 2 when it raises, and setfenv refuses that
-- level; "none" when no arguments make it raise.
local function raised(f)
  for _, arguments in refused do
    local verdict
    local ok = xpcall(function()
      f(table.unpack(arguments, 1, arguments.n))
    end, function()
      local found = debug.info(2, "f")
      local changed = pcall(setfenv, 3, getfenv(1))
      verdict = found == f and "shown" or "level 2 is " .. debug.info(2, "s") .. ":" .. debug.info(2, "l")
      if changed then verdict ..= ", which setfenv changed" end
    end)
    if not ok then return verdict end
  end
  return "none"
end
)lua";

// The functions no arguments above make raise.
const std::set<std::string> kNeverRaise = {"coroutine.isyieldable", "coroutine.running", "gcinfo",
                                           "os.clock",              "print",             "table.pack"};

// A library function that raises is the level above an xpcall handler, whatever it is made of (a
// helper's slow path in C, an iterator, one of LuaJIT's own): Luau's are C functions, which are on the
// stack when they raise.
TEST(LibraryFunctions, EachThatRaisesIsTheLevelAboveTheHandler) {
    std::string source = kRefusedArguments;
    std::map<std::string, std::string> want;
    for (const LibraryFunction& function : kLibrary) {
        std::string name = function.name;
        if (name == "coroutine.yield") continue;  // it would yield the test's thread
        source += "print('@" + name + "|' .. raised(" + name + "))\n";
        want[name] = "@" + name + "|" + (kNeverRaise.count(name) != 0 ? "none" : "shown");
    }
    expectReports(source, want);
}

// A library function called by another library function rather than by a script is a level of its own
// all the same, as Luau's C functions are: made to raise straight from xpcall, as table.sort's
// comparison, as string.gsub's replacement and as a coroutine's body, each is the level above the
// handler (or the coroutine's top), the library function that called it the next, and its error has
// no position, as an error a C function raises for a C caller has none.
TEST(LibraryFunctions, EachThatRaisesIsALevelWhoeverCallsIt) {
    std::string source = kRefusedArguments;
    source += R"lua(
local function positioned(m) return type(m) == "string" and string.find(m, "^test:") ~= nil end
local function fromC(f)
  for _, arguments in refused do
    local verdict
    local ok = xpcall(f, function(m)
      local two, three = debug.info(2, "f"), debug.info(3, "f")
      verdict = two == f and three == xpcall and "shown" or "levels 2, 3 are " .. tostring((debug.info(2, "n"))) ..
        ", " .. tostring((debug.info(3, "n")))
      if positioned(m) then verdict ..= ", at " .. m end
    end, table.unpack(arguments, 1, arguments.n))
    if not ok then return verdict end
  end
  return "none"
end
local function called(f, caller, by)
  local verdict
  local ok = xpcall(caller, function(m)
    local two, three = debug.info(2, "f"), debug.info(3, "f")
    verdict = two == f and three == by and "shown" or "levels 2, 3 are " ..
      tostring((debug.info(2, "n"))) .. ", " .. tostring((debug.info(3, "n")))
    if positioned(m) then verdict ..= ", at " .. m end
  end)
  return ok and "none" or verdict
end
local function body(f, ...)
  local co = coroutine.create(f)
  local ok, m = coroutine.resume(co, ...)
  if ok then return "none" end
  local verdict = debug.info(co, 0, "f") == f and "shown" or "level 0 is " .. tostring((debug.info(co, 0, "n")))
  if positioned(m) then verdict ..= ", at " .. m end
  return verdict
end
)lua";
    const struct {
        const char* call;
        const char* want;
    } cases[] = {
        // The comparison's and the replacement's caller is the sort or gsub that calls them.
        {"called(bit32.band, function() table.sort({{}, {}}, bit32.band) end, table.sort)", "shown"},
        {"called(buffer.len, function() string.gsub('a', 'a', buffer.len) end, string.gsub)", "shown"},
        {"called(vector.magnitude, function() table.sort({1, 2}, vector.magnitude) end, table.sort)", "shown"},
        {"called(string.rep, function() string.gsub('a', 'a', string.rep) end, string.gsub)", "shown"},
        {"called(math.floor, function() table.sort({{}, {}}, math.floor) end, table.sort)", "shown"},
        {"body(bit32.bnot, {})", "shown"},
        {"body(buffer.readu8)", "shown"},
        {"body(vector.create, 'x')", "shown"},
        {"body(table.insert)", "shown"},
        {"body((utf8.codes('')), '\\255', 0)", "shown"},
        {"body(string.gmatch('a', '('))", "shown"},
        {"fromC(string.gmatch('a', '('))", "shown"},
        {"fromC((utf8.codes('')))", "shown"},
    };
    std::map<std::string, std::string> want;
    for (const LibraryFunction& function : kLibrary) {
        std::string name = function.name;
        // yield would yield the test's thread; xpcall and pcall given to themselves call the function
        // given them, which is no library function.
        if (name == "coroutine.yield" || name == "xpcall" || name == "pcall") continue;
        source += "print('@" + name + "|' .. fromC(" + name + "))\n";
        want[name] = "@" + name + "|" + (kNeverRaise.count(name) != 0 ? "none" : "shown");
    }
    for (const auto& [call, expected] : cases) {
        source += std::string("print([[@") + call + "|]] .. " + call + ")\n";
        want[call] = std::string("@") + call + "|" + expected;
    }
    expectReports(source, want);
}

// An argument error names the library function by its own name, as Luau names a C function, not by
// the name the caller gave it, and names it where no script called it (a coroutine's body; the
// function coroutine.wrap returns adds its caller's position, as Luau's does).
TEST(LibraryFunctions, ArgumentErrorsNameTheFunctionNotTheCallersNameForIt) {
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"local mk = vector.create mk()", "test:1: missing argument #1 to 'create' (number expected)"},
        {"local andBits = bit32.band andBits({})",
         "test:1: invalid argument #1 to 'band' (number expected, got table)"},
        {"local push = table.insert push(nil, 1)", "test:1: invalid argument #1 to 'insert' (table expected, got nil)"},
        {"local lib = {go = table.concat} lib.go(nil)",
         "test:1: invalid argument #1 to 'concat' (table expected, got nil)"},
        {"local lib = {go = table.concat} lib:go({})",
         "test:1: invalid argument #2 to 'concat' (string expected, got table)"},
        {"local t = {read = buffer.readu8} t.read(1)",
         "test:1: invalid argument #1 to 'readu8' (buffer expected, got number)"},
        {"local up = string.upper up()", "test:1: missing argument #1 to 'upper' (string expected)"},
        {"local n = tonumber n('1', 99)", "test:1: invalid argument #2 to 'tonumber' (base out of range)"},
        {"coroutine.wrap(getfenv)(1)", "test:1: invalid argument #1 to 'getfenv' (invalid level)"},
        // An iterator a library function hands out has no name of its own, as Luau's has none.
        {"local step = utf8.codes('a') step()", "test:1: missing argument #1 (string expected)"},
        {"local step = utf8.codes('a') step({})", "test:1: invalid argument #1 (string expected, got table)"},
        {"coroutine.wrap(table.insert)(nil, 1)", "test:1: invalid argument #1 to 'insert' (table expected, got nil)"},
        {"local ok, e = coroutine.resume(coroutine.create(vector.create)) error(e, 0)",
         "missing argument #1 to 'create' (number expected)"},
    };
    for (const auto& [call, error] : cases) {
        ScriptRunner runner;
        RunResult result = runner.run(call);
        EXPECT_EQ(result.status, LUA_ERRRUN) << call;
        EXPECT_EQ(result.error, error) << call;
    }
}

// LuaJIT's own functions written in Lua, fresh ones that the sandbox never saw (math.deg and
// table.foreach, opened again): no script can tell them from C functions, and a callback of one
// never sees their source on the stack. Installed in the globals after the state was made, one shows
// as the library function it is, by the name it has there; held where scripts reach it only through a
// table of their own (not a library's), its frame is hidden.
TEST(LibraryFunctions, LuaJitFunctionsWrittenInLuaThatTheSandboxDoesNotKnowShowAsC) {
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const int loaded = lua_gettop(L);
    pushSharedGlobals(L);
    const int globals = lua_gettop(L);
    struct Fresh {
        const char* library;
        lua_CFunction open;
        const char* function;
        const char* global;
    };
    for (const Fresh& fresh : {Fresh{"math", luaopen_math, "deg", "unknownDeg"},
                               Fresh{"table", luaopen_table, "foreach", "unknownForeach"},
                               Fresh{"table", luaopen_table, "foreach", "plainForeach"}}) {
        const auto& [library, open, function, global] = fresh;
        lua_getfield(L, loaded, library);
        lua_newtable(L);
        lua_setfield(L, loaded, library);
        lua_pushcfunction(L, open);
        lua_call(L, 0, 1);
        lua_getfield(L, -1, function);
        lua_setfield(L, globals, global);
        lua_pop(L, 1);
        lua_setfield(L, loaded, library);
    }
    lua_newtable(L);
    lua_getfield(L, globals, "plainForeach");
    lua_setfield(L, -2, "foreach");
    lua_setfield(L, globals, "plain");
    lua_pushnil(L);
    lua_setfield(L, globals, "plainForeach");
    lua_settop(L, loaded - 1);

    RunResult result = runner.run(R"(
print(debug.info(unknownDeg, "slna"))
print(pcall(setfenv, unknownDeg, {}))
print(getfenv(unknownDeg) == getfenv(print), unknownDeg(1) == math.deg(1))
local function callback()
  print(debug.info(2, "n"), debug.info(2, "s"), debug.info(2, "l"), getfenv(2) == getfenv(1))
  print(debug.traceback("tb"))
end
local function caller()
  unknownForeach({1}, callback)
end
caller()
local function plainCaller()
  plain.foreach({1}, callback)
end
plainCaller())");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "[C]\t-1\tunknownDeg\t0\ttrue\n"
                             "false\t'setfenv' cannot change environment of given object\n"
                             "true\ttrue\n"
                             "unknownForeach\t[C]\t-1\ttrue\n"
                             "tb\ntest:7 function callback\ntest:10 function caller\ntest:12\n\n"
                             "plainCaller\ttest\t14\ttrue\n"
                             "tb\ntest:7 function callback\ntest:14 function plainCaller\ntest:16\n\n");
}

// The library functions that take over LuaJIT's own functions written in Lua, and those that now
// check their first argument before calling LuaJIT's, give what LuaJIT's give for every good
// argument, in count and values, on short and long inputs.
TEST(LibraryFunctions, ReplacedAndCheckedFunctionsGiveWhatLuaJitGives) {
    const std::string source = R"(
local long = string.rep('ab', 1e5)
local big = {} for i = 1, 1e5 do big[i] = i end
local holes = {1, 2, 3, nil, 5}
local function describe(v)
  if type(v) == 'number' then return string.format('%.17g', v) end
  if type(v) == 'string' and #v > 40 then return '#' .. #v .. ':' .. string.sub(v, 1, 8) end
  return type(v) == 'table' and 'table' or tostring(v)
end
local function results(...)
  local n = select('#', ...)
  local parts = {n}
  for i = 1, n do parts[#parts + 1] = describe((select(i, ...))) end
  return table.concat(parts, ' ')
end
local cases = {
  function() return math.deg(1), math.deg(-0.5), math.deg(0), math.deg(-0), math.deg(1e308) end,
  function() return math.deg(1 / 0), math.deg(-1 / 0), math.deg('3'), math.deg(' 0x10 '), math.deg(2 ^ 53) end,
  function() return math.rad(180), math.rad(-1), math.rad(0), math.rad(1e-308), math.rad('90'), math.rad(1e308) end,
  function() local x = math.deg(0 / 0) return x ~= x, math.rad(360, 'extra') end,
  function() return table.getn({}), table.getn({1, 2, 3}), table.getn(big), table.getn({n = 4}) end,
  function() local t = {} for i = 1, 10 do t[i] = i end t[10] = nil return table.getn(t), table.getn(big, 1) end,
  function() return table.maxn({}), table.maxn(big), table.maxn({[2.5] = 1, [7] = 2}) end,
  function() return table.foreach({a = 1}, function(k, v) return k, v end) end,
  function() local n = 0 table.foreach(big, function(_, v) n = n + v end) return n end,
  function() return table.foreachi(big, function(i, v) if i == 99999 then return v, i end end) end,
  function() local n = 0 table.foreachi({1, 2, 3}, function(i) n = n + i end) return n end,
  function() return string.len(''), string.len('abc'), string.len(long), string.len(12.5) end,
  function() return string.byte('abc'), string.byte('abc', 2, 3), string.byte(long, -1) end,
  function() return string.byte(long, 1e5, 1e5 + 3), string.byte(12.5, 3) end,
  function() return string.sub('hello', 2), string.sub('hello', -3, -2), string.sub(long, 5, 1e5) end,
  function() return string.sub(123, 2), string.sub(long, -3) end,
  function() return string.upper('aBc'), string.lower('AbC'), string.upper(long), string.reverse(long) end,
  function() return string.reverse(''), string.reverse('abc'), string.upper(42), string.lower(1.5) end,
  function() return string.rep('ab', 3), string.rep('x', 0), string.rep(long, 2), string.rep(7, 3) end,
}
for _, f in ipairs(cases) do print(results(f())) end
)";
    ScriptRunner runner;
    RunResult sandboxed = runner.run(source);
    ASSERT_EQ(sandboxed.status, 0) << sandboxed.error;
    std::string own = runOnLuaJit(source);
    EXPECT_EQ(sandboxed.output, own);
    EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), 19) << own;
}

}  // namespace
}  // namespace brivel::vm::test
