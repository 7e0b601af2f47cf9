// Luau source run as a script: a fresh sandboxed state with a small memory cap, the script in its
// own thread and environment, a short deadline for each resume. A script that yields is resumed a
// few more times, as the host's scheduler would. Errors and timeouts are normal outcomes; crashes,
// sanitizer reports and runs that outlast the deadline (the fuzzer's -timeout) are faults.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace {

constexpr std::size_t kMemoryLimit = std::size_t{64} << 20;
constexpr double kDeadlineSeconds = 0.05;
constexpr int kMaxResumes = 4;

struct Run {
    std::string_view source;
    brivel::vm::VmState* vm = nullptr;
};

int runScript(lua_State* L) {
    auto* run = static_cast<Run*>(lua_touserdata(L, 1));
    lua_State* thread = brivel::vm::newThread(L);
    std::string error;
    if (!brivel::vm::loadChunk(thread, "fuzz", run->source, error)) return 0;
    brivel::vm::pushScriptEnvironment(L);
    brivel::vm::setScriptEnvironment(L, thread, 1);
    for (int resume = 0; resume < kMaxResumes; ++resume) {
        run->vm->armDeadline(kDeadlineSeconds);
        const int status = brivel::vm::resumeThread(thread, 0);
        run->vm->disarmDeadline();
        if (status != LUA_YIELD) break;
        lua_settop(thread, 0);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brivel::vm::VmState vm(brivel::vm::VmOptions{kMemoryLimit});
    vm.setPrintSink([](std::string_view) {});
    Run run{std::string_view(reinterpret_cast<const char*>(data), size), &vm};
    lua_cpcall(vm.main(), runScript, &run);  // fails only when memory runs out outside the script
    return 0;
}
