#pragma once
// The studio's program icon, drawn in code so the program needs no image file for it.

#include <cstdint>
#include <vector>

namespace studio::ui {

// The icon sizes the main window offers the window manager, smallest first.
inline constexpr int kProgramIconSizes[] = {16, 32, 48, 64};

// The icon at `size` × `size` pixels (1 to 256; anything else gives an empty vector) as RGBA
// rows, top first: the accent-blue rounded square of the dark palette with three white bricks
// stacked on it, its edges smoothed and its outside transparent.
std::vector<std::uint8_t> programIconPixels(int size);

}  // namespace studio::ui
