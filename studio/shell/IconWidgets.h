#pragma once
// Dear ImGui widgets that place the studio's icons: inline icons, toolbar and small icon buttons,
// buttons and menu entries with a leading icon. Colour arguments of 0 take the default colour;
// other colours are scaled by the style's global alpha. UI thread, inside a Dear ImGui frame.

#include <string>

#include "studio/shell/Icons.h"

struct ImVec2;

namespace studio::ui {

// An inline item: reserves a size x size square at the cursor and draws the icon in it. A size of 0
// or less is the text line height.
void icon(Icon icon, unsigned int color, float size = 0);

// The toolbar button: an icon, optionally with a label under it; `active` marks it with the
// accent. Shows `tooltip` (when not empty) after a short hover, also when disabled. True when
// clicked.
bool iconButton(const char* id, Icon icon, const char* tooltip, bool active = false, const char* label = nullptr,
                unsigned int color = 0, float size = 0);

// A square button one frame height wide holding an icon. True when clicked.
bool smallIconButton(const char* id, Icon icon, const char* tooltip, unsigned int color = 0);

// Dear ImGui's button with the icon drawn before the label; a size component of 0 lets Dear ImGui
// size it. True when clicked.
bool iconTextButton(const char* label, Icon icon, const ImVec2& size, unsigned int color = 0);

// A menu entry with the icon in the gutter before its label. True when chosen.
bool menuItem(Icon icon, const char* label, const char* shortcut = nullptr, bool selected = false, bool enabled = true,
              unsigned int color = 0);

// The label preceded by enough blanks to leave room for an icon of the line height.
std::string gutterLabel(const char* label);

// A submenu with the icon in the gutter; its id is the plain label. True while open: the caller
// then ends it with ImGui::EndMenu.
bool beginMenu(Icon icon, const char* label, bool enabled = true);

// The tallest a menu may be: the main window's work area (below its menu bar) less the margin
// popups keep from its edge. A taller menu would be pushed up over the menu bar.
float menuRoom();
// Keeps the next menu within menuRoom(); what does not fit scrolls.
void fitNextMenu();

}  // namespace studio::ui
