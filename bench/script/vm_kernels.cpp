// Classic script kernels run the way luau_run runs them (sandboxed state, lowering seam, script
// thread with its own environment, budget checks where the lowering puts them), against the same
// kernels on a plain LuaJIT state without the checks. Compare the Sandboxed and Plain rows.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace {

const char* const kKernels[] = {"fib", "nbody", "sort", "strings", "closures", "methods"};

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

// The kernel without its budget checks, lines kept.
std::string withoutBudget(std::string source) {
    const std::string call = "__budget()";
    for (size_t at = source.find(call); at != std::string::npos; at = source.find(call, at)) {
        source.replace(at, call.size(), std::string(call.size(), ' '));
    }
    return source;
}

void plain(benchmark::State& state, const std::string& name) {
    std::string source = withoutBudget(readKernel(name));
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (auto _ : state) {
        if (luaL_loadbuffer(L, source.data(), source.size(), name.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_close(L);
}

void sandboxed(benchmark::State& state, const std::string& name, bool budget) {
    std::string source = readKernel(name);
    // The lowering keeps the check in a local of the chunk, on the first line.
    source = budget ? "local __budget = __budget; " + source : withoutBudget(source);
    brivel::vm::VmState vm;
    vm.armDeadline(3600);
    lua_State* L = vm.main();
    for (auto _ : state) {
        lua_State* thread = brivel::vm::newThread(L);
        std::string error;
        if (!brivel::vm::loadChunk(thread, name, source, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        brivel::vm::pushScriptEnvironment(L);
        brivel::vm::setScriptEnvironment(L, thread, 1);
        if (brivel::vm::resumeThread(thread, 0) != 0) {
            state.SkipWithError(lua_tostring(thread, -1));
            break;
        }
        lua_pop(L, 1);
    }
}

int registerKernels() {
    for (const char* kernel : kKernels) {
        std::string name = kernel;
        benchmark::RegisterBenchmark(("Plain/" + name).c_str(), [name](benchmark::State& s) { plain(s, name); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Sandboxed/" + name).c_str(),
                                     [name](benchmark::State& s) { sandboxed(s, name, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SandboxedNoBudget/" + name).c_str(),
                                     [name](benchmark::State& s) { sandboxed(s, name, false); })
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = registerKernels();

}  // namespace
