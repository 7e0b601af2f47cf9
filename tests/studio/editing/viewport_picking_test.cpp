// The viewport's view maths, picking and placement points, without a window or a renderer.
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include <imgui.h>

#include "core/Enums.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/IdRegistry.h"
#include "ViewportFixture.h"

namespace viewporttest {
namespace {

using brivel::Vec3;

struct PickCase {
    const char* name;
    std::function<void(ViewportScene&)> build;
    Vec3 origin;
    Vec3 dir;
    bool includeLocked;
    const char* expected;  // the part's Name; empty for a miss
    double distance;
};

// A scene of its own for each row of a table.
class ViewportPicking : public ViewportScene {
public:
    void TestBody() override {}
};

std::uint16_t grass() { return static_cast<std::uint16_t>(brivel::Enums::find("Material")->byName("Grass")->value); }

// Flat terrain 2 studs high over 32 × 32 studs round the origin, baked into the scene's chunks.
void bakeTerrain(ViewportScene& scene) {
    studio::TerrainData terrain;
    terrain.create(8, 8, 4, 2.0, grass());
    std::uint64_t revision = 0;
    studio::PackageFiles files;
    studio::IdRegistry ids;
    studio::TerrainBaker::bake(terrain, *scene.model, studio::ChunkPartIds(ids), files, {}, true, revision);
}

TEST(ViewportPick, TableOfCases) {
    const Vec3 down{0, -1, 0};
    const Vec3 ahead{0, 0, -1};
    const PickCase cases[] = {
        {"front part wins over the part behind it",
         [](ViewportScene& s) {
             s.addPart("Back", {0, 0, -10}, {4, 4, 4});
             s.addPart("Front", {0, 0, 0}, {4, 4, 4});
         },
         {0, 0, 20}, ahead, false, "Front", 18},
        {"a part of Transparency 0.999 is passed through",
         [](ViewportScene& s) {
             s.addPart("Back", {0, 0, -10}, {4, 4, 4});
             s.addPart("Glass", {0, 0, 0}, {4, 4, 4}).Transparency = 0.999;
         },
         {0, 0, 20}, ahead, false, "Back", 28},
        {"a part of Transparency 0.99 is hit",
         [](ViewportScene& s) { s.addPart("Glass", {0, 0, 0}, {4, 4, 4}).Transparency = 0.99; },
         {0, 0, 20}, ahead, false, "Glass", 18},
        {"a locked part is skipped by clicks",
         [](ViewportScene& s) {
             s.addPart("Back", {0, 0, -10}, {4, 4, 4});
             s.addPart("Fixed", {0, 0, 0}, {4, 4, 4}).Locked = true;
         },
         {0, 0, 20}, ahead, false, "Back", 28},
        {"a locked part is hit when locked parts count",
         [](ViewportScene& s) {
             s.addPart("Back", {0, 0, -10}, {4, 4, 4});
             s.addPart("Fixed", {0, 0, 0}, {4, 4, 4}).Locked = true;
         },
         {0, 0, 20}, ahead, true, "Fixed", 18},
        {"a mesh part is its box",
         [](ViewportScene& s) { s.addPart("Rock", {0, 0, 0}, {6, 2, 6}, "MeshPart"); },
         {2.5, 10, 2.5}, down, false, "Rock", 9},
        {"a rotated part is hit on its own faces",
         [](ViewportScene& s) {
             auto& part = s.addPart("Plank", {0, 0, 0}, {10, 1, 1});
             part.setCFrame(brivel::CFrame{brivel::Mat3::rotZ(3.14159265358979323846 / 2), {0, 0, 0}});
         },
         {0, 20, 0}, down, false, "Plank", 15},
        {"a ball is hit on its sphere, not its box corner",
         [](ViewportScene& s) {
             auto& ball = s.addPart("Ball", {0, 0, 0}, {4, 4, 4});
             dynamic_cast<brivel::Part&>(ball).Shape = brivel::BasePart::ShapeBall;
         },
         {1.9, 1.9, 20}, ahead, false, "", 0},
        {"a ball's centre line",
         [](ViewportScene& s) {
             auto& ball = s.addPart("Ball", {0, 0, 0}, {4, 4, 4});
             dynamic_cast<brivel::Part&>(ball).Shape = brivel::BasePart::ShapeBall;
         },
         {0, 0, 20}, ahead, false, "Ball", 18},
        {"a ray starting inside a box hits it at 0",
         [](ViewportScene& s) { s.addPart("Room", {0, 0, 0}, {10, 10, 10}); },
         {1, 1, 1}, ahead, false, "Room", 0},
        {"a ray starting inside a ball does not hit it",
         [](ViewportScene& s) {
             auto& ball = s.addPart("Ball", {0, 0, 0}, {10, 10, 10});
             dynamic_cast<brivel::Part&>(ball).Shape = brivel::BasePart::ShapeBall;
         },
         {1, 1, 1}, ahead, false, "", 0},
        {"terrain chunks are locked: skipped by clicks",
         [](ViewportScene& s) { bakeTerrain(s); },
         {0, 30, 0}, down, false, "", 0},
        {"terrain chunks are hit when locked parts count",
         [](ViewportScene& s) { bakeTerrain(s); },
         {1, 30, 1}, down, true, "Chunk_*", 28},
        {"a ray beside every part misses",
         [](ViewportScene& s) { s.addPart("Block", {0, 0, 0}, {4, 4, 4}); },
         {0, 10, 20}, ahead, false, "", 0},
        {"a part behind the ray's origin is not hit",
         [](ViewportScene& s) { s.addPart("Block", {0, 0, 30}, {4, 4, 4}); },
         {0, 0, 20}, ahead, false, "", 0},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportPicking scene;
        scene.SetUp();
        c.build(scene);
        const studio::PickResult result = scene.viewport.pick(*scene.model, c.origin, c.dir, c.includeLocked);
        if (std::string(c.expected).empty()) {
            EXPECT_FALSE(result.hit);
            EXPECT_EQ(result.part, nullptr);
            continue;
        }
        ASSERT_TRUE(result.hit);
        const std::string expected = c.expected;
        if (expected.back() == '*') {
            EXPECT_EQ(result.part->Name.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << result.part->Name;
            EXPECT_TRUE(result.part->Locked);
        } else {
            EXPECT_EQ(result.part->Name, expected);
        }
        EXPECT_NEAR(result.distance, c.distance, 1e-6);
        EXPECT_TRUE(near(result.position, c.origin + c.dir * result.distance));
        EXPECT_NEAR(result.normal.length(), result.distance == 0 ? result.normal.length() : 1.0, 1e-9);
    }
}

TEST_F(ViewportScene, PickGivesTheFaceNormalOfTheFaceEntered) {
    addPart("Block", {0, 0, 0}, {4, 4, 4});
    const auto top = viewport.pick(*model, {0.5, 10, 0.5}, {0, -1, 0}, false);
    ASSERT_TRUE(top.hit);
    EXPECT_TRUE(near(top.normal, {0, 1, 0}));
    const auto side = viewport.pick(*model, {-10, 0.5, 0.5}, {1, 0, 0}, false);
    ASSERT_TRUE(side.hit);
    EXPECT_TRUE(near(side.normal, {-1, 0, 0}));
    // A turned part gives the normal in world space.
    asPart(workspace->findFirstChild("Block")).setCFrame(brivel::CFrame{brivel::Mat3::rotY(0.5), {0, 0, 0}});
    const auto turned = viewport.pick(*model, {0, 0, 20}, {0, 0, -1}, false);
    ASSERT_TRUE(turned.hit);
    EXPECT_TRUE(near(turned.normal, brivel::Mat3::rotY(0.5) * Vec3{0, 0, 1}, 1e-9));
}

TEST_F(ViewportScene, PlacementPointsOnPartsTerrainGroundAndAir) {
    // Looking straight down at empty ground: the ground plane.
    look({3, 50, -7}, 0, -3.14159265358979323846 / 2);
    EXPECT_TRUE(near(viewport.placementPoint(context, {3, 50, -7}, {0, -1, 0}), {3, 0, -7}));
    // Looking at the horizon: 40 studs along the ray.
    EXPECT_TRUE(near(viewport.placementPoint(context, {0, 5, 0}, {0, 0, -1}), {0, 5, -40}));
    // Ground further than 2000 studs away: 40 along the ray.
    const Vec3 shallow = Vec3{0, -0.001, -1}.normalized();
    EXPECT_TRUE(near(viewport.placementPoint(context, {0, 5, 0}, shallow), Vec3{0, 5, 0} + shallow * 40));
    // Looking up: the plane lies behind, so 40 along the ray.
    EXPECT_TRUE(near(viewport.placementPoint(context, {0, 5, 0}, {0, 1, 0}), {0, 45, 0}));

    // On a part's top face, locked or not; a part of Transparency 0.999 is not placed on.
    brivel::BasePart& table = addPart("Table", {3, 2, -7}, {6, 2, 6});
    EXPECT_TRUE(near(viewport.placementPoint(context, {3, 50, -7}, {0, -1, 0}), {3, 3, -7}));
    table.Locked = true;
    EXPECT_TRUE(near(viewport.placementPoint(context, {3, 50, -7}, {0, -1, 0}), {3, 3, -7}));
    table.Transparency = 0.999;
    EXPECT_TRUE(near(viewport.placementPoint(context, {3, 50, -7}, {0, -1, 0}), {3, 0, -7}));

    // Terrain nearer than any part wins; terrain beneath a part does not.
    editor.project.terrain.create(8, 8, 4, 5.0, grass());
    EXPECT_NEAR(viewport.placementPoint(context, {3, 50, -7}, {0, -1, 0}).y, 5.0, 1e-6);
    table.Transparency = 0;
    table.setCFrame(brivel::CFrame::fromPosition({3, 10, -7}));
    EXPECT_TRUE(near(viewport.placementPoint(context, {3, 50, -7}, {0, -1, 0}), {3, 11, -7}));
}

TEST_F(ViewportScene, RaysAndProjectionAgree) {
    look({1, 20, 30}, 0.3, -0.5);
    const brivel::Mat3 rotation = viewport.camera.rotation();
    // The centre pixel looks forward.
    EXPECT_TRUE(near(viewport.rayDir(400, 300), -rotation.column(2), 1e-12));
    // The top of the image looks up from forward, the right side right.
    EXPECT_GT(viewport.rayDir(400, 0).dot(rotation.column(1)), 0.1);
    EXPECT_GT(viewport.rayDir(800, 300).dot(rotation.column(0)), 0.1);
    // A point along a pixel's ray projects back onto that pixel.
    for (const auto& [x, y] : {std::pair{10.0, 20.0}, std::pair{790.0, 590.0}, std::pair{400.0, 100.0}}) {
        const Vec3 point = viewport.viewPosition + viewport.rayDir(x, y) * 37;
        ImVec2 screen;
        ASSERT_TRUE(viewport.project(point, screen));
        EXPECT_NEAR(screen.x, x, 1e-3);
        EXPECT_NEAR(screen.y, y, 1e-3);
    }
    // Points behind the camera or nearer than 0.05 do not project, and leave the output alone.
    ImVec2 untouched(-7, -7);
    EXPECT_FALSE(viewport.project(viewport.viewPosition + rotation.column(2) * 5, untouched));
    EXPECT_FALSE(viewport.project(viewport.viewPosition - rotation.column(2) * 0.04, untouched));
    EXPECT_EQ(untouched.x, -7);
    EXPECT_TRUE(viewport.project(viewport.viewPosition - rotation.column(2) * 0.06, untouched));
}

TEST_F(ViewportScene, CameraResetPoseAndFraming) {
    viewport.camera.position = {5, 5, 5};
    viewport.camera.yaw = 2;
    viewport.camera.pitch = 1;
    viewport.camera.fieldOfView = 50;
    viewport.resetCamera();
    EXPECT_TRUE(near(viewport.camera.position, {0, 24, 48}));
    EXPECT_EQ(viewport.camera.yaw, 0);
    EXPECT_EQ(viewport.camera.pitch, -0.4);
    EXPECT_EQ(viewport.camera.fieldOfView, 70);
    // The frame looks along its negated third column: the reset pose looks down the negative Z.
    const brivel::CFrame frame = viewport.camera.cframe();
    EXPECT_LT(frame.lookVector().z, -0.9);
    EXPECT_LT(frame.lookVector().y, 0);

    // Nothing selected: framing leaves the camera alone.
    viewport.focusSelection(context);
    EXPECT_TRUE(near(viewport.camera.position, {0, 24, 48}));
    // A small part is framed at the least radius 4, keeping the direction.
    brivel::BasePart& part = addPart("Block", {10, 2, -30}, {2, 2, 2});
    editor.select(part.shared_from_this(), false);
    viewport.focusSelection(context);
    const double expected = 4 / std::tan(70 * 3.14159265358979323846 / 360) * 1.2;
    EXPECT_NEAR((viewport.camera.position - Vec3{10, 2, -30}).length(), expected, 1e-9);
    EXPECT_TRUE(near(viewport.camera.position - Vec3{10, 2, -30}, frame.rotation.column(2) * expected, 1e-9));
}

}  // namespace
}  // namespace viewporttest
