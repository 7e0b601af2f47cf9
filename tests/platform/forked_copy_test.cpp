// The forked copy that keeps unsaved work: one at a time however many threads ask for one, and a
// copy no signal can end (its write stuck in the kernel) does not hold the process for ever. Each
// case runs in a process of its own.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/ForkedCopy.h"
#include "platform_temp_dir.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the copies of the running case write; set in the case's process before it forks.
fs::path gFolder;

// A keep that takes a while and leaves a line of its own.
bool slowKeep() {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::ofstream(gFolder / "kept", std::ios::app) << getpid() << "\n";
    forkedCopyWrote(kCopyWroteWork | kCopyWroteRecord);
    return true;
}

// A keep that tells its process id and never ends by itself.
bool stuckKeep() {
    std::ofstream(gFolder / "copy.pid") << getpid();
    for (;;) pause();
}

// A crash on one thread while another's copy is written: the work is written once, and both learn
// what was kept.
TEST(ForkedCopy, ASecondCallWhileACopyRunsWaitsForItAndWritesNothingMore) {
    const test::TempDir temp;
    const fs::path& folder = temp.path();
    const pid_t child = fork();
    if (child == 0) {
        gFolder = folder;
        prepareForkedCopy();
        ForkedCopyResult second;
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            second = keepInForkedCopy(slowKeep, 5, ForkFrom::Thread);
        });
        const ForkedCopyResult first = keepInForkedCopy(slowKeep, 5, ForkFrom::Thread);
        other.join();
        const bool same = first.forked && second.forked && first.succeeded && second.succeeded &&
                          first.wrote == second.wrote && first.wrote == (kCopyWroteWork | kCopyWroteRecord);
        _exit(same ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string kept = readText(folder / "kept");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;
}

// A fork held by the process's fork handlers (a lock another thread holds a while) takes nothing
// from the copy's own time: it is waited for from its start.
TEST(ForkedCopy, ASlowForkLeavesTheCopyItsWholeTime) {
    const test::TempDir temp;
    const fs::path& folder = temp.path();
    const pid_t child = fork();
    if (child == 0) {
        gFolder = folder;
        prepareForkedCopy();
        // Longer than the copy's time and the kill's second together.
        pthread_atfork([] { std::this_thread::sleep_for(std::chrono::milliseconds(3500)); }, nullptr, nullptr);
        const ForkedCopyResult result = keepInForkedCopy(slowKeep, 2, ForkFrom::Thread);
        _exit(result.forked && result.succeeded ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string kept = readText(folder / "kept");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;
}

// A copy that even a kill does not end, as one whose write a stalled disk holds in the kernel: the
// process goes on without it, reporting the work not kept. Here the copy is held by a tracer that
// never collects it (the test itself), so its end never reaches its parent.
TEST(ForkedCopy, ACopyThatAKillDoesNotEndIsLeftAfterItsTime) {
    const test::TempDir temp;
    const fs::path& folder = temp.path();
    const auto started = Clock::now();
    const pid_t process = fork();
    if (process == 0) {
        gFolder = folder;
        prepareForkedCopy();
        const ForkedCopyResult result = keepInForkedCopy(stuckKeep, 1, ForkFrom::Thread);
        _exit(result.forked && !result.succeeded && result.wrote == 0 ? 0 : 1);
    }
    pid_t copy = 0;
    while (copy == 0 && Clock::now() - started < std::chrono::seconds(5)) {
        copy = std::atoi(readText(folder / "copy.pid").c_str());
        if (copy == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(copy, 0);
    ASSERT_EQ(ptrace(PTRACE_SEIZE, copy, nullptr, nullptr), 0) << "cannot trace the copy";
    // The process ends within the copy's time, the kill's second and the wait after it.
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && Clock::now() - started < std::chrono::seconds(15)) {
        ended = waitpid(process, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto took = Clock::now() - started;
    if (ended == 0) {
        kill(process, SIGKILL);
        waitpid(process, &status, 0);
    }
    // The copy, killed meanwhile, is collected by its tracer at last.
    kill(copy, SIGKILL);
    waitpid(copy, nullptr, __WALL);
    ASSERT_EQ(ended, process) << "the process waited for its copy for ever";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, std::chrono::seconds(8));
}

}  // namespace
}  // namespace brivel
