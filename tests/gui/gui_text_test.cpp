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

TEST(GuiTextTest, TextSizePicksTheSmallestFaceNotBelowItAndScalesIt) {
    const ui::Atlas& atlas = test::bakedAtlas();
    struct Case { double size; int face; float scale; };
    const Case cases[] = {
        {14, 1, 0.875f}, {12, 0, 1}, {12.5, 1, 12.5f / 16}, {30, 3, 1}, {61, 5, 61.0f / 60},
        {200, 5, 200.0f / 60}, {0, 0, 1.0f / 12}, {-5, 0, 1.0f / 12}, {NAN, 0, 1.0f / 12},
    };
    for (const Case& c : cases) {
        TextFixture f;
        f.label->Text = "Hi";
        f.label->TextSize = c.size;
        const TextLayout layout = f.layout();
        EXPECT_EQ(layout.face, &atlas.guiFaces[static_cast<size_t>(c.face)]) << c.size;
        EXPECT_FLOAT_EQ(layout.scale, c.scale) << c.size;
        EXPECT_FLOAT_EQ(layout.lineHeight, static_cast<float>(layout.face->cellHeight) * c.scale);
        EXPECT_FLOAT_EQ(static_cast<float>(layout.size.x), ui::textWidth(*layout.face, "Hi") * c.scale);
    }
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
    const TextLayout small = f.layout(100, 8);
    EXPECT_LE(small.size.y, 8.5);
    EXPECT_GT(small.size.y, 8.0);  // within the bisection's precision
    const TextLayout tall = f.layout(1000, 500);
    EXPECT_LE(tall.scale * 60, 100.0f);
    EXPECT_GT(tall.scale * 60, 99.0f);
    const TextLayout none = f.layout(100, 0);
    EXPECT_FLOAT_EQ(none.scale, 1.0f / 12);  // size 1, although it does not fit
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
