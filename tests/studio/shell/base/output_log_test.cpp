// The output log: script locations found in a line (against the pattern they were once matched
// with), levels, categories, its bound and its revision, and adds from many threads.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/ScriptLocation.h"

namespace studio {
namespace {

TEST(ScriptLocationTest, FindsTheFirstServiceLocationFollowedByALineAndAColon) {
    struct Case {
        const char* text;
        const char* path;
        int line;
    };
    const Case cases[] = {
        {"Workspace.Model.Script:12: attempt to index nil", "Workspace.Model.Script", 12},
        {"CoreGui.Script:3: a service that is not listed", "", 0},
        {"Workspace.Script:3 no colon after the number", "", 0},
        {"Workspace:5: the service alone", "Workspace", 5},
        {"ServerScriptService.Main:7:", "ServerScriptService.Main", 7},
        {"ReplicatedStorage.Lib.Util:1: x", "ReplicatedStorage.Lib.Util", 1},
        {"ReplicatedFirst.Intro:2: x", "ReplicatedFirst.Intro", 2},
        {"StarterPlayer.StarterPlayerScripts.Controls:30: x", "StarterPlayer.StarterPlayerScripts.Controls", 30},
        {"StarterGui.Menu.Button.Click:4: x", "StarterGui.Menu.Button.Click", 4},
        {"ServerStorage.Tools:8: x", "ServerStorage.Tools", 8},
        {"Lighting.Sky:9: x", "Lighting.Sky", 9},
        {"SoundService.Music:10: x", "SoundService.Music", 10},
        {"Players.Ann.PlayerGui.LocalScript:11: x", "Players.Ann.PlayerGui.LocalScript", 11},
        {"error in MyWorkspace.Part.Script:2: inside a word", "Workspace.Part.Script", 2},
        {"Workspace.:5: a dot with no name", "", 0},
        {"Workspace. Part:5: white space in the name", "", 0},
        {"Workspace.Part\tScript:5:", "", 0},
        {"WorkspaceX.Script:5: a longer word", "", 0},
        {"Workspace.A.B:12:34: the first number", "Workspace.A.B", 12},
        {"Workspace.A b Workspace.B:4: the second one", "Workspace.B", 4},
        {"Workspace.Game-Loop v2.Script:6: x", "", 0},
        {"Workspace.Über.Skript:6: UTF-8 names", "Workspace.Über.Skript", 6},
        {"Workspace.Script:99999999999: too large", "Workspace.Script", INT_MAX},
        {"Workspace.Script::", "", 0},
        {"Workspace.Script:12", "", 0},
        {"", "", 0},
    };
    for (const Case& test : cases) {
        const ScriptLocation location = findScriptLocation(test.text);
        EXPECT_EQ(location.scriptPath, test.path) << test.text;
        EXPECT_EQ(location.line, test.line) << test.text;
    }
}

TEST(ScriptLocationTest, AgreesWithThePatternOnRandomLines) {
    // The pattern the scanner replaces, fine on short lines.
    const std::regex pattern(
        "((?:Workspace|ServerScriptService|ReplicatedStorage|ReplicatedFirst|StarterPlayer|StarterGui|ServerStorage|"
        "Lighting|SoundService|Players)(?:\\.[^:\\s]+)*):(\\d+):");
    const char* const pieces[] = {"Workspace", "Players", "Lighting", "StarterGui", ".", ".", ":", ":", "1", "42",
                                  " ", "\t", "a", "Part", "x.y", "Work", "space", "Script"};
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> piece(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (int count = length(random); count > 0; --count) text += pieces[piece(random)];
        std::smatch match;
        const bool found = std::regex_search(text, match, pattern);
        const ScriptLocation location = findScriptLocation(text);
        ASSERT_EQ(location.scriptPath, found ? match[1].str() : std::string()) << text;
        if (found) {
            ASSERT_EQ(location.line, std::stoi(match[2].str())) << text;
        }
    }
}

TEST(ScriptLocationTest, AMegabyteLineNeitherCrashesNorStalls) {
    // Names without a colon: every service start shares the same run of name characters.
    std::string dots;
    while (dots.size() < (1u << 20)) dots += "Workspace.";
    EXPECT_TRUE(findScriptLocation(dots).scriptPath.empty());
    // The same run ending in a colon and a number that never closes.
    std::string digits = dots + ":" + std::string(1u << 20, '7');
    EXPECT_TRUE(findScriptLocation(digits).scriptPath.empty());
    // A whole megabyte of path that does end in a location.
    const std::string found = dots + "Script:3: boom";
    const ScriptLocation location = findScriptLocation(found);
    EXPECT_EQ(location.scriptPath.size(), found.size() - std::string(":3: boom").size());
    EXPECT_EQ(location.line, 3);

    // The log keeps the line's first kMaxTextBytes only, and looks for the location there.
    OutputLog& log = OutputLog::get();
    log.clear();
    log.add(OutputLevel::Error, "Server", found);
    log.add(OutputLevel::Error, "Server", "Workspace.Script:3: " + dots);
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].line, 0);
    EXPECT_TRUE(log.entries[0].scriptPath.empty());
    EXPECT_EQ(log.entries[1].scriptPath, "Workspace.Script");
    EXPECT_EQ(log.entries[1].line, 3);
}

TEST(OutputLogTest, ALongLineIsCutAtACharacterBoundaryWithAMarker) {
    OutputLog& log = OutputLog::get();
    log.clear();
    const std::string marker = OutputLog::kCutMarker;
    // "é" is two bytes: one more byte of "a" in front puts a character across the bound.
    const std::string twoByte = "\xC3\xA9";
    std::string evenRun;
    while (evenRun.size() < OutputLog::kMaxTextBytes + 100) evenRun += twoByte;
    const std::string oddRun = "a" + evenRun;
    const std::string exact(OutputLog::kMaxTextBytes, 'x');
    const std::string mebibyte(1u << 20, 'm');
    for (const std::string& text : {evenRun, oddRun, exact, mebibyte}) log.add(OutputLevel::Print, "Server", text);
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].text, evenRun.substr(0, OutputLog::kMaxTextBytes) + marker);
    EXPECT_EQ(log.entries[1].text, oddRun.substr(0, OutputLog::kMaxTextBytes - 1) + marker);
    EXPECT_EQ(log.entries[2].text, exact);  // at the bound: kept whole, no marker
    EXPECT_EQ(log.entries[3].text, mebibyte.substr(0, OutputLog::kMaxTextBytes) + marker);
}

TEST(OutputLogTest, AnAddKeepsLevelCategoryTextTimeAndLocation) {
    OutputLog& log = OutputLog::get();
    log.clear();
    log.add(OutputLevel::Error, "Server", "Workspace.Model.Script:12: attempt to index nil");
    log.info("Saved");
    log.error("Could not open");
    log.add(OutputLevel::Success, "Studio", "Opened Game.bvpk");
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 4u);
    const OutputEntry& script = log.entries[0];
    EXPECT_EQ(script.level, OutputLevel::Error);
    EXPECT_EQ(script.category, "Server");
    EXPECT_EQ(script.scriptPath, "Workspace.Model.Script");
    EXPECT_EQ(script.line, 12);
    ASSERT_EQ(script.time.size(), 8u);
    EXPECT_TRUE(std::regex_match(script.time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << script.time;
    EXPECT_EQ(log.entries[1].level, OutputLevel::Info);
    EXPECT_EQ(log.entries[1].category, "Studio");
    EXPECT_TRUE(log.entries[1].scriptPath.empty());
    EXPECT_EQ(log.entries[1].line, 0);
    EXPECT_EQ(log.entries[2].level, OutputLevel::Error);
    EXPECT_EQ(log.entries[2].category, "Studio");
    EXPECT_EQ(log.entries[3].level, OutputLevel::Success);
}

TEST(OutputLogTest, KeepsTheNewestFiveThousandAndCountsEveryAddAndClear) {
    OutputLog& log = OutputLog::get();
    log.clear();
    std::uint64_t start = 0;
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        start = log.revision;
    }
    for (int index = 1; index <= 5001; ++index) log.add(OutputLevel::Print, "Server", "line " + std::to_string(index));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(log.entries.size(), 5000u);
        EXPECT_EQ(log.entries.front().text, "line 2");
        EXPECT_EQ(log.entries.back().text, "line 5001");
        EXPECT_EQ(log.revision - start, 5001u);
    }
    log.clear();
    log.clear();
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(log.revision - start, 5003u);
}

TEST(OutputLogTest, LinesFromManyThreadsAreAllKeptInEachThreadsOrder) {
    OutputLog& log = OutputLog::get();
    log.clear();
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&log, thread] {
            for (int line = 0; line < kLines; ++line) {
                log.add(OutputLevel::Print, "T" + std::to_string(thread),
                        "Workspace.S" + std::to_string(thread) + ":" + std::to_string(line + 1) + ": x");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.entries.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 1);
    for (const OutputEntry& entry : log.entries) {
        const int thread = std::stoi(entry.category.substr(1));
        EXPECT_EQ(entry.line, next[thread]) << entry.text;
        EXPECT_EQ(entry.scriptPath, "Workspace.S" + std::to_string(thread));
        next[thread] = entry.line + 1;
    }
}

TEST(OutputLogTest, RecentScriptErrorsAreTheNewestErrorsWithALocationOutsideTheStudiosCategories) {
    OutputLog& log = OutputLog::get();
    log.clear();
    log.add(OutputLevel::Error, "Server", "Workspace.Old:1: before the window");
    log.add(OutputLevel::Error, "Server", "Workspace.A:2: boom");
    log.add(OutputLevel::Warning, "Server", "Workspace.B:3: only a warning");
    log.add(OutputLevel::Error, "Client", "an error without a location");
    for (const char* category : {"Play", "Studio", "Brivel", "Publish", "Validate"})
        log.add(OutputLevel::Error, category, "Workspace.C:4: the studio's own");
    log.add(OutputLevel::Error, "Client", "StarterGui.Menu:5: boom");
    EXPECT_EQ(log.recentScriptErrors(9), (std::vector<std::string>{"Workspace.A:2: boom", "StarterGui.Menu:5: boom"}));
    // More than the log holds: all of it.
    EXPECT_EQ(log.recentScriptErrors(100000).size(), 3u);
    EXPECT_TRUE(log.recentScriptErrors(0).empty());
}

TEST(OutputLogTest, EngineLevelsMapOntoOutputLevels) {
    EXPECT_EQ(OutputLog::levelOf(brivel::LogLevel::Output), OutputLevel::Print);
    EXPECT_EQ(OutputLog::levelOf(brivel::LogLevel::Warn), OutputLevel::Warning);
    EXPECT_EQ(OutputLog::levelOf(brivel::LogLevel::Error), OutputLevel::Error);
    EXPECT_EQ(OutputLog::levelOf(brivel::LogLevel::Info), OutputLevel::Info);
    EXPECT_EQ(OutputLog::levelOf(brivel::LogLevel::Debug), OutputLevel::Info);
}

}  // namespace
}  // namespace studio
