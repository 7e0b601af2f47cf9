#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MathTypes.h"
#include "gui/Atlas.h"

namespace brivel {

// A GUI object's text broken into lines in one baked face, measured at the object's text size.
struct TextLayout {
    const ui::FontFace* face = nullptr;  // null for an object without text
    bool pageFace = false;               // the face is made for this size, its glyphs in a page
    float scale = 1;                     // text size / the face's pixel size
    float lineHeight = 0;                // distance between line tops in pixels
    std::vector<std::string> lines;      // top to bottom
    std::vector<float> lineWidths;       // pixels
    Vec2 size;                           // (widest line, lines * lineHeight): the text bounds
};

// Whether a Font enum value draws with the bold faces: its item name contains "Bold", "Black"
// or "Heavy". False for a value that is no item.
bool fontIsBold(int32_t font);

}  // namespace brivel
