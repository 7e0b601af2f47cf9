// How long a script host takes to end scripts that recurse through protected calls as deep as the
// stack allows and go on working at every level once a call returns, with a deadline of 0.5 s: at the
// top, in a coroutine, in an error handler and after a wait; at the top, with each piece of library
// work that allocates nothing and so checks the deadline itself; and, after a wait, with the work of
// one host binding at every level, done outside the state's memory on large inputs (a parent of
// 100,000 children, a tree of 100,000, a chain 20,000 deep, a 4 MiB text, tables of 100,000 entries,
// a model of 4,000 parts, a folder of 1,000 to copy). "deadlines" is the time to the end over the
// deadline: about 2 (the first timeout may be caught, the second ends the script).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "classes/Folder.h"
#include "classes/Scripts.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Model.h"
#include "script/host/LuaVM.h"
#include "script/vm/Chunks.h"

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
    void (*setup)(brivel::DataModel& game, brivel::LuaVM& host) = nullptr;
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

std::shared_ptr<brivel::Instance> folder(const std::string& name, const std::shared_ptr<brivel::Instance>& parent) {
    auto made = std::make_shared<brivel::Folder>();
    made->setName(name);
    if (parent) made->setParent(parent);
    return made;
}

// A chain of `count` folders, joined half to half so that building it costs count log count; the
// first and the last.
std::pair<std::shared_ptr<brivel::Instance>, std::shared_ptr<brivel::Instance>> chain(int count) {
    if (count == 1) {
        auto one = folder("k", nullptr);
        return {one, one};
    }
    auto top = chain(count / 2);
    auto bottom = chain(count - count / 2);
    bottom.first->setParent(top.second);
    return {top.first, bottom.second};
}

// The inputs of the binding cases, under workspace.Inputs; the chain's deepest link is the global
// `leaf` (the chain stays outside the data model, whose watchers walk up from every instance added).
void makeInputs(brivel::DataModel& game, brivel::LuaVM& host) {
    auto inputs = folder("Inputs", game.findService("Workspace"));
    auto wide = folder("Wide", inputs);
    for (int i = 1; i <= 100000; ++i) folder("c" + std::to_string(i), wide);
    auto tree = folder("Tree", inputs);
    for (int i = 0; i < 200; ++i) {
        auto branch = folder("b" + std::to_string(i), tree);
        for (int j = 0; j < 500; ++j) folder("l" + std::to_string(j), branch);
    }
    auto [top, leaf] = chain(20000);
    auto attributes = folder("Attributes", inputs);
    attributes->setAttribute("long", brivel::Value(std::string(4 << 20, 'x')));
    auto model = std::make_shared<brivel::Model>();
    model->setName("Model");
    for (int i = 0; i < 4000; ++i) std::make_shared<brivel::Part>()->setParent(model);
    model->setParent(inputs);
    auto pattern = folder("Pattern", inputs);
    for (int i = 0; i < 1000; ++i) folder("t", pattern);
    // The chain's top is kept by the folder the leaf is parked under.
    auto keep = folder("Chain", nullptr);
    top->setParent(keep);
    lua_State* L = host.state;
    brivel::vm::pushSharedGlobals(L);
    brivel::LuaVM::pushInstance(L, leaf);
    lua_setfield(L, -2, "leaf");
    brivel::LuaVM::pushInstance(L, keep);
    lua_setfield(L, -2, "chain");
    lua_pop(L, 1);
}

const char* const kInputs =
    "local inputs = workspace.Inputs\n"
    "local wide, tree, attributes = inputs.Wide, inputs.Tree, inputs.Attributes\n"
    "local model, pattern = inputs.Model, inputs.Pattern\n"
    "local blanks = string.rep(' ', 4e6) .. 'x'\n"
    "local s = attributes:GetAttribute('long')\n"
    "local http = game:GetService('HttpService')\n"
    "local big = table.create(100000, 'abc')\n"
    "local event = Instance.new('BindableEvent')\n"
    "local holder = Instance.new('Folder')\n"
    "task.wait()\n";

// A binding's work at every level (in place of the recursion's own work); its results are dropped.
const DeadlineCase kBindingCases[] = {
    {"FindFirstChild", "wide:FindFirstChild('none')", "f(1)\nprint('end')", makeInputs},
    {"FindFirstChildRecursive", "tree:FindFirstChild('none', true)", "f(1)\nprint('end')", makeInputs},
    {"FindFirstAncestor", "leaf:FindFirstAncestor('none')", "f(1)\nprint('end')", makeInputs},
    {"IsDescendantOf", "leaf:IsDescendantOf(wide)", "f(1)\nprint('end')", makeInputs},
    {"GetFullName", "leaf:GetFullName()", "f(1)\nprint('end')", makeInputs},
    {"GetAttribute", "attributes:GetAttribute('long')", "f(1)\nprint('end')", makeInputs},
    {"SetAttribute", "attributes:SetAttribute('long', s)", "f(1)\nprint('end')", makeInputs},
    {"MemberKey", "local v = wide[s]", "f(1)\nprint('end')", makeInputs},
    {"JSONEncode", "http:JSONEncode(big)", "f(1)\nprint('end')", makeInputs},
    {"JSONDecode", "http:JSONDecode(blanks)", "f(1)\nprint('end')", makeInputs},
    {"BindableFire", "event:Fire(big)", "f(1)\nprint('end')", makeInputs},
    {"ModelPivotTo", "model:PivotTo(CFrame.new(n, 0, 0))", "f(1)\nprint('end')", makeInputs},
    {"ParentSet", "model.Parent = holder model.Parent = inputs", "f(1)\nprint('end')", makeInputs},
    {"CloneAndDestroy", "pattern:Clone():Destroy()", "f(1)\nprint('end')", makeInputs},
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
        if (c.setup != nullptr) c.setup(*game, *host);
        host->timeout = kDeadline;
        auto script = std::make_shared<brivel::Script>();
        script->setName(c.name);
        script->Source = c.setup != nullptr ? std::string(kInputs) + "local function f(n) pcall(f, n + 1) " +
                                                  c.recursion + " end\n" + c.run
                                            : std::string(c.recursion) + c.run;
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
    for (const DeadlineCase& c : kBindingCases) {
        benchmark::RegisterBenchmark((std::string("BindingWorkThroughProtectedCalls/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { runToTheEnd(state, c); })
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
