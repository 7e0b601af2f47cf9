// The recovery copies a studio that did not end cleanly left: which are offered, and what the
// start-up tidy takes from the folder and what it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

#include "studio/shell/RecoveryScan.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/WaitingProcess.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/TimeStamps.h"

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

    // A sidecar as a studio writes it, for the copy "<id>" or "<id>-<session>"; without "session"
    // as earlier versions wrote them.
    static std::string sidecarOf(const std::string& id, const std::string& session = {}) {
        nlohmann::json sidecar = {
            {"name", "Work of " + id}, {"originalPath", ""}, {"projectId", id}, {"savedAt", "2026-01-01T00:00:00Z"}};
        if (!session.empty()) sidecar["session"] = session;
        return sidecar.dump(2);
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

TEST_F(RecoveryScanTest, ACopyWhoseSidecarNeverCameIsOfferedWithThePathItsPackageCarries) {
    const struct {
        const char* what;
        std::string path;  // the project's file, byte for byte
    } rows[] = {
        {"a file", (folder / "games" / "Caf\xC3\xA9.bvpk").string()},
        {"a file whose name is not UTF-8", (folder / "games" / "caf\xE9.bvpk").string()},
        {"never saved", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(recoveryFolder());
        Project project;
        std::string error;
        ASSERT_TRUE(ProjectIO::createFromTemplate("Baseplate", project, error)) << error;
        project.meta.name = "Carried";
        project.path = row.path;
        const std::string before = nowIso8601();
        ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
        EXPECT_FALSE(project.meta.extra.contains("recoveryCopy")) << project.meta.extra.dump();
        // The studio ended between the package and its sidecar.
        ProjectIO::releaseRecoveryCopies();
        const std::filesystem::path package = ProjectIO::recoveryCopyPath(project);
        ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(package).replace_extension(".json")));
        settle();

        const std::vector<RecoveryItem> items = scanRecoveryFolder(recoveryFolder());
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].packagePath, package);
        EXPECT_EQ(items[0].name, "Carried");
        EXPECT_EQ(items[0].projectId, project.meta.projectId);
        EXPECT_EQ(items[0].originalFile.native(), row.path);
        EXPECT_EQ(items[0].originalPath.empty(), row.path.empty());
        // When it was written, as its record says, not when the file was last touched (an hour
        // before, as settled).
        EXPECT_EQ(items[0].savedAt.size(), 20u) << items[0].savedAt;
        EXPECT_GE(items[0].savedAt, before);

        // The record is the copy's: the project restored from it carries none, nor does its next save.
        Project restored;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(package, restored, report, error)) << error;
        EXPECT_FALSE(report.recoveryRecord.empty());
        EXPECT_FALSE(restored.meta.extra.contains("recoveryCopy")) << restored.meta.extra.dump();
        std::string bytes;
        ASSERT_TRUE(ProjectIO::buildPackage(restored, nullptr, bytes, error)) << error;
        Project again;
        ASSERT_TRUE(ProjectIO::loadFromBytes(bytes, again, report, error)) << error;
        EXPECT_TRUE(report.recoveryRecord.empty()) << report.recoveryRecord;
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
    const auto otherId = [](char digit) { return std::string(31, 'f') + digit; };
    const std::string deadSession = dead.substr(1);
    const std::string sidecar = sidecarOf(otherId('9'), deadSession);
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
        {"a sidecar whose package is gone", id('9') + dead + ".json", sidecarOf(id('9'), deadSession), Fate::Goes,
         Fate::Goes},
        {"a sidecar-named file of other content", id('a') + dead + ".json", "a letter", Fate::Stays, Fate::Stays},
        {"an earlier version's cut package", id('b') + ".bvpk.tmp", cut, Fate::Goes, Fate::Stays},
        {"an earlier version's lone sidecar", id('c') + ".json", sidecarOf(id('c')), Fate::Goes, Fate::Stays},
        {"a running studio's package", id('d') + live + ".bvpk", whole, Fate::Stays, Fate::Stays, true, true},
        {"a running studio's cut temporary file", id('d') + live + ".bvpk.0123456789ab.tmp", cut, Fate::Stays,
         Fate::Stays},
        {"a running studio's sidecar", id('e') + live + ".json", R"({"name": "Live"})", Fate::Stays, Fate::Stays, true,
         true},
        // A JSON file is a sidecar only with a sidecar's fields and the names its own name says.
        {"the user's JSON under a project id's name", "d41d8cd98f00b204e9800998ecf8427e.json", R"({"cache": 1})",
         Fate::Stays, Fate::Stays},
        {"the user's JSON under a copy's name", otherId('1') + dead + ".json", R"({"cache": 1})", Fate::Stays,
         Fate::Stays},
        {"foreign JSON under an earlier version's temporary name", "0123456789abcdef0123456789abcdef.json.tmp",
         R"({"x": 1})", Fate::Stays, Fate::Stays},
        {"foreign JSON under a temporary name", otherId('2') + dead + ".json.0123456789ab.tmp", R"({"x": 1})",
         Fate::Stays, Fate::Stays},
        {"foreign JSON cut short under a temporary name", otherId('3') + dead + ".json.0123456789ab.tmp", R"({"x": )",
         Fate::Stays, Fate::Stays},
        {"another project's sidecar", otherId('4') + dead + ".json", sidecarOf(otherId('5'), deadSession), Fate::Stays,
         Fate::Stays},
        {"another session's sidecar", otherId('6') + dead + ".json", sidecarOf(otherId('6'), live.substr(1)),
         Fate::Stays, Fate::Stays},
        {"a session's sidecar under an earlier version's name", otherId('7') + ".json",
         sidecarOf(otherId('7'), deadSession), Fate::Stays, Fate::Stays},
        {"a sidecar without its time", otherId('8') + dead + ".json",
         R"({"name": "Timeless", "originalPath": "", "projectId": ")" + otherId('8') + R"("})", Fate::Stays,
         Fate::Stays},
        // Real sidecars of studios that ended still go.
        {"a whole sidecar under a temporary name, its package gone", otherId('9') + dead + ".json.0123456789ab.tmp",
         sidecar, Fate::Goes, Fate::Goes},
        {"a sidecar cut short under a temporary name", otherId('a') + dead + ".json.0123456789ab.tmp",
         sidecar.substr(0, 20), Fate::Goes, Fate::Goes},
        {"a sidecar of a session written before sidecars named theirs", otherId('b') + dead + ".json",
         sidecarOf(otherId('b')), Fate::Goes, Fate::Goes},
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
            EXPECT_EQ(noted("d41d8cd98f00b204e9800998ecf8427e.json is kept: it is not a recovery copy's sidecar"), alone)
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

TEST_F(RecoveryScanTest, AnOfferedCopyIsDiscardedOnlyWhileNoRunningStudioHoldsIt) {
    const std::string stem = kId + "-00112233445566ff";  // a studio that ended
    const std::filesystem::path package = recoveryFolder() / (stem + ".bvpk");
    const std::filesystem::path sidecar = recoveryFolder() / (stem + ".json");
    // What another studio did after the copy was offered here.
    struct Row {
        const char* what;
        std::function<pid_t()> start;
    };
    const Row rows[] = {
        {"restored it", [&] {
             return forkWaiting([&] {
                 Project restored;
                 OpenReport report;
                 std::string error;
                 if (!ProjectIO::openFile(package, restored, report, error)) return false;
                 restored.meta.projectId = kId;
                 ProjectIO::adoptRecovery(restored, package);
                 return true;
             });
         }},
        {"holds its package", [&] { return holdLocks({package}); }},
        {"holds its sidecar", [&] { return holdLocks({sidecar}); }},
    };
    const std::string bytes = packageOf("Offered");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        put(stem + ".bvpk", bytes);
        put(stem + ".json", sidecarOf(kId, "00112233445566ff"));
        settle();
        ASSERT_EQ(scanRecoveryFolder(recoveryFolder(), false).size(), 1u);
        EndsWithTheTest other{row.start()};
        ASSERT_GT(other.pid, 0);

        EXPECT_EQ(ProjectIO::discardRecoveryCopy(package), EWOULDBLOCK);
        std::string left;
        EXPECT_TRUE(readFile(package, left) && left == bytes);
        EXPECT_TRUE(readFile(sidecar, left) && left == sidecarOf(kId, "00112233445566ff"));
        // Once that studio ends, the copy is one of a studio that ended again.
        other.end();
        EXPECT_EQ(ProjectIO::discardRecoveryCopy(package), 0);
        EXPECT_FALSE(std::filesystem::exists(package));
        EXPECT_FALSE(std::filesystem::exists(sidecar));
        EXPECT_EQ(ProjectIO::discardRecoveryCopy(package), 0);  // nothing left: nothing happens
    }
}

// Every lock this process takes on a file whose name begins with one of `prefixes` fails with
// `failure`, as a lock of a network file system can, until this is destroyed.
struct FailingLocks {
    FailingLocks(std::vector<std::string> prefixes, int failure) {
        setFileStepHook([prefixes, failure](FileStep step, const std::filesystem::path& path) {
            const std::string name = path.filename().string();
            const bool failing = std::any_of(prefixes.begin(), prefixes.end(),
                                             [&name](const std::string& prefix) { return name.starts_with(prefix); });
            return step == FileStep::Locking && failing ? failure : 0;
        });
    }
    ~FailingLocks() { setFileStepHook({}); }
};

TEST_F(RecoveryScanTest, ACopyWhoseLockFailsIsNeitherOfferedNorTidiedNorDiscarded) {
    const std::string session = "00112233445566ff";  // a studio that ended
    const std::string pair = kId + "-" + session;
    const std::string lone = kOtherId + "-" + session;  // its package is gone
    put(pair + ".bvpk", packageOf("Unknown"));
    put(pair + ".json", sidecarOf(kId, session));
    put(pair + ".json.0123456789ab.tmp", "");
    put(lone + ".json", sidecarOf(kOtherId, session));
    settle();
    const std::filesystem::path package = recoveryFolder() / (pair + ".bvpk");
    const auto folderNow = [] {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : std::filesystem::directory_iterator(recoveryFolder())) {
            std::string bytes;
            EXPECT_TRUE(readFile(entry.path(), bytes));
            files.emplace_back(entry.path().filename().string(), bytes);
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = folderNow();
    ASSERT_EQ(before.size(), 4u);

    // Another holder's answer is the only one that says a studio runs; any other failure tells
    // nothing, and nothing is done with the copy, even with no other studio running.
    for (const int failure : {ENOLCK, EBADF, EACCES, EPERM, EIO}) {
        const std::string reason = fileErrorText(failure);
        SCOPED_TRACE(reason);
        const FailingLocks locks({kId, kOtherId}, failure);
        std::vector<std::string> notes;
        tidyRecoveryFolder(recoveryFolder(), true, &notes);
        EXPECT_TRUE(scanRecoveryFolder(recoveryFolder(), true, &notes).empty());
        EXPECT_EQ(ProjectIO::recoveryCopyLock(package), failure);
        EXPECT_EQ(ProjectIO::discardRecoveryCopy(package), failure);
        // Restored here with its lock failing, it is not deleted with the project's own copies.
        Project restored;
        restored.meta.projectId = kId;
        ProjectIO::adoptRecovery(restored, package);
        ProjectIO::discardOwnRecovery(restored);
        ProjectIO::releaseRecoveryCopies();
        EXPECT_EQ(folderNow(), before);
        const std::string unknown = "whether the studio that wrote it still runs cannot be told (" + reason + ")";
        std::vector<std::string> expected = {
            "The recovery copy " + pair + ".bvpk is not offered: " + unknown,
            lone + ".json is kept: " + unknown,
            pair + ".json.0123456789ab.tmp is kept: " + unknown,
        };
        std::sort(notes.begin(), notes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(notes, expected);
    }
    // Once its locks answer, it is a copy of a studio that ended like any other.
    tidyRecoveryFolder(recoveryFolder(), false);
    ASSERT_EQ(scanRecoveryFolder(recoveryFolder(), false).size(), 1u);
    EXPECT_EQ(ProjectIO::discardRecoveryCopy(package), 0);
    EXPECT_TRUE(std::filesystem::is_empty(recoveryFolder()));
}

TEST_F(RecoveryScanTest, AMissingFolderOffersNothing) {
    EXPECT_TRUE(scanRecoveryFolder(folder / "nowhere").empty());
    EXPECT_TRUE(scanRecoveryFolder(recoveryFolder()).empty());
}

}  // namespace
}  // namespace studio::test
