// How the real studio ends when it cannot answer: one SIGTERM while a play test's handlers hold its
// frame, and the display going away under it. Either way the unsaved work is kept as a recovery
// copy, the log says why the studio ended, and the next start offers the copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/TerminationSignals.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

#include "StudioEndToEndFixture.h"

namespace studio::test {
namespace {

// Four Heartbeat handlers of a play test, each catching its first timeout and looping again until
// its second: about 80 seconds of one frame.
const char* kHoldingScript =
    "local RunService = game:GetService(\"RunService\")\n"
    "for handler = 1, 4 do\n"
    "\tRunService.Heartbeat:Connect(function()\n"
    "\t\tprint(\"handler \" .. handler .. \" loops\")\n"
    "\t\twhile true do\n"
    "\t\t\tpcall(function() while true do end end)\n"
    "\t\tend\n"
    "\tend)\n"
    "end\n";

// A display server of the test's own, which the test ends as a logout or a crashed server would.
// Its number is drawn at random well above those xvfb-run and desktops take; one another server
// answers on (programs elsewhere on the machine share the abstract socket names) is drawn again.
class OwnDisplay {
public:
    explicit OwnDisplay(const std::string& program) {
        std::random_device random;
        for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
            const std::string name = ":" + std::to_string(1000 + random() % 30000);
            if (brivel::test::displayAnswers(name) || !start(program, name)) continue;
            if (brivel::test::displayAnswers(name)) name_ = name;
            else end();
        }
    }
    ~OwnDisplay() { end(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // ":<number>", empty when no server could be started.
    const std::string& name() const { return name_; }

    // Ends the server and waits for it.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    // Starts the server as `name`; true once it takes clients (it then writes its number on
    // descriptor 3).
    bool start(const std::string& program, const std::string& name) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
        // Without -noreset the server resets as its last client leaves (the check that it answers),
        // and a studio that connects meanwhile is refused.
        const char* arguments[] = {program.c_str(), name.c_str(), "-displayfd", "3", "-screen", "0", "1600x900x24",
                                   "-nolisten", "tcp", "-noreset", nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeEnds[1], 3);
            ::execv(program.c_str(), const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        std::string number;
        pollfd ready{pipeEnds[0], POLLIN, 0};
        char byte = 0;
        while (pid_ > 0 && ::poll(&ready, 1, 10000) == 1 && ::read(pipeEnds[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        ::close(pipeEnds[0]);
        if (":" + number == name) return true;
        end();
        return false;
    }

    pid_t pid_ = 0;
    std::string name_;
};

class StudioEnd : public StudioEndToEnd {
protected:
    // The template's project with `source` as a Script of ServerScriptService, saved in the test's
    // folder.
    std::filesystem::path projectWith(const std::string& source) {
        Project project;
        std::string error;
        EXPECT_TRUE(ProjectIO::createFromTemplate("Baseplate", project, error)) << error;
        const auto script = std::dynamic_pointer_cast<brivel::LuaSourceContainer>(brivel::ClassRegistry::create("Script"));
        EXPECT_NE(script, nullptr);
        if (script == nullptr) return {};
        script->Source = source;
        script->setParent(project.dataModel->findFirstChild("ServerScriptService"));
        const std::filesystem::path file = folder / "Held.bvpk";
        EXPECT_TRUE(ProjectIO::save(project, file, DevSigningKey(), 0, error)) << error;
        return file;
    }

    // The recovery packages of the data folder.
    std::vector<std::filesystem::path> recoveryPackages() const {
        std::vector<std::filesystem::path> packages;
        std::error_code missing;
        for (auto entry = std::filesystem::directory_iterator(dataFolder() / "Recovery", missing);
             !missing && entry != std::filesystem::directory_iterator(); entry.increment(missing)) {
            if (entry->path().extension() == ".bvpk") packages.push_back(entry->path());
        }
        return packages;
    }

    // The one recovery copy holds the unsaved part, and its sidecar names the file it was made
    // from; the next start offers it.
    void expectTheCopyOffered(const std::filesystem::path& madeFrom) {
        const std::vector<std::filesystem::path> packages = recoveryPackages();
        ASSERT_EQ(packages.size(), 1u) << studioLogs();
        Project recovered;
        OpenReport report;
        std::string error;
        ASSERT_TRUE(ProjectIO::openFile(packages[0], recovered, report, error)) << error;
        EXPECT_NE(recovered.dataModel->findFirstChild("Workspace")->findFirstChild("Unsaved"), nullptr);
        std::string sidecar;
        ASSERT_TRUE(readFile(std::filesystem::path(packages[0]).replace_extension(".json"), sidecar));
        EXPECT_EQ(nlohmann::json::parse(sidecar).value("originalPath", "?"), madeFrom.string());

        std::filesystem::remove_all(dataFolder() / "logs");
        const StudioRun next = studio({}, "next.png");
        EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
        EXPECT_NE(studioLogs().find("Recovery copies found: 1"), std::string::npos) << studioLogs();
    }
};

TEST_F(StudioEnd, OneTermEndsAStudioWhosePlayTestHoldsItsFrameWithinTheLimitKeepingItsWork) {
    const std::filesystem::path game = projectWith(kHoldingScript);
    // Once a handler loops, one SIGTERM, as a service manager or a logout sends it.
    Clock::time_point signalled{};
    const StudioRun run = studioRunning(
        {"open:" + game.string(), "insert:Part", "property:Name=\"Unsaved\"", "play"}, "held",
        [&](int pid) {
            if (signalled != Clock::time_point{} || studioLogs().find("] handler 1 loops\n") == std::string::npos) {
                return;
            }
            if (::kill(pid, SIGTERM) == 0) signalled = Clock::now();
        },
        90s);
    const auto ended = Clock::now();
    const std::string logs = studioLogs();
    ASSERT_NE(signalled, Clock::time_point{}) << run.errorOutput << logs;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.errorOutput << logs;
    // Not before the limit, and once a forked copy has kept the work (at most 10 s more): long
    // before the handlers would let the frame end.
    EXPECT_GE(ended - signalled, std::chrono::seconds(brivel::kUnansweredSignalLimitSeconds));
    EXPECT_LT(ended - signalled, std::chrono::seconds(brivel::kUnansweredSignalLimitSeconds + 15));
    EXPECT_NE(logs.find("Signal 15: not acted on in time, ending at once\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find("Signal 15: unsaved work kept, ending\n"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Ending on signal"), std::string::npos) << logs;
    expectTheCopyOffered(game);
}

TEST_F(StudioEnd, AStudioWhoseDisplayGoesAwayKeepsItsWorkSaysWhyAndEndsWithAFailure) {
    const std::string server = brivel::test::findProgram("Xvfb");
    if (server.empty()) GTEST_SKIP() << "needs Xvfb";
    OwnDisplay display(server);
    ASSERT_FALSE(display.name().empty());
    // Once the window's title says the project has unsaved changes, the display server ends.
    bool ended = false;
    const StudioRun run = studioRunning(
        {"insert:Part", "property:Name=\"Unsaved\""}, "lost",
        [&](int) {
            if (ended) return;
            for (const std::string& title : brivel::test::windowTitlesOn(display.name())) {
                ended = ended || (title.starts_with("Brivel Studio") && title.ends_with(" *"));
            }
            if (ended) display.end();
        },
        60s, {{"DISPLAY", display.name()}});
    const std::string logs = studioLogs();
    ASSERT_TRUE(ended) << run.errorOutput << logs;
    // It ended by itself, with a failure, having said why.
    EXPECT_EQ(run.exitCode, 1) << run.errorOutput << logs;
    EXPECT_NE(logs.find("[ERROR] [Studio] The connection to the display was lost; unsaved work is kept as a "
                        "recovery copy; ending\n"),
              std::string::npos)
        << run.errorOutput << logs;
    EXPECT_EQ(run.errorOutput.find("X connection to"), std::string::npos) << run.errorOutput;
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "session.lock"));
    expectTheCopyOffered({});
}

}  // namespace
}  // namespace studio::test
