// Bindable calls from scripts: an Invoke answered at once by a script callback, and a Fire into
// one script handler.

#include <benchmark/benchmark.h>

#include "HostKernel.h"

namespace {

const char* const kKernels = R"lua(
local f = Instance.new("BindableFunction", workspace)
f.OnInvoke = function(a, b) return a + b end
local e = Instance.new("BindableEvent", workspace)
e.Event:Connect(function(a, b) end)
local k = {}
k.invoke = function(n) local r for i = 1, n do r = f:Invoke(i, 2) end return r end
k.fire = function(n) for i = 1, n do e:Fire(i, 2) end end
local t = {1, 2, 3, "four", {x = 1, y = 2, z = 3}, {name = "item", count = 5}}
k.fireTable = function(n) for i = 1, n do e:Fire(t, i) end end
shared.kernels = k
)lua";

void runKernel(benchmark::State& state, const char* name) { brivel::bench::runKernel(state, kKernels, name); }

// One call: the arguments copied, the callback run in a new thread, its results copied back.
void BM_BindableInvoke_RoundTrip(benchmark::State& s) { runKernel(s, "invoke"); }
void BM_BindableFire_OneHandler(benchmark::State& s) { runKernel(s, "fire"); }
// A table of six entries, two of them small tables, and a number.
void BM_BindableFire_TableArgument(benchmark::State& s) { runKernel(s, "fireTable"); }
BENCHMARK(BM_BindableInvoke_RoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindableFire_OneHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindableFire_TableArgument)->Unit(benchmark::kMicrosecond);

}  // namespace
