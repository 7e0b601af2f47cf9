#pragma once
// The busy arc of the platform window and the sign-in screen.

struct ImVec2;

namespace studio::ui {

// An arc of `radius` around `centre`, turning with the interface's running time, as a polyline
// `thickness` pixels wide in the accent colour. Draws into the current window.
void spinnerArc(const ImVec2& centre, float radius, float thickness);

// The status line's spinner at the cursor: an arc of 0.35 text lines, then an item as wide as the
// arc plus 2 pixels and one text line high.
void spinner();

}  // namespace studio::ui
