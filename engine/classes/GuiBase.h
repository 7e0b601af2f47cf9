#pragma once
// The roots of the user-interface hierarchy: the GUI service, screen GUIs, GUI objects, buttons
// and frames. The GUI engine lays these out, draws them, fires their input events and writes
// the laid-out Absolute values back.

#include <cstdint>
#include <memory>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Signal.h"

namespace brivel {

class TextBox;

// Keeps the keyboard focus and the top inset of the game's screen GUIs.
class GuiService : public Instance {
public:
    GuiService() : Instance("GuiService") {}

    std::weak_ptr<TextBox> focusedTextBox;  // written by the GUI engine's focus functions
    double topInset = 56;                   // pixels left free above screen GUIs with an inset
};

// Anything laid out in two dimensions. Never created by itself.
class GuiBase2d : public Instance {
public:
    // Written back by the GUI engine after each layout.
    Vec2 AbsolutePosition;
    Vec2 AbsoluteSize;
    double AbsoluteRotation = 0;

protected:
    explicit GuiBase2d(const char* className) : Instance(className) {}
};

// A screen-sized layer of GUI objects.
class ScreenGui : public GuiBase2d {
public:
    ScreenGui() : GuiBase2d("ScreenGui") {}

    bool Enabled = true;
    int32_t DisplayOrder = 0;
    bool IgnoreGuiInset = false;
    bool ResetOnSpawn = true;
    int32_t ZIndexBehavior = 1;  // Sibling
};

// A rectangle of the user interface. Never created by itself.
class GuiObject : public GuiBase2d {
public:
    UDim2 Position;
    UDim2 Size;
    Vec2 AnchorPoint;
    double Rotation = 0;
    Color3 BackgroundColor3{1, 1, 1};
    double BackgroundTransparency = 0;
    Color3 BorderColor3{27.0 / 255.0, 42.0 / 255.0, 53.0 / 255.0};
    double BorderSizePixel = 1;
    bool Visible = true;
    int32_t ZIndex = 1;
    int32_t LayoutOrder = 0;
    int32_t AutomaticSize = 0;  // None
    bool ClipsDescendants = false;
    bool Active = false;

    Signal MouseEnter;          // (x, y)
    Signal MouseLeave;          // (x, y)
    Signal MouseMoved;          // (x, y)
    Signal MouseWheelForward;   // (x, y)
    Signal MouseWheelBackward;  // (x, y)
    Signal InputBegan;          // (input)
    Signal InputEnded;          // (input)
    Signal InputChanged;        // (input)

protected:
    explicit GuiObject(const char* className) : GuiBase2d(className) {}
};

// A GUI object that can be clicked. Never created by itself; every button starts active.
class GuiButton : public GuiObject {
public:
    bool AutoButtonColor = true;
    bool Modal = false;
    bool Selected = false;

    Signal MouseButton1Click;  // ()
    Signal MouseButton1Down;   // (x, y)
    Signal MouseButton1Up;     // (x, y)
    Signal MouseButton2Click;  // ()
    Signal MouseButton2Down;   // (x, y)
    Signal MouseButton2Up;     // (x, y)
    Signal Activated;          // (input, 1)

protected:
    explicit GuiButton(const char* className) : GuiObject(className) { Active = true; }
};

// A plain rectangle.
class Frame : public GuiObject {
public:
    Frame() : GuiObject("Frame") {}
};

}  // namespace brivel
