// The real BrivelStudio as a process on the virtual display: its exit codes, the window it draws
// and photographs, the lock it holds and releases, and the link a second studio hands it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/TerminationSignals.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Png.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/SessionLock.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/window/Screenshot.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"
#include "support/studio_api/FakeStudioApi.h"
#include "support/x11/X11Windows.h"

#include <X11/keysym.h>

namespace studio::test {
namespace {

using brivel::test::ChildProcess;
using namespace std::chrono_literals;

const std::string kStudio = std::string(BRIVEL_PROGRAM_DIR) + "/BrivelStudio";

struct StudioResult {
    int exitCode = -1;
    std::string output;
    std::string errorOutput;
};

// A title that says the project has unsaved changes.
bool unsavedTitle(const std::string& title) { return title.size() >= 2 && title.compare(title.size() - 2, 2, " *") == 0; }

// The title of a studio window of `pid` that says its project has unsaved changes, or "".
std::string unsavedStudioTitle(int pid) {
    for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio")) {
        std::string title = brivel::test::windowTitle(window);
        if (unsavedTitle(title)) return title;
    }
    return {};
}

class StudioWindowTest : public TempDataFolder {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        TempDataFolder::SetUp();
        platform.addAccount(kUser, "Ada");
    }

    // The studio with the test's data folder; `environment` adds to it (an empty value removes).
    ChildProcess studio(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
        static int runs = 0;
        ++runs;
        ChildProcess process;
        process.program = kStudio;
        process.arguments = std::move(arguments);
        process.environment = std::move(environment);
        process.output = folder / ("out-" + std::to_string(runs) + ".txt");
        process.errorOutput = folder / ("err-" + std::to_string(runs) + ".txt");
        return process;
    }

    StudioResult run(const ChildProcess& process, const std::function<void(int)>& whileRunning = {},
                     std::chrono::milliseconds timeout = 60s) {
        StudioResult result;
        result.exitCode = process.run(whileRunning ? whileRunning : [](int) {}, timeout);
        result.output = brivel::test::readText(process.output);
        result.errorOutput = brivel::test::readText(process.errorOutput);
        return result;
    }

    // The automation's sign-in with a new link of the fake platform, each command ending in a line
    // feed: the commands after it act on the project, which nothing does while signed out.
    std::string signIn() {
        return "api:" + platform.baseUrl() + "\nsignin:brivel-studio://signin?token=" + platform.issueLinkToken(kUser) +
               "\n";
    }

    // Signed in through the automation's "signin" verb with a link of the fake platform, then the
    // `commands` (each ending in a line feed), and quitting on its own once the screenshot is written.
    std::map<std::string, std::string> signedInShot(const std::string& shot = "shot.png",
                                                    const std::string& commands = "") {
        static int scripts = 0;
        const std::filesystem::path script = folder / ("automation-" + std::to_string(++scripts) + ".txt");
        std::string error;
        EXPECT_TRUE(writeFileAtomic(script, signIn() + commands, error)) << error;
        return {{"BRIVEL_STUDIO_AUTOMATION", script.string()}, {"BRIVEL_STUDIO_SCREENSHOT", (folder / shot).string()}};
    }

    static constexpr std::int64_t kUser = 7;
    FakeStudioApi platform;

    // Every log file of the data folder, joined.
    std::string logs() const {
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "logs", error)) {
            std::string text;
            readFile(entry.path(), text);
            all += text;
        }
        return all;
    }
    int logFileCount() const {
        int count = 0;
        std::error_code error;
        for (auto entry = std::filesystem::directory_iterator(dataFolder() / "logs", error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
            ++count;
        return count;
    }
    std::string lockText() const {
        std::string text;
        readFile(dataFolder() / "session.lock", text);
        return text;
    }
    Image screenshot(const std::string& name = "shot.png") const {
        std::string bytes;
        Image image;
        EXPECT_TRUE(readFile(folder / name, bytes)) << name;
        EXPECT_TRUE(decodePng(bytes, image)) << name;
        return image;
    }

    // Runs `first` until its window shows a frame, calls `whileShown` with its pid, then closes
    // its window as the window manager's close button does.
    // The title follows the project at the end of a frame, so it can still be the bare name when
    // the first frame shows; waits (bounded) for the project's part of it.
    static std::string projectTitle(unsigned long window) {
        std::string title = brivel::test::windowTitle(window);
        for (int i = 0; i < 100 && title.find(" - ") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            title = brivel::test::windowTitle(window);
        }
        return title;
    }

    StudioResult runAndClose(const ChildProcess& first, const std::function<void(int)>& whileShown) {
        bool done = false;
        return run(first, [&](int pid) {
            if (done) return;
            for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio")) {
                if (!brivel::test::windowShowsAFrame(window)) continue;
                whileShown(pid);
                done = brivel::test::requestWindowClose(window);
            }
        });
    }
};

TEST_F(StudioWindowTest, ExitCodesAsATable) {
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int exitCode;
        const char* errorText;  // in standard error, or null
    };
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const Row rows[] = {
        {"a normal run", {}, signedInShot(), 0, nullptr},
        {"a link no studio takes is this studio's own", {"brivel-studio://signin?token=abc"}, signedInShot(), 0,
         nullptr},
        {"a project argument", {"Missing.bvpk"}, signedInShot(), 0, nullptr},
        {"no display for the main window", {}, noDisplay, 1, "Brivel Studio could not start: GLFW initialisation failed"},
    };
    for (const Row& row : rows) {
        const StudioResult result = run(studio(row.arguments, row.environment));
        EXPECT_EQ(result.exitCode, row.exitCode) << row.what << "\n" << result.errorOutput;
        if (row.errorText) {
            EXPECT_NE(result.errorOutput.find(row.errorText), std::string::npos) << result.errorOutput;
        }
    }
    // A link handed to a running studio: the second studio ends with 0 at once.
    int secondCode = -1;
    const StudioResult first = runAndClose(studio({}), [&](int) {
        secondCode = run(studio({"brivel-studio://signin?token=abc"}), {}, 20s).exitCode;
    });
    EXPECT_EQ(secondCode, 0);
    EXPECT_EQ(first.exitCode, 0) << first.errorOutput;
}

TEST_F(StudioWindowTest, StartsSignedInDrawsFramesWritesAScreenshotAndQuitsWithItsLockReleased) {
    // Signed in through a link the platform (its fake) gave out; Escape closes the welcome screen.
    const StudioResult result = run(studio({}, signedInShot("shot.png", "key:escape\n")));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(platform.liveSessionCount(), 1u);

    const Image image = screenshot();
    ASSERT_GT(image.width, 0);
    EXPECT_EQ(image.width, 1600);
    EXPECT_EQ(image.height, 900);
    // Signed in, the shell shows the dark theme's ground, the menu bar's colour, above the status
    // bar's: the frame was drawn with the theme, read back whole and right way up.
    // (The menu bar's window has a 1-pixel border in the border colour.)
    EXPECT_EQ(image.at(3, 3), 0x16171Bu) << std::hex << image.at(3, 3);
    EXPECT_EQ(image.at(image.width - 1, image.height - 1), 0x141519u);

    // The exit: the lock file is gone and its lock free; settings and layout are saved.
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "session.lock"));
    SessionLock lock;
    EXPECT_TRUE(lock.acquire(dataFolder() / "session.lock"));
    lock.release();
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "settings.json"));
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "layout.ini"));
    EXPECT_EQ(logFileCount(), 1);
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "logs")) {
        EXPECT_TRUE(std::regex_match(entry.path().filename().string(),
                                     std::regex(R"(studio-\d{8}-\d{6}-\d+\.log)")))
            << entry.path();
    }
    EXPECT_EQ(logs().find("[ERROR]"), std::string::npos) << logs();
}

TEST_F(StudioWindowTest, TheDefaultLayoutInTheDarkAndTheLightTheme) {
    struct Theme {
        bool dark;
        unsigned int panel;      // a panel window's ground
        unsigned int status;     // the status bar
        unsigned int list;       // the Output panel's list
        const char* shot;
    };
    const Theme themes[] = {{true, 0x1C1D22, 0x141519, 0x191A1F, "layout-dark.png"},
                            {false, 0xF6F7FA, 0xE4E6EC, 0xFAFBFD, "layout-light.png"}};
    unsigned int scene = 0;  // the viewport's picture of the new project, the same in both themes
    for (const Theme& theme : themes) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json",
                                    std::string("{\"darkTheme\": ") + (theme.dark ? "true" : "false") + "}", error));
        std::filesystem::remove(dataFolder() / "layout.ini");
        // The welcome screen, shown over the layout, is closed first.
        const StudioResult result = run(studio({}, signedInShot(theme.shot, "key:escape\n")));
        ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
        const Image image = screenshot(theme.shot);
        ASSERT_EQ(image.width, 1600);
        ASSERT_EQ(image.height, 900);
        // Of the default layout's panels only the Viewport and Output exist so far: the Viewport
        // takes the centre and shows the scene there, Output the bottom region, 0.24 of the height
        // between the menu bar and the status bar, across the whole width.
        EXPECT_NE(image.at(800, 300), theme.panel) << theme.shot;
        if (scene == 0) scene = image.at(800, 300);
        EXPECT_EQ(image.at(800, 300), scene) << theme.shot;
        EXPECT_EQ(image.at(1, image.height - 2), theme.status) << theme.shot;
        EXPECT_EQ(image.at(1200, image.height - 60), theme.list) << theme.shot;
        // Its list holds the start-up line: text in the rows under the panel's top row.
        int textPixels = 0;
        for (int y = image.height - 170; y < image.height - 120; ++y) {
            for (int x = 0; x < 800; ++x) textPixels += image.at(x, y) != theme.list ? 1 : 0;
        }
        EXPECT_GT(textPixels, 300) << theme.shot;
        std::string layoutText;
        ASSERT_TRUE(readFile(dataFolder() / "layout.ini", layoutText));
        EXPECT_NE(layoutText.find("FrontBottom=Output"), std::string::npos) << layoutText;
        EXPECT_NE(layoutText.find("Bottom=0.2400"), std::string::npos) << layoutText;
    }
}

TEST_F(StudioWindowTest, AFirstStartShowsTheWelcomeScreenOverTheDefaultLayout) {
    // A fresh data folder: no layout.ini, so the default layout is built and its panels focused.
    const StudioResult result = run(studio({}, signedInShot("welcome.png")));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    const Image image = screenshot("welcome.png");
    ASSERT_EQ(image.width, 1600);
    ASSERT_EQ(image.height, 900);
    // The modal dims the shell behind it: the status bar is darker than its own colour, and the
    // viewport's sky above the screen is no longer light.
    const unsigned int status = image.at(1, image.height - 2);
    EXPECT_LT(status & 0xff, 0x14u) << std::hex << status;
    const unsigned int sky = image.at(800, 150);
    EXPECT_LT(sky >> 16, 0x80u) << std::hex << sky;
    EXPECT_LT(sky & 0xff, 0x80u) << std::hex << sky;
    // Bright text on the dimmed window comes only from the welcome screen, in the middle.
    int textPixels = 0;
    for (int y = 200; y < 700; ++y) {
        for (int x = 300; x < 1300; ++x) {
            const unsigned int pixel = image.at(x, y);
            if ((pixel >> 16) > 0xC0 && (pixel >> 8 & 0xff) > 0xC0 && (pixel & 0xff) > 0xC0) ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 500);
    std::string layoutText;
    ASSERT_TRUE(readFile(dataFolder() / "layout.ini", layoutText));
    EXPECT_NE(layoutText.find("Bottom=0.2400"), std::string::npos) << layoutText;
}

TEST_F(StudioWindowTest, SignedOutItShowsOnlyTheSignInScreen) {
    const StudioResult result = run(studio({}, {{"BRIVEL_STUDIO_SCREENSHOT", (folder / "shot.png").string()}}));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    const Image image = screenshot();
    ASSERT_GT(image.width, 0);
    // The window's ground, with the heading and the lines of text on it.
    const unsigned int ground = image.at(0, 0);
    EXPECT_EQ(ground, 0x1C1D22u);
    int textPixels = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned int pixel = image.at(x, y);
            if ((pixel >> 16) > 0xC0 && (pixel >> 8 & 0xff) > 0xC0) ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 500);
}

TEST_F(StudioWindowTest, TheWindowIsTitledAndOffersTheProgramIconAtEachSize) {
    std::string title;
    std::vector<std::pair<int, int>> icons;
    const StudioResult result = runAndClose(studio({}), [&](int pid) {
        for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio")) {
            title = projectTitle(window);
            icons = brivel::test::windowIconSizes(window);
        }
    });
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(title, "Brivel Studio - Untitled.bvpk");
    const std::vector<std::pair<int, int>> expected = {{16, 16}, {32, 32}, {48, 48}, {64, 64}};
    EXPECT_EQ(icons, expected);
}

TEST_F(StudioWindowTest, ASecondStudioHandsItsLinkToTheFirstAndEndsWithoutTakingTheLock) {
    int secondCode = -1;
    std::string lockWhileBoth;
    int firstPid = 0;
    const StudioResult first = runAndClose(studio({}), [&](int pid) {
        firstPid = pid;
        const StudioResult second = run(studio({"BRIVEL-STUDIO://SignIn?token=Secret123"}), {}, 20s);
        secondCode = second.exitCode;
        lockWhileBoth = lockText();
    });
    EXPECT_EQ(secondCode, 0);
    EXPECT_EQ(lockWhileBoth, std::to_string(firstPid));
    EXPECT_EQ(first.exitCode, 0) << first.errorOutput;
    // Both opened a log; the first took the link, the second only handed it on and left its log
    // empty. The link's token is written nowhere.
    std::vector<std::string> logTexts;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "logs")) {
        std::string text;
        readFile(entry.path(), text);
        logTexts.push_back(text);
    }
    ASSERT_EQ(logTexts.size(), 2u);
    std::sort(logTexts.begin(), logTexts.end());
    EXPECT_EQ(logTexts[0], "");
    EXPECT_NE(logTexts[1].find("Took a link from another studio"), std::string::npos) << logTexts[1];
    EXPECT_EQ(logTexts[1].find("Secret123"), std::string::npos) << logTexts[1];
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "session.lock"));
}

TEST_F(StudioWindowTest, ALinkOnTheCommandLineLeavesNoTokenInTheProcessArgumentsWhileTheQuestionWaits) {
    const std::string token = platform.issueLinkToken(kUser);
    const std::filesystem::path script = folder / "automation-wait.txt";
    std::string error;
    ASSERT_TRUE(writeFileAtomic(script, "api:" + platform.baseUrl() + "\nwait:60\n", error)) << error;
    const std::map<std::string, std::string> environment = {
        {"BRIVEL_STUDIO_AUTOMATION", script.string()}, {"BRIVEL_STUDIO_SCREENSHOT", (folder / "question.png").string()}};
    // Every local user may read /proc/<pid>/cmdline; it is read for as long as the window shows.
    // Once a frame showed, the window is left alone: the studio closes it on its own.
    std::vector<std::string> seen;
    bool shown = false;
    const StudioResult result = run(studio({"brivel-studio://signin?token=" + token}, environment), [&](int pid) {
        for (unsigned long window : shown ? std::vector<unsigned long>() : brivel::test::findWindows(pid, "Brivel Studio"))
            shown = shown || brivel::test::windowShowsAFrame(window);
        if (!shown) return;
        std::string arguments = brivel::test::readText("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        if (!arguments.empty()) seen.push_back(arguments);
    });
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    ASSERT_FALSE(seen.empty());
    for (const std::string& arguments : seen) {
        EXPECT_EQ(arguments.find(token), std::string::npos) << arguments;
        EXPECT_NE(arguments.find("brivel-studio://signin"), std::string::npos) << arguments;
    }
    // The question was still waiting: nobody signed in with the link.
    EXPECT_EQ(platform.liveSessionCount(), 0u);
    EXPECT_GT(screenshot("question.png").width, 0);
}

TEST_F(StudioWindowTest, ASecondStudioWithoutALinkRunsBesideTheFirstAndLeavesItsLockAlone) {
    int secondCode = -1;
    int firstPid = 0;
    std::string lockAfterSecond;
    const StudioResult first = runAndClose(studio({}), [&](int pid) {
        firstPid = pid;
        secondCode = run(studio({"Other.bvpk"}, signedInShot("second.png"))).exitCode;
        lockAfterSecond = lockText();
    });
    EXPECT_EQ(secondCode, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "second.png"));
    EXPECT_EQ(lockAfterSecond, std::to_string(firstPid));
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_NE(logs().find("Another studio holds the session lock"), std::string::npos) << logs();
}

TEST_F(StudioWindowTest, ALockLeftByADeadProcessLetsTheNextStudioScanForRecoveryCopies) {
    std::string error;
    std::filesystem::create_directories(dataFolder() / "Recovery");
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "Recovery" / "0123.json", R"({"name": "Arena"})", error));
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "Recovery" / "0123.bvpk", "package", error));

    // A studio that ended without cleaning up left its id behind; nobody holds the lock.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "session.lock", std::to_string(gone), error));
    StudioResult result = run(studio({}, signedInShot()));
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "session.lock"));

    // A live holder: no scan, and its lock file stays as it is.
    std::filesystem::remove_all(dataFolder() / "logs");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = ::open((dataFolder() / "session.lock").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "77", 2);
        }
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
        for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    result = run(studio({}, signedInShot()));
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(lockText(), "77");
    EXPECT_EQ(logs().find("Recovery copies found"), std::string::npos) << logs();
    EXPECT_NE(logs().find("Another studio holds the session lock"), std::string::npos) << logs();
    ::kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(StudioWindowTest, AutomationSavesTheEditedProjectAndTheNextStartOpensIt) {
    std::string error;
    // Signed in, then an edit and a save to a path the environment names.
    std::map<std::string, std::string> environment = signedInShot();
    std::string commands = brivel::test::readText(environment["BRIVEL_STUDIO_AUTOMATION"]);
    commands += "insert:Part\nsave:$TEST_FOLDER/Saved.bvpk\n";
    ASSERT_TRUE(writeFileAtomic(environment["BRIVEL_STUDIO_AUTOMATION"], commands, error)) << error;
    environment["TEST_FOLDER"] = folder.string();
    StudioResult result = run(studio({}, environment));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    ASSERT_TRUE(std::filesystem::exists(folder / "Saved.bvpk"));
    Project saved;
    OpenReport report;
    ASSERT_TRUE(ProjectIO::openFile(folder / "Saved.bvpk", saved, report, error)) << error;
    EXPECT_EQ(report.signature, SignatureStatus::Development);
    EXPECT_EQ(saved.meta.name, "Untitled");
    EXPECT_NE(saved.dataModel->findFirstChild("Workspace")->findFirstChild("Part"), nullptr);
    std::string settingsText;
    ASSERT_TRUE(readFile(dataFolder() / "settings.json", settingsText));
    EXPECT_NE(settingsText.find((folder / "Saved.bvpk").string()), std::string::npos) << settingsText;

    // Opened from the command line, the window is titled after it.
    std::string title;
    result = runAndClose(studio({(folder / "Saved.bvpk").string()}),
                         [&](int pid) {
                             for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio"))
                                 title = projectTitle(window);
                         });
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_EQ(title, "Brivel Studio - Saved.bvpk");
}

TEST_F(StudioWindowTest, AutomationImportsAFileIntoThePackageThatTheSaveKeeps) {
    std::string error;
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
    const std::string png = encodePng(pixels.data(), 4, 4);
    ASSERT_TRUE(writeFileAtomic(folder / "Rock Face.png", png, error)) << error;
    ASSERT_TRUE(writeFileAtomic(folder / "notes.txt", "not an asset", error)) << error;
    std::map<std::string, std::string> environment = signedInShot();
    std::string commands = brivel::test::readText(environment["BRIVEL_STUDIO_AUTOMATION"]);
    commands += "import:$TEST_FOLDER/Rock Face.png\nimport:$TEST_FOLDER/notes.txt\n"
                "toolbox-asset:textures/Rock_Face.png\nsave:$TEST_FOLDER/Assets.bvpk\n";
    ASSERT_TRUE(writeFileAtomic(environment["BRIVEL_STUDIO_AUTOMATION"], commands, error)) << error;
    environment["TEST_FOLDER"] = folder.string();
    const StudioResult result = run(studio({}, environment));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
    Project saved;
    OpenReport report;
    ASSERT_TRUE(ProjectIO::openFile(folder / "Assets.bvpk", saved, report, error)) << error;
    ASSERT_EQ(saved.files->count("textures/Rock_Face.png"), 1u);
    EXPECT_EQ(saved.files->at("textures/Rock_Face.png"), png);
    for (const auto& [path, bytes] : *saved.files) EXPECT_EQ(path.find("notes"), std::string::npos) << path;
}

TEST_F(StudioWindowTest, AStudioKilledBySigsegvLeavesARecoveryCopyThatTheNextStartFinds) {
    // The crash must not leave a core file behind.
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", signIn() + "insert:Part\n", error));
    std::map<std::string, std::string> environment = {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}};
    // Once the title says the project has unsaved changes, the studio is crashed.
    std::string titleWhenKilled;
    StudioResult result = run(studio({}, environment), [&](int pid) {
        if (!titleWhenKilled.empty()) return;
        titleWhenKilled = unsavedStudioTitle(pid);
        // To the UI thread, where the studio's own faults happen.
        if (!titleWhenKilled.empty()) ::syscall(SYS_tgkill, pid, pid, SIGSEGV);
    });
    EXPECT_EQ(titleWhenKilled, "Brivel Studio - Untitled.bvpk *");
    EXPECT_EQ(result.exitCode, 128 + SIGSEGV) << result.errorOutput;
    EXPECT_NE(logs().find("Fatal signal 11"), std::string::npos) << logs();

    // The pair in the recovery folder holds the unsaved part.
    std::vector<std::filesystem::path> packages;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "Recovery")) {
        if (entry.path().extension() == ".bvpk") packages.push_back(entry.path());
    }
    ASSERT_EQ(packages.size(), 1u);
    std::filesystem::path sidecar = packages[0];
    sidecar.replace_extension(".json");
    EXPECT_TRUE(std::filesystem::exists(sidecar));
    Project recovered;
    OpenReport report;
    ASSERT_TRUE(ProjectIO::openFile(packages[0], recovered, report, error)) << error;
    EXPECT_NE(recovered.dataModel->findFirstChild("Workspace")->findFirstChild("Part"), nullptr);

    // The next studio offers it, and leaves it on disk.
    std::filesystem::remove_all(dataFolder() / "logs");
    result = run(studio({}, signedInShot()));
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
    EXPECT_TRUE(std::filesystem::exists(packages[0]));
    EXPECT_TRUE(std::filesystem::exists(sidecar));
}

TEST_F(StudioWindowTest, ATerminationSignalKeepsUnsavedWorkThatTheNextStartOffers) {
    std::string error;
    const std::map<std::string, std::string> environment = {
        {"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}};
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        std::filesystem::remove_all(dataFolder());
        // A link signs in once.
        ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", signIn() + "insert:Part\n", error));
        // Once the title says the project has unsaved changes, the studio is asked to end.
        bool sent = false;
        StudioResult result = run(studio({}, environment), [&](int pid) {
            if (!sent && !unsavedStudioTitle(pid).empty()) sent = ::kill(pid, signalNumber) == 0;
        }, 30s);
        ASSERT_TRUE(sent);
        // Ended by its signal, once its work was kept.
        EXPECT_EQ(result.exitCode, 128 + signalNumber) << result.errorOutput;
        EXPECT_NE(logs().find("Ending on signal " + std::to_string(signalNumber)), std::string::npos) << logs();
        EXPECT_TRUE(std::filesystem::exists(dataFolder() / "settings.json"));
        EXPECT_FALSE(std::filesystem::exists(dataFolder() / "session.lock"));
        std::vector<std::filesystem::path> packages;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "Recovery")) {
            if (entry.path().extension() == ".bvpk") packages.push_back(entry.path());
        }
        ASSERT_EQ(packages.size(), 1u);
        Project recovered;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(packages[0], recovered, report, error)) << error;
        EXPECT_NE(recovered.dataModel->findFirstChild("Workspace")->findFirstChild("Part"), nullptr);
        if (signalNumber != SIGTERM) continue;

        // The next studio offers it.
        std::filesystem::remove_all(dataFolder() / "logs");
        result = run(studio({}, signedInShot()));
        EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
        EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
        EXPECT_TRUE(std::filesystem::exists(packages[0]));
    }
}

TEST_F(StudioWindowTest, AFolderItRefusedIsNeverUsedWhenNoPrivateOneCanBeMade) {
    // The temporary folder is read-only for the studio (a mount namespace of its own), so no
    // private folder can be made there when its "BrivelStudio" is refused.
    const std::string unshare = brivel::test::findProgram("unshare");
    const std::string readOnly = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$0\"";
    const std::filesystem::path temporary = folder / "tmp";
    std::filesystem::create_directories(temporary);
    std::filesystem::permissions(temporary, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    ChildProcess probe;
    probe.program = unshare;
    probe.arguments = {"-rm", "--", "/bin/sh", "-c", readOnly, "/bin/true", temporary.string()};
    if (unshare.empty() || probe.run({}, 10s) != 0) GTEST_SKIP() << "no mount namespace of its own here";

    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "quit.txt", "quit\n", error)) << error;
    const std::filesystem::path shared = temporary / "BrivelStudio";
    const std::filesystem::path elsewhere = folder / "elsewhere";
    const std::string planted = R"({"recentProjects": ["/planted/Evil.bvpk"], "autosaveIntervalSec": 0})";
    struct Row {
        const char* what;
        std::function<std::filesystem::path()> make;  // the folder the planted files are in
    };
    const Row rows[] = {
        {"writable by others", [&] {
             std::filesystem::create_directories(shared);
             std::filesystem::permissions(shared, std::filesystem::perms::all);
             return shared;
         }},
        {"a link", [&] {
             std::filesystem::create_directories(elsewhere);
             std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(elsewhere, shared);
             return elsewhere;
         }},
        {"another user's", [&] {
             std::filesystem::create_directories(shared);
             std::filesystem::permissions(shared, std::filesystem::perms::owner_all);
             // Only root can give a folder away; without root, a folder its group may write stands in.
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
             } else {
                 std::filesystem::permissions(shared, std::filesystem::perms::group_all, std::filesystem::perm_options::add);
             }
             return shared;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(shared);
        std::filesystem::remove_all(elsewhere);
        const std::filesystem::path plantedIn = row.make();
        ASSERT_TRUE(writeFileAtomic(plantedIn / "settings.json", planted, error)) << error;

        ChildProcess process = studio({"-rm", "--", "/bin/sh", "-c", readOnly, kStudio, temporary.string()},
                                      {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""},
                                       {"TMPDIR", temporary.string()},
                                       {"BRIVEL_STUDIO_AUTOMATION", (folder / "quit.txt").string()}});
        process.program = unshare;
        const StudioResult result = run(process, {}, 30s);
        EXPECT_EQ(result.exitCode, 1) << result.errorOutput;
        EXPECT_NE(result.errorOutput.find("Brivel Studio could not start: no folder for its files: " + shared.string()),
                  std::string::npos)
            << result.errorOutput;
        // Nothing was read from the planted folder or written to it.
        std::string settings;
        EXPECT_TRUE(readFile(plantedIn / "settings.json", settings));
        EXPECT_EQ(settings, planted);
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(plantedIn)) {
            entries.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(entries, std::vector<std::string>{"settings.json"});
        std::filesystem::permissions(shared, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }
}

// The recovery copies in the data folder: package and sidecar paths of each stem, sorted.
std::vector<std::filesystem::path> recoveryPackages(const std::filesystem::path& recovery) {
    std::vector<std::filesystem::path> packages;
    std::error_code missing;
    for (auto entry = std::filesystem::directory_iterator(recovery, missing);
         !missing && entry != std::filesystem::directory_iterator(); entry.increment(missing)) {
        if (entry->path().extension() == ".bvpk") packages.push_back(entry->path());
    }
    std::sort(packages.begin(), packages.end());
    return packages;
}

// Whether the package holds a part of that name in its workspace.
bool holdsPart(const std::filesystem::path& package, const std::string& name) {
    Project project;
    OpenReport report;
    std::string error;
    return ProjectIO::openFile(package, project, report, error) &&
           project.dataModel->findFirstChild("Workspace")->findFirstChild(name) != nullptr;
}

// One of the signal masks of /proc/<pid>/status ("SigIgn", "SigCgt", "ShdPnd") has the signal.
bool signalInMask(int pid, const std::string& mask, int signalNumber) {
    const std::string status = brivel::test::readText("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\n" + mask + ":");
    if (at == std::string::npos) return false;
    const unsigned long long bits = std::strtoull(status.c_str() + at + mask.size() + 2, nullptr, 16);
    return (bits >> (signalNumber - 1) & 1) != 0;
}

// The log says the studio ended on this signal (and not on one whose number starts the same).
bool endedOnSignal(const std::string& log, int signalNumber) {
    const std::string line = "Ending on signal " + std::to_string(signalNumber);
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        const std::size_t after = at + line.size();
        if (after == log.size() || !std::isdigit(static_cast<unsigned char>(log[after]))) return true;
    }
    return false;
}

TEST_F(StudioWindowTest, ASignalIgnoredAtTheStartStaysIgnoredAndTheOthersEndTheStudio) {
    struct Row {
        int signalNumber;
        bool ignoredAtStart;
    };
    const Row rows[] = {{SIGHUP, true}, {SIGINT, true}, {SIGTERM, true}, {SIGHUP, false}, {SIGINT, false}, {SIGTERM, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.signalNumber) + (row.ignoredAtStart ? " ignored at the start" : " default"));
        std::filesystem::remove_all(dataFolder());
        ChildProcess process = studio({});
        if (row.ignoredAtStart) process.ignoredSignals = {row.signalNumber};
        // An ignored signal is followed by one the studio takes; that one ends it.
        const int ending = !row.ignoredAtStart ? row.signalNumber : row.signalNumber == SIGTERM ? SIGINT : SIGTERM;
        bool sent = false;
        bool ignoredWhileRunning = false;
        bool caughtWhileRunning = false;
        const StudioResult result = run(process, [&](int pid) {
            if (sent) return;
            for (unsigned long window : brivel::test::findWindows(pid, "Brivel Studio")) {
                if (sent || !brivel::test::windowShowsAFrame(window)) continue;
                ignoredWhileRunning = signalInMask(pid, "SigIgn", row.signalNumber);
                caughtWhileRunning = signalInMask(pid, "SigCgt", row.signalNumber);
                if (row.ignoredAtStart) ::kill(pid, row.signalNumber);
                sent = ::kill(pid, ending) == 0;
            }
        }, 30s);
        ASSERT_TRUE(sent);
        EXPECT_EQ(ignoredWhileRunning, row.ignoredAtStart);
        EXPECT_EQ(caughtWhileRunning, !row.ignoredAtStart);
        EXPECT_EQ(result.exitCode, 128 + ending) << result.errorOutput;
        EXPECT_TRUE(endedOnSignal(logs(), ending)) << logs();
        if (row.ignoredAtStart) {
            EXPECT_FALSE(endedOnSignal(logs(), row.signalNumber)) << logs();
        }
        EXPECT_FALSE(std::filesystem::exists(dataFolder() / "session.lock"));
    }
}

TEST_F(StudioWindowTest, AFurtherTerminationSignalEndsAStudioStuckInALongFrameAtOnceOnlyAfterAGrace) {
    // A web API that takes the connection and never answers, not even the TLS handshake: the
    // automation's sign-in waits for it (up to its 20-second time-out) inside one frame.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string api = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", "api:" + api + "\nsignin:brivel-studio://signin?token=abc\n",
                                error));

    // A hang-up, then a SIGTERM about every half second (each once the one before was taken: two
    // pending signals of one kind are one) until the studio ends.
    std::vector<int> connections;
    int signalsSent = 0;
    auto lastSent = std::chrono::steady_clock::now();
    const StudioResult result = run(
        studio({}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}}), [&](int pid) {
            for (int accepted; (accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                connections.push_back(accepted);
            }
            if (connections.empty()) return;
            if (signalsSent > 0 && (signalInMask(pid, "ShdPnd", SIGTERM) || signalInMask(pid, "ShdPnd", SIGHUP) ||
                                    std::chrono::steady_clock::now() - lastSent < 500ms)) {
                return;
            }
            if (::kill(pid, signalsSent == 0 ? SIGHUP : SIGTERM) == 0) ++signalsSent;
            lastSent = std::chrono::steady_clock::now();
        }, 15s);
    for (int connection : connections) ::close(connection);
    ::close(server);
    ASSERT_FALSE(connections.empty()) << logs();
    EXPECT_GE(signalsSent, 3);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.errorOutput;
    // The first further signals waited for the orderly end; once the grace had passed without it,
    // the studio ended: by one that waited, as the grace ran out, or by one sent after it.
    const std::string log = logs();
    EXPECT_NE(log.find("Signal 15 again: waiting for the orderly end"), std::string::npos) << log;
    EXPECT_TRUE(log.find("Signal 15 again: the first was not acted on in time, ending at once") != std::string::npos ||
                log.find("Signal 15 again: ending at once") != std::string::npos)
        << log;
    // The frame never ended, so the orderly end never began.
    EXPECT_EQ(logs().find("Ending on signal"), std::string::npos) << logs();
}

TEST_F(StudioWindowTest, AHangUpFollowedAtOnceByATermKeepsTheUnsavedWorkThatTheNextStartOffers) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 0})", error));
    // A project of a few hundred parts, whose copy takes a while to write.
    Project game;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", game, error)) << error;
    const std::shared_ptr<brivel::Instance> workspace = game.dataModel->findFirstChild("Workspace");
    ASSERT_NE(workspace, nullptr);
    for (int index = 0; index < 400; ++index) {
        const std::shared_ptr<brivel::Instance> part = brivel::ClassRegistry::create("Part");
        ASSERT_NE(part, nullptr);
        part->setName("Block" + std::to_string(index));
        part->setParent(workspace);
    }
    const std::filesystem::path gameFile = folder / "Big.bvpk";
    ASSERT_TRUE(ProjectIO::save(game, gameFile, DevSigningKey(), 5, error)) << error;
    ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", signIn() + "insert:Part\n", error));

    // Once the title says the project has unsaved changes, the terminal closes: a hang-up and a
    // SIGTERM at once.
    bool sent = false;
    const StudioResult result = run(
        studio({gameFile.string()}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}}), [&](int pid) {
            if (sent || unsavedStudioTitle(pid).empty()) return;
            ::kill(pid, SIGHUP);
            sent = ::kill(pid, SIGTERM) == 0;
        }, 60s);
    ASSERT_TRUE(sent);
    // Ended by the first signal, once its work was kept.
    EXPECT_EQ(result.exitCode, 128 + SIGHUP) << result.errorOutput;
    EXPECT_NE(logs().find("Ending on signal 1; unsaved work is kept as a recovery copy"), std::string::npos) << logs();
    EXPECT_EQ(logs().find("ending at once"), std::string::npos) << logs();
    const std::filesystem::path recovery = dataFolder() / "Recovery";
    const std::vector<std::filesystem::path> copies = recoveryPackages(recovery);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(holdsPart(copies[0], "Part"));
    EXPECT_TRUE(holdsPart(copies[0], "Block399"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(copies[0]).replace_extension(".json")));

    // The next start offers it.
    std::filesystem::remove_all(dataFolder() / "logs");
    const StudioResult next = run(studio({}, signedInShot()));
    EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
    EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
}

TEST_F(StudioWindowTest, ASignalThatEndsAStudioStuckInAPlayTestAtOnceKeepsEveryUnsavedEditForTheNextStart) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 0})", error));
    // Parts inserted, one renamed, a script written; then a play test whose server script catches
    // its time-out and loops again, so that the frame never ends.
    const std::string loop = "while true do pcall(function() while true do end end) end";
    const std::string commands =
        "insert:Part\ninsert:Part\nrename:Workspace.Part|Renamed\nselect:ServerScriptService\n"
        "insert:Script\nsource:ServerScriptService.Script|print(\"looping\")\\n" + loop + "\nplay\n";
    struct Row {
        int first;
        int further;  // 0.1 s after the first
    };
    for (const Row row : {Row{SIGTERM, SIGTERM}, Row{SIGHUP, SIGTERM}}) {
        SCOPED_TRACE(std::to_string(row.first) + " then " + std::to_string(row.further));
        std::filesystem::remove_all(dataFolder() / "Recovery");
        std::filesystem::remove_all(dataFolder() / "logs");
        // A link signs in once.
        ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", signIn() + commands, error));
        int sent = 0;
        std::chrono::steady_clock::time_point firstAt;
        const StudioResult result = run(
            studio({}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}}), [&](int pid) {
                if (sent == 0 && logs().find("[Server] looping") != std::string::npos) {
                    sent += ::kill(pid, row.first) == 0;
                    firstAt = std::chrono::steady_clock::now();
                } else if (sent == 1 && std::chrono::steady_clock::now() - firstAt >= 100ms) {
                    sent += ::kill(pid, row.further) == 0;
                }
            }, 60s);
        ASSERT_EQ(sent, 2) << result.errorOutput << logs();
        // Ended by the further signal once the grace was over, the frame never having ended; a
        // copy of the process kept the work first.
        EXPECT_EQ(result.exitCode, 128 + row.further) << result.errorOutput;
        const std::string log = logs();
        EXPECT_NE(log.find("Signal 15 again: the first was not acted on in time, ending at once"), std::string::npos)
            << log;
        EXPECT_NE(log.find("Signal 15 again: unsaved work kept, ending"), std::string::npos) << log;
        EXPECT_EQ(log.find("Ending on signal"), std::string::npos) << log;
        const std::vector<std::filesystem::path> copies = recoveryPackages(dataFolder() / "Recovery");
        ASSERT_EQ(copies.size(), 1u) << log;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(copies[0]).replace_extension(".json")));
        Project recovered;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(copies[0], recovered, report, error)) << error;
        const auto workspace = recovered.dataModel->findFirstChild("Workspace");
        EXPECT_NE(workspace->findFirstChild("Part"), nullptr);
        EXPECT_NE(workspace->findFirstChild("Renamed"), nullptr);
        const auto script = recovered.dataModel->findFirstChild("ServerScriptService")->findFirstChild("Script");
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->getProperty("Source").get<std::string>(), "print(\"looping\")\n" + loop);

        // The next start offers it.
        std::filesystem::remove_all(dataFolder() / "logs");
        const StudioResult next = run(studio({}, signedInShot()));
        EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
        EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
    }
}

TEST_F(StudioWindowTest, AStudioWhoseRecoveryCopyStallsEndsAtTheLimitWithoutAnotherSignal) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 0})", error));
    ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", signIn() + "insert:Part\n", error));
    // The recovery folder on a disk whose flush never returns.
    const char* preloaded = std::getenv("LD_PRELOAD");
    const std::string preload = (preloaded != nullptr && *preloaded != '\0' ? std::string(preloaded) + ":" : "") +
                                BRIVEL_STALL_SYNC_LIBRARY;
    const ChildProcess process = studio({}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()},
                                             {"LD_PRELOAD", preload},
                                             {"BRIVEL_TEST_STALL_SYNC", (dataFolder() / "Recovery").string()}});

    // Once the project has unsaved changes: a SIGTERM; once its recovery copy stalls, a further
    // one past the grace, and no more.
    int signalsSent = 0;
    std::chrono::steady_clock::time_point firstAt;
    std::string logsAfterTheFurther;
    const StudioResult result = run(process, [&](int pid) {
        const auto now = std::chrono::steady_clock::now();
        if (signalsSent == 0) {
            if (!unsavedStudioTitle(pid).empty() && ::kill(pid, SIGTERM) == 0) {
                firstAt = now;
                ++signalsSent;
            }
        } else if (signalsSent == 1) {
            if (now - firstAt >= 7s && brivel::test::readText(process.errorOutput).find("Sync stalled") !=
                                           std::string::npos) {
                signalsSent += ::kill(pid, SIGTERM) == 0;
            }
        } else if (logsAfterTheFurther.empty() && now - firstAt >= 10s) {
            logsAfterTheFurther = logs();
        }
    }, 90s);
    const auto endedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(signalsSent, 2) << result.errorOutput << logs();
    const std::string stalledFolder = std::filesystem::weakly_canonical(dataFolder() / "Recovery").string();
    EXPECT_NE(result.errorOutput.find("Sync stalled: " + stalledFolder + "/"), std::string::npos) << result.errorOutput;
    // Still running past the grace, the further signal waiting for the orderly end.
    EXPECT_NE(logsAfterTheFurther.find("Signal 15 again: waiting for the orderly end"), std::string::npos)
        << logsAfterTheFurther;
    EXPECT_EQ(logsAfterTheFurther.find("ending at once"), std::string::npos) << logsAfterTheFurther;
    // Once the limit was over, it ended at once by the signal that waited, the copy never written.
    EXPECT_GE(endedAt - firstAt, std::chrono::seconds(brivel::kOrderlyEndLimitSeconds));
    EXPECT_LT(endedAt - firstAt, std::chrono::seconds(brivel::kOrderlyEndLimitSeconds + 5));
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.errorOutput;
    EXPECT_NE(logs().find("Signal 15 again: the orderly end took too long, ending at once"), std::string::npos)
        << logs();
    EXPECT_EQ(logs().find("Ending on signal"), std::string::npos) << logs();
    EXPECT_TRUE(recoveryPackages(dataFolder() / "Recovery").empty());
}

TEST_F(StudioWindowTest, AStudioStartedAfterTheLockHolderLeftLeavesTheOtherRunningStudiosCopiesAlone) {
    std::string error;
    // Autosave every second.
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 1})", error));
    ASSERT_TRUE(writeFileAtomic(folder / "commands.txt", signIn() + "insert:Part\n", error));
    // A: the first studio, holding the session lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = fork();
    if (first == 0) {
        const int fd = ::open((dataFolder() / "session.lock").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], locked ? "1" : "0", 1);
        for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, '1');

    // B: starts beside A, changes its project and autosaves it. Once its copy is there, A leaves
    // and C starts while B still runs.
    const std::filesystem::path recovery = dataFolder() / "Recovery";
    bool cRan = false;
    int cCode = -1;
    std::string cLogs;
    std::vector<std::filesystem::path> copies;
    const StudioResult b = run(
        studio({}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}}), [&](int pid) {
            if (cRan) return;
            copies.clear();
            std::error_code missing;
            for (auto entry = std::filesystem::directory_iterator(recovery, missing);
                 !missing && entry != std::filesystem::directory_iterator(); entry.increment(missing)) {
                if (entry->path().extension() == ".json") copies.push_back(entry->path());
            }
            if (copies.empty()) return;
            ::kill(first, SIGKILL);
            waitpid(first, nullptr, 0);
            std::filesystem::remove_all(dataFolder() / "logs");
            cCode = run(studio({}, signedInShot())).exitCode;
            cLogs = logs();
            cRan = true;
            ::kill(pid, SIGKILL);
        });
    ASSERT_TRUE(cRan);
    EXPECT_EQ(cCode, 0);
    EXPECT_EQ(cLogs.find("Recovery copies found"), std::string::npos) << cLogs;
    EXPECT_NE(cLogs.find("Another studio is running; its recovery copies are left to it"), std::string::npos) << cLogs;
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(copies[0]));
    EXPECT_EQ(b.exitCode, 128 + SIGKILL);
}

TEST_F(StudioWindowTest, TwoStudiosOnOneProjectKeepEachOthersRecoveryCopies) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 1})", error));
    Project game;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", game, error)) << error;
    const std::filesystem::path gameFile = folder / "Game.bvpk";
    ASSERT_TRUE(ProjectIO::save(game, gameFile, DevSigningKey(), 5, error)) << error;
    ASSERT_TRUE(writeFileAtomic(folder / "B.txt", signIn() + "insert:Part\nrename:Workspace.Part|FromB\n", error));
    // A is signed in, so that its shortcuts act; it stays open until it is closed.
    std::map<std::string, std::string> aEnvironment =
        signedInShot("a.png", "insert:Part\nrename:Workspace.Part|FromA\n");
    aEnvironment.erase("BRIVEL_STUDIO_SCREENSHOT");
    const std::filesystem::path recovery = dataFolder() / "Recovery";
    // The recovery packages as they are now: a rename gives a rewritten one a new file.
    const auto packageFiles = [&recovery] {
        std::set<std::pair<std::string, std::uintmax_t>> files;
        for (const std::filesystem::path& package : recoveryPackages(recovery)) {
            struct stat info {};
            if (::stat(package.c_str(), &info) == 0) files.emplace(package.string(), info.st_ino);
        }
        return files;
    };

    // B opens the project, changes it and autosaves; A opens the same project beside it, changes
    // it and autosaves; A saves (Ctrl+S) and is closed; then B is killed.
    bool aRan = false;
    StudioResult a;
    bool aSaved = false;
    const StudioResult b = run(studio({gameFile.string()}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "B.txt").string()}}),
        [&](int bPid) {
            if (aRan || recoveryPackages(recovery).empty()) return;
            const auto beforeA = packageFiles();
            bool autosaved = false;
            bool closed = false;
            a = run(studio({gameFile.string()}, aEnvironment),
                [&](int aPid) {
                    for (const auto& file : packageFiles()) autosaved = autosaved || !beforeA.contains(file);
                    if (!autosaved || closed) return;
                    for (unsigned long window : brivel::test::findWindows(aPid, "Brivel Studio")) {
                        if (!aSaved && unsavedTitle(brivel::test::windowTitle(window))) {
                            // Held for a few frames: the studio sees keys as they are at a frame.
                            brivel::test::focusWindow(window);
                            brivel::test::sendKey(window, XK_Control_L, true);
                            brivel::test::sendKey(window, XK_s, true);
                            std::this_thread::sleep_for(500ms);
                            brivel::test::sendKey(window, XK_s, false);
                            brivel::test::sendKey(window, XK_Control_L, false);
                            std::this_thread::sleep_for(200ms);
                            aSaved = !unsavedTitle(projectTitle(window));
                        }
                        if (aSaved) closed = brivel::test::requestWindowClose(window);
                    }
                });
            aRan = true;
            ::kill(bPid, SIGKILL);
        }, 120s);
    ASSERT_TRUE(aRan);
    EXPECT_TRUE(aSaved);
    EXPECT_EQ(a.exitCode, 0) << a.errorOutput;
    EXPECT_EQ(b.exitCode, 128 + SIGKILL);
    EXPECT_TRUE(holdsPart(gameFile, "FromA"));

    // The next studio offers B's copy, with B's work in it.
    std::filesystem::remove_all(dataFolder() / "logs");
    const StudioResult next = run(studio({}, signedInShot()));
    EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
    EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
    const std::vector<std::filesystem::path> copies = recoveryPackages(recovery);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(holdsPart(copies[0], "FromB"));
    EXPECT_EQ(ProjectIO::recoveryCopyProjectId(copies[0]), game.meta.projectId);
}

TEST_F(StudioWindowTest, ASignalWhileAnUndecidedCopyOfTheProjectWaitsKeepsTheNewWorkBesideIt) {
    std::string error;
    Project game;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", game, error)) << error;
    const std::filesystem::path gameFile = folder / "Game.bvpk";
    ASSERT_TRUE(ProjectIO::save(game, gameFile, DevSigningKey(), 5, error)) << error;
    // A copy of the same project an earlier studio left, named by the project id alone.
    const std::filesystem::path recovery = dataFolder() / "Recovery";
    const std::filesystem::path waiting = recovery / (game.meta.projectId + ".bvpk");
    std::string bytes;
    ASSERT_TRUE(readFile(gameFile, bytes));
    ASSERT_TRUE(writeFileAtomic(waiting, bytes, error));
    ASSERT_TRUE(writeFileAtomic(recovery / (game.meta.projectId + ".json"), R"({"name": "Waiting"})", error));
    ASSERT_TRUE(
        writeFileAtomic(folder / "commands.txt", signIn() + "insert:Part\nrename:Workspace.Part|Fresh\n", error));

    // The copy is offered and left undecided; the project is opened and changed, then the studio
    // is asked to end.
    bool sent = false;
    const StudioResult result = run(
        studio({gameFile.string()}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "commands.txt").string()}}), [&](int pid) {
            if (!sent && !unsavedStudioTitle(pid).empty()) sent = ::kill(pid, SIGTERM) == 0;
        }, 30s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.errorOutput;
    EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
    EXPECT_NE(logs().find("Ending on signal 15; unsaved work is kept as a recovery copy"), std::string::npos) << logs();
    // The waiting copy as it was, and the new work in a copy of its own.
    const std::vector<std::filesystem::path> copies = recoveryPackages(recovery);
    ASSERT_EQ(copies.size(), 2u);
    std::string left;
    ASSERT_TRUE(readFile(waiting, left));
    EXPECT_EQ(left, bytes);
    const std::filesystem::path fresh = copies[0] == waiting ? copies[1] : copies[0];
    EXPECT_TRUE(holdsPart(fresh, "Fresh"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(fresh).replace_extension(".json")));
}

TEST_F(StudioWindowTest, ARecoveryFolderThatIsALinkIsUsedThroughItForCopiesAndOffersAndTheUsersFilesStay) {
    std::string error;
    const std::filesystem::path elsewhere = folder / "elsewhere";
    ASSERT_TRUE(writeFileAtomic(elsewhere / "0123.json", R"({"name": "Arena"})", error));
    ASSERT_TRUE(writeFileAtomic(elsewhere / "0123.bvpk", "package", error));
    // The user's own files in the folder the link names, written long before.
    const std::map<std::string, std::string> usersFiles = {
        {"notes.json", R"({"name": "My notes"})"},
        {"draft.tmp", "a draft"},
        {"archive.bvpk", "not a package"},
        // Named as copies are, but holding no sidecar.
        {"d41d8cd98f00b204e9800998ecf8427e.json", R"({"cache": 1})"},
        {"0123456789abcdef0123456789abcdef.json.tmp", R"({"x": 1})"}};
    for (const auto& [name, bytes] : usersFiles) {
        ASSERT_TRUE(writeFileAtomic(elsewhere / name, bytes, error)) << error;
        std::filesystem::last_write_time(elsewhere / name, std::filesystem::last_write_time(elsewhere / name) - 1h);
    }
    std::filesystem::create_directories(dataFolder());
    std::filesystem::create_directory_symlink(elsewhere, dataFolder() / "Recovery");
    const StudioResult result = run(studio({}, signedInShot()));
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_NE(logs().find("Recovery copies found: 1"), std::string::npos) << logs();
    EXPECT_EQ(logs().find("Another studio is running"), std::string::npos) << logs();
    for (const auto& [name, bytes] : usersFiles) {
        std::string left;
        EXPECT_TRUE(readFile(elsewhere / name, left)) << name;
        EXPECT_EQ(left, bytes) << name;
    }
    // The package that does not open is not offered, and the log says why.
    EXPECT_NE(logs().find("The recovery copy archive.bvpk is not offered: it does not open"), std::string::npos)
        << logs();
}

TEST_F(StudioWindowTest, ACopyOfAKilledStudioIsOfferedWhileAnotherStudioRunsAndTheRunningStudiosIsNot) {
    std::string error;
    // Autosave every second.
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 1})", error));
    ASSERT_TRUE(
        writeFileAtomic(folder / "live.txt", signIn() + "insert:Part\nrename:Workspace.Part|FromLive\n", error));
    ASSERT_TRUE(
        writeFileAtomic(folder / "killed.txt", signIn() + "insert:Part\nrename:Workspace.Part|FromKilled\n", error));
    const std::filesystem::path recovery = dataFolder() / "Recovery";
    const auto sidecars = [&recovery] {
        int count = 0;
        std::error_code missing;
        for (auto entry = std::filesystem::directory_iterator(recovery, missing);
             !missing && entry != std::filesystem::directory_iterator(); entry.increment(missing)) {
            count += entry->path().extension() == ".json" ? 1 : 0;
        }
        return count;
    };

    // L keeps running with its copy written. A studio started beside it offers nothing; then K
    // writes its copy and is killed, and a studio started beside L offers K's copy.
    bool done = false;
    std::string besideLive;
    std::string afterKill;
    int killedCode = 0;
    const StudioResult live = run(
        studio({}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "live.txt").string()}}), [&](int livePid) {
            if (done || sidecars() < 1) return;
            std::filesystem::remove_all(dataFolder() / "logs");
            EXPECT_EQ(run(studio({}, signedInShot("beside-live.png"))).exitCode, 0);
            besideLive = logs();
            // Killed once an autosave has its part renamed: a slow machine may autosave between the
            // insertion and the rename.
            killedCode = run(studio({}, {{"BRIVEL_STUDIO_AUTOMATION", (folder / "killed.txt").string()}}),
                             [&](int killedPid) {
                                 if (sidecars() < 2) return;
                                 for (const std::filesystem::path& copy : recoveryPackages(recovery)) {
                                     if (holdsPart(copy, "FromKilled")) ::kill(killedPid, SIGKILL);
                                 }
                             }).exitCode;
            std::filesystem::remove_all(dataFolder() / "logs");
            EXPECT_EQ(run(studio({}, signedInShot("after-kill.png"))).exitCode, 0);
            afterKill = logs();
            done = true;
            ::kill(livePid, SIGKILL);
        }, 180s);
    ASSERT_TRUE(done);
    EXPECT_EQ(killedCode, 128 + SIGKILL);
    EXPECT_EQ(live.exitCode, 128 + SIGKILL);
    EXPECT_EQ(besideLive.find("Recovery copies found"), std::string::npos) << besideLive;
    EXPECT_NE(besideLive.find("Another studio holds the session lock; its recovery copies are left to it"),
              std::string::npos)
        << besideLive;
    // L still ran: the one copy offered is K's.
    EXPECT_NE(afterKill.find("Recovery copies found: 1"), std::string::npos) << afterKill;
    const std::vector<std::filesystem::path> copies = recoveryPackages(recovery);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(holdsPart(copies[0], "FromKilled"), holdsPart(copies[1], "FromKilled"));
}

// A save and a save as onto symbolic links, as a user makes them: each writes the file its link
// names, with the backup beside that file, and both links stay links.
TEST_F(StudioWindowTest, SavesOntoLinksWriteTheFilesTheLinksNameAndKeepTheLinks) {
    namespace fs = std::filesystem;
    std::string error;
    Project game;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", game, error)) << error;
    const fs::path real = folder / "real";
    const fs::path proj = folder / "proj";
    ASSERT_TRUE(ProjectIO::save(game, real / "Game.bvpk", DevSigningKey(), 5, error)) << error;
    std::string old;
    ASSERT_TRUE(readFile(real / "Game.bvpk", old));
    fs::create_directories(proj);
    fs::create_symlink("../real/Game.bvpk", proj / "Link.bvpk");
    fs::create_symlink("../real/Copy.bvpk", proj / "CopyLink.bvpk");  // names a file not made yet
    std::map<std::string, std::string> environment = signedInShot(
        "links.png",
        "open:$TEST_FOLDER/proj/Link.bvpk\ninsert:Part\nrename:Workspace.Part|Saved\nsave:$TEST_FOLDER/proj/Link.bvpk\n"
        "insert:Part\nrename:Workspace.Part|SavedAs\nsave\nwait:5\n");
    environment["TEST_FOLDER"] = folder.string();
    environment["BRIVEL_STUDIO_DIALOG_ANSWERS"] = (proj / "CopyLink.bvpk").string();
    const StudioResult result = run(studio({}, environment));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;

    std::error_code notALink;
    EXPECT_TRUE(fs::is_symlink(proj / "Link.bvpk"));
    EXPECT_EQ(fs::read_symlink(proj / "Link.bvpk", notALink), "../real/Game.bvpk");
    EXPECT_TRUE(fs::is_symlink(proj / "CopyLink.bvpk"));
    EXPECT_EQ(fs::read_symlink(proj / "CopyLink.bvpk", notALink), "../real/Copy.bvpk");
    EXPECT_TRUE(holdsPart(real / "Game.bvpk", "Saved"));
    EXPECT_FALSE(holdsPart(real / "Game.bvpk", "SavedAs"));
    EXPECT_TRUE(holdsPart(real / "Copy.bvpk", "Saved"));
    EXPECT_TRUE(holdsPart(real / "Copy.bvpk", "SavedAs"));
    // The old version's backup beside the file it was; nothing but the links beside the links.
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(real / ".backups")) backups.push_back(entry.path().filename().string());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].starts_with("Game-")) << backups[0];
    std::string backup;
    ASSERT_TRUE(readFile(real / ".backups" / backups[0], backup));
    EXPECT_EQ(backup, old);
    std::set<std::string> besideLinks;
    for (const auto& entry : fs::directory_iterator(proj)) besideLinks.insert(entry.path().filename().string());
    EXPECT_EQ(besideLinks, (std::set<std::string>{"CopyLink.bvpk", "Link.bvpk"}));
    std::set<std::string> besideFiles;
    for (const auto& entry : fs::directory_iterator(real)) besideFiles.insert(entry.path().filename().string());
    EXPECT_EQ(besideFiles, (std::set<std::string>{".backups", "Copy.bvpk", "Game.bvpk"}));
    // The window after both saves was photographed (its Output panel says what was saved).
    const Image image = screenshot("links.png");
    EXPECT_GT(image.width, 0);
}

// The real studio saving beside a whole package that has the project file's temporary name, then
// saving as onto a link that leads nowhere ('..' after a folder that does not exist): the package
// stays where it is and the Output panel names it; the second save fails naming the link, and the
// file a lexical reading of the link would name stays as it was.
TEST_F(StudioWindowTest, ASaveLeavesAWholePackageUnderItsTemporaryNameAndRefusesALinkThatLeadsNowhere) {
    namespace fs = std::filesystem;
    std::string error;
    Project game;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", game, error)) << error;
    const fs::path games = folder / "games";
    ASSERT_TRUE(ProjectIO::save(game, games / "Game.bvpk", DevSigningKey(), 5, error)) << error;
    std::string whole;
    ASSERT_TRUE(readFile(games / "Game.bvpk", whole));
    ASSERT_TRUE(writeFileAtomic(games / "Game.bvpk.tmp", whole, error)) << error;
    ASSERT_TRUE(writeFileAtomic(games / "Other.bvpk", "the user's other project", error)) << error;
    fs::create_symlink("missing/../Other.bvpk", games / "Weird.bvpk");
    std::map<std::string, std::string> environment =
        signedInShot("leftover.png",
                     "open:$TEST_FOLDER/games/Game.bvpk\ninsert:Part\nrename:Workspace.Part|Saved\n"
                     "save:$TEST_FOLDER/games/Game.bvpk\nsave:$TEST_FOLDER/games/Weird.bvpk\nwait:5\n");
    environment["TEST_FOLDER"] = folder.string();
    const StudioResult result = run(studio({}, environment));
    ASSERT_EQ(result.exitCode, 0) << result.errorOutput;

    EXPECT_TRUE(holdsPart(games / "Game.bvpk", "Saved"));
    std::string left;
    ASSERT_TRUE(readFile(games / "Game.bvpk.tmp", left));
    EXPECT_TRUE(left == whole);  // compared, not printed
    std::string other;
    ASSERT_TRUE(readFile(games / "Other.bvpk", other));
    EXPECT_EQ(other, "the user's other project");
    std::error_code notALink;
    EXPECT_EQ(fs::read_symlink(games / "Weird.bvpk", notALink), "missing/../Other.bvpk");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(games)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{".backups", "Game.bvpk", "Game.bvpk.tmp", "Other.bvpk", "Weird.bvpk"}));
    // The window after both saves was photographed (its Output panel says what each save did).
    const Image image = screenshot("leftover.png");
    EXPECT_GT(image.width, 0);
}

}  // namespace
}  // namespace studio::test
