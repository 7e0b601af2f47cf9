// A studio killed at each step of a save or an autosave, then started again: the project file is
// the old or the new version and opens, once that project is saved again no temporary file is left
// beside it but a whole package (which the save names and leaves where it is), no more backups
// than asked for remain, and every copy that can be offered is, a whole package left in a
// temporary file too, with the project's path.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/RecoveryScan.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/Files.h"
#include "tests/studio/projects/project_test_support.h"

namespace studio::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKeepBackups = 2;

// Every file below `where`, folders left out, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& where) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(where, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        if (!entry->is_directory()) names.push_back(fs::relative(entry->path(), where).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int countWithExtension(const std::vector<std::string>& names, const std::string& extension) {
    return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        return fs::path(name).extension() == extension;
    }));
}

// Which version the project holds: "old" (the part Old), "new" (Old and New), else what it is.
std::string versionOf(const Project& project) {
    const auto workspace = project.dataModel->getService("Workspace");
    if (!workspace->findFirstChild("Old")) return "neither";
    return workspace->findFirstChild("New") ? "new" : "old";
}

std::string versionIn(const fs::path& package) {
    Project project;
    OpenReport report;
    std::string error;
    if (!ProjectIO::openFile(package, project, report, error)) return "unreadable: " + error;
    return versionOf(project);
}

// The same for a recovery copy as the recovery screen restores it; "not whole" when the files it
// takes from its saved package cannot all be had.
std::string versionInCopy(const fs::path& package) {
    Project project;
    OpenReport report;
    RecoveryTake take;
    std::string error;
    if (!ProjectIO::openRecoveryCopy(package, project, report, take, error)) return "unreadable: " + error;
    return take.whole() ? versionOf(project) : "not whole: " + take.notWholeText();
}

class KillPointsTest : public TempDataFolder {};

TEST_F(KillPointsTest, AKillAtAnyStepLeavesTheOldOrTheNewVersionAndEveryOfferableCopyOffered) {
    enum class Work { Save, Autosave, AutosaveThenSave };
    struct KillPoint {
        const char* what;
        Work work;
        FileStep step;
        std::function<bool(const fs::path& path)> at;  // the file of the step where the kill happens
        bool newVersion;                                // the project file holds the new part after it
        bool copyOffered;                               // a recovery copy with the new part is offered
        bool wholeLeftover = false;  // a whole package with the new part stays under the file's temporary name
    };
    const fs::path games = folder / "games";
    const fs::path target = games / "Game.bvpk";
    const auto inBackups = [](const fs::path& path) { return path.parent_path().filename() == ".backups"; };
    const auto inGames = [&games](const fs::path& path) { return path.parent_path() == games; };
    const auto inRecovery = [](const char* extension) {
        return [extension](const fs::path& path) {
            return path.parent_path().filename() == "Recovery" && path.string().find(extension) != std::string::npos;
        };
    };
    const KillPoint points[] = {
        {"save: during the backup copy", Work::Save, FileStep::Writing, inBackups, false, false},
        {"save: after the backup copy", Work::Save, FileStep::Renamed, inBackups, false, false},
        {"save: after the temporary write", Work::Save, FileStep::Written, inGames, false, false, true},
        {"save: after the rename, before pruning", Work::Save, FileStep::Renamed, inGames, true, false},
        // The temporary file is a whole package: it takes its name and is offered.
        {"autosave: after the package's temporary write", Work::Autosave, FileStep::Written, inRecovery(".bvpk."), false,
         true},
        {"autosave: between the package and its sidecar", Work::Autosave, FileStep::Renamed, inRecovery(".bvpk"), false,
         true},
        {"autosave: after the sidecar's temporary write", Work::Autosave, FileStep::Written, inRecovery(".json."), false,
         true},
        {"save: between the two deletes of the recovery pair", Work::AutosaveThenSave, FileStep::Removed,
         inRecovery(".bvpk"), true, false},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.what);
        std::error_code ignored;
        fs::remove_all(games, ignored);
        fs::remove_all(dataFolder(), ignored);
        // The old version, saved often enough that its backups are as many as are kept.
        Project project = projecttest::richProject();
        projecttest::make("Part", "Old", project.dataModel->getService("Workspace"));
        std::string error;
        for (int save = 0; save <= kKeepBackups; ++save) {
            ASSERT_TRUE(ProjectIO::save(project, target, DevSigningKey(), kKeepBackups, error)) << error;
        }
        ASSERT_EQ(countWithExtension(filesBelow(games / ".backups"), ".bvpk"), kKeepBackups);
        // The unsaved change, then the studio killed at the step.
        projecttest::make("Part", "New", project.dataModel->getService("Workspace"));
        project.dirty = true;
        const pid_t child = ::fork();
        if (child == 0) {
            setFileStepHook([&point](FileStep step, const fs::path& path) {
                if (step == point.step && point.at(path)) ::raise(SIGKILL);
                return 0;
            });
            std::string failure;
            if (point.work != Work::Save) ProjectIO::writeRecovery(project, DevSigningKey(), failure);
            if (point.work != Work::Autosave) ProjectIO::save(project, target, DevSigningKey(), kKeepBackups, failure);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was never reached";

        // The project file is whole: the old version or the new one.
        EXPECT_EQ(versionIn(target), point.newVersion ? "new" : "old");

        // The next start, a while later (every file there is an hour older, their order kept):
        // what can never be offered goes, everything else is offered.
        const fs::path recovery = recoveryFolder();
        for (const std::string& name : filesBelow(recovery)) {
            fs::last_write_time(recovery / name, fs::last_write_time(recovery / name) - std::chrono::hours(1));
        }
        tidyRecoveryFolder(recovery);
        const std::vector<RecoveryItem> offered = scanRecoveryFolder(recovery);
        const std::vector<std::string> left = filesBelow(recovery);
        EXPECT_EQ(countWithExtension(left, ".tmp"), 0) << ::testing::PrintToString(left);
        EXPECT_EQ(countWithExtension(left, ".bvpk"), static_cast<int>(offered.size())) << ::testing::PrintToString(left);
        EXPECT_LE(countWithExtension(left, ".json"), countWithExtension(left, ".bvpk")) << ::testing::PrintToString(left);
        bool newWorkOffered = false;
        for (const RecoveryItem& item : offered) {
            newWorkOffered = newWorkOffered || versionInCopy(item.packagePath) == "new";
            EXPECT_EQ(item.projectId, project.meta.projectId);
            EXPECT_EQ(item.name, "Rich Game");
            // Offered as what it is: the copy of the project's file, its sidecar there or not.
            EXPECT_EQ(item.originalFile, target) << item.packagePath;
        }
        EXPECT_EQ(newWorkOffered, point.copyOffered);

        // The next save of the project tidies beside it and prunes its backups. A whole package
        // under the file's temporary name may be anyone's: it stays, and the save names it.
        Project reopened;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(target, reopened, report, error)) << error;
        std::string backupWarning;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ProjectIO::save(reopened, target, DevSigningKey(), kKeepBackups, error, backupWarning, &warnings))
            << error;
        const std::vector<std::string> beside = filesBelow(games);
        EXPECT_EQ(countWithExtension(beside, ".tmp"), point.wholeLeftover ? 1 : 0) << ::testing::PrintToString(beside);
        EXPECT_EQ(countWithExtension(beside, ".bvpk"), 1 + kKeepBackups) << ::testing::PrintToString(beside);
        EXPECT_EQ(warnings.size(), point.wholeLeftover ? 1u : 0u) << ::testing::PrintToString(warnings);
        for (const std::string& name : beside) {
            if (fs::path(name).extension() != ".tmp") continue;
            EXPECT_EQ(versionIn(games / name), "new");
            if (!warnings.empty()) {
                EXPECT_EQ(warnings[0].rfind("left " + (games / name).string() + " as it is: ", 0), 0u) << warnings[0];
            }
        }
    }
}

}  // namespace
}  // namespace studio::test
