// Saves that meet a full disk, a read-only file system, a folder in the way or a folder the user
// may not write: on a small real tmpfs in a mount namespace of a child process, and through the
// file step hook where no such mount can be made. A backup never stops a save that fits; a save
// that fails leaves the folder as it was.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "project_test_support.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/base/Files.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::ProjectFolder;

// Every file below `where` with its size, one "name size" a line, sorted by name.
std::string listing(const fs::path& where) {
    std::map<std::string, std::uintmax_t> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(where, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        std::error_code ignored;
        files[fs::relative(entry->path(), where).string()] = entry->is_directory() ? 0 : entry->file_size(ignored);
    }
    std::string text;
    for (const auto& [name, size] : files) text += name + " " + std::to_string(size) + "\n";
    return text;
}

// A project whose package is about `kilobytes` KB of bytes that do not compress.
Project projectOfSize(int kilobytes, unsigned seed) {
    Project project = projecttest::richProject();
    std::mt19937 random(seed);
    std::string noise(static_cast<std::size_t>(kilobytes) * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    (*project.files)["sounds/noise.bin"] = noise;
    return project;
}

struct SaveOutcome {
    bool saved = false;
    std::string error;
    std::string warning;
    std::string before;  // the folder's listing before the save
    std::string after;
};

class FullDisk : public ProjectFolder {
protected:
    void TearDown() override {
        setFileStepHook({});
        ProjectFolder::TearDown();
    }
};

TEST_F(FullDisk, ABackupNeverStopsASaveAndAFailedOneLeavesNothing) {
    // Failures made by the file step hook, on any file system: the same paths a full disk takes.
    struct Row {
        const char* what;
        std::function<int(FileStep, const fs::path&)> hook;
        bool saved;
        const char* warning;  // on a save that succeeded without its backup
    };
    const auto backupWrite = [](FileStep step, const fs::path& path) {
        return step == FileStep::Writing && path.parent_path().filename() == ".backups";
    };
    const auto projectWrite = [](FileStep step, const fs::path& path) {
        return step == FileStep::Writing && path.parent_path().filename() != ".backups";
    };
    int projectWrites = 0;
    const Row rows[] = {
        {"no room for a backup", [&](FileStep step, const fs::path& path) { return backupWrite(step, path) ? ENOSPC : 0; },
         true, "no backup of the previous file was kept (no room for it)"},
        {"a backup that fails otherwise",
         [&](FileStep step, const fs::path& path) { return backupWrite(step, path) ? EIO : 0; }, true,
         "no backup of the previous file was kept (input/output error)"},
        {"room for the project only once its backup is gone",
         [&](FileStep step, const fs::path& path) {
             return projectWrite(step, path) && ++projectWrites == 1 ? ENOSPC : 0;
         },
         true, "no backup of the previous file was kept (no room for it)"},
        {"no room for the project at all",
         [&](FileStep step, const fs::path& path) { return projectWrite(step, path) ? ENOSPC : 0; }, false, ""},
    };
    const fs::path target = folder / "games" / "Game.bvpk";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove_all(target.parent_path(), ignored);
        Project project = projecttest::richProject();
        std::string error;
        ASSERT_TRUE(ProjectIO::save(project, target, DevSigningKey(), 5, error)) << error;
        project.meta.description = "changed";
        const std::string before = listing(target.parent_path());
        const std::string old = projecttest::readBytes(target);
        projectWrites = 0;
        setFileStepHook(row.hook);
        std::string warning;
        const bool saved = ProjectIO::save(project, target, DevSigningKey(), 5, error, warning);
        setFileStepHook({});
        EXPECT_EQ(saved, row.saved) << error;
        if (saved) {
            EXPECT_EQ(warning, row.warning);
            EXPECT_NE(projecttest::readBytes(target), old);
            // Only the project: no backup, no temporary file, no empty ".backups".
            const std::string after = listing(target.parent_path());
            EXPECT_EQ(after, "Game.bvpk " + std::to_string(fs::file_size(target)) + "\n");
        } else {
            EXPECT_EQ(error, "write failed for " + target.string() + " (disk full)");
            EXPECT_EQ(listing(target.parent_path()), before);
            EXPECT_EQ(projecttest::readBytes(target), old);
        }
    }
}

// Runs `work` in a child process that has a 1 MB tmpfs of its own at `disk`, made in a mount
// namespace (a user namespace too when not root). Empty with the reason in `skipped` when the
// machine cannot make one.
std::string onSmallTmpfs(const fs::path& disk, const fs::path& resultFile, const std::function<std::string()>& work,
                         std::string& skipped) {
    fs::create_directories(disk);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Opened here: the work may give up the rights to open it.
    const int result = ::open(resultFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (result < 0) {
        skipped = "no result file";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        std::string answer;
        const auto fail = [&](const char* what) { answer = std::string("skip: ") + what + ": " + std::strerror(errno); };
        const auto writeText = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            fail("unshare");
        } else if (uid != 0 && (!writeText("/proc/self/setgroups", "deny") ||
                                !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                                !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))) {
            fail("user mapping");
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("private mounts");
        } else if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
            fail("tmpfs");
        } else {
            answer = work();
        }
        [[maybe_unused]] const ssize_t written = ::write(result, answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(result);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string answer;
    studio::readFile(resultFile, answer);
    if (answer.rfind("skip: ", 0) == 0) {
        skipped = answer.substr(6);
        return {};
    }
    return answer;
}

std::string encode(const SaveOutcome& outcome) {
    return std::string(outcome.saved ? "1" : "0") + "\n" + outcome.error + "\n" + outcome.warning + "\n" + outcome.before +
           "\x01" + outcome.after;
}

SaveOutcome decode(const std::string& text) {
    SaveOutcome outcome;
    std::istringstream in(text);
    std::string saved;
    std::getline(in, saved);
    outcome.saved = saved == "1";
    std::getline(in, outcome.error);
    std::getline(in, outcome.warning);
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t split = rest.find('\x01');
    outcome.before = rest.substr(0, split);
    outcome.after = split == std::string::npos ? "" : rest.substr(split + 1);
    return outcome;
}

// Fills the disk until `free` bytes are left.
void leaveFree(const fs::path& disk, std::uintmax_t free) {
    struct statvfs info {};
    if (::statvfs(disk.c_str(), &info) != 0) return;
    const std::uintmax_t now = static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
    if (now > free) std::ofstream(disk / "filler", std::ios::binary) << std::string(now - free, 'f');
}

TEST_F(FullDisk, SavesOnASmallFullOrReadOnlyTmpfs) {
    struct Row {
        const char* what;
        int oldKilobytes;
        int newKilobytes;
        // Prepares the disk holding the saved old project; the free space is then given in KB
        // beyond the old project's size (negative: less), or -1000 to leave it.
        int freeBeyondOld;
        std::function<void(const fs::path& disk)> prepare;
        const char* error;    // a failed save's reason, or null for a save that succeeds
        bool withoutBackup;   // a save that succeeds keeps no backup, and says so
    };
    const Row rows[] = {
        {"full during the backup, no room for the project either", 240, 240, -120, {}, "/Game.bvpk (disk full)", false},
        {"full during the project's write, after its backup", 200, 400, 100, {}, "/Game.bvpk (disk full)", false},
        {"room for the project but not for a backup as well", 240, 240, 100, {}, nullptr, true},
        {"room for the project, smaller than its backup", 300, 100, -100, {}, nullptr, true},
        {"a read-only file system", 100, 100, -1000,
         [](const fs::path& disk) { ::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); },
         "(read-only file system)", false},
        {"a folder at the project's path", 100, 100, -1000,
         [](const fs::path& disk) {
             fs::remove(disk / "Game.bvpk");
             fs::create_directories(disk / "Game.bvpk" / "inside");
         },
         "(is a folder)", false},
        {"a folder the user may not write in", 100, 100, -1000,
         [](const fs::path& disk) {
             fs::permissions(disk, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             // Root writes anywhere: the save runs as nobody, where there is one.
             if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::abort();
         },
         "(permission denied)", false},
    };
    // The child that gives up root's rights must reach its disk.
    fs::permissions(folder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (std::string(row.what) == "a folder the user may not write in" && ::geteuid() != 0) continue;
        const fs::path disk = folder / ("disk-" + std::to_string(++run));
        Project older = projectOfSize(row.oldKilobytes, 1);
        Project newer = projectOfSize(row.newKilobytes, 2);
        std::string skipped;
        const std::string answer = onSmallTmpfs(disk, folder / ("result-" + std::to_string(run)), [&] {
            SaveOutcome outcome;
            const fs::path target = disk / "Game.bvpk";
            std::string error;
            if (!ProjectIO::save(older, target, DevSigningKey(), 5, error)) return "0\nsetup: " + error + "\n\n";
            if (row.freeBeyondOld != -1000) {
                leaveFree(disk, static_cast<std::uintmax_t>(fs::file_size(target) + row.freeBeyondOld * 1024LL));
            }
            if (row.prepare) row.prepare(disk);
            // Opened with its project file as the one it saves to.
            newer.path = target;
            outcome.before = listing(disk);
            outcome.saved = ProjectIO::save(newer, target, DevSigningKey(), 5, outcome.error, outcome.warning);
            outcome.after = listing(disk);
            return encode(outcome);
        }, skipped);
        if (!skipped.empty()) GTEST_SKIP() << "no tmpfs of a test's own can be mounted here (" << skipped
                                           << "); the hook-driven test covers the same paths";
        const SaveOutcome outcome = decode(answer);
        if (row.error) {
            EXPECT_FALSE(outcome.saved);
            EXPECT_NE(outcome.error.find(row.error), std::string::npos) << outcome.error;
            EXPECT_EQ(outcome.error.find(".tmp"), std::string::npos) << outcome.error;
            EXPECT_EQ(outcome.after, outcome.before);
        } else {
            EXPECT_TRUE(outcome.saved) << outcome.error;
            EXPECT_EQ(outcome.warning, row.withoutBackup ? "no backup of the previous file was kept (no room for it)" : "");
            // The new project, and no backup folder or temporary file beside it.
            EXPECT_EQ(outcome.after.find(".backups"), std::string::npos) << outcome.after;
            EXPECT_EQ(outcome.after.find(".tmp"), std::string::npos) << outcome.after;
            EXPECT_NE(outcome.after.find("Game.bvpk "), std::string::npos) << outcome.after;
        }
    }
}

}  // namespace
}  // namespace studio
