#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "core/Signal.h"

namespace brivel {

// Moves properties of one instance towards goals over time; made only by the tween service.
class Tween : public Instance {
public:
    Tween() : Instance("Tween") {}

    int32_t PlaybackState = 0;  // PlaybackState: Begin
    Signal Completed;
};

}  // namespace brivel
