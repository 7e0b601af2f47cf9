// The real client plays a place whose LocalScript takes the camera over, looks down at the
// baseplate and then gives the camera a frame at infinity: the assignment fails with the
// property's error in the output, the camera stays where it was, and the world is still drawn
// rather than the sky alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ClientFixture.h"

namespace brivel::test {
namespace {

class CameraTest : public WindowClientFixture {};

TEST_F(CameraTest, AFrameAtInfinityIsRefusedAndTheWorldStaysDrawn) {
    const std::string config = writeConfig(refusedApi(), devKeys(), devKeys());
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    bool pictured = false, closing = false;
    const ClientResult result = client->run(
        {"--debug", "--run", "1", "--package", BRIVEL_CAMERA_PACKAGE, "--config", config},
        [&](int pid) {
            if (client->log().find("camera done") == std::string::npos) return false;
            const auto windows = findWindows(pid, "Camera Place - Brivel");
            if (windows.empty()) return false;
            if (!pictured) {
                pictured = windowImage(windows.front(), rgb, width, height) && width > 0 && height > 0;
                return false;
            }
            closing = closing || requestWindowClose(windows.front());
            return closing;
        },
        std::chrono::seconds(60));
    const std::string log = client->log();
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_TRUE(closing) << log;
    EXPECT_NE(log.find("Aim:10: Unable to assign property CFrame. Value must be finite"), std::string::npos) << log;
    EXPECT_NE(log.find("camera done 0.00 40.00 0.00"), std::string::npos) << log;
    ASSERT_TRUE(pictured) << log;

    // The middle of the picture is the green baseplate, not the blue of the sky.
    const unsigned char* middle = &rgb[(static_cast<size_t>(height / 2) * static_cast<size_t>(width) + width / 2) * 3];
    EXPECT_GT(middle[1], middle[2] + 20) << "rgb " << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
    EXPECT_GT(middle[1], middle[0]) << "rgb " << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
}

}  // namespace
}  // namespace brivel::test
