#pragma once
// "session.lock" in the studio data folder: held by the running studio for its whole life, so a
// studio that finds it free knows no other studio is running and may offer recovery copies.

#include <filesystem>

namespace studio {

class SessionLock {
public:
    SessionLock() = default;
    // Releases the lock without deleting the file (see release()).
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    // Takes an exclusive `flock` on the file (made with mode 0600 when missing; a symbolic link
    // there is refused) without waiting, and writes this process's id into it in decimal, without
    // a line end. False when another live process holds it, or the file cannot be opened; the file
    // is then left as it was. A lock left by a process that ended is free again.
    bool acquire(const std::filesystem::path& file);
    // Deletes the file and lets the lock go; nothing when not held. Errors are ignored.
    void release();
    bool held() const { return fd_ >= 0; }

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace studio
