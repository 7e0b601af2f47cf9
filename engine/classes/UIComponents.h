#pragma once
// Components that change the layout or drawing of the GUI object they are placed in.

#include <cstdint>

#include "core/Instance.h"
#include "core/MathTypes.h"

namespace brivel {

// Base of the components. Never created by itself.
class UIComponent : public Instance {
protected:
    explicit UIComponent(const char* className) : Instance(className) {}
};

// Arranges the other children of its parent in a list. A UILayout in the catalogue.
class UIListLayout : public UIComponent {
public:
    UIListLayout() : UIComponent("UIListLayout") {}

    UDim Padding;
    int32_t FillDirection = 1;        // Vertical
    int32_t HorizontalAlignment = 1;  // Left
    int32_t VerticalAlignment = 1;    // Top
    int32_t SortOrder = 2;            // LayoutOrder
    Vec2 AbsoluteContentSize;         // written back by the GUI engine after each layout
};

class UIPadding : public UIComponent {
public:
    UIPadding() : UIComponent("UIPadding") {}

    UDim PaddingTop;
    UDim PaddingBottom;
    UDim PaddingLeft;
    UDim PaddingRight;
};

class UICorner : public UIComponent {
public:
    UICorner() : UIComponent("UICorner") {}

    UDim CornerRadius{0, 8};
};

// An outline drawn around its parent.
class UIStroke : public UIComponent {
public:
    UIStroke() : UIComponent("UIStroke") {}

    Color3 Color{0, 0, 0};
    double Thickness = 1;
    double Transparency = 0;
    bool Enabled = true;
    int32_t ApplyStrokeMode = 0;  // Contextual
};

}  // namespace brivel
