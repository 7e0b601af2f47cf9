#pragma once

#include <cstdint>
#include <string>

namespace studio {

// One finding of LuauTools::check: a syntax or compile error, or a warning.
struct LuauDiagnostic {
    int32_t line = 1;    // counted from 1
    int32_t column = 1;  // counted from 1: a byte offset into the line plus 1 (1 for compile errors)
    std::string message; // shown to the user as it is
    bool error = true;   // false: a warning
};

}  // namespace studio
