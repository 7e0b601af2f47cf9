#include "gui/FontRaster.h"

#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/GlyphCoverage.h"
#include "platform/FileBytes.h"

namespace brivel::ui {

namespace {

// Coverage of a cell pixel: the mean of its 4 x 4 supersampled pixels.
int cellCoverage(const FT_Bitmap& bitmap, int left, int top, int column, int row) {
    int sum = 0;
    for (int j = 0; j < kSupersample; ++j) {
        const int by = row * kSupersample + j - top;
        if (by < 0 || by >= static_cast<int>(bitmap.rows)) continue;
        for (int i = 0; i < kSupersample; ++i) {
            const int bx = column * kSupersample + i - left;
            if (bx >= 0 && bx < static_cast<int>(bitmap.width))
                sum += glyphCoverage(bitmap, static_cast<unsigned>(bx), static_cast<unsigned>(by));
        }
    }
    return sum / (kSupersample * kSupersample);
}

}  // namespace

FontSource::FontSource(FT_Library library, const std::filesystem::path& path, std::string& error) {
    if (!readFileBytes(path, bytes_)) {
        if (error.empty()) error = "UI font not found: " + path.string();
        return;
    }
    open(library, path.string(), error);
}

FontSource::FontSource(FT_Library library, const FontFile& file, std::string& error) : bytes_(file.bytes) {
    open(library, file.name, error);
}

void FontSource::open(FT_Library library, const std::string& name, std::string& error) {
    const auto* data = reinterpret_cast<const FT_Byte*>(bytes_.data());
    // The line metrics divide by the units per em, which a font may give as 0.
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(bytes_.size()), 0, &small_) != 0 ||
        FT_New_Memory_Face(library, data, static_cast<FT_Long>(bytes_.size()), 0, &big_) != 0 ||
        FT_Get_Sfnt_Table(small_, FT_SFNT_OS2) == nullptr || small_->units_per_EM == 0) {
        if (error.empty()) error = "UI font could not be read: " + name;
        if (small_) FT_Done_Face(small_);
        if (big_) FT_Done_Face(big_);
        small_ = big_ = nullptr;
    }
}

FontSource::~FontSource() {
    if (small_) FT_Done_Face(small_);
    if (big_) FT_Done_Face(big_);
}

void FontSource::lineMetrics(int size, int& ascent, int& descent) const {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(small_, FT_SFNT_OS2));
    const double unitsPerEm = small_->units_per_EM;
    ascent = static_cast<int>(std::lround(os2->usWinAscent * size / unitsPerEm));
    descent = static_cast<int>(std::lround(os2->usWinDescent * size / unitsPerEm));
}

void bakeFace(const FontSource& font, int size, const GlyphTarget& target, Packer& packer, FontFace& face) {
    face = FontFace{};
    int ascent = 0, descent = 0;
    font.lineMetrics(size, ascent, descent);
    const int cellHeight = ascent + descent;
    face.cellHeight = cellHeight;
    face.ascent = ascent;
    FT_Set_Pixel_Sizes(font.small(), 0, static_cast<FT_UInt>(size));
    if (target.coverage) FT_Set_Pixel_Sizes(font.big(), 0, static_cast<FT_UInt>(size * kSupersample));

    for (int code = 32; code <= 126; ++code) {
        // A, B and C widths of the cell-size glyph: black box start, width and the rest.
        const FT_UInt index = FT_Get_Char_Index(font.small(), static_cast<FT_ULong>(code));
        int a = 0, b = 0, advance = 0;
        if (FT_Load_Glyph(font.small(), index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = font.small()->glyph->metrics;
            advance = static_cast<int>(std::lround(m.horiAdvance / 64.0));
            if (m.width > 0) {
                a = static_cast<int>(std::floor(m.horiBearingX / 64.0));
                b = static_cast<int>(std::ceil((m.horiBearingX + m.width) / 64.0)) - a;
            }
        }
        const int c = advance - a - b;
        const int cellWidth = std::max(b, 1) + 3;
        if (!target.coverage) {
            face.glyphs[code - 32] = Glyph{0, 0, cellWidth, cellHeight, a - 1, a + b + c};
            continue;
        }

        if (packer.x + cellWidth > target.width) {
            packer.x = 0;
            packer.y += packer.rowHeight + 1;
            packer.rowHeight = 0;
        }
        if (cellHeight > target.maxCellHeight || b > target.maxBlackBox || packer.y + cellHeight > target.height ||
            cellWidth > target.width) {
            packer.overflow = true;
            return;
        }

        // The supersampled glyph's black box starts 4 pixels into the cell's buffer, one cell
        // pixel, and its baseline lies at 4 x the ascent.
        if (b > 0 && FT_Load_Glyph(font.big(), index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = font.big()->glyph;
            const int left = kSupersample;
            const int top = ascent * kSupersample - slot->bitmap_top;
            for (int row = 0; row < cellHeight; ++row) {
                uint8_t* out = target.coverage->data() + static_cast<size_t>(packer.y + row) * target.width + packer.x;
                for (int column = 0; column < cellWidth; ++column) {
                    out[column] = static_cast<uint8_t>(cellCoverage(slot->bitmap, left, top, column, row));
                }
            }
        }

        face.glyphs[code - 32] = Glyph{packer.x, packer.y, cellWidth, cellHeight, a - 1, a + b + c};
        packer.x += cellWidth + 1;
        packer.rowHeight = std::max(packer.rowHeight, cellHeight);
    }
}

void coverageToTexels(const uint8_t* coverage, size_t count, uint8_t* rgba) {
    static const std::array<uint8_t, 256> curve = [] {
        std::array<uint8_t, 256> table{};
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::lround(std::pow(i / 255.0, 0.8) * 255));
        return table;
    }();
    for (size_t i = 0; i < count; ++i) {
        uint8_t* texel = rgba + i * 4;
        texel[0] = texel[1] = texel[2] = 255;
        texel[3] = curve[coverage[i]];
    }
}

const char* fontFileName(int weight) {
    switch (weight) {
    case 600: return "Lato-Semibold.ttf";
    case 700: return "Lato-Bold.ttf";
    case 900: return "Lato-Black.ttf";
    default: return "Lato-Regular.ttf";
    }
}

}  // namespace brivel::ui
