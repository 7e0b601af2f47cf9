// The real client whose display server goes away while it plays (a logout, a crashed display
// server, Ctrl+C reaching xvfb-run's server): it says why in its log and ends with a failure.
#include <gtest/gtest.h>

#include <string>

#include "client/ClientFixture.h"
#include "support/x11/OwnDisplay.h"

namespace brivel::test {
namespace {

class DisplayLostTest : public ClientFixture {};

TEST_F(DisplayLostTest, AClientWhoseDisplayGoesAwaySaysWhyAndEndsWithAFailure) {
    const std::string server = findProgram("Xvfb");
    if (server.empty()) GTEST_SKIP() << "needs Xvfb";
    OwnDisplay display(server, "1280x1024x24");
    ASSERT_FALSE(display.name().empty());
    client->environment["DISPLAY"] = display.name();
    client->environment["WAYLAND_DISPLAY"] = "";
    client->environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
    client->environment["ALSOFT_DRIVERS"] = "null";
    // The session's background requests (avatar, owner scripts) are refused at once.
    const std::string config = writeConfig(refusedApi(), devKeys(), devKeys());

    // Once the game plays in its window, the display server ends.
    bool ended = false;
    const ClientResult result = client->run(
        {"--debug", "--run", "1", "--package", samplePackage(), "--config", config}, [&](int) {
            if (client->log().find("[OUTPUT] [Server] Sample place running") == std::string::npos) return false;
            for (const std::string& title : windowTitlesOn(display.name())) {
                ended = ended || title.starts_with("Sample Place - Brivel");
            }
            if (ended) display.end();
            return ended;
        });
    const std::string log = client->log();
    ASSERT_TRUE(ended) << result.errorOutput << log;
    // It ended by itself, with a failure, having said why, and Xlib's own handler never ran.
    EXPECT_EQ(result.exitCode, 1) << result.errorOutput << log;
    EXPECT_NE(log.find("[ERROR] [Client] The connection to the display was lost; ending\n"), std::string::npos)
        << result.errorOutput << log;
    EXPECT_EQ(result.errorOutput.find("X connection to"), std::string::npos) << result.errorOutput;
}

}  // namespace
}  // namespace brivel::test
