#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/Atlas.h"
#include "gui/UiDrawList.h"

namespace brivel::ui {

// The glyph a text byte draws with, or null for a UTF-8 continuation byte (0x80..0xBF), which
// draws and measures as nothing. Bytes outside 32..126 draw as '?'.
inline const Glyph* glyphFor(const FontFace& face, unsigned char byte) {
    if (byte >= 0x80 && byte <= 0xBF) return nullptr;
    if (byte < 32 || byte > 126) byte = '?';
    return &face.glyphs[byte - 32];
}

// Width of a text in a face: the sum of its glyphs' advances, so a multi-byte UTF-8 character
// measures as one '?'.
float textWidth(const FontFace& face, const std::string& text);

// The drawing vocabulary of the interface. Appends triangles to `list` using the faces and the
// white texel of `atlas`; owns neither, and never draws by itself.
struct Painter {
    UiDrawList* list = nullptr;
    const Atlas* atlas = nullptr;

    // One triangle in the given order, untextured.
    void tri(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color);
    // An axis-aligned rectangle from (x0, y0) to (x1, y1) as two triangles, untextured.
    void rect(float x0, float y0, float x1, float y1, uint32_t color);
    // A filled rounded rectangle; the radius is reduced to half the shorter side. Nothing for
    // a rectangle without area.
    void roundRect(float x, float y, float w, float h, float radius, uint32_t color);
    // The 28 outline points of a rounded rectangle (four arcs of seven), radius not clamped.
    std::vector<std::pair<float, float>> roundRectPath(float x, float y, float w, float h, float radius) const;
    // A band of the given thickness inside the rectangle's edge; nothing when the rectangle is
    // not more than twice the thickness wide and high.
    void roundRectOutline(float x, float y, float w, float h, float radius, float thickness, uint32_t color);
    // Draws text with the cells' top at y from x (both snapped down to whole pixels); returns
    // the distance from x to the final pen position.
    float text(const FontFace& face, float x, float y, const std::string& text, uint32_t color);
    // The text in outlineColor at the eight one-pixel offsets, then in color; returns the last width.
    float textOutlined(const FontFace& face, float x, float y, const std::string& text, uint32_t color,
                       uint32_t outlineColor);
    // Like text, scaled and without snapping; returns the scaled width.
    float textScaled(const FontFace& face, float x, float y, const std::string& text, uint32_t color, float scale);
    // The text, or its longest prefix followed by "..." that fits in maxWidth, or "...".
    std::string ellipsize(const FontFace& face, const std::string& text, float maxWidth) const;

private:
    using Path = std::array<std::pair<float, float>, 28>;
    static void fillPath(Path& path, float x, float y, float w, float h, float radius);
    void quad(const Glyph& glyph, float left, float top, float right, float bottom, uint32_t color);
};

// Breaks text into lines at spaces; a word wider than a line is split into the longest prefixes
// that fit, at least one byte each. firstWidth limits the first line, otherWidth the others.
// Lines keep the spaces that ended their words; an empty text gives one empty line.
std::vector<std::string> wrapText(const Painter& painter, const FontFace& face, const std::string& text,
                                  float firstWidth, float otherWidth);

}  // namespace brivel::ui
