#pragma once

#include <cstdint>

#include "classes/GuiBase.h"
#include "core/MathTypes.h"

namespace brivel {

// A frame whose children lie on a canvas that may be larger than the frame and is scrolled.
class ScrollingFrame : public GuiObject {
public:
    ScrollingFrame() : GuiObject("ScrollingFrame") {
        ClipsDescendants = true;
        Active = true;
    }

    UDim2 CanvasSize{{0, 0}, {2, 0}};
    Vec2 CanvasPosition;  // canvas point shown at the top-left corner, in pixels
    double ScrollBarThickness = 12;
    Color3 ScrollBarImageColor3{0, 0, 0};
    double ScrollBarImageTransparency = 0;
    bool ScrollingEnabled = true;
    int32_t ScrollingDirection = 4;   // XY
    int32_t AutomaticCanvasSize = 0;  // AutomaticSize None
    // Written back by the GUI engine after each layout, in pixels.
    Vec2 AbsoluteCanvasSize;
    Vec2 AbsoluteWindowSize;
};

}  // namespace brivel
