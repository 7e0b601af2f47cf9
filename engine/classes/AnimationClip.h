#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

// One pose of one joint at one time.
struct PoseKey {
    double time = 0;           // seconds from the start of the clip
    CFrame transform;             // the joint's animated offset (a Motor6D's Transform)
    int32_t easingStyle = 0;      // EasingStyle of the segment that starts here
    int32_t easingDirection = 0;  // EasingDirection of that segment
    Quat rotation;                // transform's rotation, kept for interpolation
};

// A loaded keyframe animation, shared read-only by the tracks that play it. Parsing and
// sampling are done by the physics library (physics/AnimationClip.cpp).
struct AnimationClip {
    double length = 0;        // seconds
    bool looped = false;      // a track loops by default
    int32_t priority = 1000;  // AnimationPriority: Core
    std::map<std::string, std::vector<PoseKey>, std::less<>> poses;  // by joint name, sorted by time
    std::vector<std::pair<double, std::string>> markers;             // named keyframes, by time then name

    // Parses a whole animation document. Throws std::runtime_error "Animation JSON parse error:
    // ..." or "Animation JSON requires a 'keyframes' array", or the JSON library's type and
    // range errors; never returns a partial clip.
    static std::shared_ptr<AnimationClip> fromJson(const std::string& text);
    // The pose of `joint` at `time`, eased and interpolated between its keys. False, with `out`
    // untouched, when the clip has no poses for that joint. Allocation-free.
    bool sample(const std::string& joint, double time, CFrame& out) const;
};

}  // namespace brivel
