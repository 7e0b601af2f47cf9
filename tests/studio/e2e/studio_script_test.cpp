// scripts/studio.sh run from a folder of the user's: its commands file, the paths inside it, a
// relative screenshot path and a relative build folder are taken from that folder, and it may be
// started through a link to it. The script runs from a copy of the repository's scripts folder
// whose package installation, like the build, is a command that only notes it ran, against this
// build's programs on the virtual display, or against stand-ins of the studio and the web API that
// note what happens to them: a signal to the script, a commands file that is a pipe, and the
// command it prints without a display.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"
#include "support/x11/X11Windows.h"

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

    // Writes an executable script at `path`.
    void writeProgram(const fs::path& path, const std::string& text) {
        std::string error;
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(writeFileAtomic(path, text, error)) << error;
        fs::permissions(path, fs::perms::owner_all);
    }

    // A build folder whose studio and web API are stand-ins that write what happens to them, in
    // order, to `events`: the studio runs until a signal ends it (or quits at once when its
    // automation file says "quit"), the API until it is stopped. A build that `slowBuild` holds
    // runs until a signal ends it too.
    fs::path standInBuild() {
        const fs::path build = folder / "a build";
        const std::string events = "'" + (folder / "events").string() + "'";
        writeProgram(build / "bin" / "brivel_fake_studio_api",
                     "#!/bin/bash\n"
                     "trap 'echo api stopped >>" + events + "; exit 0' TERM\n"
                     "echo $$ >'" + (folder / "api.pid").string() + "'\n"
                     "echo api:https://127.0.0.1:9 >\"$2\"\n"
                     "echo 'api https://127.0.0.1:9'; echo 'certificate /none'; echo \"automation $2\"\n"
                     "while :; do sleep 0.02; done\n");
        writeProgram(build / "bin" / "BrivelStudio",
                     "#!/bin/bash\n"
                     "ended() {\n"
                     "  if [ -f \"$BRIVEL_STUDIO_AUTOMATION\" ]; then files=kept; else files=gone; fi\n"
                     "  echo \"studio got $1, its files $files\" >>" + events + "\n"
                     "  sleep 0.3\n"
                     "  echo studio ended >>" + events + "\n"
                     "  trap - \"$1\"\n"
                     "  kill -s \"$1\" $$\n"
                     "}\n"
                     "for name in TERM INT HUP; do trap \"ended $name\" $name; done\n"
                     "echo $$ >'" + (folder / "studio.pid").string() + "'\n"
                     "cp \"$BRIVEL_STUDIO_AUTOMATION\" '" + (folder / "automation.txt").string() + "'\n"
                     "if grep -q '^quit$' \"$BRIVEL_STUDIO_AUTOMATION\"; then exit 0; fi\n"
                     "echo studio started >>" + events + "\n"
                     "while :; do sleep 0.02; done\n");
        writeProgram(stand / "cmake",
                     "#!/bin/bash\n"
                     ": >'" + (folder / "built").string() + "'\n"
                     "if [ \"$1\" = --build ] && [ -f '" + (folder / "slowBuild").string() + "' ]; then\n"
                     "  trap 'echo build got a signal >>" + events + "; exit 1' TERM INT HUP\n"
                     "  echo $$ >'" + (folder / "build.pid").string() + "'\n"
                     "  echo building >>" + events + "\n"
                     "  while :; do sleep 0.02; done\n"
                     "fi\n");
        return build;
    }

    // What the stand-ins wrote, in order; a studio, an API or a build still running is ended.
    std::string events() {
        for (const char* file : {"studio.pid", "api.pid", "build.pid"}) {
            // Only while the id is still a stand-in's.
            const int pid = std::atoi(brivel::test::readText(folder / file).c_str());
            const std::string running = brivel::test::readText("/proc/" + std::to_string(pid) + "/cmdline");
            if (pid > 0 && running.find(folder.string()) != std::string::npos) ::kill(pid, SIGKILL);
            fs::remove(folder / file);
        }
        return brivel::test::readText(folder / "events");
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

TEST_F(StudioScript, PassesASignalOnToTheStudioAndStopsTheApiOnlyOnceTheStudioHasEnded) {
    const fs::path build = standInBuild();
    fs::create_directories(folder / "tmp");
    // Sent to the script alone (a supervisor, `kill` with its id), or to its whole process group
    // as a terminal sends Ctrl+C or its hang-up: either way the studio has it once, from the script.
    const std::vector<std::pair<int, bool>> cases = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false},
                                                     {SIGTERM, true},  {SIGINT, true},  {SIGHUP, true}};
    for (const auto& sending : cases) {
        const int signalNumber = sending.first;
        const bool toGroup = sending.second;
        SCOPED_TRACE(std::string(sigabbrev_np(signalNumber)) + (toGroup ? " to the group" : " to the script"));
        fs::remove(folder / "events");
        // Sent once the studio runs.
        bool sent = false;
        brivel::test::ChildProcess process;
        // A group of its own, as a terminal's foreground job has.
        process.program = "/usr/bin/setsid";
        process.arguments = {(repository / "scripts" / "studio.sh").string()};
        process.environment = {{"BRIVEL_BUILD_DIR", build.string()}, {"DISPLAY", ":stand-in"},
                               {"TMPDIR", (folder / "tmp").string()},
                               {"PATH", stand.string() + ":" + std::getenv("PATH")}};
        process.output = folder / "script.out";
        process.errorOutput = folder / "script.err";
        const int code = process.run([&](int pid) {
            if (!sent && brivel::test::readText(folder / "events").find("studio started") != std::string::npos) {
                sent = ::kill(toGroup ? -pid : pid, signalNumber) == 0;
            }
        }, std::chrono::seconds(20));
        const std::string said =
            brivel::test::readText(folder / "script.out") + brivel::test::readText(folder / "script.err");
        ASSERT_TRUE(sent) << said;
        // The studio had the signal while its API and automation file were still there, and ended
        // before the API was stopped and the files were removed; the script's status is the studio's.
        EXPECT_EQ(events(), "studio started\nstudio got " + std::string(sigabbrev_np(signalNumber)) +
                                ", its files kept\nstudio ended\napi stopped\n")
            << said;
        EXPECT_EQ(code, 128 + signalNumber) << said;
        EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    }
}

TEST_F(StudioScript, ASignalToTheScriptEndsTheRealStudioAsItsOwnWouldAndItKeepsTheUnsavedWork) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    std::string error;
    ASSERT_TRUE(writeFileAtomic(user / "commands.txt", "key:escape\ninsert:Part\n", error)) << error;
    fs::create_directories(folder / "tmp");
    // Once the studio the script started says its project has unsaved changes, the script is sent
    // SIGTERM.
    int studioPid = 0;
    bool sent = false;
    brivel::test::ChildProcess process;
    process.program = (repository / "scripts" / "studio.sh").string();
    process.arguments = {(user / "commands.txt").string()};
    process.environment = {{"BRIVEL_BUILD_DIR", fs::path(BRIVEL_PROGRAM_DIR).parent_path().string()},
                           {"TMPDIR", (folder / "tmp").string()}, {"PATH", stand.string() + ":" + std::getenv("PATH")}};
    process.output = folder / "script.out";
    process.errorOutput = folder / "script.err";
    const int code = process.run([&](int pid) {
        if (sent) return;
        std::istringstream children(brivel::test::readText("/proc/" + std::to_string(pid) + "/task/" +
                                                           std::to_string(pid) + "/children"));
        for (int child; children >> child;) {
            for (unsigned long window : brivel::test::findWindows(child, "Brivel Studio")) {
                const std::string title = brivel::test::windowTitle(window);
                if (title.size() < 2 || title.compare(title.size() - 2, 2, " *") != 0) continue;
                studioPid = child;
                sent = ::kill(pid, SIGTERM) == 0;
            }
        }
    }, std::chrono::seconds(60));
    const std::string said =
        brivel::test::readText(folder / "script.out") + brivel::test::readText(folder / "script.err");
    // A studio the script left running is ended here.
    if (studioPid > 0 &&
        brivel::test::readText("/proc/" + std::to_string(studioPid) + "/cmdline").find("BrivelStudio") !=
            std::string::npos) {
        ::kill(studioPid, SIGKILL);
    }
    ASSERT_TRUE(sent) << said;
    EXPECT_EQ(code, 128 + SIGTERM) << said;
    // The studio ended on the signal, as if sent to it, with its recovery copy; then the script
    // removed its files.
    std::string logs;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(dataFolder() / "logs", missing)) {
        logs += brivel::test::readText(entry.path());
    }
    EXPECT_NE(logs.find("Ending on signal 15; unsaved work is kept as a recovery copy"), std::string::npos) << logs;
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(dataFolder() / "Recovery", missing)) {
        copies += entry.path().extension() == ".bvpk";
    }
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

TEST_F(StudioScript, EndsCleanlyOnASignalWhileItBuilds) {
    const fs::path build = standInBuild();
    fs::create_directories(folder / "tmp");
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "slowBuild", "", error)) << error;
    bool sent = false;
    brivel::test::ChildProcess process;
    process.program = (repository / "scripts" / "studio.sh").string();
    process.environment = {{"BRIVEL_BUILD_DIR", build.string()}, {"DISPLAY", ":stand-in"},
                           {"TMPDIR", (folder / "tmp").string()}, {"PATH", stand.string() + ":" + std::getenv("PATH")}};
    process.output = folder / "script.out";
    process.errorOutput = folder / "script.err";
    const int code = process.run([&](int pid) {
        if (!sent && brivel::test::readText(folder / "events").find("building") != std::string::npos) {
            sent = ::kill(pid, SIGTERM) == 0;
        }
    }, std::chrono::seconds(20));
    ASSERT_TRUE(sent);
    // The build had the signal; neither the API nor the studio started.
    EXPECT_EQ(events(), "building\nbuild got a signal\n");
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

TEST_F(StudioScript, ReadsItsCommandsFromAPipe) {
    const fs::path build = standInBuild();
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"a process substitution", "exec \"$1\" <(printf 'insert:Part\\nquit\\n')"},
        {"a named pipe", "mkfifo commands && { printf 'insert:Part\\nquit\\n' >commands & } && exec \"$1\" commands"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(user / "commands");
        fs::remove(folder / "automation.txt");
        brivel::test::ChildProcess process;
        process.program = "/bin/bash";
        process.arguments = {"-c", "cd \"$0\" && " + c.command, user.string(),
                             (repository / "scripts" / "studio.sh").string()};
        process.environment = {{"BRIVEL_BUILD_DIR", build.string()}, {"DISPLAY", ":stand-in"},
                               {"PATH", stand.string() + ":" + std::getenv("PATH")}};
        process.output = folder / "script.out";
        process.errorOutput = folder / "script.err";
        const int code = process.run([](int) {}, std::chrono::seconds(20));
        const std::string said =
            brivel::test::readText(folder / "script.out") + brivel::test::readText(folder / "script.err");
        EXPECT_EQ(code, 0) << said;
        // The API's lines, then the piped commands.
        EXPECT_EQ(brivel::test::readText(folder / "automation.txt"), "api:https://127.0.0.1:9\ninsert:Part\nquit\n")
            << said;
    }
}

TEST_F(StudioScript, TheCommandsPrintedWithoutADisplayRunAsPrintedWhateverThePathsHold) {
    // The repository, the build folder and the user's folder all with spaces and a quote in their
    // names; the printed command goes to a stand-in virtual display that starts it with one.
    const fs::path spaced = folder / "my \"games\" repo";
    fs::create_directories(spaced / "scripts");
    for (const char* script : {"studio.sh", "run.sh"}) {
        fs::copy_file(fs::path(BRIVEL_SOURCE_DIR) / "scripts" / script, spaced / "scripts" / script);
    }
    writeNoting(spaced / "scripts" / "install-deps.sh", "installed");
    const fs::path build = standInBuild();
    writeProgram(build / "bin" / "BrivelClient",
                 "#!/bin/bash\nprintf '%s\\n' \"$@\" >'" + (folder / "client.txt").string() + "'\n");
    writeProgram(stand / "xvfb-run", "#!/bin/bash\nshift 3\nDISPLAY=:stand-in exec \"$@\"\n");
    std::string error;
    ASSERT_TRUE(writeFileAtomic(user / "commands.txt", "quit\n", error)) << error;
    const struct {
        const char* script;
        std::function<void()> check;
    } cases[] = {
        {"run.sh", [&] {
             EXPECT_EQ(brivel::test::readText(folder / "client.txt"),
                       "--debug\n--run\n1\n--package\n" + (build / "bin" / "games" / "sample.bvpk").string() + "\n");
         }},
        {"studio.sh", [&] {
             EXPECT_EQ(brivel::test::readText(folder / "automation.txt"), "api:https://127.0.0.1:9\nquit\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string said;
        EXPECT_EQ(run(spaced / "scripts" / c.script, {}, {{"BRIVEL_BUILD_DIR", build.string()}, {"DISPLAY", ""},
                                                        {"WAYLAND_DISPLAY", ""}}, said),
                  1)
            << said;
        // The indented lines are the command, the first ending in a backslash when it goes on.
        std::string command;
        std::size_t at = 0;
        for (std::size_t end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = said.substr(at, end - at);
            if (line.rfind("  ", 0) == 0) command += line.substr(2) + "\n";
        }
        ASSERT_FALSE(command.empty()) << said;
        brivel::test::ChildProcess pasted;
        pasted.program = "/bin/bash";
        pasted.arguments = {"-c", "cd \"$0\" && " + command, user.string()};
        pasted.environment = {{"BRIVEL_BUILD_DIR", build.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                              {"PATH", stand.string() + ":" + std::getenv("PATH")}};
        pasted.output = folder / "pasted.out";
        pasted.errorOutput = folder / "pasted.err";
        EXPECT_EQ(pasted.run([](int) {}, std::chrono::seconds(20)), 0)
            << command << brivel::test::readText(pasted.errorOutput);
        c.check();
    }
}

}  // namespace
}  // namespace studio::test
