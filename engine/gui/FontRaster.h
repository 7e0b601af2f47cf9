#pragma once
// Rasterising the interface fonts with FreeType: shared by the atlas bake and the faces made on
// demand for other text sizes. Internal to the GUI library.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gui/Atlas.h"

namespace brivel::ui {

// Each glyph is rendered at this many times its size and box-filtered down.
inline constexpr int kSupersample = 4;

// One weight of the font, opened at the cell size and at the supersampled size.
class FontSource {
public:
    // On failure `error` is set (when still empty) and the faces stay null.
    FontSource(FT_Library library, const std::filesystem::path& path, std::string& error);
    FontSource(FT_Library library, const FontFile& file, std::string& error);
    ~FontSource();
    FontSource(const FontSource&) = delete;
    FontSource& operator=(const FontSource&) = delete;

    FT_Face small() const { return small_; }
    FT_Face big() const { return big_; }
    // Ascent and descent from the font's win metrics, scaled to a pixel size.
    void lineMetrics(int size, int& ascent, int& descent) const;

private:
    void open(FT_Library library, const std::string& name, std::string& error);

    std::string bytes_;
    FT_Face small_ = nullptr;
    FT_Face big_ = nullptr;
};

// Where glyph cells go: a coverage image of width x height bytes, and the largest cell height
// and black box it takes. Without coverage only the metrics of the glyphs are made.
struct GlyphTarget {
    int width = 0;
    int height = 0;
    std::vector<uint8_t>* coverage = nullptr;
    int maxCellHeight = 0;
    int maxBlackBox = 0;
};

// Row-by-row packing of glyph cells into a target.
struct Packer {
    int x = 6;  // texels (0..3, 0..3) hold the white block; row 0 starts after a gap
    int y = 0;
    int rowHeight = 4;
    bool overflow = false;
};

// Fills `face` with the font at `size` pixels: metrics, and (with a coverage image) the cells
// packed and rendered. A glyph that does not fit sets the packer's overflow flag and ends the face.
void bakeFace(const FontSource& font, int size, const GlyphTarget& target, Packer& packer, FontFace& face);

// Coverage bytes to white RGBA texels whose alpha follows a 0.8 curve, which lifts thin strokes.
void coverageToTexels(const uint8_t* coverage, size_t count, uint8_t* rgba);

// The font file of a weight (400, 600, 700 or 900).
const char* fontFileName(int weight);

}  // namespace brivel::ui
