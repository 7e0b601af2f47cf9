// scripts/studio.sh run from a folder of the user's: its commands file and a relative screenshot
// path are taken from that folder, though the script works from the repository's root. The script
// runs from a copy of the repository's scripts folder whose package installation, like the build,
// is a command that does nothing, against this build's programs on the virtual display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

class StudioScript : public TempDataFolder {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        TempDataFolder::SetUp();
    }

    // Writes an executable script that does nothing.
    void writeNothing(const fs::path& path) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(path, "#!/bin/sh\nexit 0\n", error)) << error;
        fs::permissions(path, fs::perms::owner_all);
    }
};

TEST_F(StudioScript, TakesItsCommandsFileAndScreenshotFromTheFolderItRunsIn) {
    const fs::path repository = folder / "repository";
    const fs::path stand = folder / "stand-ins";
    const fs::path user = folder / "user";
    for (const fs::path& made : {repository / "scripts", stand, user / "shots"}) fs::create_directories(made);
    fs::copy_file(fs::path(BRIVEL_SOURCE_DIR) / "scripts" / "studio.sh", repository / "scripts" / "studio.sh");
    writeNothing(repository / "scripts" / "install-deps.sh");
    writeNothing(stand / "cmake");
    std::string error;
    const fs::path saved = user / "Saved.bvpk";
    ASSERT_TRUE(writeFileAtomic(user / "commands.txt", "key:escape\ninsert:Part\nsave:" + saved.string() + "\n", error))
        << error;

    brivel::test::ChildProcess script;
    script.program = "/bin/bash";
    script.arguments = {"-c", "cd \"$0\" && exec \"$1\" commands.txt", user.string(),
                        (repository / "scripts" / "studio.sh").string()};
    script.environment = {{"PATH", stand.string() + ":" + std::getenv("PATH")},
                          {"BRIVEL_BUILD_DIR", fs::path(BRIVEL_PROGRAM_DIR).parent_path().string()},
                          {"BRIVEL_STUDIO_SCREENSHOT", "shots/studio.png"}};
    script.output = folder / "script.out";
    script.errorOutput = folder / "script.err";
    const int code = script.run([](int) {}, std::chrono::seconds(60));
    const std::string said = brivel::test::readText(script.output) + brivel::test::readText(script.errorOutput);

    EXPECT_EQ(code, 0) << said;
    EXPECT_TRUE(fs::is_regular_file(saved)) << said;
    std::string shot;
    ASSERT_TRUE(readFile(user / "shots" / "studio.png", shot)) << said;
    EXPECT_EQ(shot.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(fs::exists(repository / "shots"));
}

}  // namespace
}  // namespace studio::test
