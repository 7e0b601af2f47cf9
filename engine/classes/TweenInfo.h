#pragma once

#include <cstdint>

namespace brivel {

// The timing of a tween; copied by value.
struct TweenInfo {
    double Time = 1.0;            // seconds of one leg; values up to 1e-6 count as 1e-6
    int32_t EasingStyle = 3;      // EasingStyle item value; Quad
    int32_t EasingDirection = 1;  // EasingDirection item value; Out
    int32_t RepeatCount = 0;      // extra cycles after the first; negative repeats forever
    bool Reverses = false;        // each cycle runs to the goal and back
    double DelayTime = 0;         // seconds before the first cycle
};

}  // namespace brivel
