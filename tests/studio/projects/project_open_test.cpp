// Opening packages: plain client packages, studio projects, every signature state, damaged
// metadata, manifests, terrain, and everything that must fail without touching the open project.
#include <set>

#include "core/BasePart.h"
#include "project_test_support.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"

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

}  // namespace
}  // namespace studio
