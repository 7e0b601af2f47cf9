// Classic script kernels run the way luau_run runs them (sandboxed state, lowering, script thread
// with its own environment), against the same kernels, which are also valid Lua, on a plain LuaJIT
// state. Compare the Sandboxed and Plain rows. The Interpreted rows run the same with LuaJIT's
// compiler off, as on machines where it cannot run.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <luajit.h>

#include "script/vm/VmState.h"

#include "ScriptThreads.h"

namespace {

const char* const kKernels[] = {"fib",     "nbody",    "sort",    "strings", "closures",  "methods",
                                "sha256",  "base64",   "sieve",   "combinators", "complex", "board",
                                "math3d",  "pcalls",   "quadtree", "cube",    "rules",     "recursive", "callbacks",
                                "parameters", "joins"};

// Plain LuaJIT has `bit` rather than bit32: the plain runs get bit32 as a Lua programmer would write
// it over `bit`, with unsigned results and no argument checks.
const char* const kPlainBit32 = R"(
local bit = require("bit")
local band, bor, bxor, bnot, lshift, rshift, ror, rol = bit.band, bit.bor, bit.bxor, bit.bnot, bit.lshift, bit.rshift, bit.ror, bit.rol
bit32 = {
  band = function(a, b, c) if c then return band(a, b, c) % 4294967296 end return band(a, b) % 4294967296 end,
  bor = function(a, b, c, d) if d then return bor(a, b, c, d) % 4294967296 end if c then return bor(a, b, c) % 4294967296 end return bor(a, b) % 4294967296 end,
  bxor = function(a, b, c) if c then return bxor(a, b, c) % 4294967296 end return bxor(a, b) % 4294967296 end,
  bnot = function(a) return bnot(a) % 4294967296 end,
  btest = function(a, b) return band(a, b) ~= 0 end,
  lshift = function(a, n) return lshift(a, n) % 4294967296 end,
  rshift = function(a, n) return rshift(a, n) % 4294967296 end,
  rrotate = function(a, n) return ror(a, n) % 4294967296 end,
  lrotate = function(a, n) return rol(a, n) % 4294967296 end,
}
)";

// This file's folder; a relative __FILE__ is relative to the build folder, the parent of bin/.
std::filesystem::path sourceFolder() {
    std::filesystem::path file(__FILE__);
    if (file.is_relative()) file = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / file;
    return file.parent_path();
}

std::string readKernel(const std::string& name) {
    auto path = sourceFolder() / "vm_kernels" / (name + ".luau");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing kernel " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Switches LuaJIT's compiler off for the whole state, or leaves it on.
void setCompiler(lua_State* L, bool compiled) {
    if (!compiled) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
}

void plain(benchmark::State& state, const std::string& name, bool compiled) {
    std::string source = readKernel(name);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    setCompiler(L, compiled);
    if (luaL_dostring(L, kPlainBit32) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        if (luaL_loadbuffer(L, source.data(), source.size(), name.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_close(L);
}

void sandboxed(benchmark::State& state, const std::string& name, bool compiled) {
    std::string source = readKernel(name);
    brivel::vm::VmState vm;
    vm.armDeadline(3600);
    lua_State* L = vm.main();
    setCompiler(L, compiled);
    brivel::bench::runScriptThreads(state, L, [&](lua_State* thread, std::string& error) {
        return brivel::vm::loadChunk(thread, name, source, error);
    });
}

int registerKernels() {
    for (bool compiled : {true, false}) {
        std::string mode = compiled ? "" : "Interpreted";
        for (const char* kernel : kKernels) {
            std::string name = kernel;
            benchmark::RegisterBenchmark(("Plain" + mode + "/" + name).c_str(),
                                         [name, compiled](benchmark::State& s) { plain(s, name, compiled); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Sandboxed" + mode + "/" + name).c_str(),
                                         [name, compiled](benchmark::State& s) { sandboxed(s, name, compiled); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int registered = registerKernels();

}  // namespace
