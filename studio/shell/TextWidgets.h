#pragma once
// Widgets that show text the user gave (names, paths, messages naming them) whole. Dear ImGui ends
// a label at its first "##" and takes the rest for the widget's id, so such text never becomes a
// label: each widget gets an id of its own and a blank label as wide as the text, and the text is
// drawn in the label's place (and written to Dear ImGui's log, as labels are). UI thread, inside a
// Dear ImGui frame.

#include <string>
#include <string_view>

#include "studio/shell/Icons.h"

struct ImVec2;

namespace studio::ui {

// Blanks as wide as `text` followed by "###" and `id`: a label that shows nothing, is `id` to
// Dear ImGui, and leaves the text's room.
std::string blankLabel(std::string_view text, std::string_view id);

// Draws the text whole at a screen position of the current window in the text colour, clipped to
// the current clip rectangle.
void drawTextWhole(const ImVec2& position, std::string_view text);

// Dear ImGui's Selectable showing `text`; `id` names it among its siblings. With `gutter` the text
// leaves room for an icon before it, as ui::gutterLabel does.
bool selectableText(std::string_view text, std::string_view id, bool selected = false, int flags = 0,
                    bool gutter = false);

// Dear ImGui's MenuItem showing `text`.
bool menuItemText(std::string_view text, std::string_view id, const char* shortcut = nullptr, bool enabled = true);
// The same with the icon in the gutter before the text, as ui::menuItem draws it.
bool menuItemText(Icon icon, std::string_view text, std::string_view id, const char* shortcut = nullptr,
                  bool enabled = true);

// Dear ImGui's Button showing `text`, placed as Dear ImGui places a label; a size component of 0
// fits the text.
bool buttonText(std::string_view text, std::string_view id, const ImVec2& size);

}  // namespace studio::ui
