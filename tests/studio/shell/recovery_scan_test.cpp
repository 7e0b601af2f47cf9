// The recovery copies a studio that did not end cleanly left: which are offered, and what the
// start-up tidy takes from the folder and what it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

#include "studio/shell/RecoveryScan.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/WaitingProcess.h"
#include "studio/shell/base/Files.h"

namespace studio::test {
namespace {

class RecoveryScanTest : public TempDataFolder {
protected:
    void put(const std::string& name, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(writeFileAtomic(recoveryFolder() / name, bytes, error)) << error;
    }

    // Every file of the recovery folder an hour older: written long before this start.
    void settle() {
        for (const auto& entry : std::filesystem::directory_iterator(recoveryFolder())) {
            std::filesystem::last_write_time(entry.path(), std::filesystem::last_write_time(entry.path()) -
                                                               std::chrono::hours(1));
        }
    }

    // The bytes of a new project of that name as a package.
    static std::string packageOf(const std::string& name) {
        Project project;
        std::string error;
        EXPECT_TRUE(ProjectIO::createFromTemplate("Baseplate", project, error)) << error;
        project.meta.name = name;
        std::string bytes;
        EXPECT_TRUE(ProjectIO::buildPackage(project, nullptr, bytes, error)) << error;
        return bytes;
    }

    const std::string kId = "0123456789abcdef0123456789abcdef";
    const std::string kOtherId = "fedcba9876543210fedcba9876543210";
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

TEST_F(RecoveryScanTest, APackageWithoutItsSidecarIsOfferedOnceSettledWhenItOpensAndTheLogSaysWhyNot) {
    const std::string bytes = packageOf("Lone Work");
    const std::string lone = kId + "-00112233445566ff";
    put(lone + ".bvpk", bytes);  // a write cut short before its sidecar
    put("pair.bvpk", bytes);     // a whole pair
    put("pair.json", R"({"name": "Pair"})");
    put("broken.bvpk", "no package");  // never opens: never offered, and never deleted
    settle();
    // Its sidecar may still come: not offered yet.
    put(kOtherId + "-00112233445566ff.bvpk", bytes);

    std::vector<std::string> notes;
    std::vector<RecoveryItem> items = scanRecoveryFolder(recoveryFolder(), true, &notes);
    std::sort(items.begin(), items.end(),
              [](const RecoveryItem& x, const RecoveryItem& y) { return x.packagePath < y.packagePath; });
    ASSERT_EQ(items.size(), 2u);
    // What the package itself tells: its project's name and id, and when it was written.
    EXPECT_EQ(items[0].packagePath, recoveryFolder() / (lone + ".bvpk"));
    EXPECT_EQ(items[0].name, "Lone Work");
    EXPECT_EQ(items[0].projectId, kId);
    EXPECT_EQ(items[0].originalPath, "");
    EXPECT_TRUE(items[0].originalFile.empty());
    EXPECT_EQ(items[0].savedAt.size(), 20u) << items[0].savedAt;
    EXPECT_EQ(items[1].name, "Pair");
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "The recovery copy broken.bvpk is not offered: it does not open (not a Brivel package "
                         "(missing BVPK header))",
                         "The recovery copy " + kOtherId +
                             "-00112233445566ff.bvpk is not offered yet: it was written a moment ago"}));
}

// What the start-up tidy does to one file of the recovery folder.
enum class Fate {
    Stays,          // left as it was
    Goes,           // deleted
    TakesItsName,   // renamed to the name it was written for, bytes unchanged
};

TEST_F(RecoveryScanTest, TheTidyTakesOnlyWhatItsOwnKilledWritesLeftInAPlainOrALinkedFolder) {
    const std::string whole = packageOf("Kept Work");
    const std::string cut = whole.substr(0, whole.size() / 2);
    const std::string dead = "-00112233445566ff";  // a studio that ended
    const std::string live = "-aabbccddeeff0011";  // a studio that runs
    // One project id a row, so that no row's files meet another's.
    const auto id = [](char digit) { return std::string(31, '0') + digit; };
    struct Row {
        const char* what;
        std::string name;
        std::string bytes;
        Fate alone;         // when no other studio runs
        Fate besideOthers;  // when another does
        bool settled = true;
        bool held = false;          // a live process holds its lock
        bool killedWriter = false;  // the process that held its lock was killed
    };
    const std::vector<Row> rows = {
        {"the user's notes", "notes.json", R"({"name": "My notes"})", Fate::Stays, Fate::Stays},
        {"the user's draft", "draft.tmp", "a draft", Fate::Stays, Fate::Stays},
        {"the user's archive, no package", "archive.bvpk", "not a package", Fate::Stays, Fate::Stays},
        {"the user's look-alike temporary file", "Game.bvpk.tmp", cut, Fate::Stays, Fate::Stays},
        {"the user's 12-hex look-alike", "Game.bvpk.0123456789ab.tmp", cut, Fate::Stays, Fate::Stays},
        {"a package cut short by a kill", id('1') + dead + ".bvpk.0123456789ab.tmp", cut, Fate::Goes, Fate::Goes},
        {"an empty temporary file", id('2') + dead + ".json.0123456789ab.tmp", "", Fate::Goes, Fate::Goes},
        {"a whole package in a temporary file, its writer killed", id('3') + dead + ".bvpk.0123456789ab.tmp", whole,
         Fate::TakesItsName, Fate::TakesItsName, true, false, true},
        {"a temporary file a writer holds", id('4') + dead + ".bvpk.0123456789ab.tmp", cut, Fate::Stays, Fate::Stays,
         true, true},
        {"a fresh temporary file not yet locked", id('5') + dead + ".bvpk.0123456789ab.tmp", cut, Fate::Stays,
         Fate::Stays, false},
        {"a temporary file of other content", id('6') + dead + ".json.0123456789ab.tmp", "a letter", Fate::Stays,
         Fate::Stays},
        {"a package that does not open", id('7') + dead + ".bvpk", std::string("BVPK\x01\x00\x00\x00garbage", 15),
         Fate::Stays, Fate::Stays},
        {"a newer studio's package", id('8') + dead + ".bvpk.0123456789ab.tmp",
         std::string("BVPK\x02\x00\x00\x00newer", 13), Fate::Stays, Fate::Stays},
        {"a sidecar whose package is gone", id('9') + dead + ".json", R"({"name": "Gone"})", Fate::Goes, Fate::Goes},
        {"a sidecar-named file of other content", id('a') + dead + ".json", "a letter", Fate::Stays, Fate::Stays},
        {"an earlier version's cut package", id('b') + ".bvpk.tmp", cut, Fate::Goes, Fate::Stays},
        {"an earlier version's lone sidecar", id('c') + ".json", R"({"name": "Old"})", Fate::Goes, Fate::Stays},
        {"a running studio's package", id('d') + live + ".bvpk", whole, Fate::Stays, Fate::Stays, true, true},
        {"a running studio's cut temporary file", id('d') + live + ".bvpk.0123456789ab.tmp", cut, Fate::Stays,
         Fate::Stays},
        {"a running studio's sidecar", id('e') + live + ".json", R"({"name": "Live"})", Fate::Stays, Fate::Stays, true,
         true},
    };
    struct Layout {
        const char* what;
        bool linked;  // "Recovery" is a link to a folder of the user's
    };
    for (const Layout layout : {Layout{"a plain folder", false}, Layout{"a linked folder", true}}) {
        for (const bool alone : {true, false}) {
            SCOPED_TRACE(std::string(layout.what) + (alone ? ", alone" : ", beside another studio"));
            std::error_code ignored;
            std::filesystem::remove_all(dataFolder() / "Recovery", ignored);
            const std::filesystem::path files = layout.linked ? folder / "mine" : dataFolder() / "Recovery";
            std::filesystem::remove_all(files, ignored);
            std::filesystem::create_directories(files);
            if (layout.linked) std::filesystem::create_directory_symlink(files, dataFolder() / "Recovery");
            std::vector<std::filesystem::path> toHold;
            std::vector<std::filesystem::path> killedWriters;
            for (const Row& row : rows) {
                std::ofstream(files / row.name, std::ios::binary) << row.bytes;
                if (row.settled) {
                    std::filesystem::last_write_time(files / row.name, std::filesystem::last_write_time(files / row.name) -
                                                                           std::chrono::hours(1));
                }
                if (row.held) toHold.push_back(files / row.name);
                if (row.killedWriter) killedWriters.push_back(files / row.name);
            }
            // Writers that were killed with their files locked, and one that runs.
            const pid_t killed = holdLocks(killedWriters);
            ASSERT_GT(killed, 0);
            endProcess(killed);
            const EndsWithTheTest holder{holdLocks(toHold)};
            ASSERT_GT(holder.pid, 0);

            std::vector<std::string> notes;
            tidyRecoveryFolder(recoveryFolder(), alone, &notes);
            const std::vector<RecoveryItem> offered = scanRecoveryFolder(recoveryFolder(), alone, &notes);

            for (const Row& row : rows) {
                SCOPED_TRACE(row.what);
                const Fate fate = alone ? row.alone : row.besideOthers;
                std::string left;
                const bool stayed = readFile(files / row.name, left);
                EXPECT_EQ(stayed, fate == Fate::Stays);
                if (stayed) {
                    EXPECT_EQ(left, row.bytes);
                }
                if (fate == Fate::TakesItsName) {
                    const std::string placed = row.name.substr(0, row.name.find(".bvpk") + 5);
                    ASSERT_TRUE(readFile(files / placed, left)) << placed;
                    EXPECT_EQ(left, row.bytes);
                }
            }
            // The whole package that took its name is offered, and nothing of the others.
            ASSERT_EQ(offered.size(), 1u);
            EXPECT_EQ(offered[0].name, "Kept Work");
            EXPECT_EQ(offered[0].projectId, id('3'));
            // The folder holds nothing more than the files that stayed, and that name.
            std::size_t count = 0;
            for (auto entry = std::filesystem::directory_iterator(files); entry != std::filesystem::directory_iterator();
                 ++entry)
                ++count;
            const auto stays = std::count_if(rows.begin(), rows.end(), [alone](const Row& row) {
                return (alone ? row.alone : row.besideOthers) == Fate::Stays;
            });
            EXPECT_EQ(count, static_cast<std::size_t>(stays) + 1);
            // Each package kept but not offered is named in the log with its reason.
            const auto noted = [&notes](const std::string& start) {
                return std::any_of(notes.begin(), notes.end(),
                                   [&start](const std::string& line) { return line.starts_with(start); });
            };
            // (A copy under a name of the user's is looked at only when no other studio runs.)
            EXPECT_EQ(noted("The recovery copy archive.bvpk is not offered: it does not open"), alone)
                << testing::PrintToString(notes);
            EXPECT_TRUE(noted("The recovery copy " + id('7') + dead + ".bvpk is not offered: it does not open"))
                << testing::PrintToString(notes);
            EXPECT_TRUE(noted(id('8') + dead + ".bvpk.0123456789ab.tmp is kept: it holds no recovery copy this studio can read"))
                << testing::PrintToString(notes);
        }
    }
}

TEST_F(RecoveryScanTest, ACopyIsOfferedOnceTheStudioThatWroteItEndsWhateverElseRuns) {
    // Two studios in processes of their own write a copy each; one is killed, the other runs on.
    const auto studioWriting = [](const std::string& name, bool killed) {
        const pid_t child = forkWaiting([&name] {
            Project project;
            std::string error;
            const bool made = ProjectIO::createFromTemplate("Baseplate", project, error);
            project.meta.name = name;
            project.dirty = true;
            return made && ProjectIO::writeRecovery(project, DevSigningKey(), error);
        });
        if (killed && child > 0) endProcess(child);
        return child;
    };
    EndsWithTheTest running{studioWriting("Running", false)};
    ASSERT_GT(running.pid, 0);
    ASSERT_GT(studioWriting("Killed", true), 0);
    // And a copy named as earlier versions named them, which says no studio.
    put(kId + ".bvpk", packageOf("Earlier"));
    put(kId + ".json", R"({"name": "Earlier"})");
    settle();

    const auto offeredNames = [](bool noOtherStudio) {
        std::vector<std::string> names;
        for (const RecoveryItem& item : scanRecoveryFolder(recoveryFolder(), noOtherStudio)) names.push_back(item.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(offeredNames(false), std::vector<std::string>{"Killed"});
    EXPECT_EQ(offeredNames(true), (std::vector<std::string>{"Earlier", "Killed"}));
    // A copy this studio restored is its own from then on: held, so no other studio offers it.
    std::vector<RecoveryItem> items = scanRecoveryFolder(recoveryFolder(), false);
    ASSERT_EQ(items.size(), 1u);
    Project restored;
    OpenReport report;
    std::string error;
    ASSERT_TRUE(ProjectIO::openFile(items[0].packagePath, restored, report, error)) << error;
    ProjectIO::adoptRecovery(restored, items[0].packagePath);
    EXPECT_TRUE(ProjectIO::recoveryCopyInUse(items[0].packagePath));
    EXPECT_TRUE(offeredNames(false).empty());
    // Once it ends (its work saved elsewhere or not), the copy is offered again.
    ProjectIO::releaseRecoveryCopies();
    EXPECT_EQ(offeredNames(false), std::vector<std::string>{"Killed"});
    running.end();
    EXPECT_EQ(offeredNames(false), (std::vector<std::string>{"Killed", "Running"}));
}

TEST_F(RecoveryScanTest, AMissingFolderOffersNothing) {
    EXPECT_TRUE(scanRecoveryFolder(folder / "nowhere").empty());
    EXPECT_TRUE(scanRecoveryFolder(recoveryFolder()).empty());
}

}  // namespace
}  // namespace studio::test
