// The recovery copies a studio that did not end cleanly left: which sidecars are offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

TEST_F(RecoveryScanTest, AMissingFolderOffersNothing) {
    EXPECT_TRUE(scanRecoveryFolder(folder / "nowhere").empty());
    EXPECT_TRUE(scanRecoveryFolder(recoveryFolder()).empty());
}

}  // namespace
}  // namespace studio::test
