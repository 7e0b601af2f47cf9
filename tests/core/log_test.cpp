#include "core/Log.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace brivel {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Redirects the process's standard output and error into files until read.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const fs::path& dir) : outPath_(dir / "stdout.txt"), errPath_(dir / "stderr.txt") {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        std::FILE* out = std::fopen(outPath_.c_str(), "w");
        std::FILE* err = std::fopen(errPath_.c_str(), "w");
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        std::fclose(out);
        std::fclose(err);
    }
    ~ConsoleCapture() { restore(); }

    // Stops capturing; returns what went to standard output and standard error.
    std::pair<std::string, std::string> read() {
        restore();
        return {readFile(outPath_), readFile(errPath_)};
    }

private:
    void restore() {
        if (savedOut_ < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }

    fs::path outPath_, errPath_;
    int savedOut_ = -1, savedErr_ = -1;
};

using SinkCall = std::tuple<LogLevel, std::string, std::string>;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("log_test_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        resetLog();
    }
    void TearDown() override {
        resetLog();
        fs::remove_all(dir_);
    }
    static void resetLog() {
        Log::shutdown();
        Log::setSink({});
        Log::setFileLimit(0);
        Log::setFileFailureHandler(nullptr);
        Log::init("", false, false);
    }
    // Installs a sink that records every call.
    void recordSink() {
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            calls_.emplace_back(level, std::string(category), std::string(message));
        });
    }

    fs::path dir_;
    std::vector<SinkCall> calls_;
};

// Milliseconds since local midnight of a time on the clock the log stamps its lines with, cut to
// the millisecond as the stamp is: a stamp taken between two such readings lies between them.
// (std::time reads the kernel's coarse clock, which may still show the second before for a few
// milliseconds after a new one begins.)
int millisecondsOfDay(std::chrono::system_clock::time_point when) {
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(when);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(millis));
    std::tm local{};
    localtime_r(&seconds, &local);
    const int part = int((millis - std::chrono::floor<std::chrono::seconds>(millis)).count());
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + part;
}

TEST_F(LogTest, FileLinesHaveStampLevelCategoryAndMessage) {
    const fs::path path = dir_ / "logs" / "deep" / "client.log";
    Log::init(path.string(), true, false);
    ASSERT_TRUE(fs::exists(path));

    const struct {
        LogLevel level;
        const char* category;
        const char* message;
        const char* tail;
    } cases[] = {
        {LogLevel::Debug, "Net", "tick", " [DEBUG] [Net] tick\n"},
        {LogLevel::Info, "Client", "Starting", " [INFO] [Client] Starting\n"},
        {LogLevel::Output, "Server", "hello world", " [OUTPUT] [Server] hello world\n"},
        {LogLevel::Warn, "Render", "slow frame", " [WARN] [Render] slow frame\n"},
        {LogLevel::Error, "Game", "failed: %s %d", " [ERROR] [Game] failed: %s %d\n"},
        {LogLevel(7), "Audio", "odd level", " [?] [Audio] odd level\n"},
        {LogLevel(-1), "Audio", "negative", " [?] [Audio] negative\n"},
        {LogLevel::Info, "", "no category", " [INFO] [] no category\n"},
        {LogLevel::Info, "Mesh", "two\nlines", " [INFO] [Mesh] two\nlines\n"},
        {LogLevel::Info, "Mesh", "", " [INFO] [Mesh] \n"},
    };
    const int before = millisecondsOfDay(std::chrono::system_clock::now());
    for (const auto& c : cases)
        Log::write(c.level, c.category, c.message);
    const int after = millisecondsOfDay(std::chrono::system_clock::now());

    const std::string text = readFile(path);
    const std::regex stampPattern(R"(([01]\d|2[0-3]):([0-5]\d):([0-5]\d|60)\.(\d{3}))");
    size_t at = 0;
    for (const auto& c : cases) {
        ASSERT_GE(text.size(), at + 12) << c.tail;
        const std::string stamp = text.substr(at, 12);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(stamp, match, stampPattern)) << stamp;
        const int stampMilliseconds =
            ((std::stoi(match[1]) * 60 + std::stoi(match[2])) * 60 + std::stoi(match[3])) * 1000 + std::stoi(match[4]);
        if (after >= before) { // not across midnight
            EXPECT_GE(stampMilliseconds, before);
            EXPECT_LE(stampMilliseconds, after);
        }
        const std::string tail = c.tail;
        EXPECT_EQ(text.substr(at + 12, tail.size()), tail);
        at += 12 + tail.size();
    }
    EXPECT_EQ(at, text.size());
}

TEST_F(LogTest, InitTruncatesAnExistingFile) {
    const fs::path path = dir_ / "client.log";
    std::ofstream(path) << "an older run\nwith two lines\n";
    Log::init(path.string(), false, false);
    EXPECT_EQ(readFile(path), "");
    Log::write(LogLevel::Info, "Client", "fresh");
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("older"), std::string::npos);
    EXPECT_NE(text.find("[INFO] [Client] fresh\n"), std::string::npos);
}

TEST_F(LogTest, FileIsReadableByItsOwnerOnly) {
    // A fresh file, and an existing one that anybody could read before.
    const fs::path fresh = dir_ / "fresh" / "client.log";
    const fs::path open = dir_ / "open.log";
    std::ofstream(open) << "old";
    fs::permissions(open, fs::perms::all);
    for (const fs::path& path : {fresh, open}) {
        Log::init(path.string(), false, false);
        Log::write(LogLevel::Info, "Client", "private");
        Log::shutdown();
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << path;
    }
}

TEST_F(LogTest, SignalHandlerLineReachesTheFileBetweenOrdinaryLines) {
    const fs::path path = dir_ / "crash.log";
    Log::init(path.string(), false, false);
    recordSink();
    Log::write(LogLevel::Info, "Client", "before");
    Log::writeFromSignalHandler("Client", "Fatal signal 11");
    Log::write(LogLevel::Info, "Client", "after");
    const std::string text = readFile(path);
    const size_t before = text.find("[INFO] [Client] before\n");
    const size_t fatal = text.find(" [ERROR] [Client] Fatal signal 11\n");
    const size_t after = text.find("[INFO] [Client] after\n");
    ASSERT_NE(before, std::string::npos) << text;
    ASSERT_NE(fatal, std::string::npos) << text;
    EXPECT_LT(before, fatal);
    EXPECT_LT(fatal, after);
    // Stamped with the local time as the lines around it are (a line of its own, "HH:MM:SS.mmm ").
    const std::size_t stamp = 12;
    ASSERT_GE(before, stamp + 1);
    ASSERT_EQ(text[fatal - stamp - 1], '\n') << text;
    const std::string stamps[] = {text.substr(before - stamp - 1, stamp), text.substr(fatal - stamp, stamp),
                                  text.substr(after - stamp - 1, stamp)};
    EXPECT_TRUE(std::regex_match(stamps[1], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)"))) << stamps[1];
    EXPECT_LE(stamps[0], stamps[1]);
    EXPECT_LE(stamps[1], stamps[2]);
    EXPECT_EQ(calls_.size(), 2u) << "the sink sees only the ordinary lines";
}

TEST_F(LogTest, ConsoleStreamFollowsTheLevel) {
    Log::init("", true, true);
    const struct {
        LogLevel level;
        const char* message;
        bool toStderr;
    } cases[] = {
        {LogLevel::Debug, "debug line", false},   {LogLevel::Info, "info line", false},
        {LogLevel::Output, "output line", false}, {LogLevel::Warn, "warn line", true},
        {LogLevel::Error, "error line", true},    {LogLevel(9), "unknown line", true},
    };
    ConsoleCapture capture(dir_);
    for (const auto& c : cases)
        Log::write(c.level, "Route", c.message);
    const auto [out, err] = capture.read();
    for (const auto& c : cases) {
        const std::string needle = std::string("] [Route] ") + c.message + "\n";
        EXPECT_EQ(out.find(needle) != std::string::npos, !c.toStderr) << c.message;
        EXPECT_EQ(err.find(needle) != std::string::npos, c.toStderr) << c.message;
    }
}

TEST_F(LogTest, DebugLinesOnlyInVerboseMode) {
    const fs::path path = dir_ / "client.log";
    Log::init(path.string(), false, true);
    recordSink();
    EXPECT_FALSE(Log::verbose());
    {
        ConsoleCapture capture(dir_);
        Log::write(LogLevel::Debug, "Net", "hidden");
        const auto [out, err] = capture.read();
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
    EXPECT_EQ(readFile(path), "");
    EXPECT_TRUE(calls_.empty());

    Log::setVerbose(true);
    EXPECT_TRUE(Log::verbose());
    {
        ConsoleCapture capture(dir_);
        Log::write(LogLevel::Debug, "Net", "shown");
        const auto [out, err] = capture.read();
        EXPECT_NE(out.find("[DEBUG] [Net] shown\n"), std::string::npos);
        EXPECT_EQ(err, "");
    }
    EXPECT_NE(readFile(path).find("[DEBUG] [Net] shown\n"), std::string::npos);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], SinkCall(LogLevel::Debug, "Net", "shown"));

    // init sets the flag as well.
    Log::init("", false, false);
    EXPECT_FALSE(Log::verbose());
}

TEST_F(LogTest, SinkGetsTheCallersCategoryAndMessage) {
    recordSink();
    Log::write(LogLevel::Output, "Server", "printed\ntwice");
    Log::write(LogLevel::Error, "", "no category");
    Log::write(LogLevel::Warn, "Client", "");
    const std::vector<SinkCall> want = {
        {LogLevel::Output, "Server", "printed\ntwice"},
        {LogLevel::Error, "", "no category"},
        {LogLevel::Warn, "Client", ""},
    };
    EXPECT_EQ(calls_, want);

    Log::setSink({});
    Log::write(LogLevel::Info, "Client", "after removal");
    EXPECT_EQ(calls_.size(), want.size());
}

TEST_F(LogTest, SinkThatLogsOrReplacesItselfDoesNotDeadlock) {
    const fs::path path = dir_ / "studio.log";
    Log::init(path.string(), false, false);
    int outerCalls = 0;
    Log::setSink([&](LogLevel, std::string_view, std::string_view message) {
        ++outerCalls;
        Log::write(LogLevel::Info, "Studio", std::string("echo of ") + std::string(message));
        if (message == "switch")
            Log::setSink([this](LogLevel level, std::string_view category, std::string_view text) {
                calls_.emplace_back(level, std::string(category), std::string(text));
            });
    });
    Log::write(LogLevel::Info, "Game", "first");
    Log::write(LogLevel::Info, "Game", "switch");
    Log::write(LogLevel::Info, "Game", "third");

    // The nested lines reach the file right after their outer line; the sink is not re-entered.
    EXPECT_EQ(outerCalls, 2);
    const std::vector<SinkCall> want = {{LogLevel::Info, "Game", "third"}};
    EXPECT_EQ(calls_, want);
    const std::string text = readFile(path);
    std::vector<std::string> tails;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        tails.push_back(text.substr(start + 12, end - start - 12));
        start = end + 1;
    }
    const std::vector<std::string> wantTails = {
        " [INFO] [Game] first", " [INFO] [Studio] echo of first", " [INFO] [Game] switch",
        " [INFO] [Studio] echo of switch", " [INFO] [Game] third",
    };
    EXPECT_EQ(tails, wantTails);
}

TEST_F(LogTest, ThrowingSinkDoesNotEscapeWrite) {
    const fs::path path = dir_ / "client.log";
    Log::init(path.string(), false, false);
    int calls = 0;
    Log::setSink([&](LogLevel, std::string_view, std::string_view) {
        ++calls;
        throw std::runtime_error("sink failed");
    });
    EXPECT_NO_THROW(Log::write(LogLevel::Error, "Client", "one"));
    EXPECT_NO_THROW(Log::write(LogLevel::Error, "Client", "two"));
    EXPECT_EQ(calls, 2);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("] one\n"), std::string::npos);
    EXPECT_NE(text.find("] two\n"), std::string::npos);
}

TEST_F(LogTest, LinesAfterShutdownReachConsoleAndSinkOnly) {
    const fs::path path = dir_ / "client.log";
    Log::init(path.string(), false, true);
    recordSink();
    {
        ConsoleCapture capture(dir_);
        Log::write(LogLevel::Info, "Client", "Exiting (0)");
        Log::shutdown();
        Log::shutdown(); // nothing open: no effect
        Log::write(LogLevel::Warn, "Client", "late");
        const auto [out, err] = capture.read();
        EXPECT_NE(out.find("[INFO] [Client] Exiting (0)\n"), std::string::npos);
        EXPECT_NE(err.find("[WARN] [Client] late\n"), std::string::npos);
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("Exiting (0)"), std::string::npos);
    EXPECT_EQ(text.find("late"), std::string::npos);
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1], SinkCall(LogLevel::Warn, "Client", "late"));

    // With the file closed, a new init opens the new path.
    const fs::path next = dir_ / "next.log";
    Log::init(next.string(), false, false);
    Log::write(LogLevel::Info, "Client", "reopened");
    EXPECT_NE(readFile(next).find("reopened"), std::string::npos);
}

TEST_F(LogTest, SecondInitKeepsTheOpenFile) {
    const fs::path first = dir_ / "first.log";
    const fs::path second = dir_ / "other" / "second.log";
    Log::init(first.string(), false, false);
    Log::init(second.string(), true, false);
    EXPECT_TRUE(Log::verbose());
    Log::write(LogLevel::Info, "Client", "still here");
    EXPECT_NE(readFile(first).find("still here"), std::string::npos);
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(LogTest, UnusablePathLeavesTheLogWithoutAFile) {
    const fs::path blocker = dir_ / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const struct {
        fs::path path;
    } cases[] = {
        {blocker / "logs" / "client.log"}, // parent cannot be created
        {dir_},                            // a folder cannot be opened as a file
    };
    for (const auto& c : cases) {
        resetLog();
        recordSink();
        EXPECT_NO_THROW(Log::init(c.path.string(), false, false));
        Log::write(LogLevel::Error, "Client", "still logged");
        EXPECT_EQ(calls_.size(), 1u) << c.path;
        calls_.clear();
    }
    EXPECT_EQ(readFile(blocker), "a file where a folder should be");
}

TEST_F(LogTest, ALinkWhereTheFileGoesIsNotFollowed) {
    // Another user may plant a link in a shared folder to have the log overwrite its target.
    const fs::path target = dir_ / "someone-elses-file";
    std::ofstream(target) << "precious";
    const fs::path path = dir_ / "client.log";
    fs::create_symlink(target, path);
    Log::init(path.string(), false, false);
    Log::write(LogLevel::Info, "Client", "not through the link");
    Log::shutdown();
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_TRUE(fs::is_symlink(path));
}

TEST_F(LogTest, ConcurrentLinesStayWholeAndInTheSameOrderEverywhere) {
    const fs::path path = dir_ / "threads.log";
    Log::init(path.string(), false, false);
    recordSink(); // the sink runs under the log's lock, so plain appends are safe
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Log::write(LogLevel::Info, "T" + std::to_string(t), "line " + std::to_string(i) + " of thread");
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::string text = readFile(path);
    const std::regex linePattern(R"(\d\d:\d\d:\d\d\.\d{3} \[INFO\] \[T(\d)\] line (\d+) of thread)");
    std::vector<int> nextPerThread(kThreads, 0);
    size_t lineCount = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, linePattern)) << line;
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), nextPerThread[size_t(thread)]++);
        ASSERT_LT(lineCount, calls_.size());
        EXPECT_EQ(std::get<1>(calls_[lineCount]), "T" + match[1].str());
        EXPECT_EQ(std::get<2>(calls_[lineCount]), "line " + match[2].str() + " of thread");
        ++lineCount;
        start = end + 1;
    }
    EXPECT_EQ(lineCount, size_t(kThreads * kLines));
    EXPECT_EQ(calls_.size(), size_t(kThreads * kLines));
}

TEST(LogBeforeInit, LinesGoToTheConsole) {
    // The child process starts afresh, so it sees the log as it is before any init.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Log::write(LogLevel::Debug, "Boot", "not verbose yet");
            Log::write(LogLevel::Warn, "Boot", "early");
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), R"([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]{3} \[WARN\] \[Boot\] early)");
}

// The lines of a text, each without its line feed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The number after "flood " in a line, or -1.
int floodNumber(const std::string& line) {
    const std::size_t at = line.find("] flood ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
}

TEST_F(LogTest, AFullFileKeepsItsHeadAndTheLinesAfterTheFlood) {
    // A bound of 16 KiB: a head of 14 KiB, then the last lines, in up to 2 KiB.
    constexpr std::uint64_t kLimit = 16 * 1024;
    const std::string full = "[log file full: from here on only the last lines are kept]";
    const struct {
        const char* name;
        int floodLines;
    } cases[] = {
        {"tail not yet cut back", 150},  // about 15.5 KiB: the tail has not outgrown its room
        {"tail cut back many times", 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLog();
        calls_.clear();
        const fs::path path = dir_ / "limited.log";
        Log::setFileLimit(kLimit);
        Log::init(path.string(), false, false);
        recordSink();
        const std::string padding(70, 'x');
        for (int i = 0; i < c.floodLines; ++i)
            Log::write(LogLevel::Output, "Script", "flood " + std::to_string(i) + " " + padding);
        Log::write(LogLevel::Error, "Script", "the error after the flood");
        Log::write(LogLevel::Info, "Client", "Exiting (0)");
        Log::shutdown();

        const std::string text = readFile(path);
        EXPECT_LE(text.size(), kLimit + full.size() + 1);
        const std::vector<std::string> lines = linesOf(text);
        ASSERT_GE(lines.size(), 4u);
        // The head: the first lines, in order, then the one line saying the file is full.
        std::size_t marker = 0;
        while (marker < lines.size() && lines[marker] != full) {
            EXPECT_EQ(floodNumber(lines[marker]), int(marker)) << lines[marker];
            ++marker;
        }
        ASSERT_LT(marker, lines.size()) << "no line says the file is full";
        EXPECT_GT(marker, 100u);
        // The tail: whole lines, the newest last, ending with what followed the flood.
        ASSERT_GE(lines.size() - marker, 3u);
        EXPECT_NE(lines[lines.size() - 2].find("[ERROR] [Script] the error after the flood"), std::string::npos);
        EXPECT_NE(lines.back().find("[INFO] [Client] Exiting (0)"), std::string::npos);
        EXPECT_EQ(text.back(), '\n');
        int previous = -1;
        for (std::size_t i = marker + 1; i + 2 < lines.size(); ++i) {
            const int number = floodNumber(lines[i]);
            ASSERT_GE(number, 0) << "a broken line in the tail: " << lines[i];
            if (previous >= 0) {
                EXPECT_EQ(number, previous + 1) << "lines missing inside the tail";
            }
            EXPECT_EQ(lines[i].substr(lines[i].size() - padding.size()), padding);
            previous = number;
        }
        EXPECT_EQ(previous, c.floodLines - 1) << "the tail does not reach the last flood line";
        // The tail keeps at least 1 KiB of lines.
        EXPECT_GE(text.size() - text.find(full) - full.size(), 1024u);
        // The sink still gets every line.
        EXPECT_EQ(calls_.size(), std::size_t(c.floodLines) + 2);
    }

    // A new file starts counting again.
    const fs::path next = dir_ / "next.log";
    Log::init(next.string(), false, false);
    Log::write(LogLevel::Info, "Net", "after");
    Log::shutdown();
    EXPECT_EQ(readFile(next).find("[log file full"), std::string::npos);
    EXPECT_NE(readFile(next).find("after"), std::string::npos);
}

// A process ended at once while another thread floods a full file: the lines written without the
// lock from then on (why it ends, what its forked copy kept) stay the file's last lines.
TEST_F(LogTest, TheLastLinesOfAnEndAtOnceOutlastAFlood) {
    const fs::path path = dir_ / "flooded.log";
    Log::setFileLimit(16 * 1024);  // a tail of 1 KiB
    Log::init(path.string(), false, false);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const std::string padding(70, 'x');
        for (int i = 0; flooding.load(); ++i) Log::write(LogLevel::Output, "Script", "flood " + std::to_string(i) + padding);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Log::beginLastLines();
    Log::writeFromSignalHandler("Studio", "Signal 15: not acted on in time, ending at once");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Log::writeFromSignalHandler("Studio", "Signal 15: unsaved work kept, ending");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flooding = false;
    flood.join();
    Log::shutdown();
    const std::vector<std::string> lines = linesOf(readFile(path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("[ERROR] [Studio] Signal 15: not acted on in time, ending at once"),
              std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("[ERROR] [Studio] Signal 15: unsaved work kept, ending"), std::string::npos) << lines.back();
}

TEST_F(LogTest, ALineLongerThanTheTailKeepsItsStart) {
    const fs::path path = dir_ / "long.log";
    Log::setFileLimit(4096);  // a tail of 256 bytes
    Log::init(path.string(), false, false);
    for (int i = 0; i < 40; ++i)
        Log::write(LogLevel::Output, "Script", "flood " + std::to_string(i) + std::string(100, 'x'));
    Log::write(LogLevel::Error, "Script", "long error " + std::string(1000, 'e'));
    Log::shutdown();
    const std::string text = readFile(path);
    EXPECT_LE(text.size(), 4096u + 100u);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("[ERROR] [Script] long error eee"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().size(), 255u);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(LogTest, ALineCutForTheTailNeverSplitsACharacter) {
    // A tail of 256 bytes cuts a long line to 255 and its line feed. Each character is placed so
    // that the cut falls after each count of its bytes, from none to all.
    const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\xA7\x80"};
    constexpr std::size_t kCut = 255;
    const std::size_t prefix = std::string("00:00:00.000 [ERROR] [Script] ").size();
    for (const std::string& character : characters) {
        for (std::size_t before = 0; before <= character.size(); ++before) {
            SCOPED_TRACE(std::to_string(character.size()) + "-byte character, " + std::to_string(before) +
                         " of its bytes before the cut");
            resetLog();
            const fs::path path = dir_ / "cut.log";
            Log::setFileLimit(4096);
            Log::init(path.string(), false, false);
            for (int i = 0; i < 40; ++i)
                Log::write(LogLevel::Output, "Script", "flood " + std::to_string(i) + std::string(100, 'x'));
            const std::size_t start = kCut - before;  // where the character begins in the line
            const std::string message = std::string(start - prefix, 'a') + character + std::string(1000, 'e');
            Log::write(LogLevel::Error, "Script", message);
            Log::shutdown();

            const std::string text = readFile(path);
            ASSERT_EQ(text.back(), '\n');
            const std::vector<std::string> lines = linesOf(text);
            ASSERT_FALSE(lines.empty());
            // The whole character when it fits, else the line ends before it.
            const std::size_t kept = before == character.size() ? kCut : start;
            ASSERT_EQ(lines.back().size(), kept);
            EXPECT_EQ(lines.back().substr(prefix - std::string("[ERROR] [Script] ").size()),
                      "[ERROR] [Script] " + message.substr(0, kept - prefix));
        }
    }
}

// Records the error numbers the log's failure handler is told.
std::vector<int> gFailures;
void recordFailure(int error) { gFailures.push_back(error); }

TEST_F(LogTest, AFileThatCannotBeOpenedIsReportedOnce) {
    const fs::path blocker = dir_ / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const struct {
        fs::path path;
        int error;
    } cases[] = {
        {blocker / "logs" / "client.log", ENOTDIR},
        {dir_, EISDIR},
    };
    for (const auto& c : cases) {
        resetLog();
        gFailures.clear();
        Log::setFileFailureHandler(recordFailure);
        Log::init(c.path.string(), false, false);
        Log::write(LogLevel::Info, "Client", "no file for this");
        EXPECT_EQ(gFailures, std::vector<int>{c.error}) << c.path;
    }
    // A file that opens is not reported.
    resetLog();
    gFailures.clear();
    Log::init((dir_ / "fine.log").string(), false, false);
    Log::write(LogLevel::Info, "Client", "written");
    Log::setFileFailureHandler(nullptr);
    EXPECT_TRUE(gFailures.empty());
}

// In a child process: files may not grow past 200 bytes, as on a full disk. Returns 0 when the
// failure handler was told once, of EFBIG.
int logIntoAFileThatCannotGrow(const fs::path& path) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 200;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    gFailures.clear();
    Log::setFileFailureHandler(recordFailure);
    Log::init(path.string(), false, false);
    for (int i = 0; i < 10; ++i)
        Log::write(LogLevel::Info, "Client", "a line of about sixty bytes in all");
    Log::shutdown();
    return gFailures == std::vector<int>{EFBIG} ? 0 : 10 + int(gFailures.size());
}

TEST(LogFileFailure, AWriteTheFileRefusesIsReportedOnce) {
    const fs::path dir = fs::temp_directory_path() / ("log_test_full_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "full.log";
    // The limit stays in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::_Exit(logIntoAFileThatCannotGrow(path));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the number of reports when not told once of EFBIG";
    EXPECT_EQ(readFile(path).size(), 200u);
    fs::remove_all(dir);
}

} // namespace
} // namespace brivel
