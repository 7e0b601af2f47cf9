// The engine GUI overlay drawn through Dear ImGui's OpenGL 3 back end into a real context on the
// virtual display: whole lists of many vertices, batch chunking, and the texture cache.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ImGuiGlContext.h"
#include "gui/UiDrawList.h"
#include "studio/projects/play/OverlayTextures.h"

namespace studio::test {
namespace {

using brivel::test::Rgba;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

void addQuad(brivel::UiDrawList& list, float x0, float y0, float x1, float y1, std::uint32_t colour) {
    const brivel::UiVertex corners[6] = {{x0, y0, 0, 0, colour}, {x1, y0, 1, 0, colour}, {x1, y1, 1, 1, colour},
                                         {x0, y0, 0, 0, colour}, {x1, y1, 1, 1, colour}, {x0, y1, 0, 1, colour}};
    list.vertices.insert(list.vertices.end(), std::begin(corners), std::end(corners));
}

class OverlayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        std::string error;
        ASSERT_TRUE(gl.init(error)) << error;
        // A white atlas: vertex colours show as they are.
        atlasPixels.assign(4 * 4 * 4, 255);
        list.atlasPixels = atlasPixels.data();
        list.atlasWidth = 4;
        list.atlasHeight = 4;
        list.atlasVersion = 1;
    }

    void TearDown() override {
        gl.makeCurrent();
        overlay.release();
    }

    void frame(const std::function<void(ImDrawList&)>& draw) { gl.frame(draw); }
    Rgba at(int x, int y) const { return gl.at(x, y); }

    // The indices of every command of the draw list.
    static unsigned indexCount(const ImDrawList& list) {
        unsigned count = 0;
        for (const ImDrawCmd& command : list.CmdBuffer) count += command.ElemCount;
        return count;
    }

    ImGuiGlContext gl{kWidth, kHeight};
    std::vector<std::uint8_t> atlasPixels;
    brivel::UiDrawList list;
    ui::OverlayTextures overlay;
    int device = 1;  // any non-null handle: the textures go to the current context
};

TEST_F(OverlayFixture, AListOfMoreThanThirtyThousandVerticesDrawsWhole) {
    // 160 x 120 cells of 2 x 2 pixels, one quad each: 115200 vertices in one batch, colours in a
    // pattern that a dropped or misplaced chunk would break.
    for (int row = 0; row < 120; ++row) {
        for (int column = 0; column < 160; ++column) {
            const std::uint32_t colour = (row + column) % 2 ? rgba(255, 0, 0, 255) : rgba(0, 255, 0, 255);
            addQuad(list, float(column * 2), float(row * 2), float(column * 2 + 2), float(row * 2 + 2), colour);
        }
    }
    ASSERT_GT(list.vertices.size(), 65536u);
    frame([&](ImDrawList& target) { overlay.draw(&target, list, 0, 0, kWidth, kHeight, &device); });

    int wrong = 0;
    for (int row = 0; row < 120; ++row) {
        for (int column = 0; column < 160; ++column) {
            const Rgba expected = (row + column) % 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
            if (!(at(column * 2 + 1, row * 2 + 1) == expected)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(OverlayFixture, TheListIsMovedAndClippedToItsRectangle) {
    addQuad(list, 0, 0, 100, 100, rgba(255, 255, 0, 255));
    frame([&](ImDrawList& target) { overlay.draw(&target, list, 40, 30, 50, 20, &device); });
    EXPECT_EQ(at(45, 35), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(at(88, 48), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(at(35, 35), (Rgba{0, 0, 51, 255}));  // left of the rectangle
    EXPECT_EQ(at(95, 35), (Rgba{0, 0, 51, 255}));  // right of it: clipped
    EXPECT_EQ(at(45, 55), (Rgba{0, 0, 51, 255}));  // below it: clipped
}

TEST_F(OverlayFixture, BatchesAreEmittedInWholeTrianglesAndChunks) {
    list.vertices.resize(70000 + 7 + 2, brivel::UiVertex{1, 1, 0, 0, rgba(255, 255, 255, 255)});
    struct Case {
        std::uint32_t first, count;
        unsigned indices;
    };
    const std::vector<Case> cases = {
        {0, 7, 6},            // two triangles; the odd vertex is left out
        {7, 2, 0},            // no whole triangle: nothing
        {9, 70000, 69999},    // 30000, 30000 and 9999
        {70000, 100, 0},      // past the end of the vertices: skipped
        {3, 0, 0},            // empty
    };
    for (const Case& c : cases) {
        list.batches = {brivel::UiBatch{c.first, c.count, nullptr}};
        unsigned indices = 0;
        int vertexOffsets = 0;
        frame([&](ImDrawList& target) {
            const unsigned before = indexCount(target);
            overlay.draw(&target, list, 0, 0, kWidth, kHeight, &device);
            indices = indexCount(target) - before;
            for (const ImDrawCmd& command : target.CmdBuffer) vertexOffsets += command.VtxOffset != 0;
            // Every command's indices stay inside the 16-bit range of its vertices.
            for (const ImDrawCmd& command : target.CmdBuffer) {
                for (unsigned i = 0; i < command.ElemCount; ++i) {
                    const unsigned vertex = command.VtxOffset + target.IdxBuffer[int(command.IdxOffset + i)];
                    ASSERT_LT(vertex, unsigned(target.VtxBuffer.Size));
                }
            }
        });
        EXPECT_EQ(indices, c.indices) << c.first << " + " << c.count;
        if (c.count == 70000) {
            EXPECT_GE(vertexOffsets, 1);  // a new vertex range was begun
        }
    }
}

TEST_F(OverlayFixture, AListWithoutBatchesOrAtlasPixels) {
    addQuad(list, 10, 10, 20, 20, rgba(0, 0, 255, 255));
    // No batches: every vertex samples the atlas.
    frame([&](ImDrawList& target) { overlay.draw(&target, list, 0, 0, kWidth, kHeight, &device); });
    EXPECT_EQ(at(15, 15), (Rgba{0, 0, 255, 255}));
    // No atlas pixels, or no device: nothing.
    list.atlasPixels = nullptr;
    frame([&](ImDrawList& target) { overlay.draw(&target, list, 0, 0, kWidth, kHeight, &device); });
    EXPECT_EQ(at(15, 15), (Rgba{0, 0, 51, 255}));
    list.atlasPixels = atlasPixels.data();
    overlay.release();
    frame([&](ImDrawList& target) { overlay.draw(&target, list, 0, 0, kWidth, kHeight, nullptr); });
    EXPECT_EQ(at(15, 15), (Rgba{0, 0, 51, 255}));
}

TEST_F(OverlayFixture, ImagesAndTheAtlasKeepTheirTexturesUntilTheyChange) {
    // The atlas: one texture per identity and pixel pointer.
    const unsigned first = overlay.atlas(list, &device);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(overlay.atlas(list, &device), first);
    list.atlasVersion = 2;
    const unsigned second = overlay.atlas(list, &device);
    ASSERT_NE(second, 0u);
    EXPECT_FALSE(glIsTexture(first));
    std::vector<std::uint8_t> moved = atlasPixels;
    list.atlasPixels = moved.data();
    const unsigned third = overlay.atlas(list, &device);
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_EQ(overlay.atlas(list, &device), third);

    // An image drawn in two frames has one texture, which goes with the image.
    auto picture = std::make_shared<brivel::UiImage>();
    picture->width = 2;
    picture->height = 2;
    picture->pixels = {255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255};
    list.atlasPixels = atlasPixels.data();
    addQuad(list, 0, 0, 10, 10, rgba(255, 255, 255, 255));
    list.useTexture(picture);
    addQuad(list, 50, 50, 60, 60, rgba(255, 255, 255, 255));
    list.closeBatch();
    for (int i = 0; i < 2; ++i) {
        frame([&](ImDrawList& target) { overlay.draw(&target, list, 0, 0, kWidth, kHeight, &device); });
        EXPECT_EQ(at(55, 55), (Rgba{255, 0, 255, 255}));
        EXPECT_EQ(at(5, 5), (Rgba{255, 255, 255, 255}));
    }
    EXPECT_EQ(overlay.imageCount(), 1u);
    const unsigned texture = overlay.image(picture, &device);
    ASSERT_NE(texture, 0u);
    EXPECT_TRUE(glIsTexture(texture));
    list.batches.clear();
    picture.reset();
    auto other = std::make_shared<brivel::UiImage>();
    other->width = 1;
    other->height = 1;
    other->pixels = {1, 2, 3, 4};
    overlay.image(other, &device);
    EXPECT_FALSE(glIsTexture(texture));  // the dead image's texture was freed by the lookup
    EXPECT_EQ(overlay.imageCount(), 1u);

    // Pixels shorter than the stated size make no texture.
    auto shortImage = std::make_shared<brivel::UiImage>();
    shortImage->width = 4;
    shortImage->height = 4;
    shortImage->pixels.assign(8, 0);
    EXPECT_EQ(overlay.image(shortImage, &device), 0u);

    overlay.release();
    EXPECT_EQ(overlay.imageCount(), 0u);
}

}  // namespace
}  // namespace studio::test
