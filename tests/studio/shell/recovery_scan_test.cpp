// The recovery copies a studio that did not end cleanly left: which sidecars are offered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

#include "studio/shell/RecoveryScan.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"

namespace studio::test {
namespace {

class RecoveryScanTest : public TempDataFolder {
protected:
    void put(const std::string& name, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(recoveryFolder() / name, bytes, error)) << error;
    }
};

TEST_F(RecoveryScanTest, OffersEachValidSidecarWithItsPackage) {
    EXPECT_EQ(recoveryFolder(), dataFolder() / "Recovery");
    put("a.json", R"({"projectId": "a", "name": "Arena", "originalPath": "/games/Arena.bvpk", "savedAt": "2024-05-01T10:00:00Z"})");
    put("a.bvpk", "package");
    put("b.json", R"({"projectId": "b"})");  // no name: "Untitled"
    put("b.bvpk", "package");
    put("c.json", R"({"name": "No package"})");
    put("d.json", "{not json");
    put("d.bvpk", "package");
    put("e.json", R"(["an array"])");
    put("e.bvpk", "package");
    put("f.json", R"({"name": 5})");
    put("f.bvpk", "package");
    put("g.JSON", R"({"name": "Capital extension"})");
    put("g.bvpk", "package");
    put("h.json.bak", R"({"name": "Another extension"})");
    put("h.json.bvpk", "package");

    std::vector<RecoveryItem> items = scanRecoveryFolder(recoveryFolder());
    std::sort(items.begin(), items.end(),
              [](const RecoveryItem& x, const RecoveryItem& y) { return x.packagePath < y.packagePath; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].packagePath, recoveryFolder() / "a.bvpk");
    EXPECT_EQ(items[0].name, "Arena");
    EXPECT_EQ(items[0].originalPath, "/games/Arena.bvpk");
    EXPECT_EQ(items[0].savedAt, "2024-05-01T10:00:00Z");
    EXPECT_EQ(items[1].packagePath, recoveryFolder() / "b.bvpk");
    EXPECT_EQ(items[1].name, "Untitled");
    EXPECT_EQ(items[1].originalPath, "");
    EXPECT_EQ(items[1].savedAt, "");
}

TEST_F(RecoveryScanTest, ThePathACopyCameFromIsKeptByteForByte) {
    struct Row {
        const char* stem;
        const char* sidecar;
        std::string originalFile;  // the native bytes of the path the restored project saves to
    };
    const Row rows[] = {
        {"utf8", R"({"originalPath": "/games/Caf\u00e9.bvpk"})", "/games/Caf\xC3\xA9.bvpk"},
        // "/games/caf\xE9.bvpk", a Latin-1 name, kept in Base64 beside the text shown.
        {"bytes", R"({"originalPath": "/games/caf\ufffd.bvpk", "originalPathBytes": "L2dhbWVzL2NhZukuYnZwaw=="})",
         "/games/caf\xE9.bvpk"},
        // Written without its bytes: which file it was cannot be known, so there is none.
        {"replaced", R"({"originalPath": "/games/caf\ufffd.bvpk"})", ""},
        {"never saved", R"({"originalPath": ""})", ""},
    };
    for (const Row& row : rows) {
        put(std::string(row.stem) + ".json", row.sidecar);
        put(std::string(row.stem) + ".bvpk", "package");
    }
    const std::vector<RecoveryItem> items = scanRecoveryFolder(recoveryFolder());
    ASSERT_EQ(items.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stem);
        const auto item = std::find_if(items.begin(), items.end(), [&](const RecoveryItem& found) {
            return found.packagePath.stem() == row.stem;
        });
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->originalFile.native(), row.originalFile);
    }
}

TEST_F(RecoveryScanTest, APackageWithoutItsSidecarIsOfferedWhenItOpensAndTidyingTakesWhatCanNeverBe) {
    Project project;
    std::string error;
    ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", project, error)) << error;
    project.meta.name = "Lone Work";
    std::string bytes;
    ASSERT_TRUE(ProjectIO::buildPackage(project, nullptr, bytes, error)) << error;
    const std::string id = project.meta.projectId;
    const std::string lone = id + "-00112233445566ff";
    put(lone + ".bvpk", bytes);                    // a write cut short before its sidecar
    put("pair.bvpk", bytes);                       // a whole pair
    put("pair.json", R"({"name": "Pair"})");
    put("broken.bvpk", "no package");              // never opens: never offered
    put("sidecar-only.json", R"({"name": "Gone"})");  // its package was deleted first
    put("x.bvpk.0123456789ab.tmp", "cut short");     // a temporary file nobody writes any more
    put("y.json.tmp", "of an earlier version");
    // A temporary file a running studio is writing.
    put("z.bvpk.aaaaaaaaaaaa.tmp", "being written");
    const int held = ::open((recoveryFolder() / "z.bvpk.aaaaaaaaaaaa.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    tidyRecoveryFolder(recoveryFolder());
    ::close(held);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(recoveryFolder())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{lone + ".bvpk", "pair.bvpk", "pair.json", "z.bvpk.aaaaaaaaaaaa.tmp"}));

    std::vector<RecoveryItem> items = scanRecoveryFolder(recoveryFolder());
    std::sort(items.begin(), items.end(),
              [](const RecoveryItem& x, const RecoveryItem& y) { return x.packagePath < y.packagePath; });
    ASSERT_EQ(items.size(), 2u);
    // What the package itself tells: its project's name and id, and when it was written.
    EXPECT_EQ(items[0].packagePath, recoveryFolder() / (lone + ".bvpk"));
    EXPECT_EQ(items[0].name, "Lone Work");
    EXPECT_EQ(items[0].projectId, id);
    EXPECT_EQ(items[0].originalPath, "");
    EXPECT_TRUE(items[0].originalFile.empty());
    EXPECT_EQ(items[0].savedAt.size(), 20u) << items[0].savedAt;
    EXPECT_EQ(items[1].name, "Pair");
}

TEST_F(RecoveryScanTest, AMissingFolderOffersNothing) {
    EXPECT_TRUE(scanRecoveryFolder(folder / "nowhere").empty());
    EXPECT_TRUE(scanRecoveryFolder(recoveryFolder()).empty());
}

}  // namespace
}  // namespace studio::test
