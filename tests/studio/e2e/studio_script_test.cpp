// scripts/studio.sh run from a folder of the user's: its commands file, the paths inside it, a
// relative screenshot path and a relative build folder are taken from that folder, and it may be
// started through a link to it. The script runs from a copy of the repository's scripts folder
// whose package installation, like the build, is a command that only notes it ran, against this
// build's programs on the virtual display, or against stand-ins of the studio and the web API that
// note what happens to them: a signal to the script at each step, a commands file that is a pipe,
// and the command it prints without a display. scripts/run.sh and scripts/test.sh are run beside it
// for the build folder's lock, which the test holds as another run would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "support/process/ChildProcess.h"
#include "support/x11/X11Windows.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

std::string commandLine(int pid) {
    return brivel::test::readText("/proc/" + std::to_string(pid) + "/cmdline");
}

// The processes below `pid` now, by id, with their command lines.
std::map<int, std::string> processesBelow(int pid) {
    std::map<int, std::string> found;
    std::vector<int> parents = {pid};
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        std::error_code gone;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", gone)) {
            std::istringstream children(brivel::test::readText(task.path() / "children"));
            for (int child; children >> child;) {
                if (found.emplace(child, commandLine(child)).second) parents.push_back(child);
            }
        }
    }
    return found;
}

// The command lines of those of `processes` still running a second later (a zombie has ended);
// each is then killed.
std::string leftRunning(const std::map<int, std::string>& processes) {
    const auto running = [&] {
        std::vector<int> ids;
        for (const auto& [pid, command] : processes) {
            if (!command.empty() && commandLine(pid) == command) ids.push_back(pid);
        }
        return ids;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!running().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string left;
    for (int pid : running()) {
        ::kill(pid, SIGKILL);
        std::string command = processes.at(pid);
        std::replace(command.begin(), command.end(), '\0', ' ');
        left += command + "\n";
    }
    return left;
}

class StudioScript : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        repository = folder / "repository";
        stand = folder / "stand-ins";
        user = folder / "user";
        for (const fs::path& made : {repository / "scripts", stand, user}) fs::create_directories(made);
        for (const char* script : {"studio.sh", "steps.sh"}) {
            fs::copy_file(fs::path(BRIVEL_SOURCE_DIR) / "scripts" / script, repository / "scripts" / script);
        }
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
    // automation file says "quit"), the API until it is stopped. The step the file `slow` names
    // (install, configure or build) runs until a signal ends it: as cmake --build does, the step's
    // program goes on through SIGTERM and SIGHUP and waits for the tool it started, which ends on
    // the first of the three it has. The studio notes in `lock.txt` whether the build folder's lock
    // is free.
    fs::path standInBuild() {
        const fs::path build = folder / "a build";
        const std::string events = "'" + (folder / "events").string() + "'";
        writeProgram(stand / "slow-tool",
                     "#!/bin/bash\n"
                     "for name in TERM INT HUP; do\n"
                     "  trap \"trap '' TERM INT HUP; echo $1 got $name >>" + events + "; exit 1\" $name\n"
                     "done\n"
                     "echo $$ >'" + (folder / "tool.pid").string() + "'\n"
                     "echo \"$1 started\" >>" + events + "\n"
                     "while :; do sleep 0.02; done\n");
        // With `late` there, the step's program starts its tool a moment after it began, as cmake
        // --build starts its build tool.
        const auto slowStep = [&](const std::string& step) {
            return "if [ \"$(cat '" + (folder / "slow").string() + "' 2>/dev/null)\" = " + step + " ]; then\n"
                   "  trap : TERM HUP\n"
                   "  if [ -e '" + (folder / "late").string() + "' ]; then\n"
                   "    echo " + step + " began >>" + events + "\n"
                   "    sleep 0.3\n"
                   "  fi\n"
                   "  slow-tool " + step + "\n"
                   "  exit 1\n"
                   "fi\n";
        };
        writeProgram(repository / "scripts" / "install-deps.sh",
                     "#!/bin/bash\n: >'" + (folder / "installed").string() + "'\n" + slowStep("install"));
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
                     "echo $$ >'" + (folder / "studio.pid").string() + "'\n" + noteLock(build) +
                     "cp \"$BRIVEL_STUDIO_AUTOMATION\" '" + (folder / "automation.txt").string() + "'\n"
                     "if grep -q '^quit$' \"$BRIVEL_STUDIO_AUTOMATION\"; then exit 0; fi\n"
                     "echo studio started >>" + events + "\n"
                     "while :; do sleep 0.02; done\n");
        writeProgram(stand / "cmake",
                     "#!/bin/bash\n"
                     ": >'" + (folder / "built").string() + "'\n"
                     "if [ \"$1\" = --build ]; then\n" + slowStep("build") + "else\n" + slowStep("configure") + "fi\n");
        return build;
    }

    // Shell lines that write to `lock.txt` whether the lock of `build` is free.
    std::string noteLock(const fs::path& build) {
        return "if flock -n '" + (build / "build.lock").string() + "' true; then echo free; else echo held; fi >'" +
               (folder / "lock.txt").string() + "'\n";
    }

    // Copies of scripts/run.sh and scripts/test.sh beside studio.sh, with stand-ins of what they run
    // after the build: the client and the virtual display note whether the lock of `build` is free.
    void standInOtherScripts(const fs::path& build) {
        for (const char* script : {"run.sh", "test.sh"}) {
            fs::copy_file(fs::path(BRIVEL_SOURCE_DIR) / "scripts" / script, repository / "scripts" / script);
        }
        writeNoting(repository / "scripts" / "check-layers.py", "layers checked");
        writeProgram(build / "bin" / "BrivelClient", "#!/bin/bash\n" + noteLock(build));
        writeProgram(stand / "xvfb-run", "#!/bin/bash\n" + noteLock(build));
    }

    struct SignalledRun {
        int code = -1;
        bool sent = false;
        std::map<int, std::string> below;  // what ran below the script when it was sent the signal
        std::string said;
    };

    // Runs `command`, a shell line in the user's folder whose "$1" is `script`, in a process group of
    // its own as a terminal's foreground job, against the stand-in build. Once `ready` says so, the
    // script is sent `signalNumber`, or its whole group is.
    SignalledRun runSignalled(const fs::path& script, const std::string& command,
                              const std::function<bool(int pid)>& ready, int signalNumber, bool toGroup) {
        SignalledRun result;
        brivel::test::ChildProcess process;
        process.program = "/usr/bin/setsid";
        process.arguments = {"/bin/bash", "-c", "cd \"$0\" && " + command, user.string(), script.string()};
        process.environment = {{"BRIVEL_BUILD_DIR", (folder / "a build").string()}, {"DISPLAY", ":stand-in"},
                               {"TMPDIR", (folder / "tmp").string()},
                               {"PATH", stand.string() + ":" + std::getenv("PATH")}};
        process.output = folder / "script.out";
        process.errorOutput = folder / "script.err";
        result.code = process.run([&](int pid) {
            if (result.sent || !ready(pid)) return;
            result.below = processesBelow(pid);
            result.sent = ::kill(toGroup ? -pid : pid, signalNumber) == 0;
        }, std::chrono::seconds(10));
        result.said = brivel::test::readText(folder / "script.out") + brivel::test::readText(folder / "script.err");
        return result;
    }

    // What the stand-ins wrote, in order; a studio, an API or a build still running is ended.
    std::string events() {
        for (const char* file : {"studio.pid", "api.pid", "tool.pid"}) {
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

// A program of that name runs below the script.
bool runsBelow(int pid, const std::string& name) {
    for (const auto& [child, command] : processesBelow(pid)) {
        if (command.rfind(name + std::string(1, '\0'), 0) == 0) return true;
    }
    return false;
}

// A name for the trace: the signal, and whom it was sent to.
std::string sending(int signalNumber, bool toGroup) {
    return std::string(sigabbrev_np(signalNumber)) + (toGroup ? " to the group" : " to the script");
}

TEST_F(StudioScript, EndsOnASignalAtEachStepBeforeTheStudioWithNothingLeftRunning) {
    standInBuild();
    fs::create_directories(folder / "tmp");
    const std::string fifo = "mkfifo commands && exec \"$1\" commands";
    const std::string endless = "exec \"$1\" <(while :; do echo key:escape; sleep 0.05; done)";
    // The group as a terminal's Ctrl+C or hang-up reaches it.
    const struct {
        const char* step;
        std::string command;
        int signalNumber;
        bool toGroup;
    } cases[] = {
        {"a named pipe nobody writes to", fifo, SIGTERM, false},
        {"a named pipe nobody writes to", fifo, SIGINT, false},
        {"a named pipe nobody writes to", fifo, SIGHUP, false},
        {"a named pipe nobody writes to", fifo, SIGINT, true},
        {"a pipe that never ends", endless, SIGTERM, false},
        {"a pipe that never ends", endless, SIGINT, true},
        {"install", "exec \"$1\"", SIGTERM, false},
        {"configure", "exec \"$1\"", SIGINT, false},
        {"build", "exec \"$1\"", SIGTERM, false},
        {"build", "exec \"$1\"", SIGHUP, false},
        {"build", "exec \"$1\"", SIGINT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + ", " + sending(c.signalNumber, c.toGroup));
        const bool reading = c.command != "exec \"$1\"";
        for (const char* file : {"events", "installed", "built", "slow"}) fs::remove(folder / file);
        fs::remove(user / "commands");
        std::string error;
        if (!reading) {
            ASSERT_TRUE(writeFileAtomic(folder / "slow", c.step, error)) << error;
        }
        // Sent while it reads its commands file, or once the step's tool runs.
        const SignalledRun run = runSignalled(repository / "scripts" / "studio.sh", c.command, [&](int pid) {
            if (reading) return runsBelow(pid, "cat");
            return brivel::test::readText(folder / "events").find(" started") != std::string::npos;
        }, c.signalNumber, c.toGroup);
        ASSERT_TRUE(run.sent) << run.said;
        EXPECT_EQ(run.code, 128 + c.signalNumber) << run.said;
        EXPECT_EQ(run.said.find("cannot read"), std::string::npos) << run.said;
        EXPECT_EQ(leftRunning(run.below), "");
        // The step's tool had the signal once; nothing after it ran, neither the API nor the studio.
        if (reading) {
            EXPECT_EQ(events(), "");
            EXPECT_FALSE(fs::exists(folder / "installed"));
        } else {
            EXPECT_EQ(events(), std::string(c.step) + " started\n" + c.step + " got " + sigabbrev_np(c.signalNumber) +
                                    "\n");
        }
        EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    }
}

// cmake --build goes on through SIGTERM and SIGHUP and starts its build tool a few milliseconds in:
// a signal that came before the tool still reaches it, and the script ends with nothing left.
TEST_F(StudioScript, ASignalReachesABuildToolStartedAfterIt) {
    standInBuild();
    fs::create_directories(folder / "tmp");
    std::string error;
    ASSERT_TRUE(writeFileAtomic(folder / "late", "", error)) << error;
    for (const char* step : {"configure", "build"}) {
        for (const int signalNumber : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(step) + ", " + sending(signalNumber, false));
            for (const char* file : {"events", "installed", "built"}) fs::remove(folder / file);
            ASSERT_TRUE(writeFileAtomic(folder / "slow", step, error)) << error;
            const SignalledRun run = runSignalled(repository / "scripts" / "studio.sh", "exec \"$1\"", [&](int) {
                return brivel::test::readText(folder / "events").find(" began") != std::string::npos;
            }, signalNumber, false);
            ASSERT_TRUE(run.sent) << run.said;
            EXPECT_EQ(run.code, 128 + signalNumber) << run.said;
            EXPECT_EQ(leftRunning(run.below), "");
            // The tool, started after the signal, had it too and is gone.
            const int tool = std::atoi(brivel::test::readText(folder / "tool.pid").c_str());
            EXPECT_EQ(brivel::test::readText("/proc/" + std::to_string(tool) + "/cmdline").find(folder.string()),
                      std::string::npos);
            EXPECT_EQ(events(), std::string(step) + " began\n" + step + " started\n" + step + " got " +
                                    sigabbrev_np(signalNumber) + "\n");
            EXPECT_TRUE(fs::is_empty(folder / "tmp"));
        }
    }
}

// The build folder's lock as another run holds it, until released.
class HeldLock {
public:
    explicit HeldLock(const fs::path& build) {
        fs::create_directories(build);
        descriptor = ::open((build / "build.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        locked = descriptor >= 0 && ::flock(descriptor, LOCK_EX) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    void release() {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }

    bool locked = false;

private:
    int descriptor = -1;
};

TEST_F(StudioScript, ASecondRunWaitsUntilTheFirstHasBuiltAndSaysSoOnce) {
    const fs::path build = standInBuild();
    standInOtherScripts(build);
    std::string error;
    ASSERT_TRUE(writeFileAtomic(user / "commands.txt", "quit\n", error)) << error;
    const struct {
        const char* script;
        std::vector<std::string> arguments;
    } cases[] = {
        {"studio.sh", {"commands.txt"}},
        {"run.sh", {"--version"}},
        {"test.sh", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        for (const char* file : {"installed", "built", "lock.txt"}) fs::remove(folder / file);
        HeldLock first(build);
        ASSERT_TRUE(first.locked);
        // Once the script says it waits, it is given a few tenths of a second to step on regardless.
        int pollsSinceSaid = 0;
        bool steppedWhileHeld = false;
        brivel::test::ChildProcess process;
        process.program = "/bin/bash";
        process.arguments = {"-c", "cd \"$0\" && exec \"$@\"", user.string(),
                             (repository / "scripts" / c.script).string()};
        process.arguments.insert(process.arguments.end(), c.arguments.begin(), c.arguments.end());
        process.environment = {{"BRIVEL_BUILD_DIR", build.string()}, {"DISPLAY", ":stand-in"},
                               {"PATH", stand.string() + ":" + std::getenv("PATH")}};
        process.output = folder / "script.out";
        process.errorOutput = folder / "script.err";
        const int code = process.run([&](int) {
            if (pollsSinceSaid > 15) return;
            steppedWhileHeld = steppedWhileHeld || fs::exists(folder / "installed") || fs::exists(folder / "built");
            if (brivel::test::readText(folder / "script.err").find("waiting") == std::string::npos) return;
            if (++pollsSinceSaid > 15) first.release();
        }, std::chrono::seconds(20));
        const std::string said = brivel::test::readText(folder / "script.out");
        EXPECT_EQ(code, 0) << said;
        EXPECT_EQ(brivel::test::readText(folder / "script.err"),
                  "Another run is building " + build.string() + "; waiting for it to finish\n");
        EXPECT_FALSE(steppedWhileHeld);
        // It went on once the lock was let go, and let go of it before it ran the studio, the client
        // or the tests.
        EXPECT_TRUE(fs::exists(folder / "installed"));
        EXPECT_TRUE(fs::exists(folder / "built"));
        EXPECT_EQ(brivel::test::readText(folder / "lock.txt"), "free\n") << said;
    }
}

TEST_F(StudioScript, ASignalEndsTheWaitForTheBuildFolderWithNothingLeftRunning) {
    const fs::path build = standInBuild();
    standInOtherScripts(build);
    fs::create_directories(folder / "tmp");
    const struct {
        const char* script;
        int signalNumber;
        bool toGroup;
    } cases[] = {
        {"studio.sh", SIGTERM, false}, {"studio.sh", SIGINT, true}, {"run.sh", SIGINT, false},
        {"run.sh", SIGHUP, false},     {"test.sh", SIGTERM, false}, {"test.sh", SIGINT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + ", " + sending(c.signalNumber, c.toGroup));
        fs::remove(folder / "installed");
        HeldLock first(build);
        ASSERT_TRUE(first.locked);
        // Sent once it has said it waits, and waits.
        const SignalledRun run = runSignalled(repository / "scripts" / c.script, "exec \"$1\"", [&](int pid) {
            return brivel::test::readText(folder / "script.err").find("waiting") != std::string::npos &&
                   runsBelow(pid, "flock");
        }, c.signalNumber, c.toGroup);
        ASSERT_TRUE(run.sent) << run.said;
        EXPECT_EQ(run.code, 128 + c.signalNumber) << run.said;
        EXPECT_NE(run.said.find("waiting for it to finish"), std::string::npos) << run.said;
        EXPECT_EQ(leftRunning(run.below), "");
        EXPECT_FALSE(fs::exists(folder / "installed"));
        EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    }
}

TEST_F(StudioScript, ReadsItsCommandsFromAPipe) {
    const fs::path build = standInBuild();
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"a process substitution", "exec \"$1\" <(printf 'insert:Part\\nquit\\n')"},
        {"a named pipe", "mkfifo commands && { printf 'insert:Part\\nquit\\n' >commands & } && exec \"$1\" commands"},
        {"standard input", "printf 'insert:Part\\nquit\\n' | exec \"$1\" /dev/stdin"},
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
    for (const char* script : {"studio.sh", "run.sh", "steps.sh"}) {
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
