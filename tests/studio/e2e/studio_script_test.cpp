// scripts/studio.sh run from a folder of the user's: its commands file, the paths inside it, a
// relative screenshot path and a relative build folder are taken from that folder, and it may be
// started through a link to it. The script runs from a copy of the repository's scripts folder
// whose package installation, like the build, is a command that only notes it ran, against this
// build's programs on the virtual display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

class StudioScript : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        repository = folder / "repository";
        stand = folder / "stand-ins";
        user = folder / "user";
        for (const fs::path& made : {repository / "scripts", stand, user}) fs::create_directories(made);
        fs::copy_file(fs::path(BRIVEL_SOURCE_DIR) / "scripts" / "studio.sh", repository / "scripts" / "studio.sh");
        writeNoting(repository / "scripts" / "install-deps.sh", "installed");
        writeNoting(stand / "cmake", "built");
    }

    // Writes an executable script that only leaves a file of that name in the test's folder.
    void writeNoting(const fs::path& path, const std::string& note) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(path, "#!/bin/sh\n: > '" + (folder / note).string() + "'\n", error)) << error;
        fs::permissions(path, fs::perms::owner_all);
    }

    // Runs `script` with `arguments` from the user's folder; its output goes to `said`.
    int run(const fs::path& script, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, std::string& said) {
        brivel::test::ChildProcess process;
        process.program = "/bin/bash";
        process.arguments = {"-c", "cd \"$0\" && exec \"$@\"", user.string(), script.string()};
        process.arguments.insert(process.arguments.end(), arguments.begin(), arguments.end());
        process.environment = environment;
        process.environment["PATH"] = stand.string() + ":" + std::getenv("PATH");
        process.output = folder / "script.out";
        process.errorOutput = folder / "script.err";
        const int code = process.run([](int) {}, std::chrono::seconds(60));
        said = brivel::test::readText(process.output) + brivel::test::readText(process.errorOutput);
        return code;
    }

    fs::path repository;
    fs::path stand;
    fs::path user;
};

TEST_F(StudioScript, RefusesWhatItCannotReadBeforeItInstallsOrBuilds) {
    fs::create_directories(user / "a-folder");
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"missing/commands.txt"}, "cannot read missing/commands.txt"},
        {{"absent.txt"}, "cannot read absent.txt"},
        {{""}, "cannot read \n"},
        {{"a-folder"}, "cannot read a-folder"},
        {{"a-folder", "more"}, "usage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        fs::remove(folder / "installed");
        fs::remove(folder / "built");
        std::string said;
        EXPECT_EQ(run(repository / "scripts" / "studio.sh", c.arguments, {}, said), 2) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(folder / "installed"));
        EXPECT_FALSE(fs::exists(folder / "built"));
    }
}

TEST_F(StudioScript, TakesItsCommandsFileAndItsPathsFromTheFolderItRunsIn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    // Started through a link in a folder of the user's, as a command on the user's path would be.
    fs::create_directories(user / "bin");
    fs::create_directory_symlink(repository / "scripts", user / "linked");
    fs::create_symlink(user / "linked" / "studio.sh", user / "bin" / "brivel-studio");
    fs::create_directories(user / "shots");
    std::string error;
    const fs::path saved = user / "Saved.bvpk";
    ASSERT_TRUE(writeFileAtomic(user / "commands.txt",
                                "key:escape\ninsert:Part\nsave:" + saved.string() + "\nsave:Relative.bvpk\n", error))
        << error;

    // The build folder named relative to the user's folder, through a link that only it holds.
    fs::create_directory_symlink(fs::path(BRIVEL_PROGRAM_DIR).parent_path(), user / "build");

    std::string said;
    const int code = run(user / "bin" / "brivel-studio", {"commands.txt"},
                         {{"BRIVEL_BUILD_DIR", "build"}, {"BRIVEL_STUDIO_SCREENSHOT", "shots/studio.png"}}, said);

    EXPECT_EQ(code, 0) << said;
    EXPECT_TRUE(fs::exists(folder / "installed")) << said;
    EXPECT_TRUE(fs::is_regular_file(saved)) << said;
    EXPECT_TRUE(fs::is_regular_file(user / "Relative.bvpk")) << said;
    EXPECT_FALSE(fs::exists(repository / "Relative.bvpk"));
    std::string shot;
    ASSERT_TRUE(readFile(user / "shots" / "studio.png", shot)) << said;
    EXPECT_EQ(shot.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(fs::exists(repository / "shots"));
}

}  // namespace
}  // namespace studio::test
