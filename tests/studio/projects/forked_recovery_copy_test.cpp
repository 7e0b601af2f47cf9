// The recovery copy as the end at once writes it, in a forked copy of the process, while other
// threads take the locks a fork leaves as they held them: the time zone's (a thread formatting
// local times, as every log line and a script's os.date do), the allocator's and stdio's (a thread
// allocating and printing). Each case runs in a process of its own.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ForkedCopy.h"
#include "project_test_support.h"
#include "support/Checkers.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using projecttest::ProjectFolder;

// Runs `body` in a child process and returns its wait status; the body's result is the exit code.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// What the forked copies write.
Project* gProject = nullptr;
const DevSigningKey* gKey = nullptr;

bool writeCopy() {
    std::string error;
    return ProjectIO::writeRecovery(*gProject, *gKey, error);
}

class ForkedRecoveryCopy : public ProjectFolder {};

TEST_F(ForkedRecoveryCopy, EveryCopySucceedsWellWithinItsTimeWhileOtherThreadsTakeTheLocksAForkLeavesHeld) {
    if (brivel::test::kAddressChecker) {
        // The checker's own allocator takes no locks around fork(), as glibc's does: a copy forked
        // while another thread allocates can wait for ever on a lock that thread held.
        GTEST_SKIP() << "the address checker's allocator is not fork-safe";
    }
    constexpr int kCopies = 200;
    constexpr unsigned kCopySeconds = 5;
    const fs::path saved = folder / "Game.bvpk";
    const int status = inChild([&] {
        Project project = projecttest::richProject("Forked");
        const DevSigningKey key = projecttest::keyFromSeed(3);
        std::string error;
        if (!ProjectIO::save(project, saved, key, 0, error)) return 10;
        project.dataModel->findFirstChild("Workspace")->findFirstChild("Floor")->setName("Renamed");
        project.dirty = true;
        // The studio writes its first copy before the end (an autosave's): what the copies need is
        // ready before they are forked.
        if (!ProjectIO::writeRecovery(project, key, error)) return 11;
        gProject = &project;
        gKey = &key;
        brivel::prepareForkedCopy();

        std::atomic<bool> stop{false};
        std::thread localTimes([&stop] {
            std::time_t at = std::time(nullptr);
            while (!stop.load(std::memory_order_relaxed)) {
                std::tm parts{};
                localtime_r(&at, &parts);
                ++at;
            }
        });
        std::thread printing([&stop] {
            std::FILE* sink = std::fopen("/dev/null", "w");
            while (!stop.load(std::memory_order_relaxed)) {
                std::vector<std::string> lines(64, std::string(200, 'x'));
                for (const std::string& line : lines) std::fprintf(sink, "%s %d\n", line.c_str(), 42);
            }
            std::fclose(sink);
        });
        int result = 0;
        Clock::duration longest{};
        for (int copy = 0; copy < kCopies && result == 0; ++copy) {
            const auto start = Clock::now();
            const brivel::ForkedCopyResult kept = brivel::keepInForkedCopy(writeCopy, kCopySeconds, brivel::ForkFrom::Thread);
            const Clock::duration took = Clock::now() - start;
            longest = std::max(longest, took);
            if (!kept.forked) result = 12;
            else if (!kept.succeeded) result = 13;
            // Well within its time: a copy that waited on a lock until its alarm ended it is not.
            else if (took > std::chrono::seconds(2)) result = 14;
            if (result != 0) std::fprintf(stderr, "copy %d of %d: %d after %lld ms\n", copy + 1, kCopies, result,
                                          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
        stop = true;
        localTimes.join();
        printing.join();
        if (result != 0) return result;
        std::fprintf(stderr, "longest copy: %lld ms\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
        // The last copy holds the edit, and restores whole with the saved package's files.
        Project recovered;
        OpenReport report;
        RecoveryTake take;
        if (!ProjectIO::openRecoveryCopy(ProjectIO::recoveryCopyPath(project), recovered, report, take, error)) return 15;
        if (recovered.dataModel->findFirstChild("Workspace")->findFirstChild("Renamed") == nullptr) return 16;
        return take.whole() && *recovered.files == *project.files ? 0 : 17;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace studio
