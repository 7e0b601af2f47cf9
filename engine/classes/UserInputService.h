#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Signal.h"

namespace brivel {

class InputObject;
enum class UserInputType : int32_t;
enum class UserInputState : int32_t;

// How the window treats the pointer (the MouseBehavior enum).
enum class MouseBehavior : int32_t {
    Default = 0,
    LockCenter = 1,
    LockCurrentPosition = 2,
};

// The service through which keyboard and mouse input reaches scripts. The window's input is
// injected here and turns into input objects and signals. Game thread only.
class UserInputService : public Instance {
public:
    UserInputService() : Instance("UserInputService") {}

    Signal InputBegan;    // (input object, false)
    Signal InputEnded;    // (input object, false)
    Signal InputChanged;  // (input object, false)
    Signal WindowFocused;
    Signal WindowFocusReleased;
    MouseBehavior mouseBehavior = MouseBehavior::Default;  // handed to the window by the frame loop
    bool mouseIconEnabled = true;

    std::set<int> heldKeys;                            // KeyCode values of the held keys, ascending
    bool mouseButtonsDown[3] = {false, false, false};  // MouseButton1, MouseButton2, MouseButton3
    Vec2 mouseLocation;                                // last mouse position in window pixels
    Vec2 mouseDelta;                                   // movement since the frame loop last cleared it

    // A new input object of that type, state and key code, at (mouse x, mouse y, 0).
    std::shared_ptr<InputObject> makeInput(UserInputType type, UserInputState state, int keyCode) const;
    // A key going down or up: InputBegan or InputEnded with a Keyboard input. Nothing for key
    // code 0, a key already down going down, or a key not down going up.
    void injectKey(int keyCode, bool down);
    // Mouse button 0, 1 or 2 going down or up; other buttons and unchanged states do nothing.
    void injectMouseButton(int button, bool down);
    // Stores the mouse position, accumulates the delta and fires InputChanged.
    void injectMouseMove(const Vec2& position, const Vec2& delta);
    // Fires InputChanged with a MouseWheel input carrying the delta in Z.
    void injectWheel(double delta);
    // Gaining focus fires WindowFocused; losing it first releases every held key and button.
    void injectFocus(bool focused);
    // Ends every held key (ascending) and then every held mouse button, each with InputEnded.
    void releaseAll();
    // Whether MouseButton1, 2 or 3 is held; false for every other input type.
    bool isMouseButtonPressed(UserInputType type) const;
};

}  // namespace brivel
