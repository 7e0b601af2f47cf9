// Generated terrain lying on the Baseplate's top face, drawn at a window's size from the views a
// user has: the terrain covers the baseplate everywhere, and a thin part lying on it still shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "platform/AssetStore.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "render_test_support.h"
#include "support/geometry/RayHitsBox.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace brivel {
namespace {

using test::Rgba;

// The terrain the studio generates: 96 x 96 cells of 4 studs at height 0 over -16, in chunks of
// 16 x 16 cells, each cell a fan of four triangles around its centre.
constexpr int kChunks = 6;
constexpr int kChunkCells = 16;
constexpr double kCell = 4;
constexpr double kHalfExtent = kChunks * kChunkCells * kCell / 2;  // 192
constexpr double kBottom = -16;

std::string chunkObj(double x0, double z0) {
    std::string text;
    std::string faces;
    char line[160];
    int vertices = 0;
    auto vertex = [&](double x, double y, double z) {
        std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\n", x, y, z);
        text += line;
        return ++vertices;
    };
    for (int i = 0; i < kChunkCells; ++i) {
        for (int j = 0; j < kChunkCells; ++j) {
            const double xa = x0 + i * kCell, xb = xa + kCell, za = z0 + j * kCell, zb = za + kCell;
            const int a = vertex(xa, 0, za), b = vertex(xb, 0, za), c = vertex(xb, 0, zb), d = vertex(xa, 0, zb);
            const int m = vertex(xa + kCell / 2, 0, za + kCell / 2);
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\nf %d %d %d\nf %d %d %d\n", a, m, b, b, m, c, c,
                          m, d, d, m, a);
            faces += line;
        }
    }
    const double size = kChunkCells * kCell;
    const int a = vertex(x0, kBottom, z0), b = vertex(x0 + size, kBottom, z0);
    const int c = vertex(x0 + size, kBottom, z0 + size), d = vertex(x0, kBottom, z0 + size);
    std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
    return text + faces + line;
}

struct Pose {
    const char* name;
    Vec3 eye;
    double yawDegrees;
    double pitchDegrees;
};

// The play camera orbits 14 studs from a point 1.5 studs over the root part, 20 degrees down; the
// root part of a character standing on the spawn is 3 studs over its top.
constexpr double kPlayPitch = -20 * std::numbers::pi / 180;
const Vec3 kPlayEye{0, 5.5 - 14 * std::sin(kPlayPitch), 14 * std::cos(kPlayPitch)};

const Pose kPoses[] = {
    {"the studio's reset view", {0, 24, 48}, 0, -0.4 * 180 / std::numbers::pi},
    {"camera:0,21,13,0,-20", {0, 21, 13}, 0, -20},
    {"camera:0,8,13,0,-20", {0, 8, 13}, 0, -20},
    {"the play camera over the spawn", kPlayEye, 0, -20},
    {"low over the baseplate outside the terrain's edge", {220, 2, 0}, 90, -3},
    {"low over the terrain's corner", {200, 1.5, 200}, 45, -4},
    {"low inside the terrain's edge", {185, 4, 40}, 120, -8},
    {"low and grazing across the terrain", {0, 1.5, 180}, 0, -2},
    {"straight down from 60 studs", {20, 60, 20}, 0, -89},
    {"high and far", {0, 120, 100}, 30, -45},
};

CFrame cameraFrame(const Pose& pose) {
    const double yaw = pose.yawDegrees * std::numbers::pi / 180;
    const double pitch = pose.pitchDegrees * std::numbers::pi / 180;
    return CFrame{Mat3::fromAxisAngle(Vec3{0, 1, 0}, yaw) * Mat3::fromAxisAngle(Vec3{1, 0, 0}, pitch), pose.eye};
}

bool isGrey(const Rgba& c) { return std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12; }
bool isRed(const Rgba& c) { return c.r > c.g + 50 && c.r > c.b + 50; }

// With the scene's depth reversed in a 0..1 clip range, and with GL's default depth as contexts
// without clip control draw.
class TerrainDepthTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        files = std::make_shared<std::map<std::string, std::string>>();
        assets.packageFiles = files;
        dataModel = DataModel::create();
        camera().FieldOfView = 70;
        RenderSettings settings;
        settings.msaa = 1;
        renderer.impl()->reversedDepthAllowed = GetParam();
        std::string error;
        ASSERT_TRUE(renderer.initHeadless(kWidth, kHeight, settings, error)) << error;
        if (GetParam() && !renderer.impl()->reversedDepth) GTEST_SKIP() << "the context has no clip control";

        // The Baseplate template: the baseplate's top face at 0, the spawn on it.
        addBox<Part>(Vec3{0, -10, 0}, Vec3{512, 20, 512}, Color3{0x63 / 255.0, 0x62 / 255.0, 0x62 / 255.0}, 256);
        addBox<SpawnLocation>(Vec3{0, 0.5, 0}, Vec3{12, 1, 12}, Color3{0xa3 / 255.0, 0xa2 / 255.0, 0xa5 / 255.0}, 256);
        const double size = kChunkCells * kCell;
        for (int cx = 0; cx < kChunks; ++cx) {
            for (int cz = 0; cz < kChunks; ++cz) {
                const double x0 = -kHalfExtent + cx * size;
                const double z0 = -kHalfExtent + cz * size;
                const std::string path = "terrain/meshes/c" + std::to_string(cx) + "_" + std::to_string(cz) + ".obj";
                (*files)[path] = chunkObj(x0, z0);
                auto chunk = addBox<MeshPart>(Vec3{x0 + size / 2, kBottom / 2, z0 + size / 2}, Vec3{size, -kBottom, size},
                                              Color3{106 / 255.0, 127 / 255.0, 63 / 255.0}, 1280);
                chunk->MeshId = "bvasset://" + path;
            }
        }
    }

    Camera& camera() { return *dataModel->workspace()->camera(); }

    template <typename T>
    std::shared_ptr<T> addBox(Vec3 position, Vec3 size, Color3 colour, int32_t material) {
        auto part = std::make_shared<T>();
        part->Size = size;
        part->CFrame = CFrame::fromPosition(position);
        part->Color = colour;
        part->Material = material;
        part->Anchored = true;
        part->setParent(dataModel->workspace()->shared_from_this());
        return part;
    }

    void frame(const std::string& name) {
        renderer.render(*dataModel, meshes, assets);
        ASSERT_TRUE(renderer.readback(pixels, width, height));
        ASSERT_EQ(width, kWidth);
        // BRIVEL_DUMP_FRAMES names a folder to write the pictures into, to look at them.
        if (const char* folder = std::getenv("BRIVEL_DUMP_FRAMES")) {
            std::string file = (GetParam() ? "reversed " : "default ") + name;
            for (char& c : file) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            file = std::string(folder) + "/" + file + ".png";
            stbi_write_png(file.c_str(), width, height, 4, pixels.data(), width * 4);
        }
    }

    Rgba at(int x, int y) const { return test::pixelAt(pixels, width, x, y); }

    // The pixels whose ray meets the ground inside the terrain (two studs in from its edge) and
    // passes clear of the other parts (by a twentieth of a stud, for rounding at their outlines);
    // `grey` of them show the baseplate's grey.
    void countTerrainPixels(const std::vector<std::shared_ptr<BasePart>>& above, int& inside, int& grey) const {
        inside = 0;
        grey = 0;
        const Camera& view = *dataModel->workspace()->camera();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Ray ray = view.viewportPointToRay(x + 0.5, y + 0.5, 0);
                if (ray.direction.y > -1e-9) continue;
                const Vec3 ground = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
                if (std::fabs(ground.x) > kHalfExtent - 2 || std::fabs(ground.z) > kHalfExtent - 2) continue;
                const bool hidden = std::any_of(above.begin(), above.end(), [&](const auto& part) {
                    return test::rayHitsBox(ray, part->CFrame.position, part->Size * 0.5 + Vec3{0.05, 0.05, 0.05});
                });
                if (hidden) continue;
                ++inside;
                if (isGrey(at(x, y))) ++grey;
            }
        }
    }

    // How many pixels high a plate lying on the ground at `place` shows.
    double projectedHeight(const Vec3& place) const {
        const Camera& view = *dataModel->workspace()->camera();
        double low = 1e30;
        double high = -1e30;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 point{place.x + (corner & 1 ? 2 : -2), corner & 2 ? 0.2 : 0.0, place.z + (corner & 4 ? 2 : -2)};
            bool onScreen = false;
            const double y = view.worldToViewportPoint(point, onScreen).y;
            low = std::min(low, y);
            high = std::max(high, y);
        }
        return high - low;
    }

    // Thin red plates lying on the terrain in three columns of the picture, no farther than
    // `range` studs and at least four pixels high: the farthest place in the left column, the
    // nearest in the right one and one between in the middle.
    std::vector<std::shared_ptr<BasePart>> addPlates(double range) {
        std::vector<std::shared_ptr<BasePart>> plates;
        const Camera& view = camera();
        const double rows[] = {0.3, 0.4, 0.46, 0.5, 0.55, 0.6, 0.7, 0.8, 0.9};
        for (int column = 0; column < 3; ++column) {
            std::vector<Vec3> places;
            for (double row : rows) {
                const Ray ray = view.viewportPointToRay((0.25 + 0.25 * column) * kWidth, row * kHeight, 0);
                if (ray.direction.y > -1e-9) continue;
                const double distance = -ray.origin.y / ray.direction.y;
                const Vec3 ground = ray.origin + ray.direction * distance;
                const bool onTerrain = std::fabs(ground.x) < kHalfExtent - 8 && std::fabs(ground.z) < kHalfExtent - 8;
                const bool clearOfTheSpawn = std::fabs(ground.x) > 10 || std::fabs(ground.z) > 10;
                if (distance <= range && onTerrain && clearOfTheSpawn && projectedHeight(ground) >= 4)
                    places.push_back(ground);
            }
            if (places.empty()) continue;
            const Vec3 place = column == 0 ? places.front() : column == 2 ? places.back() : places[places.size() / 2];
            plates.push_back(addBox<Part>(Vec3{place.x, 0.1, place.z}, Vec3{4, 0.2, 4}, Color3{1, 0, 0}, 272));
        }
        return plates;
    }

    static constexpr int kWidth = 960;
    static constexpr int kHeight = 540;
    std::shared_ptr<std::map<std::string, std::string>> files;
    AssetStore assets;
    MeshCache meshes{&assets};
    std::shared_ptr<DataModel> dataModel;
    Renderer renderer;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// Thin red plates lie on the terrain in each view; the rest of the terrain in view is counted.
TEST_P(TerrainDepthTest, TheTerrainCoversTheBaseplateAndThinPartsOnItShowFromEveryView) {
    const auto spawn = std::dynamic_pointer_cast<BasePart>(dataModel->workspace()->findFirstChild("SpawnLocation"));
    ASSERT_TRUE(spawn);
    int plates = 0;
    for (const Pose& pose : kPoses) {
        SCOPED_TRACE(pose.name);
        camera().CFrame = cameraFrame(pose);
        camera().Focus = CFrame::fromPosition(pose.eye + camera().CFrame.lookVector() * 20);
        std::vector<std::shared_ptr<BasePart>> above = addPlates(200);
        plates += int(above.size());
        frame(pose.name);

        for (const auto& plate : above) {
            bool onScreen = false;
            const Vec3 top = camera().worldToViewportPoint(plate->CFrame.position + Vec3{0, 0.1, 0}, onScreen);
            ASSERT_TRUE(onScreen);
            const Rgba seen = at(int(top.x), int(top.y));
            EXPECT_TRUE(isRed(seen)) << "plate at " << plate->CFrame.position.x << ", " << plate->CFrame.position.z
                                     << ": " << seen;
        }
        above.push_back(spawn);
        int inside = 0;
        int grey = 0;
        countTerrainPixels(above, inside, grey);
        EXPECT_GT(inside, kWidth * kHeight / 40);
        EXPECT_EQ(grey, 0) << "of " << inside << " terrain pixels";
        for (size_t i = 0; i + 1 < above.size(); ++i) above[i]->setParent(nullptr);
    }
    EXPECT_GE(plates, 24);
}

INSTANTIATE_TEST_SUITE_P(Depth, TerrainDepthTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Reversed" : "Default"; });

}  // namespace
}  // namespace brivel
