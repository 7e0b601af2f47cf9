#pragma once
// The keyboard focus of text boxes, kept by the data model's GuiService so that it is shared by
// everything that looks at that game. Main thread only.

#include <memory>

namespace brivel {

class DataModel;
class Instance;
class TextBox;

// The focused box of that game, or null. A stale focus (box destroyed or moved to another
// game) is cleared. Never creates the GuiService.
std::shared_ptr<TextBox> guiFocusedTextBox(DataModel& model);
// Gives the box the focus: the box that had it loses it first, a box with ClearTextOnFocus and
// TextEditable is emptied, then Focused fires. Throws ScriptError "CaptureFocus: the TextBox is
// not in the game" when the box belongs to no data model.
void guiCaptureFocus(TextBox& box);
// Takes the focus from the box if it has it and fires FocusLost(enterPressed, cause or nil).
void guiReleaseFocus(TextBox& box, bool enterPressed, const std::shared_ptr<Instance>& cause);

}  // namespace brivel
