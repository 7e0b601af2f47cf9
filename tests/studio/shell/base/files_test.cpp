// Reading and atomically writing files, the studio's folders and the path crossings, on real files
// in a folder of each test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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

    // The names in the folder, sorted.
    static std::vector<std::string> namesIn(const fs::path& where) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // `work`'s answer, run by a user without root's rights over files: in a child process as
    // "nobody" when the test runs as root, else here.
    static std::string asAnotherUser(const std::function<std::string()>& work) {
        if (::geteuid() != 0) return work();
        int channel[2];
        if (::pipe(channel) != 0) return "no pipe";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            std::string answer = "could not become nobody";
            if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) answer = work();
            [[maybe_unused]] const ssize_t written = ::write(channel[1], answer.data(), answer.size());
            ::_exit(0);
        }
        ::close(channel[1]);
        std::string answer;
        char buffer[512];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
        ::close(channel[0]);
        ::waitpid(child, nullptr, 0);
        return answer;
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
    EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(error, "untouched");

    // A link someone left at a temporary name of earlier versions is neither followed nor in the way.
    put(folder / "elsewhere", "old");
    fs::create_symlink(folder / "elsewhere", path.string() + ".tmp");
    ASSERT_TRUE(studio::writeFileAtomic(path, "through no link", error)) << error;
    EXPECT_EQ(contents(path), "through no link");
    EXPECT_EQ(contents(folder / "elsewhere"), "old");
}

TEST_F(StudioFiles, TwoWritersOfOnePathNeverShowAReaderAPartialFile) {
    // Two versions, each longer than a megabyte and made of its own byte, so a read that mixes
    // or cuts them shows.
    const fs::path path = folder / "Game.bvpk";
    const std::string versions[] = {std::string(1536 * 1024, 'a'), std::string(2048 * 1024 + 7, 'b')};
    put(path, versions[0]);
    constexpr int kWritesEach = 100;
    std::atomic<int> writersDone{0};
    std::atomic<int> failedWrites{0};
    std::string firstFailure;
    std::mutex failureMutex;
    const auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < kWritesEach; ++i) {
            std::string error;
            if (!studio::writeFileAtomic(path, bytes, error)) {
                ++failedWrites;
                std::lock_guard<std::mutex> lock(failureMutex);
                if (firstFailure.empty()) firstFailure = error;
            }
        }
        ++writersDone;
    };
    std::thread first(writer, versions[0]);
    std::thread second(writer, versions[1]);
    int reads = 0;
    int torn = 0;
    std::size_t tornSize = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (writersDone < 2 && reads < 100000 && std::chrono::steady_clock::now() < deadline) {
        std::string bytes;
        ++reads;
        if (studio::readFile(path, bytes) && bytes != versions[0] && bytes != versions[1]) {
            ++torn;
            tornSize = bytes.size();
        }
    }
    first.join();
    second.join();
    EXPECT_GT(reads, 1);
    EXPECT_EQ(torn, 0) << "a read of " << tornSize << " bytes";
    EXPECT_EQ(failedWrites, 0) << firstFailure;
    const std::string last = contents(path);
    EXPECT_TRUE(last == versions[0] || last == versions[1]);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Game.bvpk"});
}

struct FailedWrite {
    const char* what;
    std::function<fs::path(const fs::path& folder)> prepare;  // makes the scene, gives the target
    std::function<std::string(const fs::path& target)> error;  // a pattern of the message
};

TEST_F(StudioFiles, AFailedAtomicWriteKeepsTheOldFileRemovesItsTemporaryFileAndSaysWhyInWords) {
    const auto escaped = [](const fs::path& path) {
        return std::regex_replace(path.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    const FailedWrite cases[] = {
        {"read-only target",
         [](const fs::path& in) {
             put(in / "target", "old");
             fs::permissions(in / "target", fs::perms::owner_read | fs::perms::group_read);
             return in / "target";
         },
         [&](const fs::path& target) { return "cannot replace " + escaped(target) + R"( \(permission denied\))"; }},
        {"a folder in the way",
         [](const fs::path& in) {
             fs::create_directories(in / "target" / "inside");
             return in / "target";
         },
         [&](const fs::path& target) { return "cannot replace " + escaped(target) + R"( \(is a folder\))"; }},
        {"a file where the folder should be",
         [](const fs::path& in) {
             put(in / "file", "old");
             return in / "file" / "target";
         },
         [&](const fs::path& target) {
             return "cannot write " + escaped(target) + R"( \(a part of the path is not a folder\))";
         }},
    };
    for (const FailedWrite& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path scene = folder / c.what;
        fs::create_directories(scene);
        const fs::path target = c.prepare(scene);
        std::string error;
        int code = 0;
        EXPECT_FALSE(studio::writeFileAtomic(target, "new", error, code));
        EXPECT_NE(code, 0);
        EXPECT_TRUE(std::regex_match(error, std::regex(c.error(target)))) << error;
        for (const auto& entry : fs::recursive_directory_iterator(scene)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(contents(entry.path()), "old") << entry.path();
            }
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
    }

    // A folder the writer may not write in: the reason in words, and nothing left there.
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    put(locked / "target", "old");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const std::string error = asAnotherUser([&] {
        std::string failure;
        return studio::writeFileAtomic(locked / "target", "new", failure) ? std::string("written") : failure;
    });
    EXPECT_TRUE(std::regex_match(
        error, std::regex("cannot write " + escaped(locked / "target") + R"( \(permission denied\))")))
        << error;
    EXPECT_EQ(namesIn(locked), std::vector<std::string>{"target"});
    EXPECT_EQ(contents(locked / "target"), "old");
}

TEST_F(StudioFiles, ReasonsAreWordsNeverNumbers) {
    const std::pair<int, const char*> rows[] = {
        {EISDIR, "is a folder"},  {EACCES, "permission denied"}, {EPERM, "permission denied"},
        {EROFS, "read-only file system"}, {ENOSPC, "disk full"},  {ENOENT, "no such file or folder"},
    };
    for (const auto& [code, text] : rows) EXPECT_EQ(studio::fileErrorText(code), text) << code;
    // Any other reason in the system's words.
    EXPECT_EQ(studio::fileErrorText(EMLINK), "too many links");
}

// A write that fails names the file it was to replace, never its temporary file, and gives the
// system's reason.
TEST_F(StudioFiles, AFailedWriteNamesTheFileAndTheRealReason) {
    struct Row {
        studio::FileStep step;
        int code;
        const char* message;  // before the path
        const char* reason;
    };
    const Row rows[] = {
        {studio::FileStep::Created, EACCES, "cannot write ", "permission denied"},
        {studio::FileStep::Writing, ENOSPC, "write failed for ", "disk full"},
        {studio::FileStep::Writing, EDQUOT, "write failed for ", "disk quota exceeded"},
        {studio::FileStep::Writing, EIO, "write failed for ", "input/output error"},
        {studio::FileStep::Written, EIO, "write failed for ", "input/output error"},
        {studio::FileStep::Written, EFBIG, "write failed for ", "file too large"},
    };
    const fs::path path = folder / "Game.bvpk";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        put(path, "old");
        // Every creation fails, the unnamed one and the named one it falls back on alike.
        studio::setFileStepHook([&row](studio::FileStep step, const fs::path&) { return step == row.step ? row.code : 0; });
        std::string error;
        int code = 0;
        const bool written = studio::writeFileAtomic(path, "new", error, code);
        studio::setFileStepHook({});
        EXPECT_FALSE(written);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(error, row.message + path.string() + " (" + row.reason + ")");
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Game.bvpk"});
    }
}

// A file that is a symbolic link (a settings file kept with the user's other dotfiles) is written
// where the link leads, and stays a link; a link that cannot be followed fails the write.
TEST_F(StudioFiles, AWriteThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& link)> make;  // makes the link at data/settings.json
        const char* file;                                // the file written, below the test's folder
        std::string error;                               // or the failure
    };
    const Row rows[] = {
        {"a relative link",
         [&](const fs::path& link) {
             put(folder / "dotfiles" / "settings.json", "old");
             fs::permissions(folder / "dotfiles" / "settings.json", fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink("../dotfiles/settings.json", link);
         },
         "dotfiles/settings.json", ""},
        {"a chain of links",
         [&](const fs::path& link) {
             put(folder / "dotfiles" / "settings.json", "old");
             fs::create_symlink(folder / "dotfiles" / "settings.json", folder / "hop.json");
             fs::create_symlink("../hop.json", link);
         },
         "dotfiles/settings.json", ""},
        {"a link to a file not made yet",
         [&](const fs::path& link) { fs::create_symlink("../dotfiles/settings.json", link); },
         "dotfiles/settings.json", ""},
        // The system creates only the last name a link gives: a folder on the way must be there,
        // and ".." goes above the real folder reached, never takes a missing name out of the text.
        {"a link into a folder not made yet",
         [&](const fs::path& link) { fs::create_symlink("../dotfiles/studio/settings.json", link); }, nullptr,
         "cannot write " + (folder / "data" / "settings.json").string() +
             " (its link leads nowhere: a folder on the way does not exist)"},
        {"'..' after a folder not made yet",
         [&](const fs::path& link) {
             put(folder / "dotfiles" / "settings.json", "old");
             fs::create_symlink("../dotfiles/studio/../settings.json", link);
         },
         nullptr,
         "cannot write " + (folder / "data" / "settings.json").string() +
             " (its link leads nowhere: a folder on the way does not exist)"},
        {"'..' after a linked folder",
         [&](const fs::path& link) {
             fs::create_directories(folder / "dotfiles" / "deep" / "inner");
             put(folder / "dotfiles" / "settings.json", "old");
             fs::create_directory_symlink("deep/inner", folder / "dotfiles" / "alias");
             fs::create_symlink("../dotfiles/alias/../settings.json", link);
         },
         "dotfiles/deep/settings.json", ""},
        {"a link to itself", [&](const fs::path& link) { fs::create_symlink("settings.json", link); }, nullptr,
         "cannot write " + (folder / "data" / "settings.json").string() + " (too many symbolic links)"},
        {"a link to a folder", [&](const fs::path& link) { fs::create_symlink("../dotfiles", link); },
         nullptr, "cannot replace " + (folder / "dotfiles").string() + " (is a folder)"},
    };
    const fs::path link = folder / "data" / "settings.json";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        for (const char* name : {"data", "dotfiles", "hop.json"}) fs::remove_all(folder / name, ignored);
        fs::create_directories(link.parent_path());
        fs::create_directories(folder / "dotfiles");
        row.make(link);
        const fs::path linkText = fs::read_symlink(link);
        std::string dotfiles;
        studio::readFile(folder / "dotfiles" / "settings.json", dotfiles);
        std::string error;
        const bool written = studio::writeFileAtomic(link, "new", error);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link, ignored), linkText);
        EXPECT_EQ(namesIn(link.parent_path()), std::vector<std::string>{"settings.json"});
        if (row.file) {
            EXPECT_TRUE(written) << error;
            EXPECT_EQ(contents(folder / row.file), "new");
            // No temporary file beside it (only the folders a row goes through).
            std::vector<std::string> files;
            for (const std::string& name : namesIn((folder / row.file).parent_path())) {
                if (!fs::is_directory((folder / row.file).parent_path() / name)) files.push_back(name);
            }
            EXPECT_EQ(files, std::vector<std::string>{"settings.json"});
            if (std::string(row.what) == "a relative link") {
                EXPECT_EQ(fs::status(folder / row.file).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
            }
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(error, row.error);
            // Nothing written, nothing made on the way.
            std::string after;
            studio::readFile(folder / "dotfiles" / "settings.json", after);
            EXPECT_EQ(after, dotfiles);
            EXPECT_FALSE(fs::exists(folder / "dotfiles" / "studio"));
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
    EXPECT_EQ(error, "write failed for " + path.string() + " (file too large)");
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"place.json"});
}

TEST_F(StudioFiles, ACopyNeverReplacesAFileAndLeavesNothingWhenItFails) {
    put(folder / "source", std::string(3 * 1024 * 1024 + 5, 's'));
    put(folder / "taken", "taken");
    int code = -1;
    EXPECT_EQ(studio::copyFileExclusive(folder / "source", folder / "copy", code), studio::CopyResult::Copied);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contents(folder / "copy"), contents(folder / "source"));
    EXPECT_EQ(studio::copyFileExclusive(folder / "source", folder / "taken", code), studio::CopyResult::Exists);
    EXPECT_EQ(code, EEXIST);
    EXPECT_EQ(contents(folder / "taken"), "taken");
    // A disk that fills during the copy, then a source that is no file.
    studio::setFileStepHook([](studio::FileStep step, const fs::path&) { return step == studio::FileStep::Writing ? ENOSPC : 0; });
    EXPECT_EQ(studio::copyFileExclusive(folder / "source", folder / "full", code), studio::CopyResult::Failed);
    studio::setFileStepHook({});
    EXPECT_EQ(code, ENOSPC);
    EXPECT_EQ(studio::copyFileExclusive(folder / "missing", folder / "none", code), studio::CopyResult::Failed);
    EXPECT_EQ(code, ENOENT);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"copy", "source", "taken"}));
}

TEST_F(StudioFiles, LeftoverTemporaryFilesGoUnlessAWriterHoldsThem) {
    const fs::path project = folder / "Game.bvpk";
    put(project, "saved");
    // What killed writes leave: one of this writer, one of earlier versions; and files that are
    // not such leftovers, or belong to another file.
    for (const char* name : {"Game.bvpk.0123456789ab.tmp", "Game.bvpk.tmp", "Game.bvpk.note.tmp", "Other.bvpk.tmp",
                             "Other.bvpk.ba9876543210.tmp", "Game.bvpk.tmpfile"})
        put(folder / name, "left");
    // One a live writer still holds.
    const fs::path held = folder / "Game.bvpk.aaaaaaaaaaaa.tmp";
    put(held, "being written");
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Earlier versions' names count only where asked for.
    const auto game = [](const studio::LeftoverFile& file) { return file.target == "Game.bvpk"; };
    studio::removeLeftoverTemporaryFiles(folder, false, game);
    EXPECT_TRUE(fs::exists(folder / "Game.bvpk.tmp"));
    EXPECT_FALSE(fs::exists(folder / "Game.bvpk.0123456789ab.tmp"));
    studio::removeLeftoverTemporaryFiles(folder, true, game);
    ::close(fd);
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"Game.bvpk", "Game.bvpk.aaaaaaaaaaaa.tmp", "Game.bvpk.note.tmp",
                                        "Game.bvpk.tmpfile", "Other.bvpk.ba9876543210.tmp", "Other.bvpk.tmp"}));
    // A temporary file named like a leftover of "Game.bvpk.note" is that file's.
    studio::removeLeftoverTemporaryFiles(folder, true,
                                         [](const studio::LeftoverFile& file) { return file.target == "Game.bvpk.note"; });
    EXPECT_FALSE(fs::exists(folder / "Game.bvpk.note.tmp"));
    // A lock refused for another reason than a holder (as a network file system may refuse one)
    // cannot tell whether a writer holds the file: it stays until the lock answers.
    const fs::path left = folder / "Game.bvpk.0123456789ab.tmp";
    put(left, "left");
    studio::setFileStepHook([](studio::FileStep step, const fs::path&) {
        return step == studio::FileStep::Locking ? ENOLCK : 0;
    });
    studio::removeLeftoverTemporaryFiles(folder, true, game);
    studio::setFileStepHook({});
    EXPECT_TRUE(fs::exists(left));
    studio::removeLeftoverTemporaryFiles(folder, true, game);
    EXPECT_FALSE(fs::exists(left));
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

TEST_F(StudioFiles, TheDataFolderKeepsItsAbsolutePathWhenItGoesMidRun) {
    const fs::path working = fs::current_path();
    fs::path temporary;  // each row's own
    const auto mode = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };
    // Only the temporary folder: the user folder's variables unset.
    const auto temporaryOnly = [&] {
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) setVariable(name, std::nullopt);
        fs::create_directories(temporary);
        fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
        setVariable("TMPDIR", temporary.string());
    };
    // The temporary folder's "BrivelStudio" refused (others may write it): the run makes its own.
    const auto sharedRefused = [&] {
        temporaryOnly();
        fs::create_directories(temporary / "BrivelStudio");
        fs::permissions(temporary / "BrivelStudio", fs::perms::all);
    };
    const auto work = [&] {
        fs::create_directories(folder / "work");
        fs::current_path(folder / "work");
    };
    const auto removeIt = [](const fs::path& used) { fs::remove_all(used); };
    struct Row {
        const char* what;
        std::function<void()> start;                // the variables and folders at the start
        std::function<void(const fs::path&)> lose;  // what happens to the folder mid-run
        bool same;                                  // the same folder is given again, else a new private one
    };
    const Row rows[] = {
        {"the user folder's, removed", [] {}, removeIt, true},
        {"the user folder's, removed with the user folder", [] {},
         [](const fs::path& used) { fs::remove_all(used.parent_path()); }, true},
        {"under a relative LOCALAPPDATA, then in another working folder",
         [&] {
             work();
             setVariable("LOCALAPPDATA", "relative-local");
         },
         [&](const fs::path& used) {
             fs::remove_all(used);
             fs::current_path(folder);
         },
         true},
        {"under a relative HOME",
         [&] {
             work();
             for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) setVariable(name, std::nullopt);
             setVariable("HOME", "relative-home");
         },
         [&](const fs::path&) { fs::current_path(folder); }, true},
        {"the temporary folder's, removed", temporaryOnly, removeIt, true},
        {"the temporary folder removed whole", temporaryOnly, [&](const fs::path&) { fs::remove_all(temporary); }, true},
        {"the temporary folder replaced by a file", temporaryOnly,
         [&](const fs::path&) {
             fs::remove_all(temporary);
             put(temporary, "not a folder");
         },
         true},
        {"under a relative TMPDIR",
         [&] {
             temporaryOnly();
             fs::current_path(temporary.parent_path());
             setVariable("TMPDIR", temporary.filename().string());
         },
         [&](const fs::path& used) {
             fs::remove_all(used);
             fs::current_path(temporary);
         },
         true},
        {"this run's private folder, removed", sharedRefused, removeIt, true},
        {"this run's private folder, taken by another", sharedRefused,
         [](const fs::path& used) {
             fs::remove_all(used);
             fs::create_directories(used);
             fs::permissions(used, fs::perms::all);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string number = std::to_string(&row - rows);
        temporary = folder / ("tmp-" + number);
        setVariable("LOCALAPPDATA", (folder / ("local-" + number)).string());
        setVariable("XDG_DATA_HOME", (folder / "xdg").string());
        setVariable("HOME", (folder / "home").string());
        setVariable("TMPDIR", std::nullopt);
        row.start();
        const fs::path used = studio::studioDataDir();
        const bool wasFolder = fs::is_directory(used);
        row.lose(used);
        const fs::path later = studio::studioDataDir();
        const fs::path again = studio::studioDataDir();
        fs::current_path(working);

        EXPECT_TRUE(used.is_absolute()) << used;
        EXPECT_TRUE(wasFolder) << used;
        EXPECT_TRUE(later.is_absolute()) << later;
        if (row.same) {
            EXPECT_EQ(later, used);
        } else {
            EXPECT_NE(later, used);
            EXPECT_EQ(later.parent_path(), used.parent_path());
        }
        EXPECT_EQ(again, later);
        // Made again where it can be, as privately as before in the temporary folder.
        std::error_code error;
        if (fs::is_directory(later.parent_path(), error)) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(later))) << later;
            if (later.parent_path() == temporary) {
                EXPECT_EQ(mode(later), fs::perms::owner_all);
            }
        }
        // Nothing went to a working folder.
        for (const fs::path& where : {working, folder, folder / "work"}) {
            EXPECT_FALSE(fs::exists(where / "BrivelStudio")) << where;
        }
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
