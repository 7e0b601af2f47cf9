#pragma once

#include <cstdint>
#include <string>

namespace studio {

// A PNG file (8-bit RGBA, uncompressed stored deflate blocks) of `width` x `height` pixels read
// top row first, four bytes (red, green, blue, alpha) a pixel, rows packed. A width or height of 0
// still gives all four parts of the file; a negative size, or an image too large for one PNG chunk
// (2 GiB), gives an empty string.
std::string encodePng(const std::uint8_t* pixels, int width, int height);

}  // namespace studio
