#pragma once
// GUI objects that show text: labels, buttons and editable boxes.

#include <string>

#include "classes/GuiBase.h"
#include "classes/TextProps.h"
#include "core/MathTypes.h"
#include "core/Signal.h"

namespace brivel {

class TextLabel : public GuiObject, public TextProps {
public:
    TextLabel() : GuiObject("TextLabel"), TextProps("Label") {}
};

class TextButton : public GuiButton, public TextProps {
public:
    TextButton() : GuiButton("TextButton"), TextProps("Button") {}
};

// An editable text field. Focus and editing live in the GUI engine.
class TextBox : public GuiObject, public TextProps {
public:
    TextBox() : GuiObject("TextBox"), TextProps("TextBox") { Active = true; }

    std::string PlaceholderText;
    Color3 PlaceholderColor3{0.7, 0.7, 0.7};
    bool ClearTextOnFocus = true;
    bool TextEditable = true;
    bool MultiLine = false;

    Signal Focused;    // ()
    Signal FocusLost;  // (enter pressed, cause input or nil)
};

}  // namespace brivel
