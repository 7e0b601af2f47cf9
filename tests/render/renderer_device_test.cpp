// The renderer's device, targets and readback on a headless EGL context (no display needed).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "render_test_support.h"

namespace brivel {
namespace {

using test::pixelAt;
using test::Rgba;

// Clears the scene target: the top `topRows` rows to one colour, the rest to another, then
// resolves it into the frame, as the end of a scene frame does.
void clearScene(Renderer& renderer, const float top[4], const float bottom[4], int topRows) {
    Renderer::Impl& impl = *renderer.impl();
    ASSERT_TRUE(renderer.makeCurrent());
    glBindFramebuffer(GL_FRAMEBUFFER, impl.sceneFramebuffer.id());
    glDisable(GL_SCISSOR_TEST);
    glClearColor(bottom[0], bottom[1], bottom[2], bottom[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, impl.height - topRows, impl.width, topRows);  // GL counts rows from the bottom
    glClearColor(top[0], top[1], top[2], top[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    impl.resolveScene();
}

// The last frame, read back; fails the test when there is none.
struct Frame {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    Rgba at(int x, int y) const { return pixelAt(rgba, width, x, y); }
};

Frame readFrame(Renderer& renderer) {
    Frame frame;
    EXPECT_TRUE(renderer.readback(frame.rgba, frame.width, frame.height));
    return frame;
}

TEST(RendererDevice, HeadlessStartClampsOddSizesToOne) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(0, -5, RenderSettings{}, error)) << error;
    EXPECT_EQ(renderer.width(), 1);
    EXPECT_EQ(renderer.height(), 1);
    EXPECT_TRUE(renderer.startError().empty());
    EXPECT_FALSE(renderer.adapterName().empty());
    EXPECT_NE(renderer.nativeDevice(), nullptr);
    EXPECT_NE(renderer.nativeContext(), nullptr);
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(renderer.readback(rgba, width, height));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(rgba.size(), 4u);
}

TEST(RendererDevice, ClearedFrameReadsBackTopRowFirst) {
    for (int msaa : {1, 4}) {
        SCOPED_TRACE(msaa);
        Renderer renderer;
        RenderSettings settings;
        settings.msaa = msaa;
        settings.msaaConfigured = true;  // also on a software rasteriser
        std::string error;
        ASSERT_TRUE(renderer.initHeadless(33, 17, settings, error)) << error;
        const float red[4] = {1, 0, 0, 1};
        const float blue[4] = {0, 0, 1, 1};
        clearScene(renderer, red, blue, 5);
        const Frame frame = readFrame(renderer);
        ASSERT_EQ(frame.width, 33);
        ASSERT_EQ(frame.height, 17);
        ASSERT_EQ(frame.rgba.size(), size_t(33 * 17 * 4));
        EXPECT_EQ(frame.at(0, 0), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(frame.at(32, 4), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(frame.at(16, 5), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(frame.at(32, 16), (Rgba{0, 0, 255, 255}));
    }
}

TEST(RendererDevice, SampleCountFollowsTheRequestAndTheDriver) {
    const std::vector<int> twoFourEight{2, 4, 8};
    const std::vector<int> fourOnly{4};
    const std::vector<int> twoOnly{2};
    const std::vector<int> none;
    struct Case {
        int requested;
        const std::vector<int>& supported;
        int expected;
    } cases[] = {
        {8, twoFourEight, 8}, {8, fourOnly, 4}, {3, fourOnly, 4}, {2, fourOnly, 4}, {4, twoOnly, 2},
        {4, none, 1},         {1, twoFourEight, 1}, {0, twoFourEight, 1}, {-3, twoFourEight, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Renderer::Impl::chooseSampleCount(c.requested, c.supported), c.expected)
            << "request " << c.requested;
    }
    for (int msaa : {1, 0, -7}) {
        Renderer renderer;
        RenderSettings settings;
        settings.msaa = msaa;
        std::string error;
        ASSERT_TRUE(renderer.initHeadless(4, 4, settings, error)) << error;
        EXPECT_EQ(renderer.sampleCount(), 1) << "msaa " << msaa;
    }
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(4, 4, RenderSettings{}, error)) << error;
    EXPECT_GE(renderer.sampleCount(), 1);
    EXPECT_LE(renderer.sampleCount(), 4);
}

TEST(RendererDevice, SoftwareRasteriserTakesMultisamplingOnlyWhenConfigured) {
    Renderer probe;
    std::string error;
    ASSERT_TRUE(probe.initHeadless(4, 4, RenderSettings{}, error)) << error;
    const std::string adapter = probe.adapterName();
    if (adapter.find("llvmpipe") == std::string::npos && adapter.find("softpipe") == std::string::npos)
        GTEST_SKIP() << "not a software rasteriser: " << adapter;
    EXPECT_EQ(probe.sampleCount(), 1);  // the default request of 4 is not taken
    Renderer configured;
    RenderSettings settings;
    settings.msaaConfigured = true;
    ASSERT_TRUE(configured.initHeadless(4, 4, settings, error)) << error;
    EXPECT_EQ(configured.sampleCount(), 4);
}

// llvmpipe's anisotropic sampling costs grow with the texture coordinates that perspective
// extrapolates for the pixels of a block outside a triangle: a face seen at a grazing angle made
// one tile of a frame take seconds. Every scene pixel samples the part texture, so the software
// rasteriser's texture sampler takes one sample.
TEST(RendererDevice, SoftwareRasteriserSamplesPartTexturesWithoutAnisotropy) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(4, 4, RenderSettings{}, error)) << error;
    const std::string adapter = renderer.adapterName();
    if (adapter.find("llvmpipe") == std::string::npos && adapter.find("softpipe") == std::string::npos)
        GTEST_SKIP() << "not a software rasteriser: " << adapter;
    if (!epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") && epoxy_gl_version() < 46)
        GTEST_SKIP() << "the driver has no anisotropic filtering";
    ASSERT_TRUE(renderer.makeCurrent());
    GLfloat anisotropy = 0;
    glGetSamplerParameterfv(renderer.impl()->linearSampler.id(), GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, 1.0f);
    GLint minFilter = 0;
    glGetSamplerParameteriv(renderer.impl()->linearSampler.id(), GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);  // still filtered across mip levels
}

TEST(RendererDevice, ShadowMapSizeIsClamped) {
    const std::pair<int, int> cases[] = {{100, 512}, {2048, 2048}, {100000, 8192}};
    for (const auto& [requested, expected] : cases) {
        Renderer renderer;
        RenderSettings settings;
        settings.shadowMapSize = requested;
        std::string error;
        ASSERT_TRUE(renderer.initHeadless(8, 8, settings, error)) << error;
        EXPECT_EQ(renderer.impl()->shadowMapSize, expected);
        int mapWidth = 0;
        ASSERT_TRUE(renderer.makeCurrent());
        glBindTexture(GL_TEXTURE_2D, renderer.impl()->shadowMap.id());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &mapWidth);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(mapWidth, expected);
    }
}

TEST(RendererDevice, ResizeRecreatesTargetsOnlyOnARealChange) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(20, 10, RenderSettings{}, error)) << error;
    const unsigned frame = renderer.frameShaderResource();
    ASSERT_NE(frame, 0u);
    const unsigned colour = renderer.impl()->colourTarget.id();
    renderer.resize(20, 10);
    renderer.resize(0, 50);
    renderer.resize(30, -1);
    EXPECT_EQ(renderer.frameShaderResource(), frame);
    EXPECT_EQ(renderer.impl()->colourTarget.id(), colour);
    EXPECT_EQ(renderer.width(), 20);

    renderer.resize(40, 25);
    EXPECT_EQ(renderer.width(), 40);
    EXPECT_EQ(renderer.height(), 25);
    const float green[4] = {0, 1, 0, 1};
    clearScene(renderer, green, green, 1);
    const Frame resized = readFrame(renderer);
    EXPECT_EQ(resized.width, 40);
    EXPECT_EQ(resized.height, 25);
    EXPECT_EQ(resized.at(39, 24), (Rgba{0, 255, 0, 255}));
}

TEST(RendererDevice, TwoRenderersKeepTheirOwnFrames) {
    Renderer first;
    Renderer second;
    std::string error;
    ASSERT_TRUE(first.initHeadless(8, 8, RenderSettings{}, error)) << error;
    ASSERT_TRUE(second.initHeadless(8, 8, RenderSettings{}, error)) << error;
    const float red[4] = {1, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    clearScene(first, red, red, 1);
    clearScene(second, white, white, 1);
    EXPECT_EQ(readFrame(first).at(3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(readFrame(second).at(3, 3), (Rgba{255, 255, 255, 255}));
}

TEST(RendererDevice, StartFailuresSayWhyAndDrawNothing) {
    {
        Renderer renderer;
        std::string error;
        EXPECT_FALSE(renderer.initHeadless(100000, 100000, RenderSettings{}, error));
        EXPECT_EQ(error, "colour target creation failed");
        EXPECT_EQ(renderer.startError(), error);
        std::vector<uint8_t> rgba;
        int width = 0;
        int height = 0;
        EXPECT_FALSE(renderer.readback(rgba, width, height));
        EXPECT_TRUE(rgba.empty());
        renderer.resize(10, 10);  // the context exists: targets come back with a usable size
    }
    {
        Renderer renderer;
        std::string error;
        EXPECT_FALSE(renderer.initWindow(nullptr, 10, 10, RenderSettings{}, error));
        EXPECT_EQ(error, "OpenGL 3.3 is not available");
        renderer.present();
        renderer.resize(20, 20);
        renderer.releaseCachedAssets();
        EXPECT_EQ(renderer.frameShaderResource(), 0u);
    }
}

TEST(RendererDevice, TexturesAreMadeFromTopDownRows) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(4, 4, RenderSettings{}, error)) << error;
    ASSERT_TRUE(renderer.makeCurrent());
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GlHandle plain = renderer.impl()->createTexture(pixels, 2, 2, false);
    GlHandle mipmapped = renderer.impl()->createTexture(pixels, 2, 2, true);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(mipmapped);
    uint8_t read[16] = {};
    glBindTexture(GL_TEXTURE_2D, plain.id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 16), std::vector<uint8_t>(pixels, pixels + 16));
    GLint levels = 0;
    glBindTexture(GL_TEXTURE_2D, mipmapped.id());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levels);
    EXPECT_EQ(levels, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_FALSE(renderer.impl()->createTexture(pixels, 0, 2, false));
    EXPECT_FALSE(renderer.impl()->createTexture(nullptr, 2, 2, false));
}

}  // namespace
}  // namespace brivel
