#pragma once
// Reading a glyph FreeType rendered, whatever the font gave: an outline comes out as 8-bit grey,
// but an embedded bitmap keeps its own depth (1, 2 or 4 bits, or colour), and rows may run
// bottom-up. Header only, for the engine's text and the launcher's.

#include <cstddef>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace brivel::ui {

// The first byte of row `y` (0 the top row) of a bitmap, for either row order.
inline const unsigned char* glyphRow(const FT_Bitmap& bitmap, unsigned y) {
    const std::ptrdiff_t pitch = bitmap.pitch;
    const std::ptrdiff_t row = pitch >= 0 ? static_cast<std::ptrdiff_t>(y) : static_cast<std::ptrdiff_t>(bitmap.rows - 1 - y);
    return bitmap.buffer + row * (pitch >= 0 ? pitch : -pitch);
}

// Coverage 0..255 of pixel (x, y) of a rendered glyph; x and y lie within its width and rows.
// Kinds with no single coverage per pixel (subpixel) read as empty.
inline int glyphCoverage(const FT_Bitmap& bitmap, unsigned x, unsigned y) {
    if (!bitmap.buffer) return 0;
    const unsigned char* line = glyphRow(bitmap, y);
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (line[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2: return (line[x >> 2] >> (6 - 2 * (x & 3)) & 3) * 85;
    case FT_PIXEL_MODE_GRAY4: return (line[x >> 1] >> (4 - 4 * (x & 1)) & 15) * 17;
    case FT_PIXEL_MODE_GRAY: {
        const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
        const int value = line[x] * 255 / levels;
        return value < 255 ? value : 255;
    }
    case FT_PIXEL_MODE_BGRA: return line[static_cast<size_t>(x) * 4 + 3];
    default: return 0;
    }
}

}  // namespace brivel::ui
