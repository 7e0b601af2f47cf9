#pragma once

#include <cstdint>

namespace brivel {

// The counters of the last scene frame; reset at the start of every frame.
struct RenderStats {
    int32_t drawCalls = 0;      // every draw: shadow, parts, sky and overlay
    int32_t partsDrawn = 0;     // part draws of the opaque and transparent passes
    int32_t shadowCasters = 0;  // part draws of the shadow pass
};

}  // namespace brivel
