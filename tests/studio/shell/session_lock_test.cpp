// The session lock: held for the studio's life, refused while another live process holds it, free
// again when its holder ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>

#include "studio/shell/SessionLock.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"

namespace studio::test {
namespace {

class SessionLockTest : public TempDataFolder {
protected:
    std::filesystem::path lockFile() const { return folder / "session.lock"; }
    std::string contents() const {
        std::string text;
        readFile(lockFile(), text);
        return text;
    }
};

// A process that holds the lock on the file until it is killed.
pid_t startHolder(const std::filesystem::path& file) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        if (locked) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "4242", 4);
        }
        const char byte = locked ? 1 : 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        for (;;) pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool locked = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    return locked ? child : -1;
}

void endProcess(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST_F(SessionLockTest, TheHolderWritesItsIdAndDeletesTheFileWhenItLeaves) {
    SessionLock lock;
    ASSERT_TRUE(lock.acquire(lockFile()));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(contents(), std::to_string(::getpid()));
    EXPECT_EQ(std::filesystem::status(lockFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A second studio (another open of the file) cannot take it and leaves the file alone.
    SessionLock second;
    EXPECT_FALSE(second.acquire(lockFile()));
    EXPECT_FALSE(second.held());
    second.release();
    EXPECT_EQ(contents(), std::to_string(::getpid()));

    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
    EXPECT_TRUE(second.acquire(lockFile()));
}

TEST_F(SessionLockTest, ALiveHolderKeepsItAndALockLeftByAnEndedProcessIsFreeAgain) {
    const pid_t holder = startHolder(lockFile());
    ASSERT_GT(holder, 0);
    SessionLock lock;
    EXPECT_FALSE(lock.acquire(lockFile()));
    EXPECT_EQ(contents(), "4242");
    // The holder dies without cleaning up: its file stays, with its id, but the lock is free.
    endProcess(holder);
    ASSERT_TRUE(std::filesystem::exists(lockFile()));
    ASSERT_TRUE(lock.acquire(lockFile()));
    EXPECT_EQ(contents(), std::to_string(::getpid()));
}

TEST_F(SessionLockTest, AnyTextInALeftOverFileIsReplaced) {
    for (const char* text : {"0", "not a number", "", "123456789012345678901234567890"}) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(lockFile(), text, error));
        SessionLock lock;
        ASSERT_TRUE(lock.acquire(lockFile())) << text;
        EXPECT_EQ(contents(), std::to_string(::getpid())) << text;
        lock.release();
    }
}

TEST_F(SessionLockTest, ALinkAtThePathIsNotFollowed) {
    const std::filesystem::path target = folder / "elsewhere";
    std::string error;
    ASSERT_TRUE(writeFileAtomic(target, "keep", error));
    std::filesystem::create_symlink(target, lockFile());
    SessionLock lock;
    EXPECT_FALSE(lock.acquire(lockFile()));
    std::string text;
    ASSERT_TRUE(readFile(target, text));
    EXPECT_EQ(text, "keep");
}

TEST_F(SessionLockTest, EveryRunningStudioKeepsTheRecoveryFolderItsOwn) {
    const std::filesystem::path recovery = folder / "Recovery";
    std::filesystem::create_directories(recovery);
    // A alone; B beside it; A leaves; C comes while B still runs and is not alone either.
    RecoveryLock a;
    EXPECT_TRUE(a.join(recovery, folder));
    EXPECT_TRUE(a.joined());
    EXPECT_TRUE(a.join(recovery, folder));
    RecoveryLock b;
    EXPECT_FALSE(b.join(recovery, folder));
    EXPECT_TRUE(b.joined());
    a.leave();
    EXPECT_FALSE(a.joined());
    RecoveryLock c;
    EXPECT_FALSE(c.join(recovery, folder));
    b.leave();
    c.leave();

    // A studio in another process holds it until it ends, however it ends.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        RecoveryLock held;
        held.join(recovery, folder);
        const char byte = held.joined() ? 1 : 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        for (;;) pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 1);
    RecoveryLock d;
    EXPECT_FALSE(d.join(recovery, folder));
    d.leave();
    endProcess(holder);
    RecoveryLock e;
    EXPECT_TRUE(e.join(recovery, folder));
}

TEST_F(SessionLockTest, ARecoveryFolderThatIsALinkIsLockedThroughItAndAMissingOneSaysWhy) {
    // Copies are written through the link, so the lock is taken through it too: one folder.
    std::filesystem::create_directories(folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "Recovery");
    RecoveryLock lock;
    EXPECT_TRUE(lock.join(folder / "Recovery", folder));
    EXPECT_TRUE(lock.joined());
    EXPECT_EQ(lock.failure(), "");
    RecoveryLock second;
    EXPECT_FALSE(second.join(folder / "elsewhere", folder));
    EXPECT_TRUE(second.joined());
    second.leave();
    lock.leave();

    // A link to nowhere: not taken, and the reason is the folder's, not another studio.
    std::filesystem::remove(folder / "Recovery");
    std::filesystem::create_directory_symlink(folder / "nowhere", folder / "Recovery");
    RecoveryLock broken;
    EXPECT_FALSE(broken.join(folder / "Recovery", folder));
    EXPECT_FALSE(broken.joined());
    EXPECT_EQ(broken.failure(),
              "the recovery folder " + (folder / "Recovery").string() + " cannot be opened (no such file or folder)");
}

}  // namespace
}  // namespace studio::test
