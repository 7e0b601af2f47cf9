// The crash path: a log line written from the signal handler, a recovery copy written by a forked
// copy of the process, and the process still ending by its signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/Log.h"
#include "platform/ForkedCopy.h"
#include "studio/shell/CrashGuard.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"

namespace studio::test {
namespace {

// Where the save of the crashing child writes; set before the fork.
std::string gSaveFile;
bool gNeeded = true;

bool needed() { return gNeeded; }

// The normal path of a save: allocation, streams, a file.
bool saveNormally() {
    std::ofstream out(gSaveFile);
    out << std::string("recovered by ") + std::to_string(::getpid());
    return true;
}

bool saveForever() {
    for (;;) pause();
}

// The package written, then stopped before its record, as a copy its alarm ends there is.
bool saveWorkThenForever() {
    saveNormally();
    brivel::forkedCopyWrote(brivel::kCopyWroteWork);
    for (;;) pause();
}

// Set only to keep the recursion below from being infinite in the compiler's eyes.
volatile bool gStopRecursion = false;

// Each call keeps a page of its own on the stack, so the recursion soon overflows it.
int deeper(int depth) {
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    if (gStopRecursion) return page[0];
    return deeper(depth + 1) + page[0];
}

enum class Fault { NullWrite, Abort, StackOverflow };

// Runs a child that installs the guard and faults; returns its wait status.
int crashChild(const std::filesystem::path& logFile, CrashSave save, Fault fault) {
    const pid_t child = fork();
    if (child == 0) {
        brivel::Log::init(logFile.string(), false, false);
        installCrashGuard("Studio", save);
        if (fault == Fault::Abort) std::abort();
        if (fault == Fault::StackOverflow) {
            // A small stack, so the overflow comes quickly whatever the shell's limit is.
            const rlimit small{1 << 20, 1 << 20};
            setrlimit(RLIMIT_STACK, &small);
            _exit(deeper(0));
        }
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class CrashGuardTest : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        gSaveFile = (folder / "recovery.bvpk").string();
        gNeeded = true;
        logFile = folder / "studio.log";
    }
    std::string log() const {
        std::string text;
        readFile(logFile, text);
        return text;
    }
    std::filesystem::path logFile;
};

TEST_F(CrashGuardTest, UnsavedWorkIsWrittenByACopyAndTheProcessStillEndsByItsSignal) {
    const int status = crashChild(logFile, CrashSave{needed, saveNormally, 10}, Fault::NullWrite);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string saved;
    ASSERT_TRUE(readFile(gSaveFile, saved));
    EXPECT_TRUE(saved.starts_with("recovered by ")) << saved;
    EXPECT_NE(log().find("[ERROR] [Studio] Fatal signal 11\n"), std::string::npos) << log();
    EXPECT_NE(log().find("[ERROR] [Studio] Fatal signal 11: unsaved work kept\n"), std::string::npos) << log();

    // An abort takes the same way.
    std::filesystem::remove(gSaveFile);
    const int aborted = crashChild(logFile, CrashSave{needed, saveNormally, 10}, Fault::Abort);
    ASSERT_TRUE(WIFSIGNALED(aborted));
    EXPECT_EQ(WTERMSIG(aborted), SIGABRT);
    EXPECT_TRUE(std::filesystem::exists(gSaveFile));
    EXPECT_NE(log().find("Fatal signal 06"), std::string::npos) << log();
}

TEST_F(CrashGuardTest, NothingToSaveMeansNoCopy) {
    gNeeded = false;
    const int status = crashChild(logFile, CrashSave{needed, saveNormally, 10}, Fault::NullWrite);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(std::filesystem::exists(gSaveFile));
    EXPECT_NE(log().find("Fatal signal 11"), std::string::npos);
}

TEST_F(CrashGuardTest, ASaveThatHangsIsEndedByItsAlarmAndTheLogSaysWhatItKept) {
    const struct {
        bool (*save)();
        const char* logged;
    } rows[] = {
        {saveForever, "Fatal signal 11: the unsaved work could not be kept\n"},
        {saveWorkThenForever, "Fatal signal 11: unsaved work kept without its record\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logged);
        const auto started = std::chrono::steady_clock::now();
        const int status = crashChild(logFile, CrashSave{needed, row.save, 1}, Fault::NullWrite);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
        EXPECT_NE(log().find(row.logged), std::string::npos) << log();
    }
}

TEST_F(CrashGuardTest, AStackOverflowStillReachesTheCrashPathAndItsSave) {
    const int status = crashChild(logFile, CrashSave{needed, saveNormally, 10}, Fault::StackOverflow);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(log().find("[ERROR] [Studio] Fatal signal 11"), std::string::npos) << log();
    std::string saved;
    ASSERT_TRUE(readFile(gSaveFile, saved));
    EXPECT_TRUE(saved.starts_with("recovered by ")) << saved;
}

}  // namespace
}  // namespace studio::test
