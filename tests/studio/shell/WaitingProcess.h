#pragma once
// Processes a test forks to stand for other studios: each does its work, then waits to be killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace studio::test {

inline void endProcess(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A process that does `work`, then waits to be killed; -1 (and the process gone) when the work
// failed.
inline pid_t forkWaiting(const std::function<bool()>& work) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const char byte = work() ? 1 : 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool done = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    if (!done) {
        endProcess(child);
        return -1;
    }
    return child;
}

// A process that holds an exclusive lock on each of the files until it is killed; -1 when it
// could not take them.
inline pid_t holdLocks(const std::vector<std::filesystem::path>& files) {
    return forkWaiting([&files] {
        bool locked = true;
        for (const std::filesystem::path& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW);
            locked = locked && fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        }
        return locked;
    });
}

// Kills the process when asked, or when the test leaves, however it leaves.
struct EndsWithTheTest {
    pid_t pid;
    void end() {
        if (pid > 0) endProcess(pid);
        pid = -1;
    }
    ~EndsWithTheTest() { end(); }
};

}  // namespace studio::test
