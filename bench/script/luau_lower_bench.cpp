// Lowering throughput (parse, lower, LuaJIT load of a 300 KB script) and lowered loops run by LuaJIT's
// compiler: a numeric loop, and calls whose returned calls go through the runtime.

#include "script/luau/Lowering.h"
#include "script/luau/Parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <lua.hpp>

namespace {

// One module-sized piece of typical script code; %d makes its names unique.
const char* const kPiece = R"(
type Item%d = {name: string, count: number, tags: {string}?}
local function make%d(name: string, count: number): Item%d
  return {name = name, count = count, tags = if count > 1 then {"many"} else nil}
end
local Inventory%d = {}
Inventory%d.__index = Inventory%d
function Inventory%d.new(owner: string)
  local self = setmetatable({owner = owner, items = {} :: {Item%d}, total = 0}, Inventory%d)
  return self
end
function Inventory%d:add(name: string, count: number?)
  local n = count or 1
  for _, item in self.items do
    if item.name == name then
      item.count += n
      self.total += n
      return item
    end
  end
  local item = make%d(name, n)
  table.insert(self.items, item)
  self.total += n
  return item
end
function Inventory%d:describe(): string
  local parts = {}
  for i, item in ipairs(self.items) do
    if item.count <= 0 then continue end
    parts[#parts + 1] = `{i}: {item.name} x{item.count}`
  end
  return `{self.owner} has {self.total // 1} items: ` .. table.concat(parts, ", ")
end
local function score%d(values: {number}): number
  local total, i = 0, 0
  while i < #values do
    i += 1
    local v = values[i]
    total += if v > 0 then v * 2 else -v
  end
  repeat total -= 1 until total < 100
  return total
end
)";

std::string largeScript(size_t bytes) {
    // Each piece is wrapped in a function so the chunk never nears the local limit.
    std::string out = "local modules = {}\n";
    char buffer[4096];
    for (int i = 0; out.size() < bytes; ++i) {
        std::snprintf(buffer, sizeof buffer, kPiece, i, i, i, i, i, i, i, i, i, i, i, i, i);
        out += "modules[" + std::to_string(i + 1) + "] = function()\n";
        out += buffer;
        out += "end\n";
    }
    return out;
}

void BM_ParseLowerLoad300KB(benchmark::State& state) {
    std::string source = largeScript(300 * 1024);
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        brivel::luau::LowerResult result = brivel::luau::lowerSource(source);
        if (!result.ok)
            throw std::runtime_error(result.error);
        if (luaL_loadbufferx(L, result.code.data(), result.code.size(), "=bench", "t") != 0)
            throw std::runtime_error(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
    state.counters["source_kb"] = double(source.size()) / 1024.0;
}
BENCHMARK(BM_ParseLowerLoad300KB)->Unit(benchmark::kMillisecond);

void BM_ParseOnly300KB(benchmark::State& state) {
    std::string source = largeScript(300 * 1024);
    for (auto _ : state) {
        brivel::luau::ParseResult parsed = brivel::luau::parse(source);
        benchmark::DoNotOptimize(parsed.root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_ParseOnly300KB)->Unit(benchmark::kMillisecond);

void BM_LuaJitLoadOnly300KB(benchmark::State& state) {
    std::string code = brivel::luau::lowerSource(largeScript(300 * 1024)).code;
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbufferx(L, code.data(), code.size(), "=bench", "t") != 0)
            throw std::runtime_error(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK(BM_LuaJitLoadOnly300KB)->Unit(benchmark::kMillisecond);

// The host functions the runtime is built from, LuaJIT's own.
const char* const kHost = R"lua(
return { getmetatable = debug.getmetatable, tostring = tostring, type = type, tonumber = tonumber,
         rawget = rawget, error = error, next = next, floor = math.floor }
)lua";

lua_State* stateWithRuntime() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string_view runtime = brivel::luau::loweringRuntimeSource();
    luaL_loadbuffer(L, runtime.data(), runtime.size(), "=runtime");
    luaL_loadstring(L, kHost);
    lua_call(L, 0, 1);
    lua_call(L, 1, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "runtime");
    return L;
}

// Each chunk returns the function that runs the loop, so the closures it calls are made once.
const char* const kNumericLoop = R"(
return function(n: number): number
  local s = 0
  for i = 1, n do
    s = s + (i % 7) * 0.5
  end
  return s
end
)";

const char* const kCallLoop = R"(
local function step(acc: number, i: number): number
  return acc + i % 3
end
local function twice(acc: number, i: number): number
  return step(step(acc, i), i + 1)
end
return function(n: number): number
  local s, i = 0, 0
  while i < n do
    i += 1
    s = twice(s, i)
  end
  return s
end
)";

void runLoop(benchmark::State& state, const char* source) {
    brivel::luau::LowerResult lowered = brivel::luau::lowerSource(source);
    if (!lowered.ok)
        throw std::runtime_error(lowered.error);
    lua_State* L = stateWithRuntime();
    if (luaL_loadbufferx(L, lowered.code.data(), lowered.code.size(), "=loop", "t") != 0)
        throw std::runtime_error(lua_tostring(L, -1));
    if (lowered.takesRuntime) {
        lua_getfield(L, LUA_REGISTRYINDEX, "runtime");
        if (lua_pcall(L, 1, 1, 0) != 0)
            throw std::runtime_error(lua_tostring(L, -1));
    }
    if (lua_pcall(L, 0, 1, 0) != 0)
        throw std::runtime_error(lua_tostring(L, -1));
    int function = luaL_ref(L, LUA_REGISTRYINDEX);
    const lua_Number passes = 1000000;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_pushnumber(L, passes);
        if (lua_pcall(L, 1, 1, 0) != 0)
            throw std::runtime_error(lua_tostring(L, -1));
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(passes));
    lua_close(L);
}

void BM_NumericLoop(benchmark::State& state) { runLoop(state, kNumericLoop); }
void BM_CallLoop(benchmark::State& state) { runLoop(state, kCallLoop); }
BENCHMARK(BM_NumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallLoop)->Unit(benchmark::kMillisecond);

} // namespace
