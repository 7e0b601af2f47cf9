#pragma once
// "session.lock" in the studio data folder: held by the first running studio for its whole life,
// which takes the links later studios hand on; and the lock every running studio holds on the
// recovery folder, which tells whether any other studio runs.

#include <filesystem>
#include <string>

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

    // The process id the lock file `file` names when that process has ended (or is a zombie): a
    // lock still held then is held by a copy of it forked before it ended, which inherited it. 0
    // when the named process runs, when none is named, or when the file cannot be read. Whether
    // the lock is held is not looked at.
    static int endedHolder(const std::filesystem::path& file);

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

// Every running studio holds a shared `flock` on the recovery folder for its whole life. Only a
// studio that finds no other one running (it gets the lock exclusively) may take the copies whose
// names do not say which studio wrote them (each studio holds its own named copies itself).
// Joining is serialised by a short exclusive lock on the data folder, so two studios starting
// together never both see themselves alone.
class RecoveryLock {
public:
    RecoveryLock() = default;
    // Lets the lock go.
    ~RecoveryLock();
    RecoveryLock(const RecoveryLock&) = delete;
    RecoveryLock& operator=(const RecoveryLock&) = delete;

    // Joins the studios that use `recoveryFolder` (an existing folder, or a link to one), waiting at most
    // about two seconds for another studio that is joining at the same moment (through
    // `dataFolder`). True when no other studio holds the folder: the copies there were left by
    // studios that ended. False when another runs, or the folders cannot be locked; the shared
    // lock is then still taken where it can be. Joining again returns the first answer.
    bool join(const std::filesystem::path& recoveryFolder, const std::filesystem::path& dataFolder);
    // Lets the lock go; nothing when not joined.
    void leave();
    bool joined() const { return fd_ >= 0; }
    // Why the last join could not take the folder at all; empty once it did.
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
    int fd_ = -1;
    bool alone_ = false;
};

}  // namespace studio
