// How long a script host takes to end scripts that recurse through protected calls as deep as the
// stack allows and go on working at every level once a call returns, with a deadline of 0.5 s: at the
// top, in a coroutine, in an error handler and after a wait; and, at the top, with each piece of
// library work that allocates nothing and so checks the deadline itself. "deadlines" is the time to
// the end over the deadline: about 2 (the first timeout may be caught, the second ends the script).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Work that allocates nothing, done at every level: the set-up, then the work.
struct LibraryWork {
    const char* name;
    const char* setup;
    const char* work;
};

const LibraryWork kLibraryWork[] = {
    {"TableClear", "local t = table.create(2e6, 1)", "table.clear(t)"},
    {"TableMaxn", "local t = {} for i = 1, 2e5 do t['k' .. i] = i end", "local m = table.maxn(t)"},
    {"TableClone", "local t = table.create(2e6, 1) table.clear(t)", "local c = table.clone(t)"},
    {"TableForeach", "local t = table.create(2e6, 1) table.clear(t)", "table.foreach(t, print)"},
    {"TableFreeze", "local t = table.create(2e6, 1) table.clear(t)", "local f = table.freeze(setmetatable({}, t))"},
    {"TableMoveSparse", "local t = table.create(2e6, 1) table.clear(t)", "table.move(t, 1, 2000, 1)"},
    {"TableSort", "local a, b = string.rep('x', 1e7), string.rep('x', 1e7 - 1) .. 'y' local t = {b, a}",
     "table.sort(t)"},
    {"StringPacksize", "local format = string.rep('=', 1e6)", "local n = string.packsize(format)"},
    {"StringFormatPrecision", "local s = string.rep('x', 1e7)", "local r = string.format('%.0s', s)"},
    {"StringFindPlain", "local s, needle = string.rep('x', 1e7), string.rep('y', 20)",
     "local r = string.find(s, needle, 1, true)"},
    {"CompareTexts", "local a, b = string.rep('x', 1e7), string.rep('x', 1e7 - 1) .. 'y'", "local r = a < b"},
    {"Tonumber", "local s = string.rep(' ', 1e7) .. '1'", "local n = tonumber(s)"},
    {"Collectgarbage", "local t = {} for i = 1, 1e5 do t[i] = {} end", "collectgarbage()"},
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

// The library rows' scripts, kept for the life of the benchmarks that point at them.
std::vector<std::string> libraryScripts;
std::vector<DeadlineCase> libraryCases;

[[maybe_unused]] const bool registered = [] {
    for (const LibraryWork& w : kLibraryWork) {
        libraryScripts.push_back(std::string(w.setup) + "\nlocal function f(n) pcall(f, n + 1) " + w.work + " end\n");
    }
    for (size_t i = 0; i < std::size(kLibraryWork); ++i) {
        libraryCases.push_back({kLibraryWork[i].name, libraryScripts[i].c_str(), "f(1)\nprint('end')"});
    }
    std::vector<const DeadlineCase*> cases;
    for (const DeadlineCase& c : kCases) cases.push_back(&c);
    for (const DeadlineCase& c : libraryCases) cases.push_back(&c);
    for (const DeadlineCase* pointer : cases) {
        const DeadlineCase& c = *pointer;
        benchmark::RegisterBenchmark((std::string("DeadlineThroughProtectedCalls/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { runToTheEnd(state, c); })
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
