#pragma once
// The block of image properties shared by image labels and image buttons.

#include <cstdint>
#include <string>

#include "core/MathTypes.h"

namespace brivel {

// A second base of the image classes. Polymorphic, so a GUI object can be cross-cast to it.
class ImageProps {
public:
    virtual ~ImageProps() = default;

    std::string Image;  // content id
    Color3 ImageColor3{1, 1, 1};
    double ImageTransparency = 0;
    int32_t ScaleType = 0;  // Stretch
    Vec2 ImageRectOffset;
    Vec2 ImageRectSize;

protected:
    ImageProps() = default;
    ImageProps(const ImageProps&) = default;
    ImageProps& operator=(const ImageProps&) = default;
};

}  // namespace brivel
