#pragma once

#include <cstdint>

namespace brivel {

// A loaded keyframe animation, shared read-only by the tracks that play it. The animation code
// parses and samples clips; the catalogue reads only these fields.
struct AnimationClip {
    double length = 0;        // seconds
    bool looped = false;      // a track loops by default
    int32_t priority = 1000;  // AnimationPriority: Core
};

}  // namespace brivel
