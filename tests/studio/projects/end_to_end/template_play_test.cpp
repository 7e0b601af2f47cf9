// The real BrivelClient plays what the studio saves: every shipped template, saved with the build's
// development key, runs in the client's debug mode until its window is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "client/ClientFixture.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "support/x11/X11Windows.h"

namespace studio {
namespace {

using Clock = std::chrono::steady_clock;

class TemplatePlay : public brivel::test::ClientFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ClientFixture::SetUp();
    }
};

TEST_F(TemplatePlay, EveryTemplateSavedByTheStudioPlaysInTheClient) {
    DevSigningKey key;
    std::string error;
    ASSERT_TRUE(key.load(error)) << error;
    const std::vector<std::string> names = ProjectIO::templateNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Project project;
        ASSERT_TRUE(ProjectIO::createFromTemplate(name, project, error)) << error;
        const std::filesystem::path path = root / (name + ".bvpk");
        ASSERT_TRUE(ProjectIO::save(project, path, key, 0, error)) << error;

        // The window is closed half a second after the running session showed a frame.
        const auto firstFrame = std::make_shared<Clock::time_point>();
        bool closed = false;
        const brivel::test::ClientResult result =
            client->run({"--debug", "--run", "1", "--package", path.string()}, [&](int pid) {
                for (unsigned long window : brivel::test::findWindows(pid, "Untitled - Brivel")) {
                    if (*firstFrame == Clock::time_point{}) {
                        if (client->log().find("Singleplayer session started: ") != std::string::npos &&
                            brivel::test::windowShowsAFrame(window))
                            *firstFrame = Clock::now();
                    } else if (Clock::now() - *firstFrame > std::chrono::milliseconds(500)) {
                        closed = brivel::test::requestWindowClose(window);
                    }
                }
                return closed;
            });
        const std::string log = client->log();
        EXPECT_TRUE(closed) << log;
        EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
        EXPECT_NE(log.find("Singleplayer session started: "), std::string::npos) << log;
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
        EXPECT_NE(log.find("[INFO] [Client] Exiting (0)\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace studio
