// Scene frames drawn on a headless llvmpipe context and read back as pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "classes/Lighting.h"
#include "core/Log.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "platform/AssetStore.h"
#include "gui/UiDrawList.h"
#include "render/FrameConstants.h"
#include "render/GltfTestFile.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "render_test_support.h"
#include "support/ProcessMemory.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace brivel {
namespace {

using test::pixelAt;
using test::Rgba;

// A unit cube as OBJ text.
const char* const kCubeObj =
    "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
    "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\nf 4 8 7 3\nf 1 2 6 5\n";

std::string pngOf(int width, int height, Rgba colour) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(colour.r);
        pixels[i + 1] = uint8_t(colour.g);
        pixels[i + 2] = uint8_t(colour.b);
        pixels[i + 3] = uint8_t(colour.a);
    }
    std::string out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size_t(size)); },
        &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

// One game world, a headless renderer and its assets.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = std::make_shared<std::map<std::string, std::string>>();
        (*files)["cube.obj"] = kCubeObj;
        assets.packageFiles = files;
        dataModel = DataModel::create();
        camera().CFrame = CFrame::lookAt(Vec3{0, 0, 0}, Vec3{0, 0, -1});
        camera().FieldOfView = 70;
        RenderSettings settings;
        settings.msaa = 1;
        std::string error;
        ASSERT_TRUE(renderer.initHeadless(kWidth, kHeight, settings, error)) << error;
    }

    Camera& camera() { return *dataModel->workspace()->camera(); }
    Lighting& lighting() { return *dataModel->lighting(); }

    template <typename T = Part>
    std::shared_ptr<T> addPart(Vec3 position, Vec3 size, Color3 colour, std::shared_ptr<Instance> parent = nullptr) {
        auto part = std::make_shared<T>();
        part->Size = size;
        part->CFrame = CFrame::fromPosition(position);
        part->Color = colour;
        part->Material = 272;  // SmoothPlastic: no surface noise
        part->setParent(parent ? parent : dataModel->workspace()->shared_from_this());
        return part;
    }

    void frame() {
        renderer.render(*dataModel, meshes, assets);
        ASSERT_TRUE(renderer.readback(pixels, width, height));
    }

    Rgba at(int x, int y) const { return pixelAt(pixels, width, x, y); }
    Rgba centre() const { return at(width / 2, height / 2); }

    // The pixel a world point lands on.
    Rgba atWorld(const Vec3& p) const {
        const Mat4 m = cameraViewProj(dataModel->workspace()->camera()->CFrame, 70, kWidth, kHeight);
        const double x = m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z + m.m[3];
        const double y = m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z + m.m[7];
        const double w = m.m[12] * p.x + m.m[13] * p.y + m.m[14] * p.z + m.m[15];
        const int px = int((x / w + 1) * 0.5 * kWidth);
        const int py = int((1 - y / w) * 0.5 * kHeight);
        EXPECT_TRUE(px >= 0 && px < kWidth && py >= 0 && py < kHeight) << px << "," << py;
        return at(std::clamp(px, 0, kWidth - 1), std::clamp(py, 0, kHeight - 1));
    }

    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;
    std::shared_ptr<std::map<std::string, std::string>> files;
    AssetStore assets;
    MeshCache meshes{&assets};
    std::shared_ptr<DataModel> dataModel;
    Renderer renderer;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};

int brightness(const Rgba& c) { return c.r + c.g + c.b; }

TEST_F(SceneTest, RedPartInFrontOfTheCameraIsRedAtTheCentre) {
    addPart(Vec3{0, 0, -10}, Vec3{4, 4, 1}, Color3{1, 0, 0});
    frame();
    const Rgba c = centre();
    EXPECT_GT(c.r, 120) << c;
    EXPECT_LT(c.g, c.r / 3) << c;
    EXPECT_LT(c.b, c.r / 3) << c;
    EXPECT_EQ(camera().ViewportSize, (Vec2{kWidth, kHeight}));
}

TEST_F(SceneTest, NearerPartHidesTheFartherOneWhateverTheOrder) {
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        dataModel->workspace()->clearAllChildren();
        camera().CFrame = CFrame::lookAt(Vec3{0, 0, 0}, Vec3{0, 0, -1});
        auto addNear = [&] { addPart(Vec3{0, 0, -10}, Vec3{2, 2, 1}, Color3{1, 0, 0}); };
        auto addFar = [&] { addPart(Vec3{0, 0, -20}, Vec3{12, 12, 1}, Color3{0, 1, 0}); };
        if (nearFirst) {
            addNear();
            addFar();
        } else {
            addFar();
            addNear();
        }
        frame();
        EXPECT_GT(centre().r, centre().g * 3) << centre();
        const Rgba side = atWorld(Vec3{4, 0, -19.4});
        EXPECT_GT(side.g, side.r * 3) << side;
    }
}

TEST_F(SceneTest, TransparentPartBlendsWithWhatIsBehind) {
    addPart(Vec3{0, 0, -20}, Vec3{20, 20, 1}, Color3{0, 0, 1});
    auto front = addPart(Vec3{0, 0, -10}, Vec3{4, 4, 1}, Color3{1, 0, 0});
    frame();
    const Rgba opaque = centre();
    front->Transparency = 0.5;
    frame();
    const Rgba blended = centre();
    EXPECT_GT(blended.b, opaque.b + 40) << opaque << " " << blended;
    EXPECT_LT(blended.r, opaque.r - 20) << opaque << " " << blended;
    EXPECT_GT(blended.r, 40) << blended;
    EXPECT_EQ(renderer.stats().partsDrawn, 2);
    // Fully transparent parts are not drawn at all.
    front->Transparency = 0.9995;
    frame();
    EXPECT_EQ(renderer.stats().partsDrawn, 1);
}

TEST_F(SceneTest, PartInShadowIsDarkerThanOneInLight) {
    const Vec3 sun = lighting().sunDirection();
    ASSERT_GT(sun.y, 0.3);
    camera().CFrame = CFrame::lookAt(Vec3{0, 50, 0.01}, Vec3{0, 0, 0});
    camera().Focus = CFrame::fromPosition(Vec3{0, 0, 0});
    addPart(Vec3{0, -0.5, 0}, Vec3{100, 1, 100}, Color3{0.5, 0.5, 0.5});
    addPart(Vec3{0, 10, 0}, Vec3{3, 1, 3}, Color3{0.5, 0.5, 0.5});
    // Where the blocker's shadow falls on the ground, and a lit point as far on the other side.
    const Vec3 shadowed = Vec3{-sun.x, 0, -sun.z} * (9.5 / sun.y);
    const Vec3 lit{-shadowed.x, 0, -shadowed.z};
    frame();
    const Rgba inShadow = atWorld(shadowed);
    const Rgba inLight = atWorld(lit);
    EXPECT_EQ(renderer.stats().shadowCasters, 2);
    lighting().GlobalShadows = false;
    frame();
    EXPECT_EQ(renderer.stats().shadowCasters, 0);
    // Switching shadows off brightens only the shadowed point.
    EXPECT_LT(brightness(inShadow) + 60, brightness(atWorld(shadowed))) << inShadow << " " << atWorld(shadowed);
    EXPECT_NEAR(brightness(inLight), brightness(atWorld(lit)), 6) << inLight << " " << atWorld(lit);
    if (const char* dump = std::getenv("BRIVEL_DUMP_FRAME")) stbi_write_png(dump, width, height, 4, pixels.data(), width * 4);
}

TEST_F(SceneTest, FogThickensWithDistance) {
    lighting().FogStart = 0;
    lighting().FogEnd = 100;
    lighting().FogColor = Color3{1, 1, 1};
    addPart(Vec3{-3, 0, -15}, Vec3{3, 3, 1}, Color3{1, 0, 0});
    addPart(Vec3{24, 0, -70}, Vec3{14, 14, 1}, Color3{1, 0, 0});
    frame();
    const Rgba nearPart = atWorld(Vec3{-3, 0, -14.4});
    const Rgba farPart = atWorld(Vec3{24, 0, -69.4});
    EXPECT_GT(farPart.g, nearPart.g + 60) << nearPart << " " << farPart;
    EXPECT_GT(farPart.b, nearPart.b + 60) << nearPart << " " << farPart;
}

TEST_F(SceneTest, SkyFillsWhatNothingCovers) {
    lighting().ClockTime = 14;
    frame();
    EXPECT_EQ(renderer.stats().drawCalls, 1);
    EXPECT_EQ(renderer.stats().partsDrawn, 0);
    // The centre looks at the horizon: the sky there is the horizon colour plus the sun's glow.
    const FrameConstants& f = renderer.impl()->frameConstants;
    const Vec3 dir{0, 0, -1};
    const double a = std::clamp(dir.x * f.sunDir[0] + dir.y * f.sunDir[1] + dir.z * f.sunDir[2], 0.0, 1.0);
    const double glow = f.sunDir[1] + 0.1 >= 0 ? 6 * std::pow(a, 900) + 0.15 * std::pow(a, 12) : 0;
    Rgba expected;
    int* channels[3] = {&expected.r, &expected.g, &expected.b};
    for (int i = 0; i < 3; ++i) {
        const double sky = std::pow(f.skyHorizon[i], 2.2) + f.sunColor[i] * glow;
        *channels[i] = int(std::lround(std::pow(std::clamp(sky * f.fogParams[3], 0.0, 1.0), 1 / 2.2) * 255));
    }
    expected.a = 255;
    const Rgba c = at(width / 2, height / 2);
    EXPECT_NEAR(c.r, expected.r, 3) << c << " " << expected;
    EXPECT_NEAR(c.g, expected.g, 3) << c << " " << expected;
    EXPECT_NEAR(c.b, expected.b, 3) << c << " " << expected;
    // Looking up, the sky is the deeper zenith blue.
    EXPECT_GT(at(width / 2, 0).b - at(width / 2, 0).r, c.b - c.r);
}

TEST_F(SceneTest, DrawCallsForNParts) {
    for (int i = 0; i < 5; ++i) addPart(Vec3{double(i) * 3 - 6, 0, -15}, Vec3{2, 2, 2}, Color3{0.5, 0.5, 0.5});
    auto faint = addPart(Vec3{0, 3, -15}, Vec3{2, 2, 2}, Color3{1, 1, 1});
    faint->Transparency = 0.6;  // drawn, but casts no shadow
    auto half = addPart(Vec3{0, -3, -15}, Vec3{2, 2, 2}, Color3{1, 1, 1});
    half->Transparency = 0.5;
    frame();
    EXPECT_EQ(renderer.stats().partsDrawn, 7);
    EXPECT_EQ(renderer.stats().shadowCasters, 6);
    EXPECT_EQ(renderer.stats().drawCalls, 7 + 6 + 1);
    lighting().GlobalShadows = false;
    frame();
    EXPECT_EQ(renderer.stats().drawCalls, 7 + 1);
    EXPECT_EQ(renderer.stats().shadowCasters, 0);
    // Every block shares one mesh.
    EXPECT_EQ(renderer.impl()->meshes.size(), 1u);
    EXPECT_EQ(renderer.impl()->meshes.count("prim:1"), 1u);
}

TEST_F(SceneTest, MeshKeysOfShapesAndCharacterParts) {
    auto ball = addPart(Vec3{-3, 0, -10}, Vec3{1, 1, 1}, Color3{1, 1, 1});
    ball->Shape = BasePart::ShapeBall;
    addPart<WedgePart>(Vec3{3, 0, -10}, Vec3{1, 1, 1}, Color3{1, 1, 1});
    auto character = std::make_shared<Model>();
    character->setParent(dataModel->workspace()->shared_from_this());
    ClassRegistry::find("Humanoid")->factory()->setParent(character);
    addPart(Vec3{0, 0, -10}, Vec3{1, 2, 1}, Color3{1, 1, 1}, character);
    addPart(Vec3{0, 3, -10}, Vec3{0.5, 0.5, 0.5}, Color3{1, 1, 1}, character);
    frame();
    const auto& cached = renderer.impl()->meshes;
    for (const char* key : {"prim:0", "prim:3", "rbox:1.000,2.000,1.000", "rbox:0.500,0.500,0.500"})
        EXPECT_EQ(cached.count(key), 1u) << key;
    EXPECT_EQ(cached.size(), 4u);
}

TEST_F(SceneTest, MeshPartsShareTheirMeshAndFailuresAreRemembered) {
    auto first = addPart<MeshPart>(Vec3{-2, 0, -10}, Vec3{2, 2, 2}, Color3{1, 0, 0});
    first->MeshId = "bvasset://cube.obj";
    frame();
    EXPECT_EQ(renderer.stats().partsDrawn, 1);
    EXPECT_EQ(first->MeshSize, (Vec3{1, 1, 1}));
    auto second = addPart<MeshPart>(Vec3{2, 0, -10}, Vec3{2, 2, 2}, Color3{1, 0, 0});
    second->MeshId = "bvasset://cube.obj";
    second->MeshSize = Vec3{7, 7, 7};
    auto broken = addPart<MeshPart>(Vec3{0, 3, -10}, Vec3{2, 2, 2}, Color3{1, 0, 0});
    broken->MeshId = "bvasset://missing.obj";
    frame();
    EXPECT_EQ(renderer.stats().partsDrawn, 2);
    EXPECT_EQ(second->MeshSize, (Vec3{7, 7, 7}));  // only the loading part's size is written
    EXPECT_EQ(renderer.impl()->meshes.at("mesh:bvasset://missing.obj").indexCount, 0u);
    (*files)["missing.obj"] = kCubeObj;  // arriving later changes nothing until a release
    frame();
    EXPECT_EQ(renderer.stats().partsDrawn, 2);
    renderer.releaseCachedAssets();
    EXPECT_TRUE(renderer.impl()->meshes.empty());
}

// A terrain chunk lying exactly on a part's top face (terrain generated at height 0 on a baseplate)
// is drawn over it everywhere, not in stripes of both; a part resting on the terrain still shows.
TEST_F(SceneTest, TerrainOnACoplanarFaceWinsWithoutStripes) {
    const std::string chunk = "bvasset://terrain/meshes/c0_0_1280_r1.obj";
    (*files)["terrain/meshes/c0_0_1280_r1.obj"] = kCubeObj;
    addPart(Vec3{0, -10, 0}, Vec3{512, 20, 512}, Color3{0.5, 0.5, 0.5});  // top face at 0
    auto terrain = addPart<MeshPart>(Vec3{0, -4, 0}, Vec3{64, 8, 64}, Color3{0.1, 0.9, 0.1});  // top face at 0
    terrain->MeshId = chunk;
    addPart(Vec3{6, 0.1, 6}, Vec3{4, 0.2, 4}, Color3{1, 0, 0});  // a thin red plate on the ground
    camera().CFrame = CFrame::lookAt(Vec3{0, 24, 36}, Vec3{0, 0, 0});
    lighting().GlobalShadows = false;
    frame();

    int grey = 0;
    int green = 0;
    for (int z = -20; z <= 20; z += 2) {
        for (int x = -20; x <= 20; x += 2) {
            if (x >= 3 && x <= 9 && z >= 3 && z <= 9) continue;  // around the red plate
            const Rgba c = atWorld(Vec3{double(x), 0, double(z)});
            if (c.g > c.r + 40) ++green;
            else ++grey;
        }
    }
    EXPECT_EQ(grey, 0) << "of " << grey + green << " ground points";
    const Rgba plate = atWorld(Vec3{6, 0.2, 6});
    EXPECT_GT(plate.r, plate.g * 2) << plate;

    // One chunk's GPU mesh can be let go alone.
    ASSERT_EQ(renderer.impl()->meshes.count("mesh:" + chunk), 1u);
    renderer.releaseCachedMesh(chunk);
    EXPECT_EQ(renderer.impl()->meshes.count("mesh:" + chunk), 0u);
    frame();
    EXPECT_EQ(renderer.impl()->meshes.count("mesh:" + chunk), 1u);
}

TEST_F(SceneTest, PartsFollowChangesOfTheirMeshIdAndSize) {
    (*files)["other.obj"] = kCubeObj;
    auto meshPart = addPart<MeshPart>(Vec3{-2, 0, -10}, Vec3{1, 1, 1}, Color3{1, 1, 1});
    meshPart->MeshId = "bvasset://cube.obj";
    auto character = std::make_shared<Model>();
    character->setParent(dataModel->workspace()->shared_from_this());
    ClassRegistry::find("Humanoid")->factory()->setParent(character);
    auto limb = addPart(Vec3{2, 0, -10}, Vec3{1, 2, 1}, Color3{1, 1, 1}, character);
    const auto& cached = renderer.impl()->meshes;
    auto drawn = [&](const BasePart* part) -> const GpuMesh* {
        for (const DrawItem& item : renderer.impl()->opaqueItems)
            if (item.part == part) return item.mesh;
        return nullptr;
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second round after the caches were released
        meshPart->MeshId = "bvasset://cube.obj";
        limb->Size = Vec3{1, 2, 1};
        frame();
        frame();
        EXPECT_EQ(drawn(meshPart.get()), &cached.at("mesh:bvasset://cube.obj"));
        EXPECT_EQ(drawn(limb.get()), &cached.at("rbox:1.000,2.000,1.000"));

        meshPart->MeshId = "bvasset://other.obj";
        limb->Size = Vec3{1.0004, 2, 1};  // rounds to the same key
        frame();
        EXPECT_EQ(drawn(meshPart.get()), &cached.at("mesh:bvasset://other.obj"));
        EXPECT_EQ(drawn(limb.get()), &cached.at("rbox:1.000,2.000,1.000"));

        meshPart->MeshId = "bvasset://missing.obj";
        limb->Size = Vec3{1, 3, 1};
        frame();
        EXPECT_EQ(drawn(meshPart.get()), nullptr);
        EXPECT_EQ(drawn(limb.get()), &cached.at("rbox:1.000,3.000,1.000"));
        EXPECT_EQ(cached.size(), 5u);
        renderer.releaseCachedAssets();
    }
}

TEST_F(SceneTest, TexturesArriveOffTheFrameAndFailuresAreLoggedOnce) {
    (*files)["red.png"] = pngOf(4, 4, Rgba{255, 0, 0, 255});
    (*files)["wide.png"] = pngOf(9000, 10, Rgba{0, 255, 0, 255});
    std::vector<std::string> warnings;
    Log::setSink([&](LogLevel level, std::string_view category, std::string_view message) {
        if (level == LogLevel::Warn && category == "Render" && message.rfind("Texture ", 0) == 0)
            warnings.emplace_back(message);
    });
    auto textured = addPart<MeshPart>(Vec3{-1.5, 0, -8}, Vec3{2, 2, 1}, Color3{1, 1, 1});
    textured->MeshId = "bvasset://cube.obj";
    textured->TextureID = "bvasset://red.png";
    auto tooWide = addPart<MeshPart>(Vec3{1.5, 0, -8}, Vec3{2, 2, 1}, Color3{1, 1, 1});
    tooWide->MeshId = "bvasset://cube.obj";
    tooWide->TextureID = "bvasset://wide.png";
    // Bounded wait for the fetches; frames keep being drawn meanwhile.
    for (int i = 0; i < 200 && (i == 0 || !renderer.impl()->pendingTextures.empty()); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    frame();
    frame();
    Log::setSink({});
    const Rgba red = atWorld(Vec3{-1.5, 0, -7.4});
    const Rgba plain = atWorld(Vec3{1.5, 0, -7.4});
    EXPECT_GT(red.r, red.g * 3) << red;
    EXPECT_GT(plain.g, plain.r / 2) << plain;  // drawn untextured: white, not green, not red
    EXPECT_EQ(warnings, std::vector<std::string>{"Texture bvasset://wide.png unavailable: unsupported image"});
}

using brivel::test::processThreads;

// A web server stand-in whose answers wait until the gate opens.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(3), [this] { return open; });  // a slow server
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int waitingNow() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// A unit cube as binary glTF, the form a mesh from the web takes.
std::string cubeGlb() {
    brivel::testing::GltfTestFile file;
    const std::vector<float> corners = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f,
                                        -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  -0.5f, 0.5f, 0.5f};
    const std::vector<uint32_t> faces = {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 4, 7, 0, 7, 3,
                                         1, 2, 6, 1, 6, 5, 3, 7, 6, 3, 6, 2, 0, 1, 5, 0, 5, 4};
    file.addNode({{"mesh", file.addMesh({{"POSITION", file.addFloats(corners, "VEC3", 3)}}, file.addIndices(faces))}});
    return file.glb();
}

TEST_F(SceneTest, ContentFromTheWebArrivesOnAFewThreadsWithoutHoldingTheFrame) {
    Gate gate;
    const std::string red = pngOf(2, 2, Rgba{255, 0, 0, 255});
    const std::string cube = cubeGlb();
    assets.fetcher = [&](const std::string& id, std::string& bytes, std::string&) {
        gate.pass();
        bytes = id == "5000" ? cube : red;
        return true;
    };
    std::vector<std::shared_ptr<MeshPart>> textured;
    for (int i = 0; i < 300; ++i) {
        auto part = addPart<MeshPart>(Vec3{double(i % 20) - 10, double(i / 20) - 7, -30}, Vec3{1, 1, 1}, Color3{1, 1, 1});
        part->MeshId = "bvasset://cube.obj";
        part->TextureID = "bvassetid://" + std::to_string(1000 + i);
        textured.push_back(part);
    }
    auto webMesh = addPart<MeshPart>(Vec3{0, 0, -8}, Vec3{2, 2, 2}, Color3{1, 1, 1});
    webMesh->MeshId = "bvassetid://5000";
    const int before = processThreads();
    frame();
    // The frame is done while every fetch still waits for its answer.
    for (int i = 0; i < 1000 && gate.waitingNow() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(gate.waitingNow(), 4);
    EXPECT_LE(processThreads() - before, 4);
    EXPECT_EQ(renderer.stats().partsDrawn, 300);  // untextured, and without the web mesh
    EXPECT_TRUE(meshes.pending("bvassetid://5000"));
    webMesh->changeMarks = 0;
    frame();
    EXPECT_EQ(webMesh->changeMarks, 0u);

    gate.release();
    for (int i = 0; i < 400 && (!renderer.impl()->pendingTextures.empty() || meshes.pending("bvassetid://5000")); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    frame();
    EXPECT_TRUE(renderer.impl()->pendingTextures.empty());
    EXPECT_EQ(renderer.impl()->textures.size(), 300u);
    EXPECT_EQ(renderer.stats().partsDrawn, 301);
    EXPECT_EQ(webMesh->MeshSize, (Vec3{1, 1, 1}));
    // The physics world built the part's body without its mesh: it is marked to build it again.
    EXPECT_NE(webMesh->changeMarks & ChangeShape, 0u);
}

TEST_F(SceneTest, OverlayDrawsNothingHeadless) {
    frame();
    const int calls = renderer.stats().drawCalls;
    UiDrawList list;
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    list.atlasPixels = white;
    list.atlasWidth = 2;
    list.atlasHeight = 2;
    list.atlasVersion = 1;
    list.vertices.resize(3);
    renderer.renderOverlay(list);
    EXPECT_EQ(renderer.stats().drawCalls, calls);
}

}  // namespace
}  // namespace brivel
