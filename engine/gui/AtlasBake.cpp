// Bakes the interface font atlas with FreeType from the Lato faces beside the program. Each
// glyph is rendered at four times its size and box-filtered down, so small text comes out
// smooth and slightly bold; the layout of the atlas is fixed by the face order below.
#include "gui/Atlas.h"
#include "platform/FileBytes.h"
#include "platform/UserFolder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

namespace brivel::ui {

namespace {

constexpr int kSupersample = 4;
constexpr int kMaxCellHeight = 96;   // the supersampling buffer holds 384 rows
constexpr int kMaxBlackBox = 109;    // and 448 columns

const char* fontFileName(int weight) {
    switch (weight) {
    case 600: return "Lato-Semibold.ttf";
    case 700: return "Lato-Bold.ttf";
    case 900: return "Lato-Black.ttf";
    default: return "Lato-Regular.ttf";
    }
}

// One weight of the font, opened at the cell size and at the supersampled size.
class FontSource {
public:
    // `bytes` must outlive the source.
    FontSource(FT_Library library, const FontFile& file, std::string& error) {
        const auto* data = reinterpret_cast<const FT_Byte*>(file.bytes.data());
        if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(file.bytes.size()), 0, &small_) != 0 ||
            FT_New_Memory_Face(library, data, static_cast<FT_Long>(file.bytes.size()), 0, &big_) != 0 ||
            FT_Get_Sfnt_Table(small_, FT_SFNT_OS2) == nullptr || small_->units_per_EM == 0) {
            if (error.empty()) error = "UI font could not be read: " + file.name;
        }
    }
    ~FontSource() {
        if (small_) FT_Done_Face(small_);
        if (big_) FT_Done_Face(big_);
    }
    FontSource(const FontSource&) = delete;
    FontSource& operator=(const FontSource&) = delete;

    FT_Face small() const { return small_; }
    FT_Face big() const { return big_; }

    // Ascent and descent from the font's win metrics, scaled to a pixel size.
    void lineMetrics(int size, int& ascent, int& descent) const {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(small_, FT_SFNT_OS2));
        const double unitsPerEm = small_->units_per_EM;
        ascent = static_cast<int>(std::lround(os2->usWinAscent * size / unitsPerEm));
        descent = static_cast<int>(std::lround(os2->usWinDescent * size / unitsPerEm));
    }

private:
    FT_Face small_ = nullptr;
    FT_Face big_ = nullptr;
};

struct Packer {
    int x = 6;  // texels (0..3, 0..3) hold the white block; row 0 starts after a gap
    int y = 0;
    int rowHeight = 4;
    bool overflow = false;
};

// Coverage of an atlas cell pixel: the mean of its 4 x 4 supersampled pixels.
int cellCoverage(const FT_Bitmap& bitmap, int left, int top, int column, int row) {
    int sum = 0;
    for (int j = 0; j < kSupersample; ++j) {
        const int by = row * kSupersample + j - top;
        if (by < 0 || by >= static_cast<int>(bitmap.rows)) continue;
        const int pitch = bitmap.pitch;
        const unsigned char* line = pitch >= 0
            ? bitmap.buffer + static_cast<ptrdiff_t>(by) * pitch
            : bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1 - by) * -pitch;
        for (int i = 0; i < kSupersample; ++i) {
            const int bx = column * kSupersample + i - left;
            if (bx >= 0 && bx < static_cast<int>(bitmap.width)) sum += line[bx];
        }
    }
    return sum / (kSupersample * kSupersample);
}

void bakeFace(const FontSource& font, int size, Atlas& atlas, std::vector<uint8_t>& coverage,
              Packer& packer, FontFace& face) {
    face = FontFace{};
    int ascent = 0, descent = 0;
    font.lineMetrics(size, ascent, descent);
    const int cellHeight = ascent + descent;
    face.cellHeight = cellHeight;
    face.ascent = ascent;
    FT_Set_Pixel_Sizes(font.small(), 0, static_cast<FT_UInt>(size));
    FT_Set_Pixel_Sizes(font.big(), 0, static_cast<FT_UInt>(size * kSupersample));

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
        if (packer.x + cellWidth > atlas.width) {
            packer.x = 0;
            packer.y += packer.rowHeight + 1;
            packer.rowHeight = 0;
        }
        if (cellHeight > kMaxCellHeight || b > kMaxBlackBox || packer.y + cellHeight > atlas.height ||
            cellWidth > atlas.width) {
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
                uint8_t* out = coverage.data() + static_cast<size_t>(packer.y + row) * atlas.width + packer.x;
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

}  // namespace

std::filesystem::path uiFontFolder() {
    return programFolder() / "fonts";
}

bool bakeAtlas(Atlas& atlas, std::string& error) {
    const std::filesystem::path folder = uiFontFolder();
    std::array<FontFile, 4> fonts;
    const int weights[4] = {400, 600, 700, 900};
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::filesystem::path path = folder / fontFileName(weights[i]);
        fonts[i].name = path.string();
        if (!readFileBytes(path, fonts[i].bytes)) {
            error = "UI font not found: " + fonts[i].name;
            return false;
        }
    }
    return bakeAtlas(atlas, fonts, error);
}

bool bakeAtlas(Atlas& atlas, const std::array<FontFile, 4>& fonts, std::string& error) {
    if (atlas.width < 4 || atlas.height < 4) {
        error = "UI font atlas overflow";
        return false;
    }
    const size_t texels = static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height);
    atlas.pixels.assign(texels * 4, 0);
    std::vector<uint8_t> coverage(texels, 0);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "FreeType could not be started";
        return false;
    }
    struct LibraryGuard {
        FT_Library library;
        ~LibraryGuard() { FT_Done_FreeType(library); }
    } guard{library};

    std::string openError;
    FontSource regular(library, fonts[0], openError);
    FontSource semibold(library, fonts[1], openError);
    FontSource bold(library, fonts[2], openError);
    FontSource black(library, fonts[3], openError);
    if (!openError.empty()) {
        error = openError;
        return false;
    }

    Packer packer;
    bakeFace(semibold, 15, atlas, coverage, packer, atlas.hudFaces[0]);
    bakeFace(bold, 15, atlas, coverage, packer, atlas.hudFaces[1]);
    bakeFace(black, 21, atlas, coverage, packer, atlas.hudFaces[2]);
    for (size_t i = 0; i < kGuiFaceSizes.size(); ++i) {
        bakeFace(regular, kGuiFaceSizes[i], atlas, coverage, packer, atlas.guiFaces[i]);
        bakeFace(bold, kGuiFaceSizes[i], atlas, coverage, packer, atlas.guiBoldFaces[i]);
    }

    // Coverage to alpha through a 0.8 curve, which lifts thin strokes.
    std::array<uint8_t, 256> curve{};
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(std::lround(std::pow(i / 255.0, 0.8) * 255));
    for (size_t i = 0; i < texels; ++i) {
        uint8_t* texel = atlas.pixels.data() + i * 4;
        texel[0] = texel[1] = texel[2] = 255;
        texel[3] = curve[coverage[i]];
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) atlas.pixels[(static_cast<size_t>(y) * atlas.width + x) * 4 + 3] = 255;
    }
    atlas.whiteUv[0] = 2.0f / static_cast<float>(atlas.width);
    atlas.whiteUv[1] = 2.0f / static_cast<float>(atlas.height);

    if (packer.overflow) {
        error = "UI font atlas overflow";
        return false;
    }
    return true;
}

}  // namespace brivel::ui
