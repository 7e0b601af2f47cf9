// Drawing GUI objects: backgrounds, borders, corners, strokes, images, text, carets, clipping,
// rotation, scroll bars and the drawing order.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiImage.h"
#include "classes/GuiText.h"
#include "classes/ScrollingFrame.h"
#include "classes/UIComponents.h"
#include "core/Log.h"
#include "gui/GuiFocus.h"
#include "gui/GuiSystemImpl.h"
#include "gui/Painter.h"
#include "gui_fixture.h"
#include "platform/AssetStore.h"

namespace brivel {
namespace {

using test::GuiFixture;
using test::offset;

struct Bounds {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
};

Bounds boundsOf(const std::vector<UiVertex>& vertices, size_t first = 0, size_t count = SIZE_MAX) {
    Bounds b;
    for (size_t i = first; i < vertices.size() && i - first < count; ++i) {
        b.minX = std::min(b.minX, vertices[i].x), b.maxX = std::max(b.maxX, vertices[i].x);
        b.minY = std::min(b.minY, vertices[i].y), b.maxY = std::max(b.maxY, vertices[i].y);
    }
    return b;
}

// An uncompressed 32-bit TGA of one colour.
std::string tgaImage(int width, int height) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xff), bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xff), bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int i = 0; i < width * height; ++i) bytes += std::string("\x10\x20\x30\xff", 4);
    return bytes;
}

TEST(GuiDrawTest, BackgroundsBordersCornersAndStrokes) {
    struct Case { double transparency; double border; double corner; bool stroke; size_t vertices; };
    const Case cases[] = {
        {0, 0.5, -1, false, 6 + 24},   // rounds to a one-pixel border
        {0, 0.4, -1, false, 6},
        {0, -2, -1, false, 6},
        {0, NAN, -1, false, 6},
        {1, 3, -1, false, 0},          // no background, no border
        {1, 0, -1, true, 168},         // the stroke does not depend on the background
        {0, 3, 8, false, 84},          // rounded corners draw no border
        {0, 0, 8, true, 84 + 168},
    };
    for (const Case& c : cases) {
        GuiFixture f;
        auto frame = f.add("Frame", offset(10, 10), offset(100, 100));
        frame->BackgroundTransparency = c.transparency;
        frame->BorderSizePixel = c.border;
        if (c.corner >= 0) test::make<UICorner>("UICorner", frame)->CornerRadius = {0, c.corner};
        if (c.stroke) test::make<UIStroke>("UIStroke", frame)->Thickness = 2;
        f.frame();
        EXPECT_EQ(f.list.vertices.size(), c.vertices) << c.transparency << " " << c.border << " " << c.corner;
        if (c.border == 0.5) {
            const Bounds b = boundsOf(f.list.vertices);
            EXPECT_EQ(b.minX, 9);
            EXPECT_EQ(b.maxY, 111);
        }
        if (c.stroke && c.corner < 0) {
            const Bounds b = boundsOf(f.list.vertices);
            EXPECT_FLOAT_EQ(b.minX, 8);  // a band just outside the object
            EXPECT_FLOAT_EQ(b.maxX, 112);
        }
    }
}

TEST(GuiDrawTest, ColoursPackWithOpacityAndButtonsDarkenUnderTheMouse) {
    GuiFixture f;
    auto button = f.add("TextButton", offset(0, 0), offset(50, 50));
    button->BackgroundColor3 = {1, 0.5, -1};
    button->BackgroundTransparency = 0.25;
    button->BorderSizePixel = 0;
    dynamic_cast<TextProps&>(*button).Text = "";
    f.frame();
    EXPECT_EQ(f.list.vertices[0].color, 0xbf0080ffu);
    f.gui.onMouseMove(10, 10);
    f.frame();
    EXPECT_EQ(f.list.vertices[0].color, 0xbf0070e0u);  // x 0.88
    f.gui.onMouseButton(0, true, 10, 10);
    f.frame();
    EXPECT_EQ(f.list.vertices[0].color, 0xbf0060bfu);  // x 0.75 while pressed
}

TEST(GuiDrawTest, CornerRadiusFromScaleMakesAPill) {
    GuiFixture f;
    auto frame = f.add("Frame", offset(0, 0), offset(40, 20));
    test::make<UICorner>("UICorner", frame)->CornerRadius = {0.5, 0};
    f.frame();
    ASSERT_EQ(f.list.vertices.size(), 84u);
    EXPECT_FLOAT_EQ(f.list.vertices[1].x, 40);  // the rim starts at (x + w, y + h - r)
    EXPECT_FLOAT_EQ(f.list.vertices[1].y, 10);
}

TEST(GuiDrawTest, ImagesFitCropAndBatch) {
    struct Case { int32_t scaleType; Vec2 rectSize; std::string expected; };
    const Case cases[] = {
        {3, {0, 0}, "0,25 100x50 uv 0-1"},       // Fit
        {4, {0, 0}, "0,0 100x100 uv 0.25-0.75"}, // Crop: the middle half of the width
        {0, {0, 0}, "0,0 100x100 uv 0-1"},       // Stretch
        {0, {0, 50}, "0,0 100x100 uv 0-1"},      // a zero component shows the whole image
        {0, {100, 50}, "0,0 100x100 uv 0-0.5"},
    };
    for (const Case& c : cases) {
        GuiFixture f;
        AssetStore store;
        store.packageFiles = std::make_shared<const std::map<std::string, std::string>>(
            std::map<std::string, std::string>{{"pictures/wide.tga", tgaImage(200, 100)}});
        f.model->assetStore = &store;
        auto image = f.add<ImageLabel>("ImageLabel", offset(0, 0), offset(100, 100));
        image->Image = "bvasset://pictures/wide.tga";
        image->BackgroundTransparency = 1;
        image->ScaleType = c.scaleType;
        image->ImageRectSize = c.rectSize;
        f.frame();
        f.list.closeBatch();
        ASSERT_EQ(f.list.vertices.size(), 6u);
        ASSERT_EQ(f.list.batches.size(), 2u);
        EXPECT_EQ(f.list.batches[0].vertexCount, 6u);
        ASSERT_NE(f.list.batches[0].image, nullptr);
        EXPECT_EQ(f.list.batches[0].image->width, 200);
        EXPECT_EQ(f.list.batches[1].image, nullptr);  // the atlas is current again
        const auto& v = f.list.vertices;
        char text[96];
        std::snprintf(text, sizeof text, "%g,%g %gx%g uv %g-%g", v[0].x, v[0].y, v[2].x - v[0].x, v[2].y - v[0].y,
                      v[0].u, v[1].u);
        EXPECT_EQ(text, c.expected);
        f.model->assetStore = nullptr;
    }
}

TEST(GuiDrawTest, ImagesThatFailAreReportedOncePerId) {
    std::vector<std::string> warnings;
    Log::setSink([&](LogLevel level, std::string_view category, std::string_view message) {
        if (level == LogLevel::Warn && category == "Gui") warnings.emplace_back(message);
    });
    {
        GuiFixture f;
        AssetStore store;
        store.packageFiles = std::make_shared<const std::map<std::string, std::string>>(
            std::map<std::string, std::string>{{"bad.png", "not an image"}});
        f.model->assetStore = &store;
        for (int i = 0; i < 2; ++i) {
            f.add<ImageLabel>("ImageLabel", offset(0, 0), offset(10, 10))->Image = "bvasset://missing.png";
            f.add<ImageLabel>("ImageLabel", offset(0, 0), offset(10, 10))->Image = "bvasset://bad.png";
        }
        f.frame();
        f.frame();
        f.model->assetStore = nullptr;
    }
    Log::setSink(nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("Image bvasset://missing.png could not be loaded: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1], "Image bvasset://bad.png is not a PNG, JPEG, BMP or TGA image");
}

TEST(GuiDrawTest, ImagesFromTheWebAreDrawnOnceTheyArriveWithoutHoldingTheFrame) {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int asked = 0;
    AssetStore store;
    store.fetcher = [&](const std::string&, std::string& bytes, std::string&) {
        std::unique_lock lock(mutex);
        ++asked;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(3), [&] { return open; });  // a slow server
        bytes = tgaImage(2, 2);
        return true;
    };
    {
        GuiFixture f;
        f.model->assetStore = &store;
        for (int i = 0; i < 4; ++i)
            f.add<ImageLabel>("ImageLabel", offset(i * 20, 0), offset(10, 10))->Image = "bvassetid://" + std::to_string(40 + i);
        auto imageBatches = [&] {
            return std::count_if(f.list.batches.begin(), f.list.batches.end(), [](const UiBatch& b) { return b.image != nullptr; });
        };
        f.frame();  // the four fetches wait for the server; the frame does not
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked == 4; }));
        }
        EXPECT_EQ(imageBatches(), 0);
        f.frame();
        EXPECT_EQ(imageBatches(), 0);
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
        for (int i = 0; i < 400 && imageBatches() < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            f.frame();
        }
        EXPECT_EQ(imageBatches(), 4);
        EXPECT_EQ(asked, 4);  // each id fetched once
        f.model->assetStore = nullptr;
    }
}

TEST(GuiDrawTest, TextAlignsInsideThePaddingAndStartsOnWholePixels) {
    const auto& face = test::bakedAtlas().guiFaces[1];
    struct Case { int32_t xAlign, yAlign; float lineLeft, lineTop; };
    const float width = ui::textWidth(face, "Hi");
    const Case cases[] = {
        {0, 0, 10 + 4, 20 + 2},
        {1, 0, std::floor(10 + 200 - 6 - width), 22},  // the right end at x + w - right padding
        {2, 1, std::floor(14 + (190 - width) / 2), std::floor(22 + (62 - 19) / 2.0f)},
        {2, 2, std::floor(14 + (190 - width) / 2), 22 + 62 - 19},
    };
    for (const Case& c : cases) {
        GuiFixture f;
        auto label = f.add<TextLabel>("TextLabel", offset(10, 20), offset(200, 70));
        label->Text = "Hi";
        label->TextSize = 16;
        label->TextXAlignment = c.xAlign;
        label->TextYAlignment = c.yAlign;
        label->BackgroundTransparency = 1;
        auto padding = test::make<UIPadding>("UIPadding", label);
        padding->PaddingLeft = {0, 4}, padding->PaddingRight = {0, 6}, padding->PaddingTop = {0, 2}, padding->PaddingBottom = {0, 6};
        f.frame();
        ASSERT_EQ(f.list.vertices.size(), 12u);
        EXPECT_EQ(f.list.vertices[0].x, c.lineLeft + static_cast<float>(face.glyphs['H' - 32].xOffset)) << c.xAlign;
        EXPECT_EQ(f.list.vertices[0].y, c.lineTop) << c.yAlign;
    }
}

TEST(GuiDrawTest, TextAtSizesThatAreNotBakedIsDrawnOneTexelPerPixel) {
    for (const double size : {14.0, 27.0, 75.0}) {
        SCOPED_TRACE(size);
        GuiFixture f;
        auto label = f.add<TextLabel>("TextLabel", offset(0, 0), offset(700, 120));
        label->Text = "Outlined text, size 14";
        label->TextSize = size;
        label->BackgroundTransparency = 1;
        f.frame();
        // The glyphs come from a page image of their own, between two changes of texture.
        ASSERT_EQ(f.list.batches.size(), 2u);
        const UiBatch& glyphs = f.list.batches[0];
        ASSERT_NE(glyphs.image, nullptr);
        EXPECT_EQ(f.list.batches[1].image, nullptr);
        const UiImage& page = *glyphs.image;
        ASSERT_EQ(glyphs.vertexCount, 19u * 6u);  // the letters and the comma, not the spaces
        int inked = 0;
        for (uint32_t q = 0; q < glyphs.vertexCount; q += 6) {
            const UiVertex& topLeft = f.list.vertices[glyphs.firstVertex + q];
            const UiVertex& bottomRight = f.list.vertices[glyphs.firstVertex + q + 2];
            EXPECT_FLOAT_EQ(bottomRight.x - topLeft.x, (bottomRight.u - topLeft.u) * static_cast<float>(page.width));
            EXPECT_FLOAT_EQ(bottomRight.y - topLeft.y, (bottomRight.v - topLeft.v) * static_cast<float>(page.height));
            EXPECT_EQ(topLeft.x, std::floor(topLeft.x));
            const int u = static_cast<int>(topLeft.u * static_cast<float>(page.width));
            const int v = static_cast<int>(topLeft.v * static_cast<float>(page.height));
            const int w = static_cast<int>(std::lround((bottomRight.u - topLeft.u) * static_cast<float>(page.width)));
            const int h = static_cast<int>(std::lround((bottomRight.v - topLeft.v) * static_cast<float>(page.height)));
            bool ink = false;
            for (int y = v; y < v + h && !ink; ++y)
                for (int x = u; x < u + w && !ink; ++x) ink = page.pixels[(static_cast<size_t>(y) * page.width + x) * 4 + 3] > 128;
            inked += ink;
        }
        EXPECT_EQ(inked, 19);
        EXPECT_FLOAT_EQ(static_cast<float>(label->TextBounds.y), static_cast<float>(f.list.vertices[2].y - f.list.vertices[0].y));

        // The page holds a copy of the atlas: labels with backgrounds at that size and at a baked
        // one still draw from one texture.
        for (int i = 0; i < 3; ++i) {
            auto other = f.add<TextLabel>("TextLabel", offset(0, 130 + i * 30), offset(200, 25));
            other->Text = "Label";
            other->TextSize = i == 0 ? 16 : size;
        }
        f.frame();
        ASSERT_EQ(f.list.batches.size(), 2u);
        ASSERT_NE(f.list.batches[0].image, nullptr);
        EXPECT_EQ(f.list.batches[0].vertexCount, f.list.vertices.size());
        EXPECT_EQ(f.list.batches[1].image, nullptr);
    }
}

TEST(GuiDrawTest, TextStrokesDrawEightCopiesFirst) {
    GuiFixture f;
    auto label = f.add<TextLabel>("TextLabel", offset(0, 0), offset(200, 30));
    label->Text = "H";
    label->BackgroundTransparency = 1;
    label->TextStrokeTransparency = 0.5;
    label->TextStrokeColor3 = {1, 0, 0};
    f.frame();
    ASSERT_EQ(f.list.vertices.size(), 9u * 6u);
    EXPECT_EQ(f.list.vertices[0].color, 0x800000ffu);
    EXPECT_EQ(f.list.vertices[0].x + 1, f.list.vertices[8 * 6].x);  // first copy at (-1, -1)
    EXPECT_EQ(f.list.vertices[8 * 6].color, 0xff000000u);
}

TEST(GuiDrawTest, AFocusedEmptyTextBoxBlinksACaretAtItsAlignmentStart) {
    GuiFixture f;
    auto box = f.add<TextBox>("TextBox", offset(10, 10), offset(200, 40));
    box->Text = "";
    box->TextXAlignment = 0;
    box->TextColor3 = {0, 1, 0};
    box->BackgroundTransparency = 1;
    f.frame();
    EXPECT_TRUE(f.list.vertices.empty());
    guiCaptureFocus(*box);
    f.frame(800, 600, 0.25);
    ASSERT_EQ(f.list.vertices.size(), 6u);
    EXPECT_EQ(f.list.vertices[0].x, 11);
    EXPECT_EQ(f.list.vertices[0].color, 0xff00ff00u);
    EXPECT_FLOAT_EQ(f.list.vertices[2].x - f.list.vertices[0].x, 1.5f);
    f.frame(800, 600, 0.35);  // 0.6 s into the second: hidden
    EXPECT_TRUE(f.list.vertices.empty());
    f.frame(800, 600, 0.5);
    EXPECT_EQ(f.list.vertices.size(), 6u);
}

TEST(GuiDrawTest, ClipsDescendantsCutsChildrenAtTheEdge) {
    GuiFixture f;
    auto parent = f.add("Frame", offset(0, 0), offset(100, 100));
    parent->ClipsDescendants = true;
    parent->BackgroundTransparency = 1;
    auto child = f.add("Frame", offset(80, 80), offset(40, 40), parent);
    child->BorderSizePixel = 0;
    auto outside = f.add("Frame", offset(200, 200), offset(40, 40), parent);
    f.frame();
    const Bounds b = boundsOf(f.list.vertices);
    EXPECT_EQ(b.minX, 80);
    EXPECT_EQ(b.maxX, 100);
    EXPECT_EQ(b.maxY, 100);
    EXPECT_EQ(f.gui.objectAt(90, 90), child);
    EXPECT_EQ(f.gui.objectAt(110, 110), nullptr);  // cut away
    EXPECT_EQ(f.gui.objectAt(210, 210), nullptr);  // drawn as nothing, hit as nothing
    EXPECT_EQ(test::absRect(*outside), "200,200 40x40");
}

TEST(GuiDrawTest, ClippingInterpolatesPositionsTextureCoordinatesAndColours) {
    GuiFixture f;
    GuiSystem::Impl impl(*f.model, GuiSystem::Source::PlayerGui);
    UiDrawList out;
    impl.list = &out;
    impl.scratch.vertices = {{0, 0, 0, 0, 0xff000000u}, {100, 0, 1, 0, 0xff0000ffu}, {0, 100, 0, 1, 0xff000000u},
                             {10, 10, 0, 0, 1}};  // a trailing vertex is dropped
    const GuiSystem::Impl::Rect clip{0, 0, 50, 100};
    impl.flush(&clip);
    EXPECT_TRUE(impl.scratch.vertices.empty());
    ASSERT_EQ(out.vertices.size(), 6u);  // a quadrilateral as a fan of two
    bool foundCut = false;
    for (const UiVertex& v : out.vertices) {
        EXPECT_LE(v.x, 50);
        if (v.x == 50 && v.y == 0) {
            foundCut = true;
            EXPECT_FLOAT_EQ(v.u, 0.5f);
            EXPECT_EQ(v.color, 0xff000080u);  // 127.5 rounds to 128
        }
    }
    EXPECT_TRUE(foundCut);
}

TEST(GuiDrawTest, RotationTurnsTheSubtreeButNotTheHitRectangles) {
    GuiFixture f;
    auto parent = f.add("Frame", offset(0, 0), offset(100, 50));
    parent->Rotation = 90;
    parent->BorderSizePixel = 0;
    auto child = f.add("Frame", offset(0, 0), offset(10, 10), parent);
    child->BorderSizePixel = 0;
    f.frame();
    ASSERT_EQ(f.list.vertices.size(), 12u);
    EXPECT_NEAR(f.list.vertices[0].x, 75, 1e-4);  // (0, 0) about (50, 25)
    EXPECT_NEAR(f.list.vertices[0].y, -25, 1e-4);
    EXPECT_NEAR(f.list.vertices[6].x, 75, 1e-4);  // the child turns with it
    EXPECT_NEAR(f.list.vertices[6].y, -25, 1e-4);
    EXPECT_EQ(f.gui.objectAt(5, 5), child);
    EXPECT_EQ(f.gui.objectAt(90, 40), parent);
    EXPECT_EQ(child->AbsoluteRotation, 90);
}

TEST(GuiDrawTest, ScrollBarsShowTheVisiblePartOfTheCanvas) {
    GuiFixture f;
    auto scroller = f.add<ScrollingFrame>("ScrollingFrame", offset(0, 0), offset(100, 100));
    scroller->CanvasSize = {{1, 0}, {0, 400}};
    scroller->CanvasPosition = {0, 300};
    scroller->BackgroundTransparency = 1;
    f.frame();
    ASSERT_EQ(f.list.vertices.size(), 84u);
    const Bounds bar = boundsOf(f.list.vertices);
    EXPECT_FLOAT_EQ(bar.minX, 88);
    EXPECT_FLOAT_EQ(bar.maxX, 100);
    EXPECT_FLOAT_EQ(bar.minY, 75);
    EXPECT_FLOAT_EQ(bar.maxY, 100);
}

TEST(GuiDrawTest, ZIndexOrdersSiblingsAndChildrenStayAboveTheirParent) {
    GuiFixture f;
    auto first = f.add("Frame", offset(0, 0), offset(50, 50));
    auto second = f.add("Frame", offset(25, 25), offset(50, 50));
    first->ZIndex = 2;
    second->ZIndex = 1;
    auto child = f.add("Frame", offset(0, 0), offset(10, 10), second);
    child->ZIndex = 0;
    f.frame();
    EXPECT_EQ(f.gui.objectAt(30, 30), first);
    EXPECT_EQ(f.gui.objectAt(60, 60), second);
    EXPECT_EQ(f.gui.objectAt(27, 27), first);
    first->ZIndex = 1;  // equal: child order
    f.frame();
    EXPECT_EQ(f.gui.objectAt(30, 30), child);
    // Screen GUIs stack by DisplayOrder.
    auto top = test::make<ScreenGui>("ScreenGui", f.playerGui);
    top->IgnoreGuiInset = true;
    auto cover = f.add("Frame", offset(0, 0), offset(100, 100), top);
    f.frame();
    EXPECT_EQ(f.gui.objectAt(30, 30), cover);
    top->DisplayOrder = -1;
    f.frame();
    EXPECT_EQ(f.gui.objectAt(30, 30), child);
}

}  // namespace
}  // namespace brivel
