// Opening packages: plain client packages, studio projects, every signature state, damaged
// metadata, manifests, terrain, and everything that must fail without touching the open project.
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "project_test_support.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/shell/base/Base64.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::body;
using projecttest::filesOf;
using projecttest::keyFile;
using projecttest::keyFromSeed;
using projecttest::ProjectFolder;
using Json = nlohmann::json;

const char* kNoMetadata = "This package has no Studio metadata (a plain BrivelClient package); it was imported.";
const char* kMigrated = "Project metadata migrated from format 0 to 1";
const char* kResign =
    "The package signature does not verify: the file was modified after it was signed. Saving will re-sign it with "
    "the development key.";

const char* kClientPlace = R"({
  "format": 1, "name": "Client Game",
  "services": {
    "Workspace": {"children": [{"class": "Part", "name": "Floor", "id": "aaaaaaaaaaaaaaaa",
                                "properties": {"Anchored": true}}]},
    "ServerScriptService": {"children": [{"class": "Script", "name": "Hello", "id": "bbbbbbbbbbbbbbbb",
                                          "source": "scripts/Hello.lua"}]}
  }
})";

std::map<std::string, std::string> clientFiles() {
    return {{"place.json", kClientPlace},
            {"scripts/Hello.lua", "print('hello')"},
            {"scripts/unused.lua", "-- named by nothing"},
            {"textures/a.png", "png bytes"}};
}

// The opener against fixed key files: "prod" is trusted, "kcrfco-qbb" a development key.
class ProjectOpening : public ProjectFolder {
protected:
    bool open(const std::string& bytes, Project& project, OpenReport& report, std::string& error) {
        return openPackage(bytes, keyFile(production, "prod"), keyFile(development, "kcrfco-qbb"), project, report,
                           error);
    }

    // Opens `bytes`, which must succeed.
    Project opened(const std::string& bytes, OpenReport& report) {
        Project project;
        std::string error;
        EXPECT_TRUE(open(bytes, project, report, error)) << error;
        return project;
    }

    // A studio project's package, saved unsigned through the real assembler.
    std::string studioPackage(Project& project) {
        std::string bytes;
        std::string error;
        EXPECT_TRUE(ProjectIO::buildPackage(project, nullptr, bytes, error)) << error;
        return bytes;
    }

    DevSigningKey production = keyFromSeed(11, "prod");
    DevSigningKey development = keyFromSeed(12, "kcrfco-qbb");
};

TEST_F(ProjectOpening, APlainClientPackageIsImported) {
    const std::string bytes = Bvpk::sign(body(clientFiles()), "prod", production.secretKey);
    OpenReport report;
    const Project project = opened(bytes, report);
    EXPECT_EQ(report.signature, SignatureStatus::Trusted);
    EXPECT_EQ(report.keyId, "prod");
    EXPECT_EQ(report.notes, (std::vector<std::string>{kNoMetadata, kMigrated}));
    EXPECT_TRUE(report.migrated);
    EXPECT_EQ(report.fromFormat, 0);

    EXPECT_EQ(project.meta.name, "Client Game");
    EXPECT_EQ(project.dataModel->Name, "Client Game");
    EXPECT_TRUE(isValidProjectId(project.meta.projectId));
    EXPECT_EQ(project.meta.createdAt.size(), 20u);
    EXPECT_TRUE(project.dirty);
    EXPECT_TRUE(project.path.empty());
    // The script's text came from its file, which is not kept; the file nothing names is.
    EXPECT_EQ(*project.files, (PackageFiles{{"scripts/unused.lua", "-- named by nothing"},
                                            {"textures/a.png", "png bytes"}}));
    const auto script = project.ids.resolve("bbbbbbbbbbbbbbbb");
    ASSERT_TRUE(script);
    EXPECT_EQ(std::dynamic_pointer_cast<brivel::LuaSourceContainer>(script)->Source, "print('hello')");
    ASSERT_TRUE(project.ids.resolve("aaaaaaaaaaaaaaaa"));
    EXPECT_EQ(project.ids.resolve("aaaaaaaaaaaaaaaa")->Name, "Floor");
}

TEST_F(ProjectOpening, ATamperedPackageOpensInvalidWithTheResignNoteFirst) {
    std::string bytes = Bvpk::sign(body(clientFiles()), "prod", production.secretKey);
    bytes[bytes.find("png bytes")] = 'P';
    OpenReport report;
    const Project project = opened(bytes, report);
    EXPECT_EQ(report.signature, SignatureStatus::Invalid);
    EXPECT_EQ(report.keyId, "prod");
    EXPECT_EQ(report.notes, (std::vector<std::string>{kResign, kNoMetadata, kMigrated}));
    EXPECT_EQ(project.files->at("textures/a.png"), "Png bytes");
}

TEST_F(ProjectOpening, FailuresLeaveTheOpenProjectAsItWas) {
    std::string tooNew = body({{"place.json", kClientPlace}, {"scripts/Hello.lua", "print(1)"}, {"project.json", R"({"studioFormat": 2})"}});
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::string good = body(clientFiles());
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() - 3), "package truncated"},
        {"trailing bytes", good + "\1\2\3\4\5\6", "unexpected data after the package body"},
        {"format number", "BVPK" + std::string("\2\0\0\0\0\0\0\0", 8), "unsupported package format version 2"},
        {"not a package", "PK\3\4 a zip file", "not a Brivel package (missing BVPK header)"},
        {"no place", body({{"textures/a.png", "x"}}), "the package has no place.json"},
        {"newer project format", tooNew,
         "this project was saved by a newer Brivel Studio (project format 2); update Studio to open it"},
        {"place not JSON", body({{"place.json", "{oops"}}), "place.json: "},
        {"place does not load", body({{"place.json", R"({"services": {"Workspace": {"children": [{"class": "Nope"}]}}})"}}),
         "place.json: Workspace/Nope: unknown or non-creatable class 'Nope'"},
        {"missing script source", body({{"place.json", kClientPlace}}),
         "place.json: ServerScriptService/Hello: source file 'scripts/Hello.lua' is not in the package"},
    };
    // An escaping path needs a hand-made package: the builder refuses it.
    std::string escaping = body({{"place.json", "{}"}, {"xx/evil.lua", "x"}});
    escaping.replace(escaping.find("xx/evil.lua"), 11, "../evil.lua");

    Project project = projecttest::richProject("Current");
    project.dirty = true;
    project.path = "/games/current.bvpk";
    const auto model = project.dataModel;
    const PackageFiles files = *project.files;
    std::vector<Case> all = cases;
    all.push_back({"escaping path", escaping, "package contains an unsafe path: ../evil.lua"});
    for (const Case& c : all) {
        OpenReport report;
        std::string error;
        EXPECT_FALSE(open(c.bytes, project, report, error)) << c.what;
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.what << ": " << error;
        EXPECT_EQ(project.dataModel, model) << c.what;
        EXPECT_EQ(*project.files, files) << c.what;
        EXPECT_EQ(project.meta.name, "Current") << c.what;
        EXPECT_TRUE(project.dirty) << c.what;
        EXPECT_EQ(project.path, "/games/current.bvpk") << c.what;
    }
    // A malformed package reports nothing beyond the reset.
    OpenReport report;
    report.notes.push_back("stale");
    std::string error;
    EXPECT_FALSE(open(good + "junk!", project, report, error));
    EXPECT_EQ(report.signature, SignatureStatus::Unsigned);
    EXPECT_TRUE(report.notes.empty());

    error.clear();
    EXPECT_FALSE(ProjectIO::openFile(folder / "absent.bvpk", project, report, error));
    EXPECT_EQ(error, "cannot read " + (folder / "absent.bvpk").string());
}

// Every file and folder under `root`, with a file's bytes and a link's target.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) tree[name + "/"] = "";
        else tree[name] = projecttest::readBytes(entry.path());
    }
    return tree;
}

// Writes `bytes` to `path`, or makes the folder when the path ends in "/".
void lay(const fs::path& path, const std::string& bytes) {
    const std::string text = path.string();
    if (text.ends_with("/")) {
        fs::create_directories(path);
        return;
    }
    fs::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;
}

// The refusal to open a damaged project names the newest of its backups in ".backups" beside the
// file (the one pruning keeps last), so a user whose project was cut short finds the good copy; with
// none, it says nothing of one. The project, its backups and everything beside them stay as they
// were, byte for byte.
TEST_F(ProjectOpening, TheRefusalOfADamagedProjectNamesItsNewestBackup) {
    const std::string good = body(clientFiles());
    const std::string truncated = good.substr(0, good.size() - 3);
    const std::string tooNew = body({{"place.json", kClientPlace}, {"project.json", R"({"studioFormat": 2})"}});
    struct Row {
        const char* what;
        std::string bytes;                 // the project's
        std::vector<std::string> besides;  // under the project's folder; a final "/" makes a folder
        std::string named;                 // the file the error names; empty for none
        std::vector<std::string> links = {};  // links under the project's folder to a file beside it
    };
    const std::vector<std::string> lookAlikes = {".backups/Game-2-20990101-000000.bvpk",
                                                 ".backups/Game-20990101-0000.bvpk",
                                                 ".backups/game-20990101-000000.bvpk",
                                                 ".backups/Game-20990101-000000.bvpk.tmp",
                                                 ".backups/Game-20990101-000000-01.bvpk",
                                                 ".backups/Game-old.bvpk",
                                                 ".backups/Game-20990101-000001.bvpk/",
                                                 "Game-20990101-000000.bvpk",
                                                 "other/.backups/Game-20990101-000000.bvpk",
                                                 ".backups/Game-20991331-995952.bvpk"};
    std::vector<std::string> withBackups = lookAlikes;
    for (const char* name : {".backups/Game-20240101-120000.bvpk", ".backups/Game-20250101-120000.bvpk",
                             ".backups/Game-20230101-120000.bvpk"})
        withBackups.push_back(name);
    const std::vector<Row> rows = {
        {"no backup folder", truncated, {}, ""},
        {"only files that are no backup of it", truncated, lookAlikes, "", {".backups/Game-20991231-235955.bvpk"}},
        {"the newest time stamp", truncated, withBackups, ".backups/Game-20250101-120000.bvpk"},
        {"the highest number of one second", truncated,
         {".backups/Game-20250101-120000.bvpk", ".backups/Game-20250101-120000-9.bvpk",
          ".backups/Game-20250101-120000-10.bvpk", ".backups/Game-20240101-235959-99.bvpk"},
         ".backups/Game-20250101-120000-10.bvpk"},
        {"a place that does not load", body({{"place.json", "{oops"}}), {".backups/Game-20250101-120000.bvpk"},
         ".backups/Game-20250101-120000.bvpk"},
        {"a newer project format, which is no damage", tooNew, {".backups/Game-20250101-120000.bvpk"}, ""},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.what);
        const fs::path root = folder / ("case" + std::to_string(index));
        lay(root / "Game.bvpk", row.bytes);
        for (const std::string& name : row.besides) lay(root / name, "a copy named " + name);
        for (const std::string& name : row.links) {
            lay(root / "elsewhere.txt", "not a backup");
            fs::create_directories((root / name).parent_path());
            fs::create_symlink(root / "elsewhere.txt", root / name);
        }
        const std::map<std::string, std::string> before = treeOf(root);

        Project project = projecttest::richProject("Current");
        const auto model = project.dataModel;
        OpenReport report;
        std::string error;
        EXPECT_FALSE(ProjectIO::openFile(root / "Game.bvpk", project, report, error));
        std::string refusal;
        Project unused;
        ASSERT_FALSE(ProjectIO::loadFromBytes(row.bytes, unused, report, refusal));
        const std::string named = row.named.empty() ? std::string() : (fs::canonical(root) / row.named).string();
        EXPECT_EQ(error, named.empty() ? refusal : refusal + "; the newest backup of this project is " + named);
        EXPECT_EQ(project.dataModel, model);
        EXPECT_EQ(treeOf(root), before);
    }
}

// The backup a real save kept is found where the project's links lead, and named with its absolute
// path, whichever way the project was named when opened.
TEST_F(ProjectOpening, TheBackupNamedIsTheOneTheSaveKeptBesideTheFileBehindTheLinks) {
    const fs::path real = folder / "real" / "Game.bvpk";
    Project project = projecttest::richProject();
    std::string error;
    ASSERT_TRUE(ProjectIO::save(project, real, DevSigningKey(), 3, error)) << error;
    ASSERT_TRUE(ProjectIO::save(project, real, DevSigningKey(), 3, error)) << error;
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(folder / "real" / ".backups")) backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    const fs::path backup = fs::canonical(backups.front());
    const std::string saved = projecttest::readBytes(real);
    lay(real, saved.substr(0, saved.size() / 2));
    // A link beside backups of another file of that name, and a relative name.
    fs::create_directories(folder / "links");
    fs::create_symlink("../real/Game.bvpk", folder / "links" / "Game.bvpk");
    lay(folder / "links" / ".backups" / "Game-20990101-000000.bvpk", "not this one");
    const fs::path relative = fs::relative(real, fs::current_path());
    const std::map<std::string, std::string> before = treeOf(folder);

    for (const fs::path& path : {real, folder / "links" / "Game.bvpk", relative}) {
        SCOPED_TRACE(path.string());
        Project opened;
        OpenReport report;
        EXPECT_FALSE(ProjectIO::openFile(path, opened, report, error));
        EXPECT_EQ(error, "package truncated; the newest backup of this project is " + backup.string());
    }
    EXPECT_EQ(treeOf(folder), before);
}

TEST_F(ProjectOpening, CorruptMetadataIsRebuiltAndMigrated) {
    struct Case {
        const char* what;
        std::string projectJson;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"an array", "[]", "cannot use value() with array"},
        {"a number as the name", R"({"studioFormat": 1, "name": 5, "projectId": "0123456789abcdef0123456789abcdef"})",
         "type must be string, but is number"},
        {"a boolean as the format", R"({"studioFormat": true})", "type must be number, but is boolean"},
        {"a string game id", R"({"studioFormat": 1, "game": {"gameId": "7"}})", "type must be number, but is string"},
        {"not JSON", "{\"studioFormat\": 1,", "parse error"},
    };
    for (const Case& c : cases) {
        OpenReport report;
        const Project project = opened(body({{"place.json", kClientPlace}, {"scripts/Hello.lua", "print(1)"}, {"project.json", c.projectJson}}), report);
        // The rebuilt document has no manifest to check.
        ASSERT_EQ(report.notes.size(), 2u) << c.what;
        EXPECT_EQ(report.notes[0].rfind("project.json is corrupt and was rebuilt: ", 0), 0u) << c.what;
        EXPECT_NE(report.notes[0].find(c.reason), std::string::npos) << report.notes[0];
        EXPECT_EQ(report.notes[1], kMigrated);
        EXPECT_TRUE(report.migrated && project.dirty) << c.what;
        EXPECT_EQ(report.fromFormat, 0) << c.what;
        EXPECT_EQ(project.meta.name, "Client Game") << c.what;
        EXPECT_EQ(project.meta.gameId, 0) << c.what;
    }
}

TEST_F(ProjectOpening, FormatZeroMetadataIsUpgradedAndSavedUpgraded) {
    OpenReport report;
    Project project = opened(
        body({{"place.json", kClientPlace}, {"scripts/Hello.lua", "print(1)"}, {"project.json", R"({"projectName": "Old Name", "gameId": 7})"}}), report);
    EXPECT_TRUE(report.migrated);
    EXPECT_EQ(report.fromFormat, 0);
    EXPECT_EQ(report.notes, (std::vector<std::string>{kMigrated}));
    EXPECT_EQ(project.meta.name, "Old Name");
    EXPECT_EQ(project.meta.gameId, 7);
    EXPECT_TRUE(project.dirty);

    const Json saved = Json::parse(filesOf(studioPackage(project)).at("project.json"));
    EXPECT_EQ(saved["studioFormat"], 1);
    EXPECT_EQ(saved["name"], "Old Name");
    EXPECT_EQ(saved["game"]["gameId"], 7);
    EXPECT_EQ(saved["gameId"], 7);  // carried on as a key the studio does not know
    EXPECT_FALSE(saved.contains("projectName"));
    EXPECT_EQ(saved["studioVersion"], "1.0.0");
}

TEST_F(ProjectOpening, UnknownKeysAndTheCameraSurviveASave) {
    const Json metadata = {{"studioFormat", 1},
                           {"name", "Kept"},
                           {"projectId", "fedcba9876543210fedcba9876543210"},
                           {"studioVersion", "0.9.3"},
                           {"editor", {{"camera", {{"position", {1, 2, 3}}, {"yaw", 10}, {"pitch", -5}}}}},
                           {"pluginSettings", {{"grid", 4}}},
                           {"game", "not an object"}};
    OpenReport report;
    Project project = opened(body({{"place.json", kClientPlace}, {"scripts/Hello.lua", "print(1)"}, {"project.json", metadata.dump()}}), report);
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(project.meta.projectId, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(project.meta.studioVersion, "0.9.3");
    EXPECT_EQ(project.meta.extra, (Json{{"pluginSettings", {{"grid", 4}}}}));

    const Json saved = Json::parse(filesOf(studioPackage(project)).at("project.json"));
    EXPECT_EQ(saved["pluginSettings"], (Json{{"grid", 4}}));
    EXPECT_EQ(saved["editor"]["camera"], metadata["editor"]["camera"]);
    EXPECT_EQ(saved["studioVersion"], "1.0.0");
    EXPECT_EQ(saved["engineCompatibility"], "bvpk:1;place:1;BrivelClient>=0.1.0");
    EXPECT_EQ(saved["game"]["serverMode"], "singleplayer");
}

// Game settings out of their ranges open within them, as the settings' widgets keep them, and are
// saved that way.
TEST_F(ProjectOpening, GameSettingsOutOfRangeOpenAndSaveWithinIt) {
    const struct {
        Json maxPlayers;
        Json maxWalkSpeed;
        std::int32_t players;
        std::int32_t walkSpeed;
    } rows[] = {
        {0, -5, 1, 0},
        {-3, 5000, 1, 1000},
        {201, 1001, 200, 1000},
        {1e12, -1e12, 200, 0},
        {12, 24, 12, 24},
        {200, 1000, 200, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.maxPlayers.dump() + " " + row.maxWalkSpeed.dump());
        const Json metadata = {{"studioFormat", 1},
                               {"name", "Ranged"},
                               {"game", {{"maxPlayers", row.maxPlayers}, {"maxWalkSpeed", row.maxWalkSpeed}}}};
        OpenReport report;
        Project project = opened(
            body({{"place.json", kClientPlace}, {"scripts/Hello.lua", "print(1)"}, {"project.json", metadata.dump()}}), report);
        EXPECT_EQ(project.meta.maxPlayers, row.players);
        EXPECT_EQ(project.meta.maxWalkSpeed, row.walkSpeed);
        const Json saved = Json::parse(filesOf(studioPackage(project)).at("project.json"));
        EXPECT_EQ(saved["game"]["maxPlayers"], row.players);
        EXPECT_EQ(saved["game"]["maxWalkSpeed"], row.walkSpeed);
    }
}

TEST_F(ProjectOpening, TheManifestIsChecked) {
    Project source = projecttest::richProject();
    PackageFiles files = filesOf(studioPackage(source));

    OpenReport report;
    opened(body(files), report);
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{"Integrity: all manifest entries verified (the package itself is unsigned)"}));

    // Signed by a known key: the signature speaks for the package, the clean manifest says nothing.
    opened(Bvpk::sign(body(files), "kcrfco-qbb", development.secretKey), report);
    EXPECT_EQ(report.signature, SignatureStatus::Development);
    EXPECT_TRUE(report.notes.empty());

    PackageFiles damaged = files;
    damaged.erase("notes/readme.txt");
    damaged["textures/logo.png"] += "!";
    opened(body(damaged), report);
    EXPECT_EQ(report.notes, (std::vector<std::string>{
                                "Integrity: manifest entry 'notes/readme.txt' is missing from the package",
                                "Integrity: 'textures/logo.png' does not match its recorded SHA-512"}));

    // Entries of another shape are passed over.
    Json metadata = Json::parse(files.at("project.json"));
    metadata["assets"].push_back(5);
    metadata["assets"].push_back(Json{{"path", "place.json"}, {"sha512", 12}});
    files["project.json"] = metadata.dump();
    opened(body(files), report);
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{"Integrity: all manifest entries verified (the package itself is unsigned)"}));
}

TEST_F(ProjectOpening, TerrainIsReadAndMissingChunkMeshesAreRegenerated) {
    Project source = projecttest::richProject();
    const PackageFiles files = filesOf(studioPackage(source));
    std::vector<std::string> chunks;
    for (const auto& [path, bytes] : files)
        if (path.rfind("terrain/meshes/", 0) == 0) chunks.push_back(path);
    ASSERT_EQ(chunks.size(), 4u);  // 20 x 20 cells in chunks of 16

    OpenReport report;
    Project whole = opened(body(files), report);
    EXPECT_TRUE(whole.terrain.exists);
    EXPECT_EQ(whole.terrain.cellsX, 20);
    EXPECT_EQ(whole.terrainRevision, 4u);
    EXPECT_EQ(std::count(report.notes.begin(), report.notes.end(), "Terrain meshes were regenerated from terrain/terrain.json"), 0);
    EXPECT_FALSE(whole.files->contains("terrain/terrain.json"));

    PackageFiles removed = files;
    removed.erase(chunks[1]);
    Project regenerated = opened(body(removed), report);
    EXPECT_EQ(report.notes.back(), "Terrain meshes were regenerated from terrain/terrain.json");
    // New files, numbered after the highest revision found.
    EXPECT_EQ(regenerated.terrainRevision, 8u);
    std::set<std::string> regeneratedChunks;
    for (const auto& [path, bytes] : *regenerated.files)
        if (path.rfind("terrain/meshes/", 0) == 0) regeneratedChunks.insert(path);
    for (const char* path : {"terrain/meshes/c0_0_1280_r5.obj", "terrain/meshes/c1_1_1280_r8.obj"})
        EXPECT_TRUE(regeneratedChunks.contains(path)) << path;
    const auto folder = TerrainBaker::folder(*regenerated.dataModel, false);
    ASSERT_TRUE(folder);
    for (const auto& part : folder->children()) {
        const std::string& meshId = std::dynamic_pointer_cast<brivel::MeshPart>(part)->MeshId;
        EXPECT_TRUE(regenerated.files->contains(meshId.substr(10))) << meshId;
    }

    PackageFiles corrupt = files;
    corrupt["terrain/terrain.json"] = "{";
    Project noTerrain = opened(body(corrupt), report);
    EXPECT_FALSE(noTerrain.terrain.exists);
    EXPECT_EQ(report.notes.back().rfind("terrain.json is corrupt: ", 0), 0u) << report.notes.back();

    corrupt["terrain/terrain.json"] = R"({"format": 99})";
    noTerrain = opened(body(corrupt), report);
    EXPECT_FALSE(noTerrain.terrain.exists);
    EXPECT_EQ(report.notes.back().rfind("Terrain could not be loaded: terrain.json: ", 0), 0u) << report.notes.back();
}

// Only the baker's chunk parts decide whether the meshes are regenerated: a mesh part of the
// user's in the terrain folder, whatever it shows, is left as it is.
TEST_F(ProjectOpening, APartOfTheUsersInTheTerrainFolderDoesNotRegenerateTheMeshes) {
    Project source = projecttest::richProject();
    const auto folder = TerrainBaker::folder(*source.dataModel, false);
    ASSERT_TRUE(folder);
    for (const char* meshId : {"bvcore://meshes/statue.obj", "bvasset://meshes/gone.obj", ""}) {
        SCOPED_TRACE(meshId);
        const auto statue = projecttest::make("MeshPart", "Statue", folder);
        statue->setProperty("MeshId", std::string(meshId));
        OpenReport report;
        const Project project = opened(studioPackage(source), report);
        statue->destroy();
        EXPECT_EQ(std::count(report.notes.begin(), report.notes.end(),
                             "Terrain meshes were regenerated from terrain/terrain.json"),
                  0);
        EXPECT_EQ(project.terrainRevision, 4u);
        const auto kept = TerrainBaker::folder(*project.dataModel, false);
        ASSERT_TRUE(kept);
        const auto part = kept->findFirstChild("Statue");
        ASSERT_TRUE(part);
        EXPECT_EQ(part->getProperty("MeshId").get<std::string>(), meshId);
    }
}

// A place saved before the chunk parts had ids of their own: the first part of each chunk name is
// the baker's, baked in place; a copy of one after it stays the user's.
TEST_F(ProjectOpening, ThePlaceOfAnEarlierStudioKeepsItsChunkPartsAndTheUsersCopies) {
    Project source = projecttest::richProject();
    const auto folder = TerrainBaker::folder(*source.dataModel, false);
    ASSERT_TRUE(folder);
    const auto copy = folder->findFirstChild("Chunk_0_0_Grass")->clone();
    copy->setParent(folder);
    const std::string copyMesh = copy->getProperty("MeshId").get<std::string>();
    // Every instance saved with an id of chance, as that studio gave them.
    source.ids.clear();
    OpenReport report;
    Project project = opened(studioPackage(source), report);
    EXPECT_EQ(std::count(report.notes.begin(), report.notes.end(),
                         "Terrain meshes were regenerated from terrain/terrain.json"),
              0);

    const auto terrainFolder = TerrainBaker::folder(*project.dataModel, false);
    ASSERT_TRUE(terrainFolder);
    const auto children = terrainFolder->children();
    const std::vector<std::shared_ptr<brivel::Instance>> parts(children.begin(), children.end());
    ASSERT_EQ(parts.size(), 5u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(TerrainBaker::isChunkPart(*parts[i], *terrainFolder, ChunkPartIds(project.ids)), i < 4)
            << parts[i]->Name;
    }
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    const auto afterBake = terrainFolder->children();
    EXPECT_EQ(std::vector<std::shared_ptr<brivel::Instance>>(afterBake.begin(), afterBake.end()), parts);
    EXPECT_EQ(parts[4]->getProperty("MeshId").get<std::string>(), copyMesh);
    EXPECT_NE(parts[0]->getProperty("MeshId").get<std::string>(), copyMesh);
}

TEST_F(ProjectOpening, OnlyScriptsNameSourceFiles) {
    // An attribute, a property-less object and a part may hold "source" keys of their own: the
    // files they name are assets, which must stay in the project for the next save.
    const std::string place = R"({"services": {"Workspace": {"children": [
        {"class": "Part", "name": "Board", "source": "textures/board.png",
         "attributes": {"source": "sounds/a.ogg"},
         "children": [{"class": "ModuleScript", "name": "Lib", "source": "scripts/Lib.luau"}]}]}}})";
    OpenReport report;
    const Project project = opened(body({{"place.json", place},
                                         {"scripts/Lib.luau", "return 1"},
                                         {"textures/board.png", "board"},
                                         {"sounds/a.ogg", "ogg"}}),
                                   report);
    EXPECT_EQ(*project.files, (PackageFiles{{"sounds/a.ogg", "ogg"}, {"textures/board.png", "board"}}));

    std::set<std::string> sources;
    collectSources(Json::parse(place), sources);
    EXPECT_EQ(sources, (std::set<std::string>{"scripts/Lib.luau"}));
}

TEST_F(ProjectOpening, AProjectIdThatIsNoHexIsReplaced) {
    for (const char* id : {"../../../etc/passwd", "", "0123"}) {
        const Json metadata = {{"studioFormat", 1}, {"projectId", id}, {"createdAt", "2020-01-01T00:00:00Z"}};
        OpenReport report;
        const Project project = opened(body({{"place.json", kClientPlace}, {"scripts/Hello.lua", "print(1)"}, {"project.json", metadata.dump()}}), report);
        EXPECT_TRUE(isValidProjectId(project.meta.projectId)) << id;
        EXPECT_NE(project.meta.projectId, id);
        EXPECT_EQ(project.meta.createdAt, "2020-01-01T00:00:00Z");
    }
}

// terrain.json of a grid of `cellsX` x `cellsZ` cells in chunks of `chunkCells`, every height its
// own, with materials from `materialAt(x, z)`.
std::string terrainText(int cellsX, int cellsZ, int chunkCells,
                        const std::function<std::uint16_t(int, int)>& materialAt) {
    TerrainData terrain;
    terrain.create(cellsX, cellsZ, 4, 0, projecttest::kGrass);
    terrain.chunkCells = chunkCells;
    for (int z = 0; z <= cellsZ; ++z)
        for (int x = 0; x <= cellsX; ++x)
            terrain.heights[static_cast<std::size_t>(z) * (cellsX + 1) + x] =
                static_cast<float>(3 + 2 * std::sin(0.37 * x) + std::cos(0.21 * z) + 0.001 * x);
    for (int z = 0; z < cellsZ; ++z)
        for (int x = 0; x < cellsX; ++x) terrain.materials[static_cast<std::size_t>(z) * cellsX + x] = materialAt(x, z);
    return terrain.toJson().dump();
}

std::uint16_t grassEverywhere(int, int) { return projecttest::kGrass; }

// The four materials of a chunk of 16 cells, one to each quarter.
std::uint16_t fourToAChunk(int x, int z) {
    static const std::uint16_t quarters[4] = {1280, 1296, 800, 832};
    return quarters[(x % 16 >= 8 ? 1 : 0) + (z % 16 >= 8 ? 2 : 0)];
}

// A project package holding only a place and `terrain`, with metadata of the current format.
std::map<std::string, std::string> terrainPackage(const std::string& terrain) {
    const Json metadata = {{"studioFormat", 1}, {"name", "Hills"}, {"projectId", "0123456789abcdef0123456789abcdef"}};
    return {{"place.json", kClientPlace},
            {"scripts/Hello.lua", "print('hello')"},
            {"project.json", metadata.dump()},
            {"terrain/terrain.json", terrain}};
}

// Every terrain the terrain.json format allows opens with its heights and materials, and saves with
// its terrain.json and a mesh file for every chunk part; a terrain whose own chunks cannot be
// baked into the package is cut anew, said in the report, and the project is marked changed.
TEST_F(ProjectOpening, TerrainsTheFormatAllowsOpenWithTheirHeightsAndSaveWithThem) {
    struct Case {
        const char* name;
        int cellsX, cellsZ, chunkCells;
        std::uint16_t (*materialAt)(int, int);
        int bakedChunkCells;  // the chunk size the project bakes it with
    };
    const std::vector<Case> cases = {
        {"one-cell chunks", 24, 24, 1, grassEverywhere, 1},
        {"one-cell chunks, more than a package holds", 320, 320, 1, grassEverywhere, 16},
        {"chunks of 8, more of them along a side than Studio's largest grid has", 2100, 8, 8, grassEverywhere, 8},
        {"chunks of 16 holding four materials each", 64, 64, 16, fourToAChunk, 16},
        {"one chunk of 300 cells", 300, 300, 300, grassEverywhere, 16},
        {"the largest grid Studio takes, in chunks of 16", TerrainData::kMaxCells, 16, 16, fourToAChunk, 16},
        {"the largest grid Studio takes, in chunks of 256", TerrainData::kMaxCells, 2, 256, fourToAChunk, 256},
    };
    const DevSigningKey key = keyFromSeed(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = terrainText(c.cellsX, c.cellsZ, c.chunkCells, c.materialAt);
        TerrainData expected;
        std::string error;
        ASSERT_TRUE(expected.fromJson(Json::parse(text), error)) << error;

        OpenReport report;
        Project project = opened(body(terrainPackage(text)), report);
        ASSERT_TRUE(project.terrain.exists) << (report.notes.empty() ? "no notes" : report.notes.back());
        EXPECT_EQ(project.terrain.cellsX, c.cellsX);
        EXPECT_EQ(project.terrain.cellsZ, c.cellsZ);
        EXPECT_TRUE(project.terrain.heights == expected.heights);
        EXPECT_TRUE(project.terrain.materials == expected.materials);
        EXPECT_EQ(project.terrain.chunkCells, c.bakedChunkCells);
        const bool cutAnew = c.bakedChunkCells != c.chunkCells;
        EXPECT_EQ(project.dirty, cutAnew);
        const std::string cutNote = "Terrain chunks were cut anew, " + std::to_string(c.bakedChunkCells) +
                                    " cells a side instead of " + std::to_string(c.chunkCells) + ": ";
        EXPECT_EQ(std::count_if(report.notes.begin(), report.notes.end(),
                                [&](const std::string& note) { return note.rfind(cutNote, 0) == 0; }),
                  cutAnew ? 1 : 0);

        const fs::path path = folder / "hills.bvpk";
        ASSERT_TRUE(ProjectIO::save(project, path, key, 0, error)) << error;
        const std::map<std::string, std::string> saved = filesOf(projecttest::readBytes(path));
        ASSERT_TRUE(saved.contains("terrain/terrain.json"));
        TerrainData written;
        ASSERT_TRUE(written.fromJson(Json::parse(saved.at("terrain/terrain.json")), error)) << error;
        EXPECT_TRUE(written.heights == expected.heights);
        EXPECT_TRUE(written.materials == expected.materials);
        EXPECT_EQ(written.chunkCells, c.bakedChunkCells);
        const auto terrainFolder = TerrainBaker::folder(*project.dataModel, false);
        ASSERT_TRUE(terrainFolder);
        EXPECT_FALSE(terrainFolder->children().empty());
        for (const auto& part : terrainFolder->children()) {
            const std::string& meshId = std::dynamic_pointer_cast<brivel::MeshPart>(part)->MeshId;
            ASSERT_TRUE(saved.contains(meshId.substr(10))) << meshId;
        }

        // What was saved opens as it is.
        Project reopened;
        ASSERT_TRUE(ProjectIO::openFile(path, reopened, report, error)) << error;
        EXPECT_TRUE(reopened.terrain.heights == expected.heights);
        EXPECT_EQ(reopened.terrain.chunkCells, c.bakedChunkCells);
        EXPECT_FALSE(reopened.dirty);
    }
}

// An open that leaves out or changes what the package holds marks the project changed and names it
// in the report, so the next save is never taken for one that changes nothing; what can be kept
// is kept.
TEST_F(ProjectOpening, AnOpenThatLeavesSomethingOutMarksTheProjectChangedAndSaysWhat) {
    const std::string terrain = terrainText(20, 20, 16, grassEverywhere);
    // More materials than a package holds files at every chunk size: each cell of a chunk of 256
    // cells has a material of its own.
    const std::string unsaveable = terrainText(512, 256, 16, [](int x, int z) {
        return static_cast<std::uint16_t>((static_cast<unsigned>(z) * 256 + static_cast<unsigned>(x % 256)) % 65535 + 1);
    });
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    struct Case {
        const char* name;
        std::function<void(std::map<std::string, std::string>&)> spoil;
        std::string note;  // a trailing '*' matches any rest
    };
    const std::vector<Case> cases = {
        {"a metadata key nested too deeply",
         [&](auto& files) {
             Json metadata = Json::parse(files["project.json"]);
             metadata["game"] = {{"gameId", 77}};
             files["project.json"] = metadata.dump().insert(1, R"("plugins": )" + deep + ",");
         },
         "project.json: 'plugins' was left out, nested deeper than 1000 levels"},
        {"terrain.json that is no JSON", [](auto& files) { files["terrain/terrain.json"] = "{"; },
         "terrain.json is corrupt: *"},
        {"terrain.json of a newer format", [](auto& files) { files["terrain/terrain.json"] = R"({"format": 2})"; },
         "Terrain could not be loaded: terrain.json: terrain format 2 is newer than this Studio supports"},
        {"a terrain that could never be saved", [&](auto& files) { files["terrain/terrain.json"] = unsaveable; },
         "Terrain could not be loaded: a terrain of 512 x 256 cells with these materials needs more package files "
         "than the 99996 left at every chunk size, so it could never be saved"},
        {"a terrain cut anew", [&](auto& files) { files["terrain/terrain.json"] = terrainText(20, 20, 300, grassEverywhere); },
         "Terrain chunks were cut anew, 16 cells a side instead of 300: a chunk has at most 256 cells a side"},
        {"a stale script file",
         [](auto& files) { files["scripts/Main-0123456789abcdef.luau"] = "print('stale')"; },
         "Dropped 'scripts/Main-0123456789abcdef.luau': a script file that no script refers to"},
    };
    // Unspoilt, the package opens unchanged.
    OpenReport report;
    EXPECT_FALSE(opened(body(terrainPackage(terrain)), report).dirty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files = terrainPackage(terrain);
        c.spoil(files);
        const Project project = opened(body(files), report);
        EXPECT_TRUE(project.dirty);
        EXPECT_FALSE(report.migrated);
        const bool wildcard = c.note.back() == '*';
        const std::string prefix = wildcard ? c.note.substr(0, c.note.size() - 1) : c.note;
        EXPECT_EQ(std::count_if(report.notes.begin(), report.notes.end(),
                                [&](const std::string& note) { return wildcard ? note.rfind(prefix, 0) == 0 : note == prefix; }),
                  1)
            << (report.notes.empty() ? "no notes" : report.notes.back());
        // The rest of the metadata stays: the project keeps its name and its id.
        EXPECT_EQ(project.meta.name, "Hills");
        EXPECT_EQ(project.meta.projectId, "0123456789abcdef0123456789abcdef");
    }
    // The game link beside a key nested too deeply stays.
    std::map<std::string, std::string> files = terrainPackage(terrain);
    cases[0].spoil(files);
    EXPECT_EQ(opened(body(files), report).meta.gameId, 77);
}

}  // namespace
}  // namespace studio
