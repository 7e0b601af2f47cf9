// Data-type and buffer kernels (datatype_kernels/*.luau), each a whole Luau program, run as the
// script host runs a Script (Host/, as script_run does) and, when they need only the language's own
// libraries, as the VM layer runs one (Vm/, as luau_run does). Each kernel has a twin doing the same
// work on plain tables or number arrays (its name ends in _tables or _arrays), run the same way:
// compare each kernel's row with its twin's.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "core/DataModel.h"
#include "script/host/LuaVM.h"
#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace {

struct Kernel {
    const char* name;
    bool vm;  // runs without the script host (vector and buffer libraries only)
};

const Kernel kKernels[] = {
    {"vector_ops", false},    {"vector_ops_tables", true}, {"vector_library", true},  {"cframe", false},
    {"cframe_tables", true},  {"udim2", false},            {"udim2_tables", true},    {"color3_lerp", false},
    {"color3_lerp_tables", true}, {"buffer_mix", true},    {"buffer_mix_arrays", true}, {"buffer_mix16", true},
    {"buffer_mix16_arrays", true}, {"nbody_vectors", false}, {"nbody_vectors_tables", true},
    {"mesh_normals", false},  {"mesh_normals_tables", true},
};

// This file's folder; a relative __FILE__ is relative to the build folder, the parent of bin/.
std::filesystem::path sourceFolder() {
    std::filesystem::path file(__FILE__);
    if (file.is_relative()) file = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / file;
    return file.parent_path();
}

std::string readKernel(const std::string& name) {
    auto path = sourceFolder() / "datatype_kernels" / (name + ".luau");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing kernel " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// As script_run runs a Script: a server game's script host, a thread of its own, the deadline armed.
void host(benchmark::State& state, const std::string& name) {
    std::string source = readKernel(name);
    auto game = brivel::DataModel::create();
    brivel::LuaVM vm(*game, brivel::ContextKind::Server);
    for (auto _ : state) {
        std::string error;
        if (!vm.runChunk(name, source, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

// As luau_run runs a file: a sandboxed state, a script thread with its own environment.
void plainVm(benchmark::State& state, const std::string& name) {
    std::string source = readKernel(name);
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
    for (const Kernel& kernel : kKernels) {
        std::string name = kernel.name;
        benchmark::RegisterBenchmark(("Host/" + name).c_str(), [name](benchmark::State& s) { host(s, name); })
            ->Unit(benchmark::kMillisecond);
        if (kernel.vm) {
            benchmark::RegisterBenchmark(("Vm/" + name).c_str(), [name](benchmark::State& s) { plainVm(s, name); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int registered = registerKernels();

}  // namespace
