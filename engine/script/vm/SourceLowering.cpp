#include "script/vm/SourceLowering.h"

#include "script/luau/Lowering.h"

namespace brivel::vm {

LoweredSource lowerLuauSource(std::string_view source) {
    LoweredSource result;
    if (!source.empty() && source.front() == '\x1b') {
        // Bytecode passes through, for the text-only load to refuse.
        result.ok = true;
        result.lua.assign(source);
        return result;
    }
    luau::LowerResult lowered = luau::lowerSource(source);
    result.ok = lowered.ok;
    if (lowered.ok) {
        result.lua = std::move(lowered.code);
        result.takesRuntime = lowered.takesRuntime;
    } else {
        result.line = int(lowered.line);
        result.message = std::move(lowered.message);
    }
    return result;
}

}  // namespace brivel::vm
