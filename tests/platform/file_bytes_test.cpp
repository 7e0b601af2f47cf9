#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace brivel
