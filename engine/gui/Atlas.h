#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brivel::ui {

// One glyph's cell in the atlas and how it sits on the pen.
struct Glyph {
    int x = 0, y = 0, w = 0, h = 0;  // cell rectangle in atlas pixels
    int xOffset = 0;                 // from the pen position to the cell's left edge
    int advance = 0;                 // pen advance in pixels
};

// One baked font face of the printable ASCII range.
struct FontFace {
    int cellHeight = 0;             // height of every cell: ascent plus descent
    int ascent = 0;                 // from a cell's top to the baseline
    std::array<Glyph, 95> glyphs;   // bytes 32..126, at index byte - 32
};

// Pixel sizes of the GUI faces, smallest first.
inline constexpr std::array<int, 6> kGuiFaceSizes = {12, 16, 22, 30, 42, 60};

// The font atlas shared by every text of the interface: white texels whose alpha is the glyph
// coverage, with an opaque white block at texels (0..3, 0..3) for flat shapes.
struct Atlas {
    int width = 0;                  // set by the owner before baking
    int height = 0;
    std::vector<uint8_t> pixels;    // RGBA8, width * height * 4
    std::array<FontFace, 3> hudFaces;      // 15 px weight 600, 15 px weight 700, 21 px weight 900
    std::array<FontFace, 6> guiFaces;      // weight 400 in the sizes of kGuiFaceSizes
    std::array<FontFace, 6> guiBoldFaces;  // weight 700 in the same sizes
    float whiteUv[2] = {0, 0};             // the centre of the white block
};

// Bakes the fifteen faces into an atlas of the size already set in it. Returns false with
// `error` set when a font cannot be read or a glyph does not fit ("UI font atlas overflow");
// the atlas is then partly written and must not be used.
bool bakeAtlas(Atlas& atlas, std::string& error);

// One font file: its bytes and the name its errors give.
struct FontFile {
    std::string name;
    std::string bytes;
};
// As bakeAtlas, from the files of the weights 400, 600, 700 and 900, in that order.
bool bakeAtlas(Atlas& atlas, const std::array<FontFile, 4>& fonts, std::string& error);

// The folder the program reads its interface fonts from: "fonts" beside the executable.
std::filesystem::path uiFontFolder();

}  // namespace brivel::ui
