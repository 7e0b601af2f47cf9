#pragma once
// The fixed palette of 48 named brick colours, identified by palette number.

#include <string>
#include <string_view>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

struct BrickColorInfo {
    int number = 0;
    std::string name;
    Color3 color;  // each component an exact multiple of 1/255
};

// The palette is built once on first use (thread-safe) and never changes, so the pointers the
// lookups return stay valid for the life of the process and may be read from any thread.
struct BrickColors {
    // All 48 entries in palette order.
    static const std::vector<BrickColorInfo>& palette();
    // The entry with that number; any number not in the palette gives "Medium stone grey" (194).
    static const BrickColorInfo* byNumber(int number);
    // The entry with exactly that name (case-sensitive), or null.
    static const BrickColorInfo* byName(std::string_view name);
    // The entry at the smallest squared RGB distance; a tie goes to the earlier entry.
    static const BrickColorInfo* nearest(const Color3& color);
};

}  // namespace brivel
