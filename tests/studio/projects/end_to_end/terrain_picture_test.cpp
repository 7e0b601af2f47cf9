// The real BrivelClient plays the Baseplate template with generated terrain, saved by the studio's
// project code: from the default play camera over the spawn and from other heights and angles, the
// terrain covers the baseplate in the window's picture, and thin parts lying on it show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "client/ClientFixture.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "support/geometry/RayHitsBox.h"
#include "support/x11/X11Windows.h"

#include <X11/keysym.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace studio {
namespace {

// Once the character stands still on the spawn: the default play camera's view, then at
// every N key the next of the views (x, y, z, yaw and pitch in degrees), a third of a second after
// the camera took it. Each report gives the view's number, the camera's frame, its field of view
// and the root part's position.
const char* const kReportViews = R"(local UserInputService = game:GetService("UserInputService")
local camera = workspace.CurrentCamera
local player = game:GetService("Players").LocalPlayer
local character = player.Character or player.CharacterAdded:Wait()
local root = character:WaitForChild("HumanoidRootPart")
local views = {
	{4.63, 14.67, 12.72, 20, -20},
	{6.96, 7.93, 6.96, 45, -10},
	{0, 21, 13, 0, -20},
	{220, 2, 0, 90, -3},
}
local function report(number)
	local x, y, z, r00, r01, r02, r10, r11, r12, r20, r21, r22 = camera.CFrame:GetComponents()
	print(string.format("terrain view %d %.5f %.5f %.5f %.7f %.7f %.7f %.7f %.7f %.7f %.7f %.7f %.7f %.4f %.4f %.4f %.4f",
		number, x, y, z, r00, r01, r02, r10, r11, r12, r20, r21, r22, camera.FieldOfView, root.Position.X,
		root.Position.Y, root.Position.Z))
end
local shown = 0
UserInputService.InputBegan:Connect(function(input)
	if input.KeyCode ~= Enum.KeyCode.N or shown >= #views then
		return
	end
	shown += 1
	local view = views[shown]
	camera.CameraType = Enum.CameraType.Scriptable
	camera.CFrame = CFrame.new(view[1], view[2], view[3]) * CFrame.Angles(0, math.rad(view[4]), 0)
		* CFrame.Angles(math.rad(view[5]), 0, 0)
	task.wait(0.3)
	report(shown)
end)
task.wait(0.5)
for _ = 1, 50 do
	if root.AssemblyLinearVelocity.Magnitude < 0.05 then
		break
	end
	task.wait(0.1)
end
report(0)
)";
constexpr int kViews = 5;

struct View {
    brivel::CFrame frame;
    double fieldOfView = 70;
    brivel::Vec3 root;
};

// The report of view `number` in the log.
bool parseView(const std::string& log, int number, View& view) {
    const std::string tag = "terrain view " + std::to_string(number) + " ";
    const std::size_t at = log.find(tag);
    if (at == std::string::npos) return false;
    double v[16];
    if (std::sscanf(log.c_str() + at + tag.size(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0],
                    &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
                    &v[14], &v[15]) != 16)
        return false;
    view.frame = brivel::CFrame{brivel::Mat3{{v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]}},
                                brivel::Vec3{v[0], v[1], v[2]}};
    view.fieldOfView = v[12];
    view.root = {v[13], v[14], v[15]};
    return true;
}

class TerrainPicture : public brivel::test::ClientFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ClientFixture::SetUp();
    }
};

struct Picture {
    View view;
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
};

// Thin red plates lying on the terrain ahead of the spawn.
const brivel::Vec3 kPlates[] = {{-14, 0.1, -24}, {18, 0.1, -40}, {-40, 0.1, -70}};

TEST_F(TerrainPicture, NoBaseplateShowsThroughGeneratedTerrainAndThinPartsOnItShow) {
    DevSigningKey key;
    std::string error;
    ASSERT_TRUE(key.load(error)) << error;
    Project project;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", project, error)) << error;
    // What the studio's "terrain-generate" makes: 96 x 96 Grass cells of 4 studs at height 0, on
    // the baseplate's top face.
    project.terrain.create(96, 96, 4.0, 0.0, 1280);
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    const auto workspace = project.dataModel->findFirstChild("Workspace");
    for (const brivel::Vec3& at : kPlates) {
        auto plate = std::make_shared<brivel::Part>();
        plate->Size = {4, 0.2, 4};
        plate->CFrame = brivel::CFrame::fromPosition(at);
        plate->Color = {1, 0, 0};
        plate->Anchored = true;
        plate->setParent(workspace);
    }
    auto script = std::make_shared<brivel::LocalScript>();
    script->Name = "ReportViews";
    script->Source = kReportViews;
    script->setParent(project.dataModel->findFirstChild("StarterPlayer")->findFirstChild("StarterPlayerScripts"));
    const std::filesystem::path path = root / "Terrain.bvpk";
    ASSERT_TRUE(ProjectIO::save(project, path, key, 0, error)) << error;

    // Each view is taken from the window once reported; then N asks for the next one.
    std::vector<Picture> pictures;
    bool closed = false;
    const brivel::test::ClientResult result = client->run(
        {"--debug", "--run", "1", "--package", path.string()},
        [&](int pid) {
            Picture picture;
            const int number = int(pictures.size());
            if (number < kViews && !parseView(client->log(), number, picture.view)) return false;
            for (unsigned long window : brivel::test::findWindows(pid, "Untitled - Brivel")) {
                if (number == kViews) {
                    closed = brivel::test::requestWindowClose(window);
                } else if (brivel::test::windowImage(window, picture.rgb, picture.width, picture.height)) {
                    pictures.push_back(std::move(picture));
                    if (number + 1 < kViews) {
                        brivel::test::focusWindow(window);
                        brivel::test::sendKey(window, XK_n, true);
                        brivel::test::sendKey(window, XK_n, false);
                    }
                }
                break;
            }
            return closed;
        },
        std::chrono::seconds(60));
    const std::string log = client->log();
    ASSERT_TRUE(closed) << log;
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    ASSERT_EQ(pictures.size(), std::size_t(kViews));

    // The default play camera orbits behind the character, over the spawn, looking down.
    const brivel::CFrame& play = pictures[0].view.frame;
    EXPECT_GT(play.position.y, 6);
    EXPECT_LT(play.position.y, 16);
    EXPECT_LT(play.lookVector().y, -0.2);

    int platesSeen = 0;
    for (std::size_t number = 0; number < pictures.size(); ++number) {
        SCOPED_TRACE("view " + std::to_string(number));
        Picture& picture = pictures[number];
        const int width = picture.width;
        const int height = picture.height;
        ASSERT_EQ(picture.rgb.size(), std::size_t(width) * std::size_t(height) * 3);
        if (const char* folder = std::getenv("BRIVEL_DUMP_FRAMES")) {
            const std::string file = std::string(folder) + "/client_view_" + std::to_string(number) + ".png";
            stbi_write_png(file.c_str(), width, height, 3, picture.rgb.data(), width * 3);
        }
        brivel::Camera camera;
        camera.CFrame = picture.view.frame;
        camera.FieldOfView = picture.view.fieldOfView;
        camera.ViewportSize = brivel::Vec2{double(width), double(height)};
        auto pixel = [&](int x, int y) { return &picture.rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3]; };
        // The game's interface: the buttons and the chat at the top left, the player list at the top right.
        auto underInterface = [&](int x, int y) { return (x < 470 && y < 340) || (x > width - 240 && y < 140); };

        // Pixels whose ray meets the ground inside the terrain and passes clear of the spawn, the
        // character, the plates and the interface.
        int inside = 0;
        int grey = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (underInterface(x, y)) continue;
                const brivel::Ray ray = camera.viewportPointToRay(x + 0.5, y + 0.5, 0);
                if (ray.direction.y > -1e-9) continue;
                const brivel::Vec3 ground = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
                if (std::fabs(ground.x) > 190 || std::fabs(ground.z) > 190) continue;
                const bool hidden = brivel::test::rayHitsBox(ray, {0, 0.5, 0}, {6.1, 0.6, 6.1}) ||
                                    brivel::test::rayHitsBox(ray, picture.view.root, {3, 4.5, 3}) ||
                                    std::any_of(std::begin(kPlates), std::end(kPlates), [&](const brivel::Vec3& plate) {
                                        return brivel::test::rayHitsBox(ray, plate, {2.1, 0.2, 2.1});
                                    });
                if (hidden) continue;
                ++inside;
                const unsigned char* c = pixel(x, y);
                if (std::abs(c[0] - c[1]) < 12 && std::abs(c[1] - c[2]) < 12) ++grey;
            }
        }
        EXPECT_GT(inside, width * height / 40);
        EXPECT_EQ(grey, 0) << "of " << inside << " terrain pixels";

        for (const brivel::Vec3& plate : kPlates) {
            bool onScreen = false;
            const brivel::Vec3 top = camera.worldToViewportPoint(plate + brivel::Vec3{0, 0.1, 0}, onScreen);
            const int x = int(top.x);
            const int y = int(top.y);
            if (!onScreen || underInterface(x, y) || top.z > 100) continue;
            const unsigned char* c = pixel(x, y);
            EXPECT_TRUE(c[0] > c[1] + 50 && c[0] > c[2] + 50)
                << "plate at " << plate.x << ", " << plate.z << ": " << int(c[0]) << ", " << int(c[1]) << ", " << int(c[2]);
            ++platesSeen;
        }
    }
    EXPECT_GE(platesSeen, 5);
}

}  // namespace
}  // namespace studio
