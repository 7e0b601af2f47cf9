// The instance API from scripts: member reads and writes, method calls, signal handlers,
// connection churn and instance creation.

#include <benchmark/benchmark.h>

#include <string>

#include <lua.hpp>

#include "classes/Remotes.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "script/host/LuaVM.h"
#include "HostKernel.h"

namespace {

using brivel::LuaVM;

const char* const kKernels = R"lua(
local folder = Instance.new("Folder", workspace)
for i = 1, 100 do Instance.new("Folder", folder).Name = "Child" .. i end
local p = Instance.new("Part", workspace)
p.Name = "Probe"
local k = {}
k.getNumber = function(n) local r for i = 1, n do r = p.Transparency end return r end
k.getVector3 = function(n) local r for i = 1, n do r = p.Position end return r end
k.getCFrame = function(n) local r for i = 1, n do r = p.CFrame end return r end
k.getString = function(n) local r for i = 1, n do r = p.Name end return r end
k.getEnum = function(n) local r for i = 1, n do r = p.Material end return r end
k.setNumber = function(n) for i = 1, n do p.Transparency = i % 2 end end
k.findChild = function(n) local r for i = 1, n do r = folder:FindFirstChild("Child100") end return r end
k.methodCall = function(n) local r for i = 1, n do r = p:IsA("BasePart") end return r end
k.connectDisconnect = function(n) local f = function() end
  for i = 1, n do p.Touched:Connect(f):Disconnect() end end
k.newDestroy = function(n) for i = 1, n do Instance.new("Part"):Destroy() end end
shared.kernels = k
)lua";

struct Host {
    std::shared_ptr<brivel::DataModel> game = brivel::DataModel::create();
    LuaVM vm{*game, brivel::ContextKind::Server};
};

void runKernel(benchmark::State& state, const char* name) { brivel::bench::runKernel(state, kKernels, name); }

void BM_PropertyGet_Number(benchmark::State& s) { runKernel(s, "getNumber"); }
void BM_PropertyGet_Vector3(benchmark::State& s) { runKernel(s, "getVector3"); }
void BM_PropertyGet_CFrame(benchmark::State& s) { runKernel(s, "getCFrame"); }
void BM_PropertyGet_String(benchmark::State& s) { runKernel(s, "getString"); }
void BM_PropertyGet_Enum(benchmark::State& s) { runKernel(s, "getEnum"); }
void BM_PropertySet_Number(benchmark::State& s) { runKernel(s, "setNumber"); }
void BM_FindFirstChild_Among100(benchmark::State& s) { runKernel(s, "findChild"); }
void BM_MethodCall_IsA(benchmark::State& s) { runKernel(s, "methodCall"); }
void BM_ConnectDisconnect(benchmark::State& s) { runKernel(s, "connectDisconnect"); }
void BM_InstanceNewDestroy(benchmark::State& s) { runKernel(s, "newDestroy"); }
BENCHMARK(BM_PropertyGet_Number)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertyGet_Vector3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertyGet_CFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertyGet_String)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertyGet_Enum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertySet_Number)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFirstChild_Among100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MethodCall_IsA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectDisconnect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstanceNewDestroy)->Unit(benchmark::kMicrosecond);

// A BindableEvent's Event fired by the engine into script handlers: args(0) handlers, args(1) values.
void BM_BindableEventFire(benchmark::State& state) {
    Host host;
    auto event = std::make_shared<brivel::BindableEvent>();
    event->setName("Event");
    event->setParent(host.game->findService("Workspace"));
    std::string source = "local e = workspace.Event.Event for i = 1, " + std::to_string(state.range(0)) +
                         " do e:Connect(function(a, b, c) end) end";
    std::string error;
    if (!host.vm.runChunk("Handlers", source, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<brivel::Value> args;
    for (int i = 0; i < state.range(1); ++i) args.emplace_back(static_cast<double>(i));
    for (auto _ : state) event->Event.fire(args);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BindableEventFire)->ArgsProduct({{1, 10, 100}, {0, 3}})->Unit(benchmark::kMicrosecond);

}  // namespace
