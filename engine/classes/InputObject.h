#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// One input event, handed to the handlers of the input signals.
class InputObject : public Instance {
public:
    // UserInputType and UserInputState items the engine names.
    static constexpr int32_t kInputTypeNone = 22;
    static constexpr int32_t kInputStateNone = 4;

    InputObject() : Instance("InputObject") {}

    int32_t KeyCode = 0;  // Unknown
    int32_t UserInputType = kInputTypeNone;
    int32_t UserInputState = kInputStateNone;
    Vec3 Position;  // pointer position in X and Y; the wheel delta in Z for wheel input
    Vec3 Delta;
};

}  // namespace brivel
