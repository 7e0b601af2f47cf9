// The input service's translation of window input into input objects and signals.
#include "classes/UserInputService.h"

#include <vector>

#include "classes/InputObject.h"

namespace brivel {

namespace {

void fireInput(Signal& signal, std::shared_ptr<InputObject> input) {
    signal.fire({Value(std::move(input)), Value(false)});
}

}  // namespace

std::shared_ptr<InputObject> UserInputService::makeInput(UserInputType type, UserInputState state,
                                                         int keyCode) const {
    auto input = std::make_shared<InputObject>();
    input->userInputType = type;
    input->userInputState = state;
    input->keyCode = keyCode;
    input->position = Vec3{mouseLocation.x, mouseLocation.y, 0};
    return input;
}

void UserInputService::injectKey(int keyCode, bool down) {
    if (keyCode == 0) return;
    if (down) {
        if (!heldKeys.insert(keyCode).second) return;
        fireInput(InputBegan, makeInput(UserInputType::Keyboard, UserInputState::Begin, keyCode));
    } else {
        if (heldKeys.erase(keyCode) == 0) return;
        fireInput(InputEnded, makeInput(UserInputType::Keyboard, UserInputState::End, keyCode));
    }
}

void UserInputService::injectMouseButton(int button, bool down) {
    if (button < 0 || button > 2 || mouseButtonsDown[button] == down) return;
    mouseButtonsDown[button] = down;
    constexpr UserInputType buttons[] = {UserInputType::MouseButton1, UserInputType::MouseButton2,
                                         UserInputType::MouseButton3};
    fireInput(down ? InputBegan : InputEnded,
              makeInput(buttons[button], down ? UserInputState::Begin : UserInputState::End, 0));
}

void UserInputService::injectMouseMove(const Vec2& position, const Vec2& delta) {
    mouseLocation = position;
    mouseDelta = Vec2{mouseDelta.x + delta.x, mouseDelta.y + delta.y};
    std::shared_ptr<InputObject> input = makeInput(UserInputType::MouseMovement, UserInputState::Change, 0);
    input->delta = Vec3{delta.x, delta.y, 0};
    fireInput(InputChanged, std::move(input));
}

void UserInputService::injectWheel(double delta) {
    std::shared_ptr<InputObject> input = makeInput(UserInputType::MouseWheel, UserInputState::Change, 0);
    input->position.z = delta;
    input->delta = Vec3{0, 0, delta};
    fireInput(InputChanged, std::move(input));
}

void UserInputService::injectFocus(bool focused) {
    if (focused) {
        WindowFocused.fire({});
        return;
    }
    releaseAll();
    WindowFocusReleased.fire({});
}

void UserInputService::releaseAll() {
    // From a copy: each release removes its key, and handlers may press or release keys meanwhile.
    const std::vector<int> keys(heldKeys.begin(), heldKeys.end());
    for (int key : keys) injectKey(key, false);
    for (int button = 0; button < 3; ++button) injectMouseButton(button, false);
}

bool UserInputService::isMouseButtonPressed(UserInputType type) const {
    switch (type) {
    case UserInputType::MouseButton1: return mouseButtonsDown[0];
    case UserInputType::MouseButton2: return mouseButtonsDown[1];
    case UserInputType::MouseButton3: return mouseButtonsDown[2];
    default: return false;
    }
}

}  // namespace brivel
