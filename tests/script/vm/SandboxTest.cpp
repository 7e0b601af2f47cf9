// Escapes from the sandbox are refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VmTestSupport.h"
#include "script/vm/Readonly.h"

namespace brivel::vm::test {
namespace {

struct EscapeCase {
    const char* name;
    const char* source;
    const char* errorPart;  // part of the error the attempt must raise; null: it must run and print "safe"
};

class SandboxTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(SandboxTest, AttemptFails) {
    ScriptRunner runner;
    RunResult result = runner.run(GetParam().source);
    if (GetParam().errorPart == nullptr) {
        ASSERT_EQ(result.status, 0) << result.error;
        EXPECT_EQ(result.output, "safe\n");
    } else {
        ASSERT_EQ(result.status, LUA_ERRRUN) << result.output;
        EXPECT_NE(result.error.find(GetParam().errorPart), std::string::npos) << result.error;
    }
}

const EscapeCase kEscapes[] = {
    {"require_ffi", "require('ffi')", "global 'require'"},
    {"jit_module", "jit.off()", "global 'jit'"},
    {"ffi_global", "ffi.C.system('true')", "global 'ffi'"},
    {"load_bytecode", "load('\\27LJ\\2')", "global 'load'"},
    {"loadstring", "loadstring('return 1')", "global 'loadstring'"},
    {"dofile", "dofile('/etc/passwd')", "global 'dofile'"},
    {"string_dump", "string.dump(function() end)", "field 'dump'"},
    {"dump_method", "('').dump(print)", "field 'dump'"},
    {"registry", "debug.getregistry()", "field 'getregistry'"},
    {"debug_setmetatable", "debug.setmetatable('', {})", "field 'setmetatable'"},
    {"io", "io.open('/etc/passwd')", "global 'io'"},
    {"os_execute", "os.execute('true')", "field 'execute'"},
    {"package", "package.loadlib('libc.so.6', 'system')", "global 'package'"},
    {"write_math", "math.floor = nil", "attempt to modify a readonly table"},
    {"add_to_string_library", "string.evil = 1", "attempt to modify a readonly table"},
    {"rawset_library", "rawset(table, 'insert', print)", "attempt to modify a readonly table"},
    {"insert_into_library", "table.insert(math, 1)", "attempt to modify a readonly table"},
    {"write_globals", "_G.print = nil", "attempt to modify a readonly table"},
    {"rawset_globals", "rawset(_G, 'x', 1)", "attempt to modify a readonly table"},
    {"setmetatable_library", "setmetatable(os, {})", "attempt to modify a readonly table"},
    {"string_metatable", "setmetatable('', {})", "table expected, got string"},
    {"string_metatable_field", "getmetatable('').__index.upper = nil", "attempt to modify a readonly table"},
    {"string_metatable_replace", "getmetatable('').__index = {}", "attempt to modify a readonly table"},
    {"collectgarbage_stop", "collectgarbage('stop')", "collectgarbage must be called with 'count'"},
    {"setfenv_helper", "setfenv(pairs, {})", "'setfenv' cannot change environment of given object"},
    {"setfenv_c_function", "setfenv(print, {})", "'setfenv' cannot change environment of given object"},
    {"environment_metatable", "getmetatable(getfenv(0)).__index.print = nil", "attempt to index"},
    {"proxy_finalizer", "getmetatable(newproxy(true)).__gc = function() end", "__gc metamethods are not supported"},
    {"proxy_finalizer_rawset", "rawset(getmetatable(newproxy(true)), '__gc', print)", "__gc metamethods are not supported"},
    {"proxy_finalizer_unlock", "setmetatable(getmetatable(newproxy(true)), nil)", "cannot change a protected metatable"},
    // A comparison can reach the sort function itself through debug.info, past the library's checks.
    {"sort_from_its_comparison",
     "local sort table.sort({2, 1}, function(a, b) sort = sort or debug.info(2, 'f') return a < b end) "
     "sort(table.freeze({2, 1}))",
     "attempt to modify a readonly table"},
    {"proxy_metatable_usable",
     "local p = newproxy(true) local m = getmetatable(p) m.__index = {x = 1} m.__type = 'Fake' "
     "assert(p.x == 1 and typeof(p) == 'Fake') print('safe')",
     nullptr},
    {"string_metatable_read_only",
     "local mt = getmetatable('') assert(mt.__index == string and table.isfrozen(mt)) print('safe')", nullptr},
    {"getfenv_helper",
     "local env = getfenv(pairs) assert(env == getfenv(0)) env.marker = 1 assert(rawget(getfenv(0), 'marker') == 1) "
     "print('safe')",
     nullptr},
    {"getfenv_through_pcall", "local ok, env = pcall(getfenv, 1) assert(rawget(env, 'print') == nil) print('safe')",
     nullptr},
    {"getfenv_c_level", "local env = getfenv(print) assert(rawget(env, 'print') == nil) print('safe')", nullptr},
    {"library_pairs", "local n = 0 for k, v in pairs(math) do n = n + 1 end assert(n > 20) print('safe')", nullptr},
    {"library_iteration", "local n = 0 for k, v in math do assert(math[k] == v) n += 1 end assert(n > 20) print('safe')",
     nullptr},
    // The value types and the buffer library run over the FFI, which only their helpers hold.
    {"value_type_helpers",
     "assert(getfenv(vector.create) == getfenv(0) and getfenv(buffer.readu8) == getfenv(0)) "
     "assert(table.isfrozen(getmetatable(vector.one)) and getmetatable(vector.one).ffi == nil and type(vector.one) == 'vector') "
     "assert(not pcall(function() getmetatable(vector.one).__index = nil end) and vector.one.x == 1) "
     "assert(not pcall(function() return vector.one.ffi end) and not pcall(setmetatable, vector.one, {})) "
     "assert(tostring(vector.one) == '1, 1, 1' and rawequal(vector.one, vector.one)) print('safe')",
     nullptr},
    {"value_type_field_write", "vector.zero.X = 5", "attempt to write to constant location"},
    {"buffer_beyond_end", "buffer.writeu8(buffer.create(4), 4, 1)", "buffer access out of bounds"},
    {"buffer_not_a_buffer", "buffer.readf64(newproxy(true), 0)", "buffer expected, got userdata"},
    // The lowered code's helpers are handed to each chunk as it loads, never kept as globals.
    {"lowering_helpers",
     "for k in pairs(getfenv(print)) do assert(k ~= '__lw_rt' and k ~= '__budget', k) end "
     "assert(getfenv()['__lw_' .. 'rt'] == nil and getfenv(print)['__bud' .. 'get'] == nil) print('safe')",
     nullptr},
    // A script's own __namecall is not consulted: only the host's types check method calls.
    {"script_namecall",
     "local p = newproxy(true) local m = getmetatable(p) m.__namecall = function() error('consulted') end "
     "m.__index = {f = function() return 'safe' end} print(p:f())",
     nullptr},
};
INSTANTIATE_TEST_SUITE_P(Escapes, SandboxTest, ::testing::ValuesIn(kEscapes),
                         [](const auto& escape) { return std::string(escape.param.name); });

TEST(Sandbox, ScriptGlobalsStayInTheirOwnEnvironment) {
    ScriptRunner runner;
    ASSERT_EQ(runner.run("leaked = 1 tostring = nil getfenv(pairs).print2 = 1").status, 0);
    RunResult second = runner.run("print(leaked, print2, tostring(5))");
    ASSERT_EQ(second.status, 0) << second.error;
    EXPECT_EQ(second.output, "nil\tnil\t5\n");
}

TEST(Sandbox, ScriptEnvironmentReadsHostFields) {
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    lua_State* thread = newThread(L);
    std::string error;
    ASSERT_TRUE(loadChunk(thread, "Workspace.Script", "print(script, typeof(script))", error)) << error;
    pushScriptEnvironment(L);
    lua_pushliteral(L, "the script");
    lua_setfield(L, -2, "script");
    setScriptEnvironment(L, thread, 1);
    ASSERT_EQ(resumeThread(thread, 0), 0);
    EXPECT_EQ(runner.output, "the script\tstring\n");
}

TEST(Sandbox, SharedGlobalsAreNeverHandedOut) {
    // A thread the host forgot to give an environment still cannot write the shared globals.
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    lua_State* thread = runner.thread = newThread(L);
    std::string error;
    ASSERT_TRUE(loadChunk(thread, "bare", "local env = getfenv(0)\nprint(env == _G, getfenv(1) == _G)\nenv.x = 1", error));
    RunResult result = runner.finish(resumeThread(thread, 0));
    EXPECT_EQ(result.output, "true\ttrue\n");
    ASSERT_EQ(result.status, LUA_ERRRUN);
    EXPECT_EQ(result.error, "bare:3: attempt to modify a readonly table");
    lua_pop(L, 1);
}

TEST(Sandbox, HostReadonlyTables) {
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    pushSharedGlobals(L);
    lua_newtable(L);
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "zero");
    pushReadonlyProxy(L, -1);
    EXPECT_TRUE(isReadonlyTable(L, -1));
    EXPECT_FALSE(isReadonlyTable(L, -2));
    lua_setfield(L, -3, "Constants");
    lua_pop(L, 2);
    const char* attempts[] = {"Constants.zero = 1", "Constants.one = 1", "rawset(Constants, 'zero', 1)",
                              "table.insert(Constants, 1)", "setmetatable(Constants, nil)", "table.clear(Constants)"};
    for (const char* attempt : attempts) {
        RunResult result = runner.run(attempt);
        EXPECT_EQ(result.error, "test:1: attempt to modify a readonly table") << attempt;
    }
    RunResult reads = runner.run(
        "local n = 0 for k, v in pairs(Constants) do n = n + 1 end\n"
        "print(Constants.zero, n, table.clone(Constants).zero, getmetatable(Constants), table.isfrozen(Constants))");
    ASSERT_EQ(reads.status, 0) << reads.error;
    EXPECT_EQ(reads.output, "0\t1\t0\tnil\ttrue\n");
}

TEST(Sandbox, ChunksLoadOnlyAsText) {
    VmState vm;
    lua_State* L = vm.main();
    // A LuaJIT bytecode header: refused before anything is read.
    const std::string bytecode("\x1bLJ\x02\x0a", 5);
    std::string error;
    EXPECT_FALSE(loadChunk(L, "Packed", bytecode, error));
    EXPECT_EQ(error, "Packed: attempt to load chunk with wrong mode");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(Sandbox, SyntaxErrorsNameTheChunkAndLine) {
    VmState vm;
    std::string error;
    EXPECT_FALSE(loadChunk(vm.main(), "Workspace.Broken", "local x = 1\nlocal = 2\n", error));
    EXPECT_EQ(error.rfind("Workspace.Broken:2:", 0), 0u) << error;
}

// A protected call given a protected call given a protected call ...: each level returns true and
// the last function's results, however many levels there are (LuaJIT's own pcall alone wrote past
// the stack's end from about 17 levels and took the process down). Run in a child process, so that
// a crash fails the test instead of ending the test program.
TEST(Sandbox, ProtectedCallsGivenToProtectedCallsStayOnTheStack) {
    const char* const chains[] = {
        "local levels, protected = ... local a = {} for i = 1, levels do a[i] = protected end "
        "a[levels + 1] = select a[levels + 2] = '#' a[levels + 3] = 'x' "
        "local r = table.pack(pcall(table.unpack(a))) "
        "for i = 1, levels + 1 do assert(r[i] == true, i) end "
        "assert(r.n == levels + 2 and r[levels + 2] == 1, r.n)",
    };
    for (const char* chain : chains) {
        // A script's own wrapper copies the arguments at every level: past about a hundred levels
        // the stack runs out, which the outermost call catches.
        for (const char* protectedCall : {"pcall", "function(...) return pcall(...) end"}) {
            const int most = protectedCall[0] == 'p' ? 1000 : 80;
            for (int levels = 1; levels <= most; levels += levels < 80 ? 1 : 230) {
                SCOPED_TRACE(std::string(protectedCall) + " x" + std::to_string(levels));
                EXPECT_EXIT(
                    {
                        ScriptRunner runner;
                        std::string source = std::string("local f = function(...) ") + chain + " end f(" +
                                             std::to_string(levels) + ", " + protectedCall + ") print('done')";
                        RunResult result = runner.run(source);
                        std::exit(result.status == 0 && result.output == "done\n" ? 0 : 1);
                    },
                    ::testing::ExitedWithCode(0), "");
            }
        }
    }
}

}  // namespace
}  // namespace brivel::vm::test
