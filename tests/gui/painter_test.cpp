// The painter's primitives, text drawing and text fitting, and the draw list's batches.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/Painter.h"
#include "gui/UiDrawList.h"
#include "gui_test_atlas.h"

namespace brivel {
namespace {

// A small atlas whose every glyph advances 10 pixels ('i' 4, '.' 2, '?' 8), with cells 12 wide,
// 20 high, at x = 12 * index, so vertices and widths are easy to state.
struct FakeAtlas {
    ui::Atlas atlas;
    UiDrawList list;
    ui::Painter painter{&list, &atlas};

    FakeAtlas() {
        atlas.width = 2048;
        atlas.height = 64;
        atlas.whiteUv[0] = 2.0f / 2048;
        atlas.whiteUv[1] = 2.0f / 64;
        ui::FontFace& face = atlas.guiFaces[0];
        face.cellHeight = 20;
        face.ascent = 16;
        for (int i = 0; i < 95; ++i) {
            const char c = static_cast<char>(i + 32);
            const int advance = c == 'i' ? 4 : c == '.' ? 2 : c == '?' ? 8 : 10;
            face.glyphs[static_cast<size_t>(i)] = {12 * i, 8, 12, 20, -1, advance};
        }
    }
    const ui::FontFace& face() const { return atlas.guiFaces[0]; }
};

std::string describe(const UiVertex& v) {
    char text[128];
    std::snprintf(text, sizeof text, "(%g,%g uv %g,%g #%08x)", v.x, v.y, v.u, v.v, v.color);
    return text;
}

std::vector<std::string> describeAll(const std::vector<UiVertex>& vertices) {
    std::vector<std::string> out;
    for (const UiVertex& v : vertices) out.push_back(describe(v));
    return out;
}

TEST(DrawListTest, UseTextureOpensBatchesInVertexOrder) {
    UiDrawList list;
    list.useTexture(nullptr);  // nothing drawn: the atlas is already the default
    EXPECT_TRUE(list.batches.empty());

    auto image = std::make_shared<UiImage>();
    list.vertices.resize(6);
    list.useTexture(image);
    ASSERT_EQ(list.batches.size(), 2u);
    EXPECT_EQ(list.batches[0].firstVertex, 0u);
    EXPECT_EQ(list.batches[0].vertexCount, 6u);
    EXPECT_EQ(list.batches[0].image, nullptr);
    EXPECT_EQ(list.batches[1].firstVertex, 6u);
    EXPECT_EQ(list.batches[1].vertexCount, 0u);
    EXPECT_EQ(list.batches[1].image, image);

    list.vertices.resize(12);
    list.useTexture(nullptr);
    list.vertices.resize(15);
    list.closeBatch();
    ASSERT_EQ(list.batches.size(), 3u);
    EXPECT_EQ(list.batches[1].vertexCount, 6u);
    EXPECT_EQ(list.batches[2].firstVertex, 12u);
    EXPECT_EQ(list.batches[2].vertexCount, 3u);

    // An image first, on an empty list, needs no atlas batch before it.
    UiDrawList fresh;
    fresh.useTexture(image);
    ASSERT_EQ(fresh.batches.size(), 1u);
    EXPECT_EQ(fresh.batches[0].firstVertex, 0u);

    // A batch left empty is dropped; the same texture on both sides of it makes one batch.
    fresh.vertices.resize(6);
    fresh.useTexture(nullptr);
    fresh.useTexture(image);
    fresh.vertices.resize(9);
    fresh.closeBatch();
    ASSERT_EQ(fresh.batches.size(), 1u);
    EXPECT_EQ(fresh.batches[0].vertexCount, 9u);
    EXPECT_EQ(fresh.batches[0].image, image);
    auto other = std::make_shared<UiImage>();
    fresh.useTexture(other);
    fresh.useTexture(nullptr);
    ASSERT_EQ(fresh.batches.size(), 2u);  // the empty one went; the atlas batch is open
    EXPECT_EQ(fresh.batches[1].firstVertex, 9u);
    EXPECT_EQ(fresh.batches[1].image, nullptr);

    list.clear();
    EXPECT_TRUE(list.vertices.empty());
    EXPECT_TRUE(list.batches.empty());
}

TEST(PainterTest, RectanglesAndRoundedRectangles) {
    FakeAtlas fake;
    ui::Painter& painter = fake.painter;
    painter.roundRect(10, 20, 30, 40, 0.4f, 0xff0000ffu);
    EXPECT_EQ(describeAll(fake.list.vertices),
              (std::vector<std::string>{"(10,20 uv 0.000976562,0.03125 #ff0000ff)", "(40,20 uv 0.000976562,0.03125 #ff0000ff)",
                                        "(40,60 uv 0.000976562,0.03125 #ff0000ff)", "(10,20 uv 0.000976562,0.03125 #ff0000ff)",
                                        "(40,60 uv 0.000976562,0.03125 #ff0000ff)", "(10,60 uv 0.000976562,0.03125 #ff0000ff)"}));

    struct Case { float w, h, radius; size_t vertices; };
    for (const Case& c : {Case{30, 40, 8, 84}, Case{0, 40, 8, 0}, Case{30, -1, 8, 0}, Case{40, 20, 100, 84}}) {
        fake.list.clear();
        painter.roundRect(0, 0, c.w, c.h, c.radius, 1);
        EXPECT_EQ(fake.list.vertices.size(), c.vertices) << c.w << "x" << c.h << " r" << c.radius;
    }
    // A fan around the centre whose rim touches every edge; the radius was cut to 10 (a pill).
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (size_t i = 0; i < fake.list.vertices.size(); ++i) {
        const UiVertex& v = fake.list.vertices[i];
        if (i % 3 == 0) {
            EXPECT_EQ(v.x, 20);
            EXPECT_EQ(v.y, 10);
            continue;
        }
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    }
    EXPECT_NEAR(minX, 0, 1e-4);
    EXPECT_NEAR(maxX, 40, 1e-4);
    EXPECT_NEAR(minY, 0, 1e-4);
    EXPECT_NEAR(maxY, 20, 1e-4);

    const auto path = painter.roundRectPath(0, 0, 40, 20, 10);
    ASSERT_EQ(path.size(), 28u);
    EXPECT_NEAR(path[0].first, 40, 1e-4);   // starts at the right end of the bottom arc
    EXPECT_NEAR(path[0].second, 10, 1e-4);
    EXPECT_NEAR(path[6].first, 30, 1e-4);   // and runs left along the bottom
    EXPECT_NEAR(path[6].second, 20, 1e-4);
    EXPECT_NEAR(path[7].first, 10, 1e-4);
    const auto corners = painter.roundRectPath(0, 0, 40, 20, 0);
    EXPECT_EQ(corners[0], corners[6]);
}

TEST(PainterTest, OutlinesNeedRoomForBothBands) {
    FakeAtlas fake;
    fake.painter.roundRectOutline(0, 0, 6, 40, 2, 3, 1);
    EXPECT_TRUE(fake.list.vertices.empty());
    fake.painter.roundRectOutline(0, 0, 40, 40, 0, 3, 1);
    ASSERT_EQ(fake.list.vertices.size(), 28u * 6u);
    // The band lies between the outer edge (rounded by the thickness) and the square 3 pixels in.
    for (const UiVertex& v : fake.list.vertices) {
        EXPECT_TRUE(v.x >= -1e-4 && v.x <= 40 + 1e-4 && v.y >= -1e-4 && v.y <= 40 + 1e-4) << describe(v);
        EXPECT_FALSE(v.x > 3 + 1e-4 && v.x < 37 - 1e-4 && v.y > 3 + 1e-4 && v.y < 37 - 1e-4) << describe(v);
    }
}

TEST(PainterTest, TextSnapsThePenAndDrawsOneCellPerGlyph) {
    FakeAtlas fake;
    const float width = fake.painter.text(fake.face(), 10.7f, 5.2f, "Hi A", 0xffffffffu);
    EXPECT_FLOAT_EQ(width, 10 - 10.7f + 10 + 4 + 10 + 10);
    ASSERT_EQ(fake.list.vertices.size(), 18u);  // the space draws nothing
    // 'H' is glyph 40 at atlas x 480: its cell starts one pixel left of the pen at (10, 5).
    EXPECT_EQ(describeAll({fake.list.vertices.begin(), fake.list.vertices.begin() + 6}),
              (std::vector<std::string>{"(9,5 uv 0.234375,0.125 #ffffffff)", "(21,5 uv 0.240234,0.125 #ffffffff)",
                                        "(21,25 uv 0.240234,0.4375 #ffffffff)", "(9,5 uv 0.234375,0.125 #ffffffff)",
                                        "(21,25 uv 0.240234,0.4375 #ffffffff)", "(9,25 uv 0.234375,0.4375 #ffffffff)"}));
    EXPECT_EQ(fake.list.vertices[6].x, 19);   // 'i' after H's advance
    EXPECT_EQ(fake.list.vertices[12].x, 33);  // 'A' after the space

    fake.list.clear();
    const float scaled = fake.painter.textScaled(fake.face(), 10.7f, 5.2f, "Hi", 1, 0.5f);
    EXPECT_FLOAT_EQ(scaled, 7);
    EXPECT_FLOAT_EQ(fake.list.vertices[0].x, 10.2f);
    EXPECT_FLOAT_EQ(fake.list.vertices[1].x, 16.2f);
    EXPECT_FLOAT_EQ(fake.list.vertices[2].y, 15.2f);
    EXPECT_FLOAT_EQ(fake.list.vertices[6].x, 15.2f);  // 10.7 + 5 - 0.5
}

TEST(PainterTest, MultiByteCharactersDrawAndMeasureAsOneQuestionMark) {
    FakeAtlas fake;
    EXPECT_EQ(fake.painter.text(fake.face(), 0, 0, "\x80\xbf", 1), 0);
    EXPECT_TRUE(fake.list.vertices.empty());
    EXPECT_EQ(ui::textWidth(fake.face(), "\x80\xbf"), 0);

    fake.painter.text(fake.face(), 0, 0, "\xc3\xa9", 1);  // é
    const auto accented = fake.list.vertices;
    fake.list.clear();
    fake.painter.text(fake.face(), 0, 0, "?", 1);
    EXPECT_EQ(describeAll(accented), describeAll(fake.list.vertices));
    EXPECT_EQ(ui::textWidth(fake.face(), "\xc3\xa9"), 8);
    EXPECT_EQ(ui::textWidth(fake.face(), "a\tb\x7f"), 36);  // control bytes and 127 measure as '?'
}

TEST(PainterTest, OutlinedTextDrawsEightOffsetsThenTheText) {
    FakeAtlas fake;
    const float width = fake.painter.textOutlined(fake.face(), 10, 10, "A", 0xffffffffu, 0xff000000u);
    EXPECT_EQ(width, 10);
    ASSERT_EQ(fake.list.vertices.size(), 9u * 6u);
    const float expected[9][2] = {{9, 9}, {10, 9}, {11, 9}, {9, 10}, {11, 10}, {9, 11}, {10, 11}, {11, 11}, {10, 10}};
    for (int i = 0; i < 9; ++i) {
        const UiVertex& first = fake.list.vertices[static_cast<size_t>(i) * 6];
        EXPECT_EQ(first.x, expected[i][0] - 1) << i;
        EXPECT_EQ(first.y, expected[i][1]) << i;
        EXPECT_EQ(first.color, i < 8 ? 0xff000000u : 0xffffffffu);
    }
}

TEST(PainterTest, EllipsizeKeepsTheLongestPrefixThatFitsWithDots) {
    FakeAtlas fake;
    struct Case { std::string text; float width; std::string expected; };
    const Case cases[] = {
        {"Hello", 50, "Hello"},          // fits exactly
        {"Hello", 49, "Hell..."},        // 40 + 6
        {"Hello", 36, "Hel..."},
        {"Hello", 35, "He..."},
        {"Hello", 16, "H..."},
        {"Hello", 15, "..."},            // not even the first letter fits with the dots
        {"Hello", 2, "..."},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fake.painter.ellipsize(fake.face(), c.text, c.width), c.expected) << c.text << " in " << c.width;
    }
}

TEST(PainterTest, WrapTextBreaksAtSpacesAndSplitsLongWords) {
    FakeAtlas fake;
    using Lines = std::vector<std::string>;
    struct Case { std::string text; float first, other; Lines expected; };
    const Case cases[] = {
        {"", 50, 50, {""}},
        {"ab cd ef", 60, 60, {"ab cd ", "ef"}},           // lines keep the spaces that ended their words
        {"ab cd ef", 30, 30, {"ab ", "cd ", "ef"}},
        {"ab cd ef", 30, 100, {"ab ", "cd ef"}},          // the first line has its own limit
        {"abcdefg", 30, 30, {"abc", "def", "g"}},         // longest fitting prefixes
        {"abcdefg", 30, 20, {"abc", "de", "fg"}},
        {"abcd", 5, 5, {"a", "b", "c", "d"}},             // at least one byte each
        {"xy abcdefg z", 30, 30, {"xy ", "abc", "def", "g z"}},
        {"a\xc3\xa9", 5, 5, {"a", "\xc3", "\xa9"}},     // a forced break may cut a character
        {"   ", 10, 10, {" ", " ", " "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::wrapText(fake.painter, fake.face(), c.text, c.first, c.other), c.expected)
            << "\"" << c.text << "\" in " << c.first << "/" << c.other;
    }
}

TEST(PainterTest, ALineOfTextFromTheBakedAtlas) {
    const ui::Atlas& atlas = test::bakedAtlas();
    UiDrawList list;
    ui::Painter painter{&list, &atlas};
    const ui::FontFace& face = atlas.guiFaces[1];
    const float width = painter.text(face, 4, 8, "Hey", 0xff00ff00u);
    ASSERT_EQ(list.vertices.size(), 18u);
    float pen = 4;
    for (size_t i = 0; i < 3; ++i) {
        const ui::Glyph& glyph = face.glyphs[static_cast<size_t>("Hey"[i] - 32)];
        const UiVertex& topLeft = list.vertices[i * 6];
        const UiVertex& bottomRight = list.vertices[i * 6 + 2];
        EXPECT_EQ(topLeft.x, pen + static_cast<float>(glyph.xOffset));
        EXPECT_EQ(topLeft.y, 8);
        EXPECT_EQ(bottomRight.x - topLeft.x, static_cast<float>(glyph.w));
        EXPECT_EQ(bottomRight.y, 8 + 19);
        EXPECT_EQ(topLeft.u, static_cast<float>(glyph.x) / 2048);
        EXPECT_EQ(bottomRight.v, static_cast<float>(glyph.y + glyph.h) / 1024);
        pen += static_cast<float>(glyph.advance);
    }
    EXPECT_EQ(width, pen - 4);
    EXPECT_EQ(width, ui::textWidth(face, "Hey"));
}

}  // namespace
}  // namespace brivel
