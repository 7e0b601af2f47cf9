#include "studio/shell/SessionLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "studio/shell/base/Files.h"

namespace studio {

SessionLock::~SessionLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool SessionLock::acquire(const std::filesystem::path& file) {
    if (fd_ >= 0) return true;
    // The holder deletes the file when it leaves; a studio that opened the old file just before
    // that would lock a file nobody else can see, so the lock counts only when it is still the
    // file at the path.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            fd_ = fd;
            file_ = file;
            const std::string pid = std::to_string(::getpid());
            // The file stays the locked one, so the id is written into it rather than renamed over it.
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
            }
            return true;
        }
        ::close(fd);
    }
    return false;
}

int SessionLock::endedHolder(const std::filesystem::path& file) {
    std::string text;
    if (!readFile(file, text) || text.empty() || text.size() > 10) return 0;
    long pid = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 1 || pid == ::getpid()) return 0;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH ? static_cast<int>(pid) : 0;
    // A process ended but not yet collected by its parent still answers.
    std::string stat;
    if (!readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size()) return 0;
    const char state = stat[name + 2];
    return state == 'Z' || state == 'X' ? static_cast<int>(pid) : 0;
}

void SessionLock::release() {
    if (fd_ < 0) return;
    ::unlink(file_.c_str());
    ::close(fd_);
    fd_ = -1;
}

RecoveryLock::~RecoveryLock() { leave(); }

bool RecoveryLock::join(const std::filesystem::path& recoveryFolder, const std::filesystem::path& dataFolder) {
    if (fd_ >= 0) return alone_;
    // Through a link as the copies are written through it: one folder for both.
    const int fd = ::open(recoveryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = "the recovery folder " + recoveryFolder.string() + " cannot be opened (" + fileErrorText(errno) + ")";
        return false;
    }
    failure_.clear();
    const int gate = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool gated = false;
    // Another studio joining holds the gate only for a few calls; a bounded wait.
    for (int attempt = 0; gate >= 0 && attempt < 200 && !gated; ++attempt) {
        gated = ::flock(gate, LOCK_EX | LOCK_NB) == 0;
        if (!gated) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    alone_ = gated && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Under the gate nobody else asks for the exclusive lock, so the change from exclusive to
    // shared lets no one in between.
    ::flock(fd, LOCK_SH | LOCK_NB);
    if (gate >= 0) ::close(gate);
    fd_ = fd;
    return alone_;
}

void RecoveryLock::leave() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    alone_ = false;
}

}  // namespace studio
