// HttpService JSON from scripts: encoding and decoding a document of about 1 MB.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <lua.hpp>

#include "core/DataModel.h"
#include "script/host/LuaVM.h"

namespace {

// Records of mixed members, encoded once to the text the decode benchmark reads.
const char* const kSetup = R"lua(
local http = game:GetService("HttpService")
local records = {}
for i = 1, 6000 do
  records[i] = { id = i, name = "record number " .. i, score = i * 0.25, active = i % 2 == 0,
                 tags = { "alpha", "beta", "gamma" }, position = { x = i, y = -i, z = i / 3 } }
end
local text = http:JSONEncode(records)
shared.bytes = #text
shared.encode = function() return http:JSONEncode(records) end
shared.decode = function() return http:JSONDecode(text) end
)lua";

void runJson(benchmark::State& state, const char* name) {
    auto game = brivel::DataModel::create();
    brivel::LuaVM vm(*game, brivel::ContextKind::Server);
    std::string error;
    if (!vm.runChunk("Setup", kSetup, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    lua_State* L = vm.state;
    lua_getglobal(L, "shared");
    lua_getfield(L, -1, "bytes");
    auto bytes = static_cast<int64_t>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    lua_getfield(L, -1, name);
    int function = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, function);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_settop(L, 0);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["documentBytes"] = static_cast<double>(bytes);
}

void BM_JSONEncode_1MB(benchmark::State& s) { runJson(s, "encode"); }
void BM_JSONDecode_1MB(benchmark::State& s) { runJson(s, "decode"); }

}  // namespace

BENCHMARK(BM_JSONEncode_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONDecode_1MB)->Unit(benchmark::kMillisecond);
