// Baking the interface font atlas from the Lato faces.
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/Atlas.h"
#include "gui/Painter.h"
#include "gui_test_atlas.h"

namespace brivel {
namespace {

using test::bakedAtlas;

int alphaAt(const ui::Atlas& atlas, int x, int y) {
    return atlas.pixels[(static_cast<size_t>(y) * atlas.width + x) * 4 + 3];
}

std::vector<const ui::FontFace*> allFaces(const ui::Atlas& atlas) {
    std::vector<const ui::FontFace*> faces;
    for (const auto& face : atlas.hudFaces) faces.push_back(&face);
    for (size_t i = 0; i < atlas.guiFaces.size(); ++i) {
        faces.push_back(&atlas.guiFaces[i]);
        faces.push_back(&atlas.guiBoldFaces[i]);
    }
    return faces;
}

TEST(AtlasTest, FaceHeightsComeFromTheWinMetricsAtEachPixelSize) {
    const ui::Atlas& atlas = bakedAtlas();
    struct Case { const ui::FontFace& face; int cellHeight; int ascent; };
    const Case cases[] = {
        {atlas.hudFaces[0], 18, 15}, {atlas.hudFaces[1], 18, 15}, {atlas.hudFaces[2], 25, 21},
        {atlas.guiFaces[0], 15, 12}, {atlas.guiFaces[1], 19, 16}, {atlas.guiFaces[2], 27, 22},
        {atlas.guiFaces[3], 36, 30}, {atlas.guiFaces[4], 50, 41}, {atlas.guiFaces[5], 72, 59},
        {atlas.guiBoldFaces[0], 15, 12}, {atlas.guiBoldFaces[5], 72, 59},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.face.cellHeight, c.cellHeight);
        EXPECT_EQ(c.face.ascent, c.ascent);
        for (const ui::Glyph& glyph : c.face.glyphs) EXPECT_EQ(glyph.h, c.cellHeight);
    }
}

TEST(AtlasTest, AdvancesOfAKnownString) {
    const ui::Atlas& atlas = bakedAtlas();
    auto advances = [](const ui::FontFace& face, const std::string& text) {
        std::vector<int> out;
        for (char c : text) out.push_back(face.glyphs[static_cast<size_t>(c - 32)].advance);
        return out;
    };
    EXPECT_EQ(advances(atlas.guiFaces[1], "Hello"), (std::vector<int>{12, 8, 4, 4, 9}));
    EXPECT_EQ(advances(atlas.guiBoldFaces[1], "Hello"), (std::vector<int>{12, 9, 4, 4, 9}));
    EXPECT_EQ(advances(atlas.guiFaces[5], "Hello"), (std::vector<int>{46, 32, 14, 14, 34}));
    EXPECT_EQ(ui::textWidth(atlas.guiFaces[1], "Hello"), 37.0f);
    // A space has no ink: a minimal cell, and only its advance matters.
    const ui::Glyph& space = atlas.guiFaces[1].glyphs[0];
    EXPECT_EQ(space.w, 4);
    EXPECT_EQ(space.advance, 4);
}

TEST(AtlasTest, CellsArePackedApartWithTheInkStartingOnePixelIn) {
    const ui::Atlas& atlas = bakedAtlas();
    ASSERT_EQ(atlas.pixels.size(), 2048u * 1024u * 4u);
    struct Cell { int x, y, w, h; };
    std::vector<Cell> cells;
    for (const ui::FontFace* face : allFaces(atlas)) {
        for (size_t i = 0; i < face->glyphs.size(); ++i) {
            const ui::Glyph& g = face->glyphs[i];
            ASSERT_GT(g.w, 0);
            ASSERT_LE(g.x + g.w, atlas.width);
            ASSERT_LE(g.y + g.h, atlas.height);
            EXPECT_FALSE(g.x < 4 && g.y < 4) << "cell over the white block";
            int firstColumn = 0, ink = 0;
            for (int r = 0; r < g.h; ++r) {
                firstColumn += alphaAt(atlas, g.x, g.y + r);
                for (int c = 0; c < g.w; ++c) ink += alphaAt(atlas, g.x + c, g.y + r);
            }
            EXPECT_EQ(firstColumn, 0) << "glyph " << char(i + 32);
            if (i != 0) {
                EXPECT_GT(ink, 0) << "glyph " << char(i + 32);
            }
            cells.push_back({g.x, g.y, g.w, g.h});
        }
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        for (size_t j = i + 1; j < cells.size(); ++j) {
            const Cell& a = cells[i];
            const Cell& b = cells[j];
            const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            ASSERT_TRUE(apart) << "cells " << i << " and " << j << " overlap";
        }
    }
}

TEST(AtlasTest, WhiteBlockAndWhiteTexels) {
    const ui::Atlas& atlas = bakedAtlas();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(alphaAt(atlas, x, y), 255);
    }
    EXPECT_EQ(atlas.whiteUv[0], 2.0f / 2048);
    EXPECT_EQ(atlas.whiteUv[1], 2.0f / 1024);
    for (size_t i = 0; i < atlas.pixels.size(); i += 4 * 997) {
        ASSERT_EQ(atlas.pixels[i], 255);
        ASSERT_EQ(atlas.pixels[i + 1], 255);
        ASSERT_EQ(atlas.pixels[i + 2], 255);
    }
}

TEST(AtlasTest, AnAtlasTooSmallOverflows) {
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{512, 128}, {2048, 200}, {40, 1024}, {2, 2}}) {
        ui::Atlas atlas;
        atlas.width = width;
        atlas.height = height;
        std::string error;
        EXPECT_FALSE(ui::bakeAtlas(atlas, error)) << width << "x" << height;
        EXPECT_EQ(error, "UI font atlas overflow");
    }
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A font whose "I" is a square outline, with one-bit embedded bitmaps at 16 and 48 pixels that
// cover only the square's left half (made by tests/support/fonts/make_mono_bitmaps.py).
const std::string kMonoBitmapFont = BRIVEL_SOURCE_DIR "/tests/support/fonts/mono-bitmaps.ttf";

std::array<ui::FontFile, 4> fourWeights(const std::string& bytes) {
    std::array<ui::FontFile, 4> fonts;
    for (ui::FontFile& font : fonts) font = {"test.ttf", bytes};
    return fonts;
}

// The 12 px face is drawn from the 48 px bitmap (four times its size): its bits are read as bits,
// not as bytes of grey, so the right half of the glyph stays empty and nothing past the rows is read.
TEST(AtlasTest, EmbeddedOneBitBitmapsAreReadAsBits) {
    const std::string bytes = fileBytes(kMonoBitmapFont);
    ASSERT_FALSE(bytes.empty());
    ui::Atlas atlas;
    atlas.width = 1024;
    atlas.height = 512;
    std::string error;
    ASSERT_TRUE(ui::bakeAtlas(atlas, fourWeights(bytes), error)) << error;
    const ui::Glyph& glyph = atlas.guiFaces[0].glyphs['I' - 32];
    ASSERT_EQ(glyph.w, 13);  // a 10 px black box at 12 px
    ASSERT_EQ(atlas.guiFaces[0].ascent, 10);
    // Cell columns 1..4 cover the bitmap's columns 0..15, which are set; 6..12 cover 20..47, clear.
    for (int row = 1; row < 9; ++row) {
        for (int column = 1; column <= 4; ++column) EXPECT_EQ(alphaAt(atlas, glyph.x + column, glyph.y + row), 255);
        for (int column = 6; column < glyph.w; ++column) EXPECT_EQ(alphaAt(atlas, glyph.x + column, glyph.y + row), 0);
    }
}

// Fonts the bake cannot use are refused with the file's name: bytes that are no font, and a font
// whose units per em are 0 (its line metrics would divide by it).
TEST(AtlasTest, UnreadableFontsAreRefused) {
    std::string noEm = fileBytes(kMonoBitmapFont);
    ASSERT_FALSE(noEm.empty());
    // The head table's units per em: find "head" in the table directory.
    const size_t tables = static_cast<unsigned char>(noEm[4]) << 8 | static_cast<unsigned char>(noEm[5]);
    size_t head = 0;
    for (size_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * i;
        if (noEm.compare(entry, 4, "head") != 0) continue;
        for (int k = 0; k < 4; ++k) head = head << 8 | static_cast<unsigned char>(noEm[entry + 8 + k]);
    }
    ASSERT_NE(head, 0u);
    noEm[head + 18] = 0;
    noEm[head + 19] = 0;
    for (const std::string& bytes : {std::string("not a font"), std::string(), noEm}) {
        ui::Atlas atlas;
        atlas.width = 1024;
        atlas.height = 512;
        std::string error;
        EXPECT_FALSE(ui::bakeAtlas(atlas, fourWeights(bytes), error));
        EXPECT_EQ(error, "UI font could not be read: test.ttf");
    }
}

}  // namespace
}  // namespace brivel
