// The input service's translation of window input into input objects and signals.
#include "core/UserInputService.h"

#include <vector>

#include "classes/InputObject.h"

namespace brivel {

namespace {

// UserInputType and UserInputState items.
constexpr int32_t kMouseButton1 = 0;
constexpr int32_t kMouseWheel = 3;
constexpr int32_t kMouseMovement = 4;
constexpr int32_t kKeyboard = 8;
constexpr int32_t kBegin = 0;
constexpr int32_t kChange = 1;
constexpr int32_t kEnd = 2;

void fireInput(Signal& signal, std::shared_ptr<InputObject> input) {
    signal.fire({Value(std::move(input)), Value(false)});
}

}  // namespace

std::shared_ptr<InputObject> UserInputService::makeInput(int32_t userInputType, int32_t userInputState,
                                                         int keyCode) const {
    auto input = std::make_shared<InputObject>();
    input->UserInputType = userInputType;
    input->UserInputState = userInputState;
    input->KeyCode = keyCode;
    input->Position = Vec3{pointer.x, pointer.y, 0};
    return input;
}

void UserInputService::injectKey(int keyCode, bool down) {
    if (keyCode == 0) return;
    if (down) {
        if (!heldKeys.insert(keyCode).second) return;
        fireInput(InputBegan, makeInput(kKeyboard, kBegin, keyCode));
    } else {
        if (heldKeys.erase(keyCode) == 0) return;
        fireInput(InputEnded, makeInput(kKeyboard, kEnd, keyCode));
    }
}

void UserInputService::injectMouseButton(int button, bool down) {
    if (button < 0 || button > 2 || heldButtons[button] == down) return;
    heldButtons[button] = down;
    fireInput(down ? InputBegan : InputEnded, makeInput(kMouseButton1 + button, down ? kBegin : kEnd, 0));
}

void UserInputService::injectMouseMove(const Vec2& position, const Vec2& delta) {
    pointer = position;
    pointerDelta = Vec2{pointerDelta.x + delta.x, pointerDelta.y + delta.y};
    std::shared_ptr<InputObject> input = makeInput(kMouseMovement, kChange, 0);
    input->Delta = Vec3{delta.x, delta.y, 0};
    fireInput(InputChanged, std::move(input));
}

void UserInputService::injectWheel(double delta) {
    std::shared_ptr<InputObject> input = makeInput(kMouseWheel, kChange, 0);
    input->Position.z = delta;
    input->Delta = Vec3{0, 0, delta};
    fireInput(InputChanged, std::move(input));
}

void UserInputService::injectFocus(bool focused) {
    if (focused) {
        WindowFocused.fire({});
        return;
    }
    // Released from copies: handlers may press or release keys meanwhile.
    const std::vector<int> keys(heldKeys.begin(), heldKeys.end());
    for (int key : keys) injectKey(key, false);
    for (int button = 0; button < 3; ++button) injectMouseButton(button, false);
    WindowFocusReleased.fire({});
}

}  // namespace brivel
