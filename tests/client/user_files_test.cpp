#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/UserFiles.h"
#include "platform/FileBytes.h"
#include "platform/UserFolder.h"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// Sets or removes one variable for the test's life, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserFilesTest, PerUserFolderFollowsTheVariables) {
    const std::optional<std::string> unset;
    const struct {
        std::optional<std::string> local, data, home;
        fs::path expected;
    } cases[] = {
        {"/t/local", "/t/data", "/t/home", "/t/local/Brivel"},
        {"/t/local", unset, unset, "/t/local/Brivel"},
        {"", "/t/data", "/t/home", "/t/data/Brivel"},
        {unset, "/t/data", "/t/home", "/t/data/Brivel"},
        {unset, "relative/data", "/t/home", "/t/home/.local/share/Brivel"},  // XDG paths are absolute
        {unset, "", "/t/home", "/t/home/.local/share/Brivel"},
        {unset, unset, "/t/home", "/t/home/.local/share/Brivel"},
    };
    for (const auto& c : cases) {
        ScopedVariable local("LOCALAPPDATA", c.local), data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        EXPECT_EQ(localAppData(), c.expected) << c.expected;
    }
    // Nothing set at all: the temporary folder.
    const fs::path temp = fs::path(::testing::TempDir()) / ("user_files_temp-" + std::to_string(getpid()));
    fs::create_directories(temp);
    ScopedVariable local("LOCALAPPDATA", unset), data("XDG_DATA_HOME", unset), home("HOME", unset),
        tmpdir("TMPDIR", temp.string());
    EXPECT_EQ(localAppData(), temp / "Brivel");
    fs::remove_all(temp);
}

TEST(UserFilesTest, PerUserBaseFromTheEnvironmentAlone) {
    const std::optional<std::string> unset;
    const std::string tooLong = "/" + std::string(4095, 'l');
    const struct {
        std::optional<std::string> local, data, home;
        fs::path expected;
    } cases[] = {
        {"/t/local", "/t/data", "/t/home", "/t/local"},
        {tooLong, "/t/data", "/t/home", "/t/data"},  // too long for a path: unset
        {unset, tooLong, "/t/home", "/t/home/.local/share"},
        {unset, "relative/data", unset, ""},
        {"", "", "", ""},  // each program picks its own last resort
        {unset, unset, unset, ""},
    };
    for (const auto& c : cases) {
        ScopedVariable local("LOCALAPPDATA", c.local), data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        EXPECT_EQ(userDataBaseFromEnvironment(), c.expected) << c.expected;
    }
}

TEST(UserFilesTest, PerUserFolderIsNotCreated) {
    const fs::path root = fs::path(::testing::TempDir()) / ("user_files_not_created-" + std::to_string(getpid()));
    fs::remove_all(root);
    ScopedVariable local("LOCALAPPDATA", root.string());
    EXPECT_EQ(localAppData(), root / "Brivel");
    EXPECT_FALSE(fs::exists(root));
}

TEST(UserFilesTest, ReadFileReadsWholeFilesBinary) {
    const fs::path root = fs::path(::testing::TempDir()) / ("user_files_read-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string bytes("a\0b\r\nc\xff", 7);
    std::ofstream(root / "bytes", std::ios::binary) << bytes;
    std::ofstream(root / "empty", std::ios::binary);

    std::string out = "stale";
    ASSERT_TRUE(readFileBytes(root / "bytes", out));
    EXPECT_EQ(out, bytes);
    ASSERT_TRUE(readFileBytes(root / "empty", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(readFileBytes(root / "missing", out));
    EXPECT_FALSE(readFileBytes(root, out));  // a folder is not a file
    fs::remove_all(root);
}

}  // namespace
}  // namespace brivel
