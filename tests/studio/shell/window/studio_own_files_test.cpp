// The real BrivelStudio on the virtual display with its own files made hostile or taken away: a
// settings.json or layout.ini it cannot use as it stands, and its data folder removed while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/shell/TempDataFolder.h"
#include "studio/shell/window/Screenshot.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"
#include "support/studio_api/FakeStudioApi.h"
#include "support/x11/X11Windows.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;
using brivel::test::ChildProcess;
using namespace std::chrono_literals;

const std::string kStudio = std::string(BRIVEL_PROGRAM_DIR) + "/BrivelStudio";

// The colour of one pixel of a PNG file (0xRRGGBB), or -1 when it cannot be read.
long pixelOf(const fs::path& png, int x, int y) {
    std::string bytes;
    Image image;
    if (!readFile(png, bytes) || !decodePng(bytes, image)) return -1;
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return -1;
    return static_cast<long>(image.at(x, y));
}

class StudioOwnFiles : public TempDataFolder {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        TempDataFolder::SetUp();
        platform.addAccount(kUser, "Ada");
    }

    // A studio signed in to the fake platform that runs `commands`, writes the screenshot `shot`
    // into the test's folder and quits; `environment` adds to the test's variables.
    ChildProcess studio(const std::string& shot, const std::string& commands,
                        std::map<std::string, std::string> environment = {}) {
        ++runs;
        const fs::path script = folder / ("automation-" + std::to_string(runs) + ".txt");
        std::string error;
        EXPECT_TRUE(writeFileAtomic(script,
                                    "api:" + platform.baseUrl() + "\nsignin:brivel-studio://signin?token=" +
                                        platform.issueLinkToken(kUser) + "\n" + commands,
                                    error))
            << error;
        environment["BRIVEL_STUDIO_AUTOMATION"] = script.string();
        environment["BRIVEL_STUDIO_SCREENSHOT"] = (folder / shot).string();
        ChildProcess process;
        process.program = kStudio;
        process.environment = std::move(environment);
        process.output = folder / ("out-" + std::to_string(runs) + ".txt");
        process.errorOutput = folder / ("err-" + std::to_string(runs) + ".txt");
        return process;
    }

    void put(const fs::path& path, const std::string& text) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(path, text, error)) << error;
    }

    static constexpr std::int64_t kUser = 7;
    FakeStudioApi platform;
    int runs = 0;
};

TEST_F(StudioOwnFiles, AHostileSettingsOrLayoutFileNeverStopsTheStudioAndItsOwnSettingsStay) {
    // The user's own settings: the light theme, three backups, one recent project. Each file is
    // hostile in its own way; the studio starts, quits through automation with exit code 0, writes
    // settings that keep the user's values, and starts again from them.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string project = (folder / "games" / "Castle.bvpk").string();
    const std::string own =
        R"("darkTheme": false, "keepBackups": 3, "recentProjects": [")" + project + R"("])";
    struct Row {
        const char* what;
        std::string settings;
        std::string layout;  // empty: none
    };
    const Row rows[] = {
        {"settings with an unknown key nested 100000 deep", "{" + own + R"(, "zzz": )" + deep + "}", ""},
        {"settings cut short inside a deep key", "{" + own + R"(, "zzz": )" + deep.substr(0, 150000), ""},
        {"a layout with a table entry of -5 columns", "{" + own + "}",
         "[Table][0x00000001,-5]\nColumn 0 Width=10\n\n[Studio][Layout]\nLeft=0.3000\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dataFolder());
        put(dataFolder() / "settings.json", row.settings);
        if (!row.layout.empty()) put(dataFolder() / "layout.ini", row.layout);

        const ChildProcess first = studio("first.png", "key:escape\n");
        EXPECT_EQ(first.run({}, 90s), 0) << brivel::test::readText(first.errorOutput);
        std::string text;
        ASSERT_TRUE(readFile(dataFolder() / "settings.json", text));
        nlohmann::json written;
        ASSERT_NO_THROW(written = nlohmann::json::parse(text)) << text.substr(0, 300);
        ASSERT_TRUE(written.is_object());
        EXPECT_EQ(written.size(), 16u);
        const bool cutShort = row.settings.back() != '}';
        if (!cutShort) {
            EXPECT_EQ(written.value("darkTheme", true), false);
            EXPECT_EQ(written.value("keepBackups", 0), 3);
            EXPECT_EQ(written.value("recentProjects", nlohmann::json::array()), nlohmann::json::array({project}));
        }

        // The next start works from what the first one wrote: the light theme's status bar.
        const ChildProcess second = studio("second.png", "key:escape\n");
        EXPECT_EQ(second.run({}, 90s), 0) << brivel::test::readText(second.errorOutput);
        const long status = pixelOf(folder / "second.png", 1, 900 - 2);
        EXPECT_EQ(status, cutShort ? 0x141519 : 0xE4E6EC) << std::hex << status;
    }
}

TEST_F(StudioOwnFiles, ASettingsFileItCannotReadIsKeptBesideItWhenTheStudioQuits) {
    // The studio starts with its defaults and quits through automation; its exit writes its
    // settings, and the user's bytes stay in settings.json.bad, which the run's log names.
    struct Row {
        const char* what;
        std::string settings;
    };
    const Row rows[] = {
        {"a hand edit cut short", "{\n  \"darkTheme\": false,\n  \"keepBackups\": 3,\n  \"recentProj"},
        {"a lone high surrogate escape", R"({"darkTheme": false, "recentProjects": ["/games/\ud800.bvpk"]})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dataFolder());
        put(dataFolder() / "settings.json", row.settings);

        const ChildProcess run = studio("kept.png", "quit\n");
        EXPECT_EQ(run.run({}, 90s), 0) << brivel::test::readText(run.errorOutput);
        std::string kept;
        ASSERT_TRUE(readFile(dataFolder() / "settings.json.bad", kept));
        EXPECT_EQ(kept, row.settings);
        std::string text;
        ASSERT_TRUE(readFile(dataFolder() / "settings.json", text));
        const nlohmann::json written = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(written.is_object()) << text;
        EXPECT_EQ(written.size(), 16u);
        EXPECT_EQ(written.value("darkTheme", false), true);

        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(dataFolder() / "logs")) logs.push_back(entry.path());
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = brivel::test::readText(logs[0]);
        const std::string line = "[Studio] The settings file " + (dataFolder() / "settings.json").string() +
                                 " holds no settings the studio can read; its bytes are kept as " +
                                 (dataFolder() / "settings.json.bad").string() + ", ";
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

TEST_F(StudioOwnFiles, TheDataFolderRemovedWhileTheStudioRunsIsMadeAgainWhereItWas) {
    // The settings are written when the studio closes, after the folder went: to the same folder,
    // made again, and never to the working folder or another one.
    const fs::path temporary = folder / "tmp";
    struct Row {
        const char* what;
        std::map<std::string, std::string> environment;
        fs::path dataFolder;
        fs::path removed;
    };
    const Row rows[] = {
        {"under LOCALAPPDATA", {}, dataFolder(), dataFolder()},
        {"in the temporary folder, removed whole",
         {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}, {"TMPDIR", temporary.string()}},
         temporary / "BrivelStudio", temporary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::create_directories(temporary);
        fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
        // No automation: it runs until its window is closed.
        ChildProcess process;
        process.program = kStudio;
        process.environment = row.environment;
        process.output = folder / "out-gone.txt";
        process.errorOutput = folder / "err-gone.txt";
        bool removed = false;
        bool closed = false;
        // Its first frames have read everything; then the folder goes, then the window closes.
        const int exitCode = process.run(
            [&](int pid) {
                if (closed) return;
                for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio")) {
                    if (!brivel::test::windowShowsAFrame(window)) continue;
                    if (!removed) {
                        removed = fs::is_directory(row.dataFolder);
                        fs::remove_all(row.removed);
                        continue;
                    }
                    closed = brivel::test::requestWindowClose(window);
                }
            },
            90s);
        EXPECT_EQ(exitCode, 0) << brivel::test::readText(process.errorOutput);
        EXPECT_TRUE(removed);
        EXPECT_TRUE(fs::exists(row.dataFolder / "settings.json"));
        for (const fs::path& where : {fs::current_path(), folder}) {
            for (const char* name : {"settings.json", "layout.ini", "Recovery", "BrivelStudio"}) {
                EXPECT_FALSE(fs::exists(where / name)) << where / name;
            }
        }
        fs::remove_all(temporary);
    }
}

}  // namespace
}  // namespace studio::test
