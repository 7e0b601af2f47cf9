#pragma once
// GUI objects that show an image.

#include "classes/GuiBase.h"
#include "classes/ImageProps.h"

namespace brivel {

class ImageLabel : public GuiObject, public ImageProps {
public:
    ImageLabel() : GuiObject("ImageLabel") {}
};

class ImageButton : public GuiButton, public ImageProps {
public:
    ImageButton() : GuiButton("ImageButton") {}
};

}  // namespace brivel
