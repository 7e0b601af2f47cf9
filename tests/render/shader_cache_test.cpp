// Programs: each compiles and links, and the binary cache hits, survives damage and follows
// the driver.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "render/ShaderCache.h"
#include "render/Shaders.h"
#include "render_test_support.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// LOCALAPPDATA pointed at a folder of this test's own.
class ShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("LOCALAPPDATA");
        previous = old ? old : "";
        setenv("LOCALAPPDATA", scratch.path.c_str(), 1);
    }
    void TearDown() override { setenv("LOCALAPPDATA", previous.c_str(), 1); }

    fs::path cacheFolder() const { return scratch.path / "Brivel" / "shadercache"; }

    std::vector<fs::path> cacheFiles() const {
        std::vector<fs::path> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(cacheFolder(), ignored)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Starts a headless renderer; returns (compiled, loaded).
    std::pair<int, int> start() {
        Renderer renderer;
        std::string error;
        EXPECT_TRUE(renderer.initHeadless(8, 8, RenderSettings{}, error)) << error;
        return {renderer.impl()->programsCompiled, renderer.impl()->programsLoaded};
    }

    test::ScratchFolder scratch;
    std::string previous;
};

TEST_F(ShaderCacheTest, EveryProgramCompilesAndLinks) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(8, 8, RenderSettings{}, error)) << error;
    const Renderer::Impl& impl = *renderer.impl();
    for (const GlHandle* program : {&impl.sceneProgram, &impl.shadowProgram, &impl.skyProgram, &impl.uiProgram}) {
        ASSERT_TRUE(*program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program->id(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
    // The blocks keep the layout the CPU side writes.
    GLint frameSize = 0;
    glGetActiveUniformBlockiv(impl.sceneProgram.id(), glGetUniformBlockIndex(impl.sceneProgram.id(), "Frame"),
                              GL_UNIFORM_BLOCK_DATA_SIZE, &frameSize);
    EXPECT_EQ(frameSize, 864);
    GLint objectSize = 0;
    glGetActiveUniformBlockiv(impl.sceneProgram.id(), glGetUniformBlockIndex(impl.sceneProgram.id(), "Object"),
                              GL_UNIFORM_BLOCK_DATA_SIZE, &objectSize);
    EXPECT_EQ(objectSize, 176);
}

TEST_F(ShaderCacheTest, SecondStartLoadsEveryProgramFromTheCache) {
    EXPECT_EQ(start(), std::make_pair(4, 0));
    const std::vector<fs::path> files = cacheFiles();
    ASSERT_EQ(files.size(), 4u);
    for (const fs::path& file : files)
        EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("[0-9a-f]{16}\\.cso"))) << file;
    EXPECT_EQ(start(), std::make_pair(0, 4));
    EXPECT_EQ(cacheFiles(), files);
}

TEST_F(ShaderCacheTest, DamagedFilesAreCompiledAgainAndRewritten) {
    ASSERT_EQ(start(), std::make_pair(4, 0));
    const std::vector<fs::path> files = cacheFiles();
    ASSERT_EQ(files.size(), 4u);
    // Empty, truncated, garbage, and one whose payload the driver refuses although its
    // header and checksum are sound.
    fs::resize_file(files[0], 0);
    fs::resize_file(files[1], fs::file_size(files[1]) / 2);
    {
        std::ofstream garbage(files[2], std::ios::binary | std::ios::trunc);
        garbage << "not a program binary at all";
    }
    {
        std::ifstream in(files[3], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        ASSERT_GT(bytes.size(), 64u);
        const size_t header = 24;
        for (size_t i = header; i < bytes.size(); ++i) bytes[i] = char(0x5A);
        uint64_t h = 0x14650fb0739d0383ull;
        for (size_t i = header; i < bytes.size(); ++i) h = (h ^ uint8_t(bytes[i])) * 0x100000001b3ull;
        std::memcpy(bytes.data() + 16, &h, sizeof h);
        std::ofstream out(files[3], std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    EXPECT_EQ(start(), std::make_pair(4, 0));
    EXPECT_EQ(start(), std::make_pair(0, 4));
    EXPECT_EQ(cacheFiles(), files);
}

TEST_F(ShaderCacheTest, KeyFollowsTheSourcesAndTheDriver) {
    const ProgramSource scene{"scene", shaders::kCommon, shaders::kScene, "VSMain", "PSMain"};
    const std::string driver = std::string("Mesa") + '\xff' + "llvmpipe" + '\xff' + "4.5";
    const uint64_t key = ShaderCache::programKey(scene, driver);
    EXPECT_EQ(ShaderCache::programKey(scene, driver), key);
    for (const std::string& other : {std::string("Mesa") + '\xff' + "llvmpipe" + '\xff' + "4.6",
                                     std::string("Other") + '\xff' + "llvmpipe" + '\xff' + "4.5",
                                     std::string("Mesa") + '\xff' + "softpipe" + '\xff' + "4.5"})
        EXPECT_NE(ShaderCache::programKey(scene, other), key);
    ProgramSource changed = scene;
    changed.body += " ";
    EXPECT_NE(ShaderCache::programKey(changed, driver), key);
    changed = scene;
    changed.pixelEntry = "PSOther";
    EXPECT_NE(ShaderCache::programKey(changed, driver), key);
    ShaderCache cache(cacheFolder());
    EXPECT_EQ(cache.fileFor(scene, driver).filename().string().size(), 20u);
    EXPECT_TRUE(ShaderCache(fs::path()).fileFor(scene, driver).empty());
}

TEST_F(ShaderCacheTest, CompileErrorsNameTheEntryPoint) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(8, 8, RenderSettings{}, error)) << error;
    ShaderCache cache(cacheFolder());
    const ProgramSource broken{"broken", "", "#ifdef BRIVEL_VERTEX\nvoid VSBroken() { gl_Position = nope; }\n#endif\n",
                               "VSBroken", ""};
    EXPECT_FALSE(cache.build(broken, error));
    EXPECT_EQ(error.rfind("Shader compile failed (VSBroken): ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Shader compile failed (VSBroken): ").size());
    const ProgramSource unlinked{"unlinked", "",
                                 "#ifdef BRIVEL_VERTEX\nout vec3 a;\nvoid VS() { a = vec3(1); gl_Position = vec4(0); }\n#endif\n"
                                 "#ifdef BRIVEL_PIXEL\nin vec4 a;\nout vec4 c;\nvoid PS() { c = a; }\n#endif\n",
                                 "VS", "PS"};
    EXPECT_FALSE(cache.build(unlinked, error));
    EXPECT_EQ(error.rfind("Shader link failed (unlinked): ", 0), 0u) << error;
}

TEST_F(ShaderCacheTest, WithoutAFolderEveryStartCompilesAndNothingIsWritten) {
    Renderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.initHeadless(8, 8, RenderSettings{}, error)) << error;
    for (int round = 0; round < 2; ++round) {
        ShaderCache cache{fs::path()};
        const ProgramSource sky{"sky", shaders::kCommon, shaders::kSky, "VSSky", "PSSky"};
        EXPECT_TRUE(cache.build(sky, error)) << error;
        EXPECT_EQ(cache.compiled, 1);
        EXPECT_EQ(cache.loaded, 0);
    }
}

}  // namespace
}  // namespace brivel
