// Which text a GUI object shows, in which face and size, and how it breaks into lines.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiText.h"
#include "core/Enums.h"
#include "gui/GuiFocus.h"
#include "gui/GuiSystemImpl.h"
#include "gui/Painter.h"
#include "gui_fixture.h"

namespace brivel {
namespace {

using test::GuiFixture;
using test::offset;

struct TextFixture : GuiFixture {
    GuiSystem::Impl impl{*model, GuiSystem::Source::PlayerGui};
    std::shared_ptr<TextLabel> label = add<TextLabel>("TextLabel", offset(0, 0), offset(100, 20));

    TextFixture() { impl.atlas = std::shared_ptr<const ui::Atlas>(&test::bakedAtlas(), [](const ui::Atlas*) {}); }

    TextLayout layout(float maxWidth = 100, float maxHeight = 20, bool allowWrap = true) {
        return impl.layoutText(*label, label->Text, maxWidth, maxHeight, allowWrap);
    }
};

TEST(GuiTextTest, TextIsLaidOutInAFaceOfItsOwnWholePixelSize) {
    const ui::Atlas& atlas = test::bakedAtlas();
    // The baked sizes come from the atlas; others get a face made at that size, drawn unscaled.
    struct Case { double size; int baked; int made; float scale; };
    const Case cases[] = {
        {14, -1, 14, 1}, {12, 0, 0, 1}, {12.5, -1, 13, 1}, {30, 3, 0, 1}, {61, -1, 61, 1},
        {16.4, 1, 0, 1}, {200, -1, 100, 2}, {0, -1, 1, 1}, {-5, -1, 1, 1}, {NAN, -1, 1, 1},
    };
    for (const Case& c : cases) {
        TextFixture f;
        f.label->Text = "Hi";
        f.label->TextSize = c.size;
        const TextLayout layout = f.layout();
        if (c.baked >= 0) {
            EXPECT_EQ(layout.face, &atlas.guiFaces[static_cast<size_t>(c.baked)]) << c.size;
            EXPECT_FALSE(layout.pageFace);
        } else {
            ASSERT_NE(f.impl.sizedFaces, nullptr);
            EXPECT_EQ(layout.face, f.impl.sizedFaces->face(false, c.made)) << c.size;
            EXPECT_TRUE(layout.pageFace);
        }
        ASSERT_NE(layout.face, nullptr);
        EXPECT_FLOAT_EQ(layout.scale, c.scale) << c.size;
        EXPECT_FLOAT_EQ(layout.lineHeight, static_cast<float>(layout.face->cellHeight) * c.scale);
        EXPECT_FLOAT_EQ(static_cast<float>(layout.size.x), ui::textWidth(*layout.face, "Hi") * c.scale);
    }
    // A face made at 14 pixels is about 14/16 of the baked 16-pixel one, not the same glyphs.
    TextFixture f;
    f.label->TextSize = 14;
    const ui::FontFace& made = *f.layout().face;
    EXPECT_LT(made.cellHeight, atlas.guiFaces[1].cellHeight);
    EXPECT_NEAR(made.cellHeight, atlas.guiFaces[1].cellHeight * 14.0 / 16, 1.0);
}

TEST(GuiTextTest, BoldFontsUseTheBoldFaces) {
    struct Case { const char* font; bool bold; };
    for (const Case& c : {Case{"SourceSansBold", true}, Case{"GothamBlack", true}, Case{"GothamBold", true},
                          Case{"SourceSansSemibold", false}, Case{"GothamMedium", false}, Case{"SourceSans", false}}) {
        const EnumItemInfo* item = Enums::find("Font")->byName(c.font);
        ASSERT_NE(item, nullptr) << c.font;
        EXPECT_EQ(fontIsBold(item->value), c.bold) << c.font;
        TextFixture f;
        f.label->Font = item->value;
        f.label->TextSize = 16;
        const auto& atlas = test::bakedAtlas();
        EXPECT_EQ(f.layout().face, c.bold ? &atlas.guiBoldFaces[1] : &atlas.guiFaces[1]) << c.font;
    }
    EXPECT_FALSE(fontIsBold(-1));
    EXPECT_FALSE(fontIsBold(100000));
}

TEST(GuiTextTest, LinesComeFromLineFeedsAndWrapping) {
    using Lines = std::vector<std::string>;
    const float fit = ui::textWidth(test::bakedAtlas().guiFaces[1], "one two ");  // at 16 px, scale 1
    struct Case { std::string text; bool wrapped; float maxWidth; bool allowWrap; Lines expected; };
    const Case cases[] = {
        {"a\nb", false, 100, true, {"a", "b"}},
        {"a\n", false, 100, true, {"a", ""}},
        {"", false, 100, true, {""}},
        {"one two three", true, fit, true, {"one two ", "three"}},
        {"one two three", true, fit, false, {"one two three"}},  // the layout forbids wrapping
        {"one two three", true, 0, true, {"one two three"}},    // no width: no wrapping
        {"one two three", false, fit, true, {"one two three"}},
        {"one\none two three", true, fit, true, {"one", "one two ", "three"}},
    };
    for (const Case& c : cases) {
        TextFixture f;
        f.label->Text = c.text;
        f.label->TextSize = 16;
        f.label->TextWrapped = c.wrapped;
        const TextLayout layout = f.layout(c.maxWidth, 100, c.allowWrap);
        EXPECT_EQ(layout.lines, c.expected) << c.text;
        ASSERT_EQ(layout.lineWidths.size(), layout.lines.size());
        EXPECT_DOUBLE_EQ(layout.size.y, static_cast<double>(layout.lines.size()) * layout.lineHeight);
    }
    TextFixture f;
    f.label->Text = "";
    const TextLayout empty = f.layout();
    EXPECT_EQ(empty.size, (Vec2{0, empty.lineHeight}));
}

TEST(GuiTextTest, LineHeightHasAFloor) {
    for (const double lineHeight : {0.0, -3.0, 0.05}) {
        TextFixture f;
        f.label->TextSize = 16;
        f.label->LineHeight = lineHeight;
        EXPECT_FLOAT_EQ(f.layout().lineHeight, 0.1f * 19);
    }
    TextFixture f;
    f.label->TextSize = 16;
    f.label->LineHeight = 2;
    EXPECT_FLOAT_EQ(f.layout().lineHeight, 38);
}

TEST(GuiTextTest, ScaledTextFindsTheLargestSizeThatFits) {
    TextFixture f;
    f.label->Text = "Hi";
    f.label->TextScaled = true;
    // The largest whole pixel size that fits: the next size up does not.
    const TextLayout small = f.layout(100, 8);
    EXPECT_LE(small.size.y, 8.5);
    const int smallSize = small.face->ascent > 0 ? [&] {
        for (int size = 1; size <= 100; ++size) {
            if (f.impl.sizedFaces->face(false, size) == small.face) return size;
        }
        return 0;
    }() : 0;
    ASSERT_GT(smallSize, 1);
    EXPECT_GT(f.impl.sizedFaces->face(false, smallSize + 1)->cellHeight, 8.5);
    const TextLayout tall = f.layout(1000, 500);
    EXPECT_EQ(tall.face, f.impl.sizedFaces->face(false, 100));  // scaled text stops at 100
    EXPECT_FLOAT_EQ(tall.scale, 1);
    const TextLayout none = f.layout(100, 0);
    EXPECT_EQ(none.face, f.impl.sizedFaces->face(false, 1));  // size 1, although it does not fit
    const TextLayout narrow = f.layout(10, 100);
    EXPECT_LE(narrow.size.x, 10.5);
}

TEST(GuiTextTest, TextBoxesShowTheirPlaceholderUnlessFocused) {
    GuiFixture f;
    auto box = f.add<TextBox>("TextBox", offset(0, 0), offset(200, 30));
    box->Text = "";
    box->PlaceholderText = "Type here";
    box->TextSize = 16;
    f.frame();
    const auto& atlas = test::bakedAtlas();
    EXPECT_EQ(box->TextBounds, (Vec2{ui::textWidth(atlas.guiFaces[1], "Type here"), 19}));

    guiCaptureFocus(*box);
    f.frame();
    EXPECT_EQ(box->TextBounds, (Vec2{0, 19}));

    GuiSystem::Impl impl(*f.model, GuiSystem::Source::StarterGui);  // a preview never counts a box as focused
    bool placeholder = false;
    EXPECT_EQ(impl.displayText(*box, *box, &placeholder), "Type here");
    EXPECT_TRUE(placeholder);
}

}  // namespace
}  // namespace brivel
