// How long a script host takes to end scripts that recurse through protected calls as deep as the
// stack allows and go on working at every level once a call returns, with a deadline of 0.5 s: at the
// top, in a coroutine, in an error handler and after a wait. "deadlines" is the time to the end over
// the deadline: about 2 (the first timeout may be caught, the second ends the script).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "script/host/LuaVM.h"

namespace {

constexpr double kDeadline = 0.5;

// Each level builds and changes a long text once its protected call returns.
const char* const kWork =
    "local function f(n) pcall(f, n + 1) local s = string.rep('x', 4e6) local t = s:upper() end\n";
// Each level raises the error it caught again, with more text.
const char* const kGrow =
    "local function f(n)\n"
    "  local ok, e = pcall(f, n + 1)\n"
    "  if not ok then error(tostring(e) .. string.rep('y', 64), 0) end\n"
    "end\n";

struct DeadlineCase {
    const char* name;
    const char* recursion;
    const char* run;
};

const DeadlineCase kCases[] = {
    {"Work", kWork, "f(1)\nprint('end')"},
    {"Grow", kGrow, "f(1)\nprint('end')"},
    {"GrowUnderANameLongerThanTheVmWritesOutInItsMessages", kGrow, "f(1)\nprint('end')"},
    {"WorkInCoroutine", kWork, "coroutine.resume(coroutine.create(f), 1)\nprint('end')"},
    {"GrowInCoroutine", kGrow, "pcall(coroutine.wrap(f), 1)\nprint('end')"},
    {"WorkInHandler", kWork, "xpcall(error, function() f(1) end)\nprint('end')"},
    {"GrowInHandler", kGrow, "xpcall(error, function() f(1) end)\nprint('end')"},
    {"WorkAfterWait", kWork, "task.wait()\nf(1)\nprint('end')"},
    {"GrowAfterWait", kGrow, "task.wait()\nf(1)\nprint('end')"},
};

void runToTheEnd(benchmark::State& state, const DeadlineCase& c) {
    std::string lastError;
    brivel::Log::setSink([&lastError](brivel::LogLevel level, std::string_view, std::string_view message) {
        if (level == brivel::LogLevel::Error) lastError.assign(message.substr(0, message.find('\n')));
    });
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto game = brivel::DataModel::create();
        auto host = std::make_unique<brivel::LuaVM>(*game, brivel::ContextKind::Server);
        host->timeout = kDeadline;
        auto script = std::make_shared<brivel::Script>();
        script->setName(c.name);
        script->Source = std::string(c.recursion) + c.run;
        script->setParent(game->findService("Workspace"));
        lastError.clear();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        host->startScript(script);
        for (int frame = 0; frame < 3; ++frame) host->step(host->now + 1.0 / 60);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        script->destroy();
        host.reset();
        state.ResumeTiming();
        if (lastError.find("Script timeout: exhausted allowed execution time") == std::string::npos) {
            state.SkipWithError(("did not end with the timeout: " + lastError.substr(0, 120)).c_str());
            break;
        }
    }
    brivel::Log::setSink(nullptr);
    state.counters["deadlines"] = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) / kDeadline : 0;
}

[[maybe_unused]] const bool registered = [] {
    for (const DeadlineCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("DeadlineThroughProtectedCalls/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { runToTheEnd(state, c); })
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
