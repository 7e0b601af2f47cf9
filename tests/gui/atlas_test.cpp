// Baking the interface font atlas from the Lato faces.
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

}  // namespace
}  // namespace brivel
