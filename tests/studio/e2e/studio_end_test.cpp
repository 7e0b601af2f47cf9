// How the real studio ends when it cannot answer: one SIGTERM while a play test's handlers hold its
// frame, a further one while a script holds it, for a project of a gigabyte as for a small one, a
// kill while the copy of the unsaved work is written, and the display going away under it. Either
// way the unsaved work is kept as a recovery copy, the log says why the studio ended, and the next
// start offers the copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/TerminationSignals.h"
#include "studio/projects/BvpkLayout.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

#include "StudioEndToEndFixture.h"
#include "support/x11/OwnDisplay.h"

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

// A server script that catches its time-out and loops again, so that the play test holds the frame
// for good.
const std::string kLoop = "while true do pcall(function() while true do end end) end";

// The edits kept: a part inserted, another renamed and coloured, a script written that loops.
std::vector<std::string> editsOf(const std::filesystem::path& game) {
    return {"open:" + game.string(), "insert:Part", "insert:Part", "rename:Workspace.Part|Renamed",
            "select:Workspace.Renamed", "property:Color=\"#d03020\"", "select:ServerScriptService", "insert:Script",
            "source:ServerScriptService.Script|print(\"looping\")\\n" + kLoop};
}

// Seconds since midnight of a log line's time stamp ("HH:MM:SS.mmm ..."), or none.
std::optional<double> stampOf(std::string_view line) {
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(std::string(line.substr(0, 12)).c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return {};
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// The time stamp of the first line of `log` holding `text`, or none.
std::optional<double> stampOfLine(const std::string& log, const std::string& text) {
    const std::size_t at = log.find(text);
    if (at == std::string::npos) return {};
    const std::size_t start = log.rfind('\n', at);
    return stampOf(std::string_view(log).substr(start == std::string::npos ? 0 : start + 1));
}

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

    // The template's project with 40 parts more, saved unsigned in the test's folder as `name`.
    std::filesystem::path partsProject(const std::string& name) {
        Project project;
        std::string error;
        EXPECT_TRUE(ProjectIO::createFromTemplate("Baseplate", project, error)) << error;
        const std::shared_ptr<brivel::Instance> workspace = project.dataModel->findFirstChild("Workspace");
        for (int index = 0; index < 40; ++index) {
            const std::shared_ptr<brivel::Instance> part = brivel::ClassRegistry::create("Part");
            part->setName("Block" + std::to_string(index));
            part->setParent(workspace);
        }
        const std::filesystem::path file = folder / name;
        EXPECT_TRUE(ProjectIO::save(project, file, DevSigningKey(), 0, error)) << error;
        return file;
    }

    // `small` with a file of `size` zero bytes more at "data/large.bin", as `name`. The file is
    // written sparse, taking no room on the disk and read at once; the manifest does not list it
    // (the studio takes its digest as it opens the package).
    std::filesystem::path withLargeFile(const std::filesystem::path& small, const std::string& name, std::uint64_t size) {
        std::string bytes;
        EXPECT_TRUE(readFile(small, bytes));
        BvpkLayout layout;
        std::string error;
        EXPECT_TRUE(readLayout(bytes, layout, error)) << error;
        std::map<std::string, std::optional<std::string_view>> entries;
        for (const BvpkEntry& entry : layout.entries) entries.emplace(entry.path, entry.data);
        entries.emplace("data/large.bin", std::nullopt);
        const std::filesystem::path file = folder / name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        std::string head("BVPK\x01\0\0\0", 8);
        const auto put32 = [](std::string& out, std::uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xff));
        };
        put32(head, static_cast<std::uint32_t>(entries.size()));
        off_t at = 0;
        const auto write = [&](const std::string& text) {
            EXPECT_EQ(::pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
            at += static_cast<off_t>(text.size());
        };
        write(head);
        for (const auto& [path, data] : entries) {
            std::string entry;
            entry.push_back(static_cast<char>(path.size() & 0xff));
            entry.push_back(static_cast<char>(path.size() >> 8));
            entry += path;
            put32(entry, static_cast<std::uint32_t>(data ? data->size() : size));
            if (data) entry += *data;
            write(entry);
            if (!data) at += static_cast<off_t>(size);
        }
        EXPECT_EQ(::ftruncate(fd, at), 0);
        ::close(fd);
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

// TERM, and TERM again 0.1 s later, while a play test holds the frame: once the grace is over the
// studio ends at once, a forked copy keeping every edit. For a project of a gigabyte of assets the
// copy writes what changed, naming the asset in the saved package, and takes about the time it
// takes for a small project; before, it copied the asset and ran out of its time.
TEST_F(StudioEnd, AnEndAtOnceKeepsEveryEditOfAProjectOfAGigabyteInTheTimeOfASmallOnes) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 0})", error));
    constexpr std::uint64_t kLarge = 1ull << 30;
    const std::filesystem::path small = partsProject("Small.bvpk");
    const std::filesystem::path large = withLargeFile(small, "Large.bvpk", kLarge);
    struct Row {
        const char* what;
        std::filesystem::path game;
        double copySeconds = -1;
    };
    Row rows[] = {{"a small project", small}, {"a project of a gigabyte", large}};
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(dataFolder() / "Recovery");
        std::filesystem::remove_all(dataFolder() / "logs");
        std::vector<std::string> commands = editsOf(row.game);
        commands.push_back("play");
        int sent = 0;
        Clock::time_point firstAt;
        const StudioRun run = studioRunning(
            commands, "held",
            [&](int pid) {
                if (sent == 0 && studioLogs().find("[Server] looping") != std::string::npos) {
                    sent += ::kill(pid, SIGTERM) == 0;
                    firstAt = Clock::now();
                } else if (sent == 1 && Clock::now() - firstAt >= 100ms) {
                    sent += ::kill(pid, SIGTERM) == 0;
                }
            },
            120s);
        const std::string logs = studioLogs();
        ASSERT_EQ(sent, 2) << run.errorOutput << logs;
        EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.errorOutput << logs;
        const auto began = stampOfLine(logs, "Signal 15 again: the first was not acted on in time, ending at once\n");
        const auto kept = stampOfLine(logs, "Signal 15 again: unsaved work kept, ending\n");
        ASSERT_TRUE(began && kept) << logs;
        row.copySeconds = *kept - *began;

        // One copy, holding every edit and naming the asset it takes unchanged from the project.
        const std::vector<std::filesystem::path> packages = recoveryPackages();
        ASSERT_EQ(packages.size(), 1u) << logs;
        EXPECT_LT(std::filesystem::file_size(packages[0]), 1u << 20);
        Project recovered;
        OpenReport report;
        RecoveryTake take;
        // The large file is looked for, not read: the test keeps its memory.
        ASSERT_TRUE(ProjectIO::openRecoveryCopy(packages[0], recovered, report, take, error, false)) << error;
        EXPECT_TRUE(take.whole()) << take.notWholeText();
        const auto workspace = recovered.dataModel->findFirstChild("Workspace");
        EXPECT_NE(workspace->findFirstChild("Part"), nullptr);
        ASSERT_NE(workspace->findFirstChild("Renamed"), nullptr);
        EXPECT_EQ(workspace->findFirstChild("Renamed")->getProperty("Color"),
                  brivel::Value(brivel::Color3{0xd0 / 255.0, 0x30 / 255.0, 0x20 / 255.0}));
        EXPECT_NE(workspace->findFirstChild("Block39"), nullptr);
        const auto script = recovered.dataModel->findFirstChild("ServerScriptService")->findFirstChild("Script");
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->getProperty("Source").get<std::string>(), "print(\"looping\")\n" + kLoop);
        if (row.game == large) {
            EXPECT_EQ(take.package, large);
            EXPECT_EQ(take.files, 1u);
            EXPECT_EQ(take.bytes, kLarge);
        }

        // The next start offers it.
        std::filesystem::remove_all(dataFolder() / "logs");
        const StudioRun next = studio({}, "next.png");
        EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
        EXPECT_NE(studioLogs().find("Recovery copies found: 1"), std::string::npos) << studioLogs();
    }
    // Loosely: the copy's time does not grow with the asset (a copy of the asset took seconds).
    std::printf("the copy took %.3f s for the small project, %.3f s for the large one\n", rows[0].copySeconds,
                rows[1].copySeconds);
    EXPECT_LT(rows[1].copySeconds, rows[0].copySeconds + 2.0)
        << rows[0].copySeconds << " s for the small project, " << rows[1].copySeconds << " s for the large one";
}

// A studio ended at once, then killed 1 s into its forked copy's write (its recovery folder on a
// slow disk, each of the copy's two flushes taking 3.5 s, well within its 10), then started again
// at once: the orphaned copy still holds the session lock it inherited, and the new studio waits
// for it, saying so, and offers what it wrote.
TEST_F(StudioEnd, ACopyWhoseStudioIsKilledWhileItWritesIsOfferedByAStartAtOnce) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dataFolder() / "settings.json", R"({"autosaveIntervalSec": 0})", error));
    const std::filesystem::path game = partsProject("Game.bvpk");
    std::filesystem::create_directories(dataFolder() / "Recovery");
    const char* preloaded = std::getenv("LD_PRELOAD");
    const std::string preload = (preloaded != nullptr && *preloaded != '\0' ? std::string(preloaded) + ":" : "") +
                                BRIVEL_STALL_SYNC_LIBRARY;
    std::vector<std::string> commands = editsOf(game);
    commands.push_back("play");
    int sent = 0;
    Clock::time_point at;
    const std::filesystem::path errors = folder / "killed.err";
    const StudioRun run = studioRunning(
        commands, "killed",
        [&](int pid) {
            if (sent == 0 && studioLogs().find("[Server] looping") != std::string::npos) {
                sent += ::kill(pid, SIGTERM) == 0;
                at = Clock::now();
            } else if (sent == 1 && Clock::now() - at >= 100ms) {
                sent += ::kill(pid, SIGTERM) == 0;
                at = {};
            } else if (sent == 2) {
                // The copy writes once the grace is over; a second into its first flush, a kill.
                if (at == Clock::time_point{} &&
                    brivel::test::readText(errors).find("Sync slowed: ") != std::string::npos) {
                    at = Clock::now();
                } else if (at != Clock::time_point{} && Clock::now() - at >= 1s) {
                    sent += ::kill(pid, SIGKILL) == 0;
                }
            }
        },
        120s,
        {{"LD_PRELOAD", preload},
         {"BRIVEL_TEST_STALL_SYNC", (dataFolder() / "Recovery").string()},
         {"BRIVEL_TEST_SYNC_DELAY_MS", "3500"}});
    ASSERT_EQ(sent, 3) << run.errorOutput << studioLogs();
    EXPECT_EQ(run.exitCode, 128 + SIGKILL);
    // The copy had not written its record when its studio was killed.
    EXPECT_EQ(studioLogs().find("unsaved work kept"), std::string::npos) << studioLogs();

    // Started again at once.
    std::filesystem::remove_all(dataFolder() / "logs");
    const StudioRun next = studio({}, "next.png");
    EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
    const std::string logs = studioLogs();
    EXPECT_NE(logs.find("still writes its recovery copy and holds the session lock; waiting for it, at most 12 seconds"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("Recovery copies found: 1"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Another studio holds the session lock"), std::string::npos) << logs;
    const std::vector<std::filesystem::path> packages = recoveryPackages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(packages[0]).replace_extension(".json")));
    Project recovered;
    OpenReport report;
    RecoveryTake take;
    ASSERT_TRUE(ProjectIO::openRecoveryCopy(packages[0], recovered, report, take, error)) << error;
    EXPECT_TRUE(take.whole()) << take.notWholeText();
    EXPECT_NE(recovered.dataModel->findFirstChild("Workspace")->findFirstChild("Renamed"), nullptr);
}

TEST_F(StudioEnd, AStudioWhoseDisplayGoesAwayKeepsItsWorkSaysWhyAndEndsWithAFailure) {
    const std::string server = brivel::test::findProgram("Xvfb");
    if (server.empty()) GTEST_SKIP() << "needs Xvfb";
    brivel::test::OwnDisplay display(server, "1600x900x24");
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
