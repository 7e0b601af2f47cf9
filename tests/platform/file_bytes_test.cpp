#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileBytes.h"
#include "platform_temp_dir.h"

namespace brivel {
namespace {

TEST(FileBytes, ReadsEveryByteOfSmallEmptyAndLargeFiles) {
    test::TempDir dir;
    std::string large(3u << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 >> 3);
    for (const std::string& contents : {std::string(), std::string("a\0\r\n\xff", 5), large}) {
        SCOPED_TRACE(contents.size());
        const std::string path = dir.write("file.bin", contents);
        std::string bytes = "left over";
        ASSERT_TRUE(readFileBytes(path, bytes));
        EXPECT_TRUE(bytes == contents);
    }
}

TEST(FileBytes, MissingFilesAndFoldersFailAndLeaveTheBytes) {
    test::TempDir dir;
    std::string bytes = "kept";
    EXPECT_FALSE(readFileBytes(dir.path() / "missing.bin", bytes));
    EXPECT_FALSE(readFileBytes(dir.path(), bytes));
    EXPECT_EQ(bytes, "kept");
}

// The sorted names in a folder, so a left-behind temporary file shows.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(FileBytes, WritingReplacesTheFileAndMakesItsFolders) {
    test::TempDir dir;
    const auto file = dir.path() / "a" / "b" / "file.bin";
    ASSERT_TRUE(writeFileAtomically(file, "first version"));
    ASSERT_TRUE(writeFileAtomically(file, std::string("x\0y", 3)));
    std::string bytes;
    ASSERT_TRUE(readFileBytes(file, bytes));
    EXPECT_EQ(bytes, std::string("x\0y", 3));
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"file.bin"});
}

TEST(FileBytes, WritingTakesTheUmaskOffTheModeUnlessAskedForItExactly) {
    test::TempDir dir;
    const mode_t previous = ::umask(027);
    const bool lessUmask = writeFileAtomically(dir.path() / "less", "x", std::filesystem::perms(0666));
    const bool exact = writeFileAtomically(dir.path() / "exact", "x", std::filesystem::perms(0644), FileMode::Exact);
    const bool secret = writeFileAtomically(dir.path() / "secret", "x", std::filesystem::perms(0600), FileMode::Exact);
    ::umask(previous);
    ASSERT_TRUE(lessUmask && exact && secret);
    EXPECT_EQ(modeOf(dir.path() / "less"), 0640u);
    EXPECT_EQ(modeOf(dir.path() / "exact"), 0644u);
    EXPECT_EQ(modeOf(dir.path() / "secret"), 0600u);
}

TEST(FileBytes, AFailedWriteLeavesNoTemporaryBehind) {
    test::TempDir dir;
    // A folder with something in it cannot be renamed over, so the last step fails.
    const auto folder = dir.path() / "taken";
    std::filesystem::create_directories(folder / "inside");
    EXPECT_FALSE(writeFileAtomically(folder, "bytes"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    // Below a file no folder can be made, so the first step fails.
    const std::string plain = dir.write("plain", "kept");
    EXPECT_FALSE(writeFileAtomically(std::filesystem::path(plain) / "file.bin", "bytes"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"plain", "taken"}));
}

}  // namespace
}  // namespace brivel
