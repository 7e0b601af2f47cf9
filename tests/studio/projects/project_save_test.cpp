// Assembling and saving: what a saved package holds, the round trip through opening, the check of
// the saved bytes, backups, and what a failed save leaves behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/Workspace.h"
#include "project_test_support.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/projects/ProjectJson.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::filesOf;
using projecttest::keyFromSeed;
using projecttest::ProjectFolder;
using projecttest::readBytes;
using Json = nlohmann::json;

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> folderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// "project.json" with its save time taken out, which is all two saves of one project may differ in.
Json withoutSaveTime(const std::string& text) {
    Json document = Json::parse(text);
    document.erase("modifiedAt");
    return document;
}

class ProjectSaving : public ProjectFolder {};

TEST_F(ProjectSaving, SaveOpenSaveGivesTheSameFilesAndPlace) {
    for (const bool signedSave : {false, true}) {
        SCOPED_TRACE(signedSave ? "signed" : "unsigned");
        const DevSigningKey key = signedSave ? projecttest::buildKey() : DevSigningKey();
        Project project = projecttest::richProject();
        project.dirty = true;
        std::string error;
        const fs::path first = folder / "Rich.bvpk";
        ASSERT_TRUE(ProjectIO::save(project, first, key, 3, error)) << error;
        EXPECT_EQ(project.path, first);
        EXPECT_FALSE(project.dirty);

        Project opened;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(first, opened, report, error)) << error;
        EXPECT_EQ(opened.path, first);
        EXPECT_FALSE(opened.dirty);
        EXPECT_FALSE(report.migrated);
        if (signedSave) {
            // The build's development key file lists the studio's key.
            EXPECT_EQ(report.signature, SignatureStatus::Development);
            EXPECT_EQ(report.keyId, "kcrfco-qbb");
            EXPECT_TRUE(report.notes.empty());
        } else {
            EXPECT_EQ(report.signature, SignatureStatus::Unsigned);
            EXPECT_EQ(report.notes, (std::vector<std::string>{
                                        "Integrity: all manifest entries verified (the package itself is unsigned)"}));
        }
        EXPECT_EQ(opened.meta.projectId, project.meta.projectId);
        EXPECT_EQ(opened.meta.editorCamera, project.meta.editorCamera);
        EXPECT_EQ(opened.meta.description, "A game with some of everything");
        EXPECT_EQ(opened.meta.gameId, 42);
        EXPECT_EQ(opened.terrainRevision, project.terrainRevision);

        const fs::path second = folder / "Again.bvpk";
        ASSERT_TRUE(ProjectIO::save(opened, second, key, 3, error)) << error;
        PackageFiles a = filesOf(readBytes(first));
        PackageFiles b = filesOf(readBytes(second));
        EXPECT_EQ(withoutSaveTime(a.at("project.json")), withoutSaveTime(b.at("project.json")));
        a.erase("project.json");
        b.erase("project.json");
        EXPECT_EQ(a, b);

        // The opened tree is the saved one: sources, attributes and references included.
        const auto floor = opened.dataModel->findService("Workspace")->findFirstChild("Floor");
        ASSERT_TRUE(floor);
        EXPECT_EQ(floor->getAttribute("Team").get<std::string>(), "red");
        const auto pointer = opened.dataModel->findService("Workspace")->findFirstChild("Pointer");
        ASSERT_TRUE(pointer);
        EXPECT_EQ(pointer->getProperty("Value").get<std::shared_ptr<brivel::Instance>>(), floor);
        std::multiset<std::string> sources;
        for (const auto& script : opened.dataModel->findService("ServerScriptService")->children())
            sources.insert(std::dynamic_pointer_cast<brivel::LuaSourceContainer>(script)->Source);
        EXPECT_EQ(sources, (std::multiset<std::string>{"print('main')\n", "print('second main')\n"}));
    }
}

TEST_F(ProjectSaving, TheFileMapAndItsManifest) {
    Project project = projecttest::richProject("Manifest Game");
    PackageFiles files;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ProjectIO::assembleFiles(project, files, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(project.dataModel->Name, "Manifest Game");

    std::size_t scripts = 0;
    for (const auto& [path, bytes] : files) scripts += path.rfind("scripts/", 0) == 0;
    EXPECT_EQ(scripts, 3u);
    // Compact terrain, a tab-indented project document.
    const std::string& terrain = files.at("terrain/terrain.json");
    EXPECT_EQ(terrain.find_first_of(" \n\t"), std::string::npos);
    const std::string& metadataText = files.at("project.json");
    EXPECT_NE(metadataText.find("\n\t\"assets\": [\n\t\t{\n\t\t\t\"kind\""), std::string::npos);

    const Json metadata = Json::parse(metadataText);
    std::vector<std::string> listed;
    for (const Json& entry : metadata["assets"]) {
        const std::string path = entry["path"];
        listed.push_back(path);
        ASSERT_TRUE(files.contains(path)) << path;
        EXPECT_EQ(entry["size"], files.at(path).size()) << path;
        EXPECT_EQ(entry["sha512"], brivel::Package::sha512Hex(files.at(path))) << path;
        EXPECT_EQ(entry["kind"], assetKind(path)) << path;
    }
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : files)
        if (path != "project.json") expected.push_back(path);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(metadata["name"], "Manifest Game");
    EXPECT_EQ(metadata["game"]["gameId"], 42);

    struct Kind {
        const char* path;
        const char* kind;
    };
    for (const Kind& k : {Kind{"a/B.PNG", "texture"}, Kind{"x.jpeg", "texture"}, Kind{"x.tga", "texture"},
                          Kind{"m/c.obj", "mesh"}, Kind{"x.GLB", "mesh"}, Kind{"s.flac", "audio"},
                          Kind{"s.Ogg", "audio"}, Kind{"scripts/a.luau", "script"}, Kind{"x.lua", "script"},
                          Kind{"place.json", "data"}, Kind{"notes/readme.txt", "file"}, Kind{"Makefile", "file"},
                          Kind{"v.1/file", "file"}, Kind{"a.tar.gz", "file"}})
        EXPECT_STREQ(assetKind(k.path), k.kind) << k.path;

    // No terrain, no terrain file; chunk files nothing shows any more are pruned.
    TerrainBaker::removeAll(*project.dataModel, ChunkPartIds(project.ids), *project.files);
    project.terrain.clear();
    ASSERT_TRUE(ProjectIO::assembleFiles(project, files, warnings, error)) << error;
    EXPECT_FALSE(files.contains("terrain/terrain.json"));
    for (const auto& [path, bytes] : files) EXPECT_NE(path.rfind("terrain/", 0), 0u) << path;
}

// A save says which MeshParts it writes with a mesh that is a package file the package lacks, and
// what the place leaves out; the save itself succeeds.
TEST_F(ProjectSaving, ASaveNamesEveryMeshFileThePackageLacks) {
    Project project = projecttest::richProject();
    (*project.files)["meshes/here.obj"] = "v 0 0 0\n";
    const auto workspace = project.dataModel->findService("Workspace");
    struct Case {
        const char* name;
        const char* meshId;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"Gone", "bvasset://meshes/gone.obj", true},
        {"Plain", "meshes/plain.obj", true},
        {"Here", "bvasset://meshes/here.obj", false},
        {"Engine", "bvcore://meshes/sphere.obj", false},
        {"Platform", "bvassetid://123", false},
        {"Empty", "", false},
    };
    for (const Case& c : cases) {
        projecttest::make("MeshPart", c.name, workspace)->setProperty("MeshId", std::string(c.meshId));
    }
    // Left out of the place, so not looked at.
    const auto unsaved = projecttest::make("MeshPart", "Unsaved", workspace);
    unsaved->setProperty("MeshId", std::string("bvasset://meshes/unsaved.obj"));
    unsaved->Archivable = false;
    // Inside the edit camera, which is never saved: named once, for being there.
    const auto camera = std::static_pointer_cast<brivel::Instance>(
        static_cast<brivel::Workspace&>(*workspace).camera());
    projecttest::make("MeshPart", "Hidden", camera)->setProperty("MeshId", std::string("meshes/hidden.obj"));

    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ProjectIO::save(project, folder / "Meshes.bvpk", DevSigningKey(), 0, error, &warnings)) << error;
    std::vector<std::string> expected = {
        "Workspace.Camera.Hidden: inside the edit camera, which is never saved; skipped"};
    for (const Case& c : cases) {
        if (c.warned)
            expected.push_back(std::string("Workspace.") + c.name + ": mesh file '" +
                               std::string(c.meshId).substr(std::string(c.meshId).rfind("meshes/")) +
                               "' is missing from the package");
    }
    std::sort(expected.begin(), expected.end());
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, expected);
}

TEST_F(ProjectSaving, AScriptPathTakenByAnAssetStopsTheSave) {
    Project project;
    const auto script = projecttest::make("Script", "Main", project.dataModel->getService("ServerScriptService"));
    const std::string path = "scripts/Main-" + project.ids.ensureId(script.get()) + ".luau";
    (*project.files)[path] = "an imported file";
    project.meta.modifiedAt = "2001-01-01T00:00:00Z";
    std::string error;
    EXPECT_FALSE(ProjectIO::save(project, folder / "Game.bvpk", DevSigningKey(), 3, error));
    EXPECT_EQ(error, "script path collides with an asset: " + path);
    EXPECT_EQ(project.meta.modifiedAt, "2001-01-01T00:00:00Z");
    EXPECT_FALSE(fs::exists(folder / "Game.bvpk"));
    EXPECT_TRUE(project.path.empty());
}

TEST_F(ProjectSaving, SavesAreStampedAndUnsignedWithoutAKey) {
    Project project = projecttest::richProject();
    const std::string before = nowIso8601();
    std::string error;
    ASSERT_TRUE(ProjectIO::save(project, folder / "Plain.bvpk", DevSigningKey(), 3, error)) << error;
    EXPECT_LE(before, project.meta.modifiedAt);
    EXPECT_LE(project.meta.modifiedAt, nowIso8601());
    EXPECT_EQ(project.meta.createdAt, "2024-01-02T03:04:05Z");
    const std::string bytes = readBytes(folder / "Plain.bvpk");
    BvpkArchive archive;
    ASSERT_TRUE(Bvpk::parse(bytes, archive, error)) << error;
    EXPECT_FALSE(archive.isSigned);
    EXPECT_EQ(Json::parse(archive.files.at("project.json"))["modifiedAt"], project.meta.modifiedAt);

    // Exporting a package needs the key; an unsigned body does not.
    const DevSigningKey notLoaded;
    EXPECT_FALSE(ProjectIO::buildPackage(project, &notLoaded, archive.sha512, error));
    EXPECT_EQ(error, "the development signing key is not available");
    std::string unsignedBody;
    EXPECT_TRUE(ProjectIO::buildPackage(project, nullptr, unsignedBody, error)) << error;
    const DevSigningKey key = keyFromSeed(4);
    std::string signedPackage;
    ASSERT_TRUE(ProjectIO::buildPackage(project, &key, signedPackage, error)) << error;
    ASSERT_TRUE(Bvpk::parse(signedPackage, archive, error)) << error;
    EXPECT_TRUE(archive.isSigned);
    EXPECT_EQ(archive.keyId, "kcrfco-qbb");
}

TEST_F(ProjectSaving, TheCheckOfTheSavedBytesNamesWhatFailed) {
    const DevSigningKey key = keyFromSeed(6);
    const DevSigningKey other = keyFromSeed(7);
    const std::string place = R"({"services": {"Workspace": {"children": [{"class": "Part"}]}}})";
    const std::string good = projecttest::body({{"place.json", place}});
    struct Case {
        const char* what;
        std::string bytes;
        const DevSigningKey* key;
        std::string message;
    };
    const DevSigningKey none;
    const std::vector<Case> cases = {
        {"good, unsigned", good, &none, ""},
        {"good, signed", Bvpk::sign(good, key.keyId, key.secretKey), &key, ""},
        {"does not parse", good + "junk", &none,
         "internal error: the saved package does not parse: unexpected data after the package body"},
        {"does not verify", Bvpk::sign(good, key.keyId, other.secretKey), &key,
         "internal error: the saved package does not verify: Package signature is invalid"},
        {"unsigned where signed", good, &key, "internal error: the saved package does not verify: Package is not signed"},
        {"place does not load", projecttest::body({{"place.json", R"({"services": {"Nowhere": {}}})"}}), &none,
         "internal error: the saved place does not load in the client loader: place.json: unknown service 'Nowhere'"},
        {"no place", projecttest::body({{"a.txt", "x"}}), &none,
         "internal error: the saved place does not load in the client loader: the package has no place.json"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(checkSavedPackage(c.bytes, *c.key, error), c.message.empty()) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

// A key record whose halves do not belong together signs a package that its own public key
// refuses: the save stops before anything is written.
TEST_F(ProjectSaving, AFailedCheckLeavesTheOldFileWhole) {
    const fs::path path = folder / "Game.bvpk";
    writeBytes(path, "the previous save");
    DevSigningKey broken = keyFromSeed(8);
    broken.publicKey = keyFromSeed(9).publicKey;
    Project project = projecttest::richProject();
    project.dirty = true;
    project.meta.modifiedAt = "2001-01-01T00:00:00Z";
    std::string error;
    EXPECT_FALSE(ProjectIO::save(project, path, broken, 3, error));
    EXPECT_EQ(error, "internal error: the saved package does not verify: Package signature is invalid");
    EXPECT_EQ(readBytes(path), "the previous save");
    EXPECT_FALSE(fs::exists(folder / ".backups"));
    EXPECT_EQ(folderNames(folder), (std::set<std::string>{"Game.bvpk"}));
    EXPECT_TRUE(project.path.empty());
    EXPECT_TRUE(project.dirty);
    EXPECT_NE(project.meta.modifiedAt, "2001-01-01T00:00:00Z");  // the attempt's time stays
}

TEST_F(ProjectSaving, BackupsAreKeptPerProjectAndPruned) {
    const fs::path path = folder / "Game.bvpk";
    const fs::path backups = folder / ".backups";
    Project project = projecttest::richProject();
    std::string error;
    // The first save to a new path has nothing to back up.
    ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 3, error)) << error;
    EXPECT_FALSE(fs::exists(backups));
    // Nor does a save that keeps none.
    ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 0, error)) << error;
    EXPECT_FALSE(fs::exists(backups));

    const std::string previous = readBytes(path);
    const std::set<std::string> others = {"Game-2-20190101-000000.bvpk", "Game-2-20200101-000000.bvpk",
                                          "Game-old.bvpk", "Game-20200101-0000.bvpk", "notes.txt",
                                          "Game-20200101-000000.bvpk.tmp", "game-20200101-000000.bvpk"};
    for (const std::string& name : others) writeBytes(backups / name, "another file");
    for (int day = 1; day <= 5; ++day) writeBytes(backups / ("Game-2020010" + std::to_string(day) + "-000000.bvpk"), "old");

    ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 3, error)) << error;
    std::set<std::string> ours;
    std::set<std::string> rest;
    for (const std::string& name : folderNames(backups))
        (name.size() == 25 && name.rfind("Game-", 0) == 0 && name.ends_with(".bvpk") ? ours : rest).insert(name);
    EXPECT_EQ(rest, others);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(*ours.begin(), "Game-20200104-000000.bvpk");
    EXPECT_EQ(*std::next(ours.begin()), "Game-20200105-000000.bvpk");
    const std::string newest = *ours.rbegin();
    EXPECT_EQ(newest.substr(5, 15).size(), 15u);
    EXPECT_EQ(readBytes(backups / newest), previous);
}

TEST_F(ProjectSaving, AFailedFinalWriteKeepsTheOldFileAndLeavesNothingBehind) {
    const fs::path path = folder / "Locked.bvpk";
    writeBytes(path, "the previous save");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Project project = projecttest::richProject();
    project.dirty = true;
    std::string error;
    EXPECT_FALSE(ProjectIO::save(project, path, DevSigningKey(), 2, error));
    EXPECT_EQ(error.rfind("cannot replace " + path.string(), 0), 0u) << error;
    EXPECT_EQ(readBytes(path), "the previous save");
    EXPECT_EQ(folderNames(folder), (std::set<std::string>{"Locked.bvpk"}));
    EXPECT_TRUE(project.path.empty());
    EXPECT_TRUE(project.dirty);

    // Onto a folder's path: refused, with no backup folder made beside it.
    fs::create_directories(folder / "Folder.bvpk");
    error.clear();
    EXPECT_FALSE(ProjectIO::save(project, folder / "Folder.bvpk", DevSigningKey(), 2, error));
    EXPECT_EQ(error.rfind("cannot replace " + (folder / "Folder.bvpk").string(), 0), 0u) << error;
    EXPECT_EQ(folderNames(folder), (std::set<std::string>{"Locked.bvpk", "Folder.bvpk"}));
    EXPECT_TRUE(fs::is_empty(folder / "Folder.bvpk"));

    // Backups made before keep theirs; only the failed attempt's copy goes.
    writeBytes(folder / ".backups" / "Locked-20200101-000000.bvpk", "an older backup");
    EXPECT_FALSE(ProjectIO::save(project, path, DevSigningKey(), 2, error));
    EXPECT_EQ(folderNames(folder / ".backups"), (std::set<std::string>{"Locked-20200101-000000.bvpk"}));
    EXPECT_TRUE(project.path.empty());
}

TEST_F(ProjectSaving, BackupsOfOneSecondNeverReplaceEachOther) {
    const fs::path path = folder / "Quick.bvpk";
    const fs::path backups = folder / ".backups";
    Project project = projecttest::richProject();
    std::string error;
    // A backup already there under this second's name stays as it is. The saves must fall within
    // that second: when a second begins meanwhile (a busy machine), they are made again.
    std::string stamp;
    std::string taken;
    std::vector<std::string> versions;
    for (int attempt = 0; attempt < 10 && (stamp.empty() || timestampForFile() != stamp); ++attempt) {
        fs::remove(path);
        fs::remove_all(backups);
        ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 10, error)) << error;
        stamp = timestampForFile();
        taken = "Quick-" + stamp + ".bvpk";
        writeBytes(backups / taken, "saved earlier this second");
        versions.clear();
        for (int save = 0; save < 3; ++save) {
            versions.push_back(readBytes(path));
            project.meta.description = "version " + std::to_string(save);
            ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 10, error)) << error;
        }
    }
    ASSERT_EQ(timestampForFile(), stamp) << "no attempt's saves fell within one second";
    const std::set<std::string> names = folderNames(backups);
    EXPECT_EQ(names, (std::set<std::string>{taken, "Quick-" + stamp + "-2.bvpk", "Quick-" + stamp + "-3.bvpk",
                                            "Quick-" + stamp + "-4.bvpk"}));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(readBytes(backups / taken), "saved earlier this second");
    // Every replaced version is kept, each under its own name.
    std::multiset<std::string> kept;
    for (const std::string& name : names) kept.insert(readBytes(backups / name));
    for (const std::string& version : versions) EXPECT_EQ(kept.count(version), 1u);

    // Pruning keeps the newest, a number after the stamp counting as later within its second.
    for (const std::string& name : names) fs::remove(backups / name);
    for (const char* name : {"Quick-20200101-000000.bvpk", "Quick-20200101-000000-2.bvpk",
                             "Quick-20200101-000000-10.bvpk", "Quick-20200101-000001.bvpk"}) {
        writeBytes(backups / name, name);
    }
    ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 3, error)) << error;
    std::set<std::string> left = folderNames(backups);
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(left.count("Quick-20200101-000000.bvpk"), 0u);
    EXPECT_EQ(left.count("Quick-20200101-000000-2.bvpk"), 0u);
    EXPECT_EQ(left.count("Quick-20200101-000000-10.bvpk"), 1u);
    EXPECT_EQ(left.count("Quick-20200101-000001.bvpk"), 1u);
}

// A save tidies up only the temporary files it can tell its own writes left: the exact temporary
// name of the file it saves, held by no writer, of this user, holding a package cut short or
// nothing. Everything else beside the project, or in its backups folder, stays: a whole package
// too, which may be a user's copy.
TEST_F(ProjectSaving, TheTidyUpBeforeASaveTakesOnlyItsOwnLeftovers) {
    Project project = projecttest::richProject();
    std::string error;
    std::string package;
    ASSERT_TRUE(ProjectIO::buildPackage(project, nullptr, package, error)) << error;
    const std::string cut = package.substr(0, package.size() / 2);
    const std::string backupName = "Game-20200101-000000.bvpk";
    struct Row {
        const char* what;
        std::string name;  // below the project's folder
        std::string bytes;
        bool held = false;          // a live writer holds it locked
        bool anotherUser = false;   // owned by another user
        bool survives;
    };
    const Row rows[] = {
        {"the user's notes under the earlier temporary name", "Game.bvpk.tmp", "my notes", false, false, true},
        {"the user's notes under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", "my notes", false, false, true},
        {"the user's image under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", "\x89PNG\r\n", false, false,
         true},
        {"an empty file under the earlier temporary name", "Game.bvpk.tmp", "", false, false, false},
        {"an empty file under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", "", false, false, false},
        {"a whole package under the earlier temporary name", "Game.bvpk.tmp", package, false, false, true},
        {"a whole package under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", package, false, false, true},
        {"a cut package under the earlier temporary name", "Game.bvpk.tmp", cut, false, false, false},
        {"a cut package under a writer's temporary name", "Game.bvpk.0123456789ab.tmp", cut, false, false, false},
        {"a package cut within its first bytes", "Game.bvpk.0123456789ab.tmp", package.substr(0, 3), false, false, false},
        {"a package another writer is writing", "Game.bvpk.0123456789ab.tmp", cut, true, false, true},
        {"an empty file another writer holds", "Game.bvpk.0123456789ab.tmp", "", true, false, true},
        {"another user's package", "Game.bvpk.0123456789ab.tmp", package, false, true, true},
        {"another project's temporary file", "Other.bvpk.0123456789ab.tmp", package, false, false, true},
        {"another project's earlier temporary file", "Other.bvpk.tmp", "", false, false, true},
        {"a name that only looks like a writer's", "Game.bvpk.0123456789AB.tmp", package, false, false, true},
        {"a backup's notes", ".backups/" + backupName + ".0123456789ab.tmp", "my notes", false, false, true},
        {"a backup's cut copy", ".backups/" + backupName + ".0123456789ab.tmp", cut, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.anotherUser && ::geteuid() != 0) continue;  // only root can give a file away
        const fs::path games = folder / "tidy";
        std::error_code ignored;
        fs::remove_all(games, ignored);
        const fs::path path = games / "Game.bvpk";
        ASSERT_TRUE(ProjectIO::save(project, path, DevSigningKey(), 3, error)) << error;
        const fs::path planted = games / row.name;
        writeBytes(planted, row.bytes);
        if (row.anotherUser) {
            ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        }
        int holder = -1;
        if (row.held) {
            holder = ::open(planted.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        project.meta.description = row.what;
        const bool saved = ProjectIO::save(project, path, DevSigningKey(), 3, error);
        if (holder >= 0) ::close(holder);
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(fs::exists(planted), row.survives);
        // Compared, not printed: a package's bytes fill screens.
        if (row.survives) {
            EXPECT_TRUE(readBytes(planted) == row.bytes);
        }
        // Nothing else of the tidy-up's: the project, its backups and what was planted.
        for (const auto& entry : fs::recursive_directory_iterator(games)) {
            if (entry.is_directory() || entry.path() == planted) continue;
            const std::string name = fs::relative(entry.path(), games).string();
            EXPECT_TRUE(name == "Game.bvpk" || (name.starts_with(".backups/Game-") && name.ends_with(".bvpk") &&
                                                name.find(".tmp") == std::string::npos))
                << name;
        }
    }
    // A link at a temporary name is never followed, nor removed: neither it nor what it names goes.
    const fs::path games = folder / "linked";
    ASSERT_TRUE(ProjectIO::save(project, games / "Game.bvpk", DevSigningKey(), 3, error)) << error;
    writeBytes(folder / "elsewhere" / "kept.bvpk", cut);
    fs::create_symlink(folder / "elsewhere" / "kept.bvpk", games / "Game.bvpk.0123456789ab.tmp");
    fs::create_symlink(folder / "elsewhere" / "kept.bvpk", games / "Game.bvpk.tmp");
    ASSERT_TRUE(ProjectIO::save(project, games / "Game.bvpk", DevSigningKey(), 3, error)) << error;
    EXPECT_TRUE(fs::is_symlink(games / "Game.bvpk.0123456789ab.tmp"));
    EXPECT_TRUE(fs::is_symlink(games / "Game.bvpk.tmp"));
    EXPECT_EQ(readBytes(folder / "elsewhere" / "kept.bvpk"), cut);
}

// Another studio's save of the same file tidies up in the moment between the creation of this
// save's temporary file and its lock (widened here by the file step hook): both saves succeed,
// with unnamed temporary files and where the file system cannot make them.
TEST_F(ProjectSaving, AnotherStudiosTidyUpNeverTakesATemporaryFileBeingMade) {
    const fs::path games = folder / "shared";
    const fs::path path = games / "Shared.bvpk";
    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed temporary files" : "named temporary files only");
        Project mine = projecttest::richProject("Mine");
        Project theirs = projecttest::richProject("Theirs");
        std::string error;
        ASSERT_TRUE(ProjectIO::save(mine, path, DevSigningKey(), 0, error)) << error;
        bool widened = false;
        bool takenInTheGap = false;
        std::string theirError;
        bool theirsSaved = false;
        setFileStepHook([&](FileStep step, const fs::path& file) {
            if (step != FileStep::Created || file.parent_path() != games || widened) return 0;
            // A temporary file not yet on disk is an unnamed one, which this row may refuse as an
            // older file system does.
            std::error_code ignored;
            const bool named = fs::exists(file, ignored);
            if (!named && !unnamedFiles) return EOPNOTSUPP;
            widened = true;
            theirsSaved = ProjectIO::save(theirs, path, DevSigningKey(), 0, theirError);
            takenInTheGap = named && !fs::exists(file, ignored);
            return 0;
        });
        const bool saved = ProjectIO::save(mine, path, DevSigningKey(), 0, error);
        setFileStepHook({});
        EXPECT_TRUE(widened);
        // A named file is visible in the gap, and the other tidy-up takes it: the save makes another.
        EXPECT_EQ(takenInTheGap, !unnamedFiles);
        EXPECT_TRUE(theirsSaved) << theirError;
        EXPECT_TRUE(saved) << error;
        // The later save's version, whole; nothing left beside it.
        Project opened;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(path, opened, report, error)) << error;
        EXPECT_EQ(opened.meta.name, "Mine");
        EXPECT_EQ(folderNames(games), (std::set<std::string>{"Shared.bvpk"}));
    }
}

// A save, or a save as, onto a symbolic link writes the file the link names, with its backups and
// temporary file beside that file, and leaves the link as it was.
TEST_F(ProjectSaving, ASaveThroughALinkWritesTheFileItNamesAndKeepsTheLink) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& link)> make;  // makes the link at proj/Link.bvpk
        const char* file;                                // the file it names, below the test's scene
        bool existed;                                    // that file held a saved project before
    };
    const fs::path scene = folder / "scene";
    const Row rows[] = {
        {"a relative link", [](const fs::path& link) { fs::create_symlink("../real/Game.bvpk", link); }, "real/Game.bvpk",
         true},
        {"an absolute link", [&](const fs::path& link) { fs::create_symlink(scene / "real" / "Game.bvpk", link); },
         "real/Game.bvpk", true},
        {"a chain of relative links through another folder",
         [&](const fs::path& link) {
             fs::create_directories(scene / "mid");
             fs::create_symlink("../real/Game.bvpk", scene / "mid" / "Hop.bvpk");
             fs::create_symlink("../mid/Hop.bvpk", link);
         },
         "real/Game.bvpk", true},
        {"a link through a linked folder",
         [&](const fs::path& link) {
             fs::create_directory_symlink("real", scene / "alias");
             fs::create_symlink("../alias/Game.bvpk", link);
         },
         "real/Game.bvpk", true},
        {"a link to a file not made yet", [](const fs::path& link) { fs::create_symlink("../real/New.bvpk", link); },
         "real/New.bvpk", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove_all(scene, ignored);
        fs::create_directories(scene / "proj");
        fs::create_directories(scene / "real");
        Project project = projecttest::richProject();
        std::string error;
        const fs::path file = scene / row.file;
        std::string old;
        if (row.existed) {
            project.meta.description = "old";
            ASSERT_TRUE(ProjectIO::save(project, file, DevSigningKey(), 3, error)) << error;
            old = readBytes(file);
        }
        const fs::path link = scene / "proj" / "Link.bvpk";
        row.make(link);
        const fs::path linkText = fs::read_symlink(link);

        project.meta.description = "new";
        project.dirty = true;
        ASSERT_TRUE(ProjectIO::save(project, link, DevSigningKey(), 3, error)) << error;
        EXPECT_EQ(project.path, link);
        EXPECT_FALSE(project.dirty);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link, ignored), linkText);
        Project opened;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(file, opened, report, error)) << error;
        EXPECT_EQ(opened.meta.description, "new");
        // The link's folder holds only the link; the backup of the old version is beside the file.
        EXPECT_EQ(folderNames(scene / "proj"), (std::set<std::string>{"Link.bvpk"}));
        if (row.existed) {
            const std::set<std::string> backups = folderNames(scene / "real" / ".backups");
            ASSERT_EQ(backups.size(), 1u);
            EXPECT_TRUE(backups.begin()->starts_with("Game-")) << *backups.begin();
            EXPECT_EQ(readBytes(scene / "real" / ".backups" / *backups.begin()), old);
            EXPECT_EQ(folderNames(scene / "real"), (std::set<std::string>{".backups", "Game.bvpk"}));
        } else {
            EXPECT_EQ(folderNames(scene / "real"), (std::set<std::string>{"New.bvpk"}));
        }
    }
}

// Links a save cannot go through: the save fails naming the link and why, and changes nothing.
TEST_F(ProjectSaving, ASaveOntoALinkItMustNotFollowChangesNothing) {
    struct Row {
        const char* what;
        std::function<fs::path(const fs::path& scene)> make;  // the link to save to
        const char* reason;
    };
    const Row rows[] = {
        {"a loop of links",
         [](const fs::path& scene) {
             fs::create_symlink("Loop.bvpk", scene / "Link.bvpk");
             fs::create_symlink("Link.bvpk", scene / "Loop.bvpk");
             return scene / "Link.bvpk";
         },
         "too many symbolic links"},
        // A folder anyone may write in, as /tmp is: another user's link there is not followed, as
        // the system itself would not follow it.
        {"another user's link in a shared folder",
         [](const fs::path& scene) {
             fs::permissions(scene, fs::perms::all | fs::perms::sticky_bit);
             writeBytes(scene.parent_path() / "victim.bvpk", "the user's own file");
             fs::create_symlink(scene.parent_path() / "victim.bvpk", scene / "Link.bvpk");
             EXPECT_EQ(::lchown((scene / "Link.bvpk").c_str(), 65534, 65534), 0);
             return scene / "Link.bvpk";
         },
         "permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (std::string(row.what).starts_with("another user") && ::geteuid() != 0) continue;
        const fs::path scene = folder / "scene";
        std::error_code ignored;
        fs::remove_all(scene, ignored);
        fs::remove(folder / "victim.bvpk", ignored);
        fs::create_directories(scene);
        const fs::path link = row.make(scene);
        const std::set<std::string> before = folderNames(scene);
        Project project = projecttest::richProject();
        project.dirty = true;
        std::string error;
        EXPECT_FALSE(ProjectIO::save(project, link, DevSigningKey(), 3, error));
        EXPECT_EQ(error, "cannot write " + link.string() + " (" + row.reason + ")");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(folderNames(scene), before);
        EXPECT_TRUE(project.dirty);
        EXPECT_TRUE(project.path.empty());
        if (fs::exists(folder / "victim.bvpk")) {
            EXPECT_EQ(readBytes(folder / "victim.bvpk"), "the user's own file");
        }
    }
}

// A link that names no file the system would follow: the save goes where the system's own open
// would go, or fails naming the link and changes nothing. ".." counts in the real folder a link
// reached, never in the link's text alone; only the last name of a link may be missing.
TEST_F(ProjectSaving, ASaveThroughADanglingLinkWritesOnlyWhatTheSystemWould) {
    struct Row {
        const char* what;
        std::string linkText;  // of scene/Weird.bvpk
        const char* written;   // the file the save writes, below the scene; null: the save fails
        const char* reason;    // why it fails
    };
    const char* nowhere = "its link leads nowhere: a folder on the way does not exist";
    const Row rows[] = {
        {"'..' after a folder that does not exist", "missing/../Other.bvpk", nullptr, nowhere},
        {"a file in a folder that does not exist", "missing/x.bvpk", nullptr, nowhere},
        {"'..' after a link to a folder that does not exist", "gone/../Other.bvpk", nullptr, nowhere},
        {"a file taken for a folder", "Other.bvpk/../x.bvpk", nullptr,
         "its link leads nowhere: a part of the way is not a folder"},
        {"a link naming a folder only", "dir/..", nullptr, "is a folder"},
        {"a missing last name is created", "New.bvpk", "New.bvpk", nullptr},
        {"'..' after a folder that exists", "dir/../Other.bvpk", "Other.bvpk", nullptr},
        {"'..' after a link through a link to a folder", "hop/../Other.bvpk", "deep/Other.bvpk", nullptr},
        {"a link through a link whose text has '..'", "Hop.bvpk", "deep/Other.bvpk", nullptr},
    };
    const fs::path scene = folder / "scene";
    // What every row starts from, besides the link: the user's other project and the folders and
    // links the rows go through. "gone" points at a folder that does not exist.
    const std::set<std::string> start = {"Other.bvpk", "Weird.bvpk", "alias", "deep", "deep/inner", "dir", "gone",
                                         "hop", "Hop.bvpk"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove_all(scene, ignored);
        fs::create_directories(scene / "dir");
        fs::create_directories(scene / "deep" / "inner");
        fs::create_directory_symlink("deep/inner", scene / "alias");
        fs::create_directory_symlink("alias", scene / "hop");
        fs::create_directory_symlink("missing/folder", scene / "gone");
        fs::create_symlink("hop/../Other.bvpk", scene / "Hop.bvpk");
        Project other = projecttest::richProject("Other");
        std::string error;
        ASSERT_TRUE(ProjectIO::save(other, scene / "Other.bvpk", DevSigningKey(), 3, error)) << error;
        const std::string otherBytes = readBytes(scene / "Other.bvpk");
        const fs::path link = scene / "Weird.bvpk";
        fs::create_symlink(row.linkText, link);

        Project project = projecttest::richProject("Weird");
        project.dirty = true;
        const bool saved = ProjectIO::save(project, link, DevSigningKey(), 3, error);
        EXPECT_EQ(saved, row.written != nullptr) << error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link, ignored), row.linkText);
        std::set<std::string> expected = start;
        if (row.written) {
            expected.insert(row.written);
            Project opened;
            OpenReport report;
            ASSERT_TRUE(ProjectIO::openFile(scene / row.written, opened, report, error)) << error;
            EXPECT_EQ(opened.meta.name, "Weird");
            EXPECT_FALSE(project.dirty);
        } else {
            EXPECT_EQ(error, "cannot write " + link.string() + " (" + row.reason + ")");
            EXPECT_TRUE(project.dirty);
            EXPECT_TRUE(project.path.empty());
        }
        // Other.bvpk stays as it was unless the link names it; then its old version is its backup.
        const bool otherWritten = row.written && std::string(row.written) == "Other.bvpk";
        EXPECT_EQ(readBytes(scene / "Other.bvpk") == otherBytes, !otherWritten);
        if (otherWritten) {
            const std::set<std::string> backups = folderNames(scene / ".backups");
            ASSERT_EQ(backups.size(), 1u);
            EXPECT_TRUE(readBytes(scene / ".backups" / *backups.begin()) == otherBytes);
            expected.insert({".backups", ".backups/" + *backups.begin()});
        }
        // Nothing else: no folder made on the way, no temporary file left.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(scene)) {
            names.insert(entry.path().lexically_relative(scene).string());
        }
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
}  // namespace studio
