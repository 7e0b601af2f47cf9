// Data-type and buffer kernels (datatype_kernels/*.luau), each a whole Luau program, run as the
// script host runs a Script (Host/, as script_run does) and, when they need only the language's own
// libraries, as the VM layer runs one (Vm/, as luau_run does). Each kernel has a twin doing the same
// work on plain tables or number arrays (its name ends in _tables or _arrays), run the same way:
// compare each kernel's row with its twin's; a twin ending in _numbers does the work on plain
// numbers. Approx/<kind>/<pairs> is one function repeating "aa *= a; r += aa * 0.123" on a vector,
// a Vector3 or three numbers, called 200,000 times: compare each kind with numbers at the same pairs.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "core/DataModel.h"
#include "script/host/LuaVM.h"
#include "script/vm/VmState.h"

#include "ScriptThreads.h"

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
    {"mesh_normals", false},  {"mesh_normals_tables", true}, {"mesh_normals_numbers", true},
    {"nbody_numbers", true},  {"accumulate", false},       {"accumulate_vector", true},
    {"accumulate_numbers", true},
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

// The approx program: `pairs` pairs in one function on a vector (made by `make`) or, when make is
// null, on three numbers; its argument changes with each call.
std::string approxProgram(const char* make, int pairs) {
    std::string text;
    if (make == nullptr) {
        text = "local function approx(ax, ay, az)\n  local rx, ry, rz = 1, 1, 1\n  local bx, by, bz = ax, ay, az\n"
               "  rx += bx * 0.123 ry += by * 0.123 rz += bz * 0.123\n";
        for (int i = 1; i < pairs; ++i) {
            text += "  bx *= ax by *= ay bz *= az\n  rx += bx * 0.123 ry += by * 0.123 rz += bz * 0.123\n";
        }
        return text + "  return rx, ry, rz\nend\nlocal s = 0\nfor i = 1, 200000 do\n"
                      "  local x, y, z = approx(0.5 + i * 1e-9, 0.25 - i * 1e-9, 0.125 + i * 1e-9)\n"
                      "  s += x + y + z\nend\nresult = s\n";
    }
    text = std::string("local function approx(a)\n  local r = ") + make + "(1, 1, 1)\n  local aa = a\n  r += aa * 0.123\n";
    for (int i = 1; i < pairs; ++i) text += "  aa *= a\n  r += aa * 0.123\n";
    return text + "  return r\nend\nlocal s = 0\nfor i = 1, 200000 do\n  local r = approx(" + make +
           "(0.5 + i * 1e-9, 0.25 - i * 1e-9, 0.125 + i * 1e-9))\n  s += r.x + r.y + r.z\nend\nresult = s\n";
}

// As script_run runs a Script: a server game's script host, a thread of its own, the deadline armed.
void host(benchmark::State& state, const std::string& name, const std::string& source) {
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
void plainVm(benchmark::State& state, const std::string& name, const std::string& source) {
    brivel::vm::VmState vm;
    vm.armDeadline(3600);
    lua_State* L = vm.main();
    brivel::bench::runScriptThreads(state, L, [&](lua_State* thread, std::string& error) {
        return brivel::vm::loadChunk(thread, name, source, error);
    });
}

int registerKernels() {
    for (const Kernel& kernel : kKernels) {
        std::string name = kernel.name;
        benchmark::RegisterBenchmark(("Host/" + name).c_str(),
                                     [name](benchmark::State& s) { host(s, name, readKernel(name)); })
            ->Unit(benchmark::kMillisecond);
        if (kernel.vm) {
            benchmark::RegisterBenchmark(("Vm/" + name).c_str(),
                                         [name](benchmark::State& s) { plainVm(s, name, readKernel(name)); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    const struct {
        const char* kind;
        const char* make;
        bool vm;
    } kinds[] = {{"vector", "vector.create", true}, {"Vector3", "Vector3.new", false}, {"numbers", nullptr, true}};
    for (const auto& kind : kinds) {
        for (int pairs : {1, 2, 4, 5, 8, 12, 16, 20}) {
            std::string name = std::string("Approx/") + kind.kind + "/" + std::to_string(pairs);
            std::string source = approxProgram(kind.make, pairs);
            benchmark::RegisterBenchmark(("Host/" + name).c_str(),
                                         [name, source](benchmark::State& s) { host(s, name, source); })
                ->Unit(benchmark::kMillisecond);
            if (kind.vm) {
                benchmark::RegisterBenchmark(("Vm/" + name).c_str(),
                                             [name, source](benchmark::State& s) { plainVm(s, name, source); })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return 0;
}

const int registered = registerKernels();

}  // namespace
