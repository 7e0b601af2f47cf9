#pragma once

#include <cstdint>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// The kind of an input event (the UserInputType enum).
enum class UserInputType : int32_t {
    MouseButton1 = 0,
    MouseButton2 = 1,
    MouseButton3 = 2,
    MouseWheel = 3,
    MouseMovement = 4,
    Touch = 7,
    Keyboard = 8,
    Focus = 9,
    Gamepad1 = 12,
    TextInput = 20,
    None = 22,
};

// The phase of an input event (the UserInputState enum).
enum class UserInputState : int32_t {
    Begin = 0,
    Change = 1,
    End = 2,
    Cancel = 3,
    None = 4,
};

// One input event, handed to the handlers of the input signals.
class InputObject : public Instance {
public:
    InputObject() : Instance("InputObject") {}

    int32_t keyCode = 0;  // a KeyCode value; 0 is Unknown
    UserInputType userInputType = UserInputType::None;
    UserInputState userInputState = UserInputState::None;
    Vec3 position;  // mouse position in X and Y; the wheel delta in Z for wheel input
    Vec3 delta;
};

}  // namespace brivel
