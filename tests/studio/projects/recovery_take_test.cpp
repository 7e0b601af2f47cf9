// Recovery copies that hold what changed since their project was saved and name the rest, the
// unchanged files of the saved package, by path, size and digest: what a copy holds and what it
// names, and what its restore brings back when the saved package is as it was, changed, gone,
// replaced by a later save or reached through a link.
#include <algorithm>
#include <fstream>
#include <random>

#include "project_test_support.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using projecttest::ProjectFolder;
using projecttest::readBytes;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// The files a copy holds itself, by path.
std::vector<std::string> heldPaths(const fs::path& copy) {
    BvpkArchive archive;
    std::string error;
    EXPECT_TRUE(Bvpk::parse(readBytes(copy), archive, error)) << error;
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : archive.files) paths.push_back(path);
    return paths;
}

// The paths the copy's sidecar names in its saved package.
std::vector<std::string> namedPaths(const fs::path& copy) {
    const Json sidecar = Json::parse(readBytes(fs::path(copy).replace_extension(".json")));
    std::vector<std::string> paths;
    if (!sidecar.contains("takenFrom")) return paths;
    for (const Json& file : sidecar["takenFrom"]["files"]) paths.push_back(file["path"]);
    return paths;
}

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

class RecoveryTakeTest : public ProjectFolder {
protected:
    // The rich project with two large assets, saved to games/Game.bvpk, then one part renamed.
    Project savedProject(const fs::path& saveThrough) {
        Project project = projecttest::richProject("Taken");
        (*project.files)["data/a.bin"] = randomBytes(300000, 1);
        (*project.files)["data/b.bin"] = randomBytes(200000, 2);
        std::string error;
        EXPECT_TRUE(ProjectIO::save(project, saveThrough, projecttest::keyFromSeed(5), 2, error)) << error;
        project.dataModel->findFirstChild("Workspace")->findFirstChild("Floor")->setName("Renamed");
        project.dirty = true;
        return project;
    }

    // The package at `path` saved again with its asset a.bin replaced by `bytes`, as another
    // studio would save it (keeping `backups` backups), while this one's copy waits.
    static void saveWithOtherA(const fs::path& path, const std::string& bytes, int backups) {
        Project other;
        OpenReport report;
        std::string error;
        ASSERT_TRUE(ProjectIO::openFile(path, other, report, error)) << error;
        (*other.files)["data/a.bin"] = bytes;
        other.filesChanged({"data/a.bin"});
        // Another studio's: this process's copy of the project is not its own to drop.
        other.meta.projectId = "fedcba9876543210fedcba9876543210";
        ASSERT_TRUE(ProjectIO::save(other, path, DevSigningKey(), backups, error)) << error;
    }

    // The files a save of `project` writes that are not made from its tree: what a copy names.
    static std::vector<std::string> packageFilesOf(const Project& project) {
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : *project.files) paths.push_back(path);
        return paths;
    }
};

TEST_F(RecoveryTakeTest, ACopyHoldsWhatChangedAndNamesWhatTheSavedPackageStillHolds) {
    std::string error;
    const fs::path game = folder / "games" / "Game.bvpk";
    fs::create_directories(game.parent_path());
    {
        // Never saved: every file is held.
        Project fresh = projecttest::richProject("Fresh");
        (*fresh.files)["data/a.bin"] = randomBytes(1000, 1);
        ASSERT_TRUE(ProjectIO::writeRecovery(fresh, DevSigningKey(), error)) << error;
        const fs::path copy = ProjectIO::recoveryCopyPath(fresh);
        EXPECT_TRUE(contains(heldPaths(copy), "data/a.bin"));
        EXPECT_TRUE(namedPaths(copy).empty());
        // A copy that names nothing opens as any package does.
        Project opened;
        OpenReport report;
        EXPECT_TRUE(ProjectIO::openFile(copy, opened, report, error)) << error;
    }
    Project project = savedProject(game);
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    const fs::path copy = ProjectIO::recoveryCopyPath(project);
    // The assets and the other files the save wrote are named, the place and the scripts held.
    EXPECT_EQ(namedPaths(copy), packageFilesOf(project));
    EXPECT_EQ(packageFilesOf(project).size(), 8u);
    const std::vector<std::string> held = heldPaths(copy);
    EXPECT_FALSE(contains(held, "data/a.bin"));
    EXPECT_TRUE(contains(held, "place.json"));
    EXPECT_TRUE(contains(held, "project.json"));
    EXPECT_LT(fs::file_size(copy), 100000u);
    // The sidecar and the record inside the package name the same files, and the package by the
    // path it was saved under, from the root.
    const Json sidecar = Json::parse(readBytes(fs::path(copy).replace_extension(".json")));
    EXPECT_EQ(sidecar["takenFrom"]["package"], game.string());
    Project opened;
    OpenReport report;
    RecoveryTake take;
    ASSERT_TRUE(ProjectIO::openRecoveryCopy(copy, opened, report, take, error)) << error;
    EXPECT_EQ(Json::parse(report.recoveryRecord)["takenFrom"], sidecar["takenFrom"]);
    // Opened as a project, it would be saved without the files it names: refused, saying why.
    EXPECT_FALSE(ProjectIO::openFile(copy, opened, report, error));
    EXPECT_EQ(error, "this recovery copy holds only what changed since " + game.string() +
                         " was saved; restore it from the start-up screen's recovery list");

    // A file changed since the save is held again, the others still named.
    (*project.files)["data/a.bin"] = randomBytes(300000, 9);
    project.filesChanged({"data/a.bin"});
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    EXPECT_TRUE(contains(heldPaths(copy), "data/a.bin"));
    EXPECT_FALSE(contains(namedPaths(copy), "data/a.bin"));
    EXPECT_TRUE(contains(namedPaths(copy), "data/b.bin"));
    // A change that did not say which files it changed: the saved package stands for none.
    ++project.filesRevision;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    EXPECT_TRUE(contains(heldPaths(copy), "data/b.bin"));
    EXPECT_TRUE(namedPaths(copy).empty());
}

TEST_F(RecoveryTakeTest, ASavedPackageWhosePathIsNotUtf8IsFoundByItsBytes) {
    // "caf\xE9.bvpk": a Latin-1 name, which is no UTF-8.
    const fs::path game = folder / "caf\xE9.bvpk";
    Project project = savedProject(game);
    std::string error;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    const fs::path copy = ProjectIO::recoveryCopyPath(project);
    const Json sidecar = Json::parse(readBytes(fs::path(copy).replace_extension(".json")));
    EXPECT_TRUE(sidecar["takenFrom"].contains("packageBytes"));
    Project restored;
    OpenReport report;
    RecoveryTake take;
    ASSERT_TRUE(ProjectIO::openRecoveryCopy(copy, restored, report, take, error)) << error;
    EXPECT_EQ(take.package.native(), game.native());
    EXPECT_TRUE(take.whole()) << take.notWholeText();
    EXPECT_EQ(*restored.files, *project.files);
}

TEST_F(RecoveryTakeTest, ARestoreTakesTheNamedFilesOnlyWhereTheirDigestsStillMatchAndSaysWhichItCouldNot) {
    enum class Change {
        None,
        SameSizeOtherBytes,
        OtherSize,
        Gone,
        ReplacedBySaveWithBackup,
        NotAPackage,
        ThroughLink,
        LinkToAnotherPackage,
    };
    struct Row {
        const char* what;
        Change change;
        bool wholeWhenOffered;               // by path and size, as the recovery screen looks
        std::vector<std::string> missing;    // after the restore, which checks digests; "*": every file
        const char* problem;                 // what the text says of the package
        bool savedPackageStandsForTheRest;   // the restored project's saved package is that one
    };
    const std::vector<Row> rows = {
        {"the saved package as it was", Change::None, true, {}, "", true},
        {"one asset replaced by one of its size", Change::SameSizeOtherBytes, true, {"data/a.bin"},
         "has changed since the copy was made", true},
        {"one asset replaced by one of another size", Change::OtherSize, false, {"data/a.bin"},
         "has changed since the copy was made", true},
        {"the saved package gone", Change::Gone, false, {"*"}, "is gone", false},
        {"replaced by a later save that kept the old one as a backup", Change::ReplacedBySaveWithBackup, true, {}, "",
         true},
        {"no longer a package", Change::NotAPackage, false, {"*"}, "is no longer a package this studio reads", false},
        {"saved through a link", Change::ThroughLink, true, {}, "", true},
        {"saved through a link that now leads to another package", Change::LinkToAnotherPackage, false,
         {"data/a.bin", "data/b.bin"}, "has changed since the copy was made", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove_all(folder / "games", ignored);
        fs::remove_all(ProjectIO::recoveryDirectory(), ignored);
        fs::create_directories(folder / "games" / "real");
        const fs::path real = folder / "games" / "real" / "Game.bvpk";
        const bool linked = row.change == Change::ThroughLink || row.change == Change::LinkToAnotherPackage;
        const fs::path named = linked ? folder / "games" / "Link.bvpk" : real;
        if (linked) fs::create_symlink(real, named);
        Project project = savedProject(named);
        const PackageFiles expected = *project.files;
        // Every file but the terrain's chunk meshes, which the open makes again from the terrain.
        std::vector<std::string> missing = row.missing;
        if (missing == std::vector<std::string>{"*"}) {
            missing.clear();
            for (const std::string& path : packageFilesOf(project)) {
                if (!path.starts_with("terrain/meshes/")) missing.push_back(path);
            }
        }
        std::string error;
        ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
        const fs::path copy = ProjectIO::recoveryCopyPath(project);

        switch (row.change) {
        case Change::None:
        case Change::ThroughLink: break;
        case Change::SameSizeOtherBytes: saveWithOtherA(real, randomBytes(300000, 3), 0); break;
        case Change::OtherSize: saveWithOtherA(real, randomBytes(300001, 3), 0); break;
        case Change::Gone: fs::remove(real); break;
        case Change::ReplacedBySaveWithBackup: saveWithOtherA(real, randomBytes(300000, 3), 2); break;
        case Change::NotAPackage: std::ofstream(real, std::ios::trunc) << "notes of the user's"; break;
        case Change::LinkToAnotherPackage: {
            Project other = projecttest::richProject("Other");
            other.meta.projectId = "fedcba9876543210fedcba9876543210";
            ASSERT_TRUE(ProjectIO::save(other, folder / "games" / "Other.bvpk", DevSigningKey(), 0, error)) << error;
            fs::remove(named);
            fs::create_symlink(folder / "games" / "Other.bvpk", named);
            break;
        }
        }

        // As the recovery screen offers it: by path and size, nothing read.
        const RecoveryTake offered =
            ProjectIO::checkRecoveryTake(Json::parse(readBytes(fs::path(copy).replace_extension(".json"))));
        EXPECT_EQ(offered.package, named);
        EXPECT_EQ(offered.files, expected.size());
        EXPECT_EQ(offered.whole(), row.wholeWhenOffered) << offered.notWholeText();

        // Restored: every file it can take, each checked by its digest.
        Project restored;
        OpenReport report;
        RecoveryTake take;
        ASSERT_TRUE(ProjectIO::openRecoveryCopy(copy, restored, report, take, error)) << error;
        EXPECT_NE(restored.dataModel->findFirstChild("Workspace")->findFirstChild("Renamed"), nullptr);
        EXPECT_EQ(take.missing, missing);
        EXPECT_EQ(take.whole(), missing.empty());
        for (const auto& [path, bytes] : expected) {
            if (path.starts_with("terrain/meshes/") && row.missing == std::vector<std::string>{"*"}) continue;
            const bool lacking = contains(missing, path);
            const auto found = restored.files->find(path);
            EXPECT_EQ(found == restored.files->end(), lacking) << path;
            // What is restored is the very bytes the studio had, never another version of them.
            if (found != restored.files->end()) {
                EXPECT_EQ(found->second == bytes, true) << path;
            }
        }
        if (missing.empty()) {
            EXPECT_EQ(take.notWholeText(), "");
        } else {
            const std::string text = take.notWholeText();
            EXPECT_EQ(text.rfind(named.string() + " " + row.problem, 0), 0u) << text;
            EXPECT_NE(text.find(std::to_string(missing.size()) + " of the " + std::to_string(expected.size()) +
                                " files the copy takes from it cannot be recovered: " + missing[0]),
                      std::string::npos)
                << text;
        }
        // The terrain shows chunk meshes the project holds, taken or made again.
        std::size_t chunkParts = 0;
        for (const auto& instance : restored.dataModel->getDescendants()) {
            const std::string_view chunk = TerrainBaker::chunkFileOf(*instance);
            if (chunk.empty()) continue;
            ++chunkParts;
            EXPECT_TRUE(restored.files->contains(std::string(chunk))) << chunk;
        }
        EXPECT_EQ(chunkParts, 4u);
        // Its saved package stands for the files taken from it, so that its next copy names them.
        EXPECT_EQ(restored.savedPackageCurrent(), row.savedPackageStandsForTheRest);
        if (row.savedPackageStandsForTheRest) {
            EXPECT_EQ(restored.saved.file, named);
            EXPECT_EQ(restored.saved.files.contains("data/b.bin"), !contains(missing, "data/b.bin"));
            EXPECT_EQ(restored.saved.files.contains("data/a.bin"), missing.empty() &&
                                                                       row.change != Change::ReplacedBySaveWithBackup);
        }

        // Saved, the restored project is a whole package of its own, which opens without it.
        ASSERT_TRUE(ProjectIO::save(restored, folder / "games" / "Restored.bvpk", DevSigningKey(), 0, error)) << error;
        Project reopened;
        ASSERT_TRUE(ProjectIO::openFile(folder / "games" / "Restored.bvpk", reopened, report, error)) << error;
        EXPECT_EQ(*reopened.files, *restored.files);
    }
}

}  // namespace
}  // namespace studio
