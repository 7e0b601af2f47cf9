// Reading and atomically writing files, the studio's folders and the path crossings, on real files
// in a folder of each test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder, and the per-user variables pointed into it; both undone afterwards.
class StudioFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "studio-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        setVariable("LOCALAPPDATA", (folder / "local").string());
        setVariable("XDG_DATA_HOME", (folder / "xdg").string());
        setVariable("HOME", (folder / "home").string());
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) setVariable(name.c_str(), value);
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    static void setVariable(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }

    static std::string contents(const fs::path& path) {
        std::string bytes;
        EXPECT_TRUE(studio::readFile(path, bytes)) << path;
        return bytes;
    }

    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path folder;
    std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(StudioFiles, ReadFileGivesEveryByteOrLeavesTheOutputAlone) {
    const std::string binary("a\0b\r\n\xFF", 6);
    put(folder / "binary", binary);
    put(folder / "empty", "");

    std::string out = "before";
    EXPECT_TRUE(studio::readFile(folder / "binary", out));
    EXPECT_EQ(out, binary);
    EXPECT_TRUE(studio::readFile(folder / "empty", out));
    EXPECT_EQ(out, "");

    out = "before";
    EXPECT_FALSE(studio::readFile(folder / "missing", out));
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(studio::readFile(folder, out));  // a folder is not a file
    EXPECT_EQ(out, "before");
}

TEST_F(StudioFiles, ReadingANamedPipeFailsAtOnce) {
    const fs::path pipe = folder / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Read beside the test: a read that waits for a writer is seen, then freed by one.
    std::string out = "before";
    std::future<bool> reading = std::async(std::launch::async, [&pipe, &out] { return studio::readFile(pipe, out); });
    const bool returned = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const bool read = reading.get();
    ASSERT_TRUE(returned) << "readFile waited on the pipe";
    EXPECT_FALSE(read);
    EXPECT_EQ(out, "before");
}

TEST_F(StudioFiles, AtomicWriteCreatesFoldersReplacesFilesAndLeavesNoTemporaryFile) {
    const fs::path path = folder / "new" / "deeper" / "settings.json";
    std::string error = "untouched";
    ASSERT_TRUE(studio::writeFileAtomic(path, "first", error));
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(error, "untouched");

    // A replaced file keeps an owner-only mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(studio::writeFileAtomic(path, std::string(300000, 'x'), error));
    EXPECT_EQ(contents(path), std::string(300000, 'x'));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(studio::writeFileAtomic(path, "", error));
    EXPECT_EQ(contents(path), "");
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    EXPECT_EQ(error, "untouched");
}

struct FailedWrite {
    const char* what;
    std::function<fs::path(const fs::path& folder)> prepare;  // makes the scene, gives the target
    std::function<std::string(const fs::path& target)> error;
};

TEST_F(StudioFiles, AFailedAtomicWriteKeepsTheOldFileAndRemovesItsTemporaryFile) {
    const FailedWrite cases[] = {
        {"read-only target",
         [](const fs::path& in) {
             put(in / "target", "old");
             fs::permissions(in / "target", fs::perms::owner_read | fs::perms::group_read);
             return in / "target";
         },
         [](const fs::path& target) { return "cannot replace " + target.string() + " (error 13)"; }},
        {"a folder in the way",
         [](const fs::path& in) {
             fs::create_directories(in / "target" / "inside");
             return in / "target";
         },
         [](const fs::path& target) { return "cannot replace " + target.string() + " (error " + std::to_string(EISDIR) + ")"; }},
        {"a file where the folder should be",
         [](const fs::path& in) {
             put(in / "file", "old");
             return in / "file" / "target";
         },
         [](const fs::path& target) { return "cannot write " + target.string() + ".tmp"; }},
        {"a link at the temporary name",
         [](const fs::path& in) {
             put(in / "elsewhere", "old");
             fs::create_symlink(in / "elsewhere", in / "target.tmp");
             return in / "target";
         },
         [](const fs::path& target) { return "cannot write " + target.string() + ".tmp"; }},
    };
    for (const FailedWrite& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path scene = folder / c.what;
        fs::create_directories(scene);
        const fs::path target = c.prepare(scene);
        std::string error;
        EXPECT_FALSE(studio::writeFileAtomic(target, "new", error));
        EXPECT_EQ(error, c.error(target));
        for (const auto& entry : fs::recursive_directory_iterator(scene)) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(contents(entry.path()), "old") << entry.path();
            }
            if (entry.path().filename() != "target.tmp") {
                EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
            }
        }
    }
}

TEST_F(StudioFiles, AWriteThatFailsMidwayKeepsTheOldFile) {
    const fs::path path = folder / "place.json";
    put(path, "old");
    // The file size limit makes the write fail after its first bytes, as a full disk would.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = studio::writeFileAtomic(path, std::string(100000, 'n'), error);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, "write failed for " + path.string() + ".tmp (disk full?)");
    EXPECT_EQ(contents(path), "old");
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(StudioFiles, TheDataFolderFollowsTheUserFolderRuleAndIsCreated) {
    EXPECT_EQ(studio::studioDataDir(), folder / "local" / "BrivelStudio");
    EXPECT_TRUE(fs::is_directory(folder / "local" / "BrivelStudio"));

    const std::map<std::string, std::optional<std::string>> steps[] = {
        {{"LOCALAPPDATA", std::string(4096, 'x')}},  // too long to be a path: ignored
        {{"LOCALAPPDATA", std::nullopt}},
        {{"LOCALAPPDATA", ""}},
        {{"XDG_DATA_HOME", "relative"}},              // only an absolute XDG_DATA_HOME counts
        {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}, {"TMPDIR", (folder / "tmp").string()}},
    };
    const fs::path expected[] = {
        folder / "xdg" / "BrivelStudio",
        folder / "xdg" / "BrivelStudio",
        folder / "xdg" / "BrivelStudio",
        folder / "home" / ".local" / "share" / "BrivelStudio",
        folder / "tmp" / "BrivelStudio",
    };
    fs::create_directories(folder / "tmp");
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        for (const auto& [name, value] : steps[i]) setVariable(name.c_str(), value);
        EXPECT_EQ(studio::studioDataDir(), expected[i]) << "step " << i;
        EXPECT_TRUE(fs::is_directory(expected[i])) << "step " << i;
    }
}

TEST_F(StudioFiles, TheTemporaryFolderIsUsedOnlyWhileItIsTheUsersOwn) {
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) setVariable(name, std::nullopt);
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
    setVariable("TMPDIR", temporary.string());
    const fs::path shared = temporary / "BrivelStudio";
    const auto mode = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };

    // Made for this user alone.
    EXPECT_EQ(studio::studioDataDir(), shared);
    EXPECT_EQ(mode(shared), fs::perms::owner_all);

    // Anything else there is left alone, and the run keeps its files in a private folder of its
    // own, the same one while it runs.
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"writable by others", [&] {
             fs::create_directories(shared);
             fs::permissions(shared, fs::perms::all);
         }},
        {"a link", [&] {
             fs::create_directories(folder / "elsewhere");
             fs::permissions(folder / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(folder / "elsewhere", shared);
         }},
        {"another user's", [&] {
             fs::create_directories(shared);
             fs::permissions(shared, fs::perms::owner_all);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
             } else {
                 // Only root can give a folder away; a folder at the path that is a file stands in.
                 fs::remove(shared);
                 put(shared, "not a folder");
             }
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove_all(shared, ignored);
        row.make();
        const fs::path used = studio::studioDataDir();
        EXPECT_NE(used, shared);
        EXPECT_EQ(used.parent_path(), temporary);
        EXPECT_EQ(used.filename().string().rfind("BrivelStudio-", 0), 0u) << used;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(used)));
        EXPECT_EQ(mode(used), fs::perms::owner_all);
        EXPECT_EQ(studio::studioDataDir(), used);
        EXPECT_FALSE(fs::exists(folder / "elsewhere" / "settings.json"));
    }
}

TEST_F(StudioFiles, TheProgramFolderAndTextCrossings) {
    EXPECT_TRUE(fs::equivalent(studio::exeDirectory(), BRIVEL_PROGRAM_DIR));

    const std::string name = "Spiele/K\xC3\xA4se \xF0\x9F\xA7\x80.bvpk";
    EXPECT_EQ(studio::widen(name), name);
    EXPECT_EQ(studio::narrow(name), name);
    EXPECT_EQ(studio::widen(""), "");
    const fs::path path = studio::u8path(name);
    EXPECT_EQ(path.filename().native(), "K\xC3\xA4se \xF0\x9F\xA7\x80.bvpk");
    EXPECT_EQ(studio::pathToUtf8(path), name);

    // A UTF-8 name reaches the file system as it is.
    std::string error;
    ASSERT_TRUE(studio::writeFileAtomic(folder / studio::u8path(name), "cheese", error)) << error;
    EXPECT_EQ(contents(folder / "Spiele" / "K\xC3\xA4se \xF0\x9F\xA7\x80.bvpk"), "cheese");
}

}  // namespace
