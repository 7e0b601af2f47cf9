// The overlay over a window's back buffer, under Xvfb.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/UiDrawList.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "render/Window.h"
#include "render_test_support.h"

namespace brivel {
namespace {

using test::Rgba;

constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

void addQuad(UiDrawList& list, float x0, float y0, float x1, float y1, uint32_t colour) {
    const UiVertex corners[6] = {{x0, y0, 0, 0, colour}, {x1, y0, 1, 0, colour}, {x1, y1, 1, 1, colour},
                                 {x0, y0, 0, 0, colour}, {x1, y1, 1, 1, colour}, {x0, y1, 0, 1, colour}};
    list.vertices.insert(list.vertices.end(), std::begin(corners), std::end(corners));
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        std::string error;
        ASSERT_TRUE(window.create(kWidth, kHeight, "overlay", false, error)) << error;
        RenderSettings settings;
        settings.vsync = false;
        ASSERT_TRUE(renderer.initWindow(window.nativeHandle(), kWidth, kHeight, settings, error)) << error;
        atlas.assign(4 * 4 * 4, 255);
        list.atlasPixels = atlas.data();
        list.atlasWidth = 4;
        list.atlasHeight = 4;
        list.atlasVersion = 1;
    }

    // A dark back buffer, then the overlay; read before it is shown. Pixels top row first.
    // Returns the overlay's draw calls.
    int frame() {
        clearBackBuffer();
        const int before = renderer.stats().drawCalls;
        renderer.renderOverlay(list);
        const int calls = renderer.stats().drawCalls - before;
        back.assign(size_t(kWidth) * kHeight * 4, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        renderer.present();
        return calls;
    }

    void clearBackBuffer() {
        renderer.makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    Rgba at(int x, int y) const { return test::pixelAt(back, kWidth, x, kHeight - 1 - y); }

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    Window window;
    Renderer renderer;
    std::vector<uint8_t> atlas;
    UiDrawList list;
    std::vector<uint8_t> back;
};

TEST_F(OverlayTest, QuadLandsOnThePixelsItsCoordinatesSay) {
    addQuad(list, 10, 20, 40, 50, rgba(255, 0, 0, 255));
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(at(10, 20), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(39, 49), (Rgba{255, 0, 0, 255}));
    EXPECT_NE(at(40, 35), (Rgba{255, 0, 0, 255}));
    EXPECT_NE(at(25, 50), (Rgba{255, 0, 0, 255}));
    EXPECT_NE(at(9, 35), (Rgba{255, 0, 0, 255}));
    EXPECT_NE(at(25, 19), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(renderer.impl()->uiVertexCapacity, 4096u);
}

TEST_F(OverlayTest, HalfTransparentQuadBlends) {
    addQuad(list, 0, 0, kWidth, kHeight, rgba(0, 0, 0, 255));
    addQuad(list, 10, 10, 50, 50, rgba(255, 255, 255, 128));
    frame();
    const Rgba c = at(30, 30);
    EXPECT_NEAR(c.r, 128, 2) << c;
    EXPECT_NEAR(c.g, 128, 2) << c;
}

TEST_F(OverlayTest, BatchesDrawTheirImagesAndSkipBadOnes) {
    auto green = std::make_shared<UiImage>();
    green->width = 2;
    green->height = 2;
    green->pixels = std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    auto empty = std::make_shared<UiImage>();
    addQuad(list, 0, 0, 20, 20, rgba(255, 0, 0, 255));
    addQuad(list, 30, 0, 50, 20, rgba(255, 255, 255, 255));
    addQuad(list, 60, 0, 80, 20, rgba(255, 255, 255, 255));
    addQuad(list, 90, 0, 110, 20, rgba(0, 0, 255, 255));
    list.batches = {UiBatch{0, 6, nullptr}, UiBatch{6, 6, green}, UiBatch{12, 6, empty}, UiBatch{18, 6, nullptr},
                    UiBatch{24, 6, nullptr}};  // the last one runs past the vertices
    EXPECT_EQ(frame(), 3);
    EXPECT_EQ(at(10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(40, 10), (Rgba{0, 255, 0, 255}));
    EXPECT_NE(at(70, 10), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(100, 10), (Rgba{0, 0, 255, 255}));

    // A freed image's texture goes on the next batched frame.
    list.batches[1].image = nullptr;
    green.reset();
    frame();
    for (const auto& [address, entry] : renderer.impl()->imageTextures) {
        if (entry.second) {
            EXPECT_FALSE(entry.first.expired());
        }
    }
    EXPECT_LE(renderer.impl()->imageTextures.size(), 1u);  // at most the empty image's entry
    EXPECT_EQ(at(40, 10), (Rgba{255, 255, 255, 255}));
}

TEST_F(OverlayTest, AtlasFollowsItsVersionAndTheBufferGrows) {
    addQuad(list, 0, 0, 20, 20, rgba(255, 255, 255, 255));
    frame();
    EXPECT_EQ(at(10, 10), (Rgba{255, 255, 255, 255}));
    std::fill(atlas.begin(), atlas.end(), 0);  // new pixels, same version: the old texture stays
    frame();
    EXPECT_EQ(at(10, 10), (Rgba{255, 255, 255, 255}));
    list.atlasVersion = 2;
    frame();
    EXPECT_NE(at(10, 10), (Rgba{255, 255, 255, 255}));

    list.vertices.resize(5001, UiVertex{});
    frame();
    EXPECT_EQ(renderer.impl()->uiVertexCapacity, 7501u);
}

}  // namespace
}  // namespace brivel
