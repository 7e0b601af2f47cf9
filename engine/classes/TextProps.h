#pragma once
// The block of text properties shared by text labels, text buttons and text boxes.

#include <cstdint>
#include <string>

#include "core/MathTypes.h"

namespace brivel {

// A second base of the text classes. Polymorphic, so a GUI object can be cross-cast to it;
// objects without text give null.
class TextProps {
public:
    virtual ~TextProps() = default;

    std::string Text;  // UTF-8; each class's constructor sets its own
    Color3 TextColor3{0, 0, 0};
    double TextSize = 14;
    double TextTransparency = 0;
    int32_t TextXAlignment = 2;  // Center
    int32_t TextYAlignment = 1;  // Center
    bool TextWrapped = false;
    bool TextScaled = false;
    int32_t Font = 3;  // SourceSans
    Color3 TextStrokeColor3{0, 0, 0};
    double TextStrokeTransparency = 1;
    double LineHeight = 1;
    Vec2 TextBounds;  // pixel size of the laid-out text, written back by the GUI engine

protected:
    TextProps() = default;
    explicit TextProps(const char* text) : Text(text) {}
    TextProps(const TextProps&) = default;
    TextProps& operator=(const TextProps&) = default;
};

}  // namespace brivel
