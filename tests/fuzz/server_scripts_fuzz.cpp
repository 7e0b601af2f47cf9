// The owner's server-script list from the web API, each entry then checked as the client checks it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/host/OwnerScripts.h"

namespace {
constexpr const char* kKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    std::vector<brivel::owner::ServerScript> scripts;
    std::string error;
    if (!brivel::owner::parseServerScripts(json, scripts, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (scripts.size() > 64) __builtin_trap();
    for (const brivel::owner::ServerScript& script : scripts) {
        std::string why;
        brivel::owner::serverScriptMessage(script);
        if (brivel::owner::verifyServerScript(script, 5, why, kKey)) __builtin_trap();  // nothing is signed
        if (why.empty()) __builtin_trap();
    }
    return 0;
}
