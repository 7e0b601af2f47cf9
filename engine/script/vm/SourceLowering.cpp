#include "script/vm/SourceLowering.h"

namespace brivel::vm {

LoweredSource lowerLuauSource(std::string_view source) {
    LoweredSource result;
    result.ok = true;
    result.lua.assign(source);
    return result;
}

}  // namespace brivel::vm
