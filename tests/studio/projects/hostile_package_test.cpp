// Packages crafted to break the studio: whatever opens must save, and save again after it is
// opened once more, with a project.json of bounded size and only safe paths.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/AssetStore.h"
#include "project_test_support.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/projects/Zip.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::body;
using projecttest::filesOf;
using projecttest::ProjectFolder;
using Json = nlohmann::json;

constexpr const char* kStaleId = "0123456789abcdef";

// A place with one Script whose "id" is `id`, its source inline.
std::string placeWithScriptId(const std::string& id) {
    const Json script = {{"class", "Script"}, {"name", "Main"}, {"id", id}, {"sourceText", "print('main')"}};
    return Json{{"format", 1},
                {"name", "Hostile"},
                {"services", {{"ServerScriptService", {{"children", Json::array({script})}}}}}}
        .dump();
}

// `depth` arrays, one inside the other.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A place whose instances are nested `depth` Folders deep.
std::string placeOfNestedFolders(std::size_t depth) {
    std::string text = R"({"format": 1, "services": {"Workspace": {"children": [)";
    for (std::size_t level = 0; level < depth; ++level) text += R"({"class": "Folder", "children": [)";
    for (std::size_t level = 0; level < depth; ++level) text += "]}";
    return text + "]}}}";
}

// terrain.json of flat terrain, adjusted by `change`.
template <class Change>
std::string terrainJson(int cells, Change change) {
    TerrainData terrain;
    terrain.create(cells, cells, 4, 2, projecttest::kGrass);
    change(terrain);
    return terrain.toJson().dump();
}

struct HostileCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::string note;  // a note the open must give; empty: none checked
};

std::vector<HostileCase> hostileCases() {
    const std::string plainPlace = placeWithScriptId(kStaleId);
    return {
        {"an id climbing out of the scripts folder",
         {{"place.json", placeWithScriptId("x/../../y")}},
         "place.json: 1 instance id not of the form Studio writes was replaced"},
        {"an id of 600 characters",
         {{"place.json", placeWithScriptId(std::string(600, 'a'))}},
         "place.json: 1 instance id not of the form Studio writes was replaced"},
        {"an id holding a control byte",
         {{"place.json", placeWithScriptId(std::string("abc\x01") + "def0123456789")}},
         "place.json: 1 instance id not of the form Studio writes was replaced"},
        {"an id in capitals",
         {{"place.json", placeWithScriptId("0123456789ABCDEF")}},
         "place.json: 1 instance id not of the form Studio writes was replaced"},
        {"a stale script file where the script's file goes",
         {{"place.json", plainPlace}, {std::string("scripts/Main-") + kStaleId + ".luau", "print('stale')"}},
         std::string("Dropped 'scripts/Main-") + kStaleId + ".luau': a script file that no script refers to"},
        {"a stale numbered script file",
         {{"place.json", plainPlace}, {std::string("scripts/Main-") + kStaleId + "-2.luau", "print('stale')"}},
         std::string("Dropped 'scripts/Main-") + kStaleId + "-2.luau': a script file that no script refers to"},
        // The key that nests too deeply goes; the rest of the metadata stays.
        {"project.json nested 100000 deep",
         {{"place.json", plainPlace},
          {"project.json", R"({"studioFormat": 1, "unknown": )" + nestedArrays(100000) + "}"}},
         "project.json: 'unknown' was left out, nested deeper than 1000 levels"},
        {"project.json nested 10000 deep",
         {{"place.json", plainPlace}, {"project.json", R"({"studioFormat": 1, "unknown": )" + nestedArrays(10000) + "}"}},
         "project.json: 'unknown' was left out, nested deeper than 1000 levels"},
        {"project.json nested 10000 deep at the top",
         {{"place.json", plainPlace}, {"project.json", nestedArrays(10000)}},
         "project.json: '[0]' was left out, nested deeper than 1000 levels"},
        {"place.json with a key nested 100000 deep",
         {{"place.json", plainPlace.substr(0, plainPlace.size() - 1) + R"(, "unknown": )" + nestedArrays(100000) + "}"}},
         ""},
        {"place.json with instances nested 1001 deep", {{"place.json", placeOfNestedFolders(1001)}}, ""},
        {"place.json with instances nested 1000 deep", {{"place.json", placeOfNestedFolders(1000)}}, ""},
        {"terrain.json nested 100000 deep",
         {{"place.json", plainPlace}, {"terrain/terrain.json", R"({"exists": )" + nestedArrays(100000) + "}"}},
         "terrain.json is corrupt: nested deeper than 1000 levels"},
        // Kept and cut into chunks Studio bakes.
        {"a terrain of chunks wider than Studio bakes",
         {{"place.json", plainPlace},
          {"terrain/terrain.json", terrainJson(200, [](TerrainData& terrain) { terrain.chunkCells = 1000; })}},
         "Terrain chunks were cut anew, 16 cells a side instead of 1000: a chunk has at most 256 cells a side"},
        {"NaN terrain heights",
         {{"place.json", plainPlace},
          {"terrain/terrain.json", terrainJson(8, [](TerrainData& terrain) {
               for (std::size_t i = 0; i < terrain.heights.size(); i += 3)
                   terrain.heights[i] = std::numeric_limits<float>::quiet_NaN();
           })}},
         ""},
    };
}

class HostilePackages : public ProjectFolder {};

TEST_F(HostilePackages, WhateverOpensSaves) {
    constexpr std::size_t kProjectJsonBound = 64 * 1024;
    const DevSigningKey key = projecttest::keyFromSeed(7);
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        Project project;
        OpenReport report;
        std::string error;
        if (!ProjectIO::loadFromBytes(body(c.files), project, report, error)) {
            // A package may be refused, with a reason.
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(c.note.empty()) << "refused: " << error;
            continue;
        }
        if (!c.note.empty()) {
            EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), c.note), report.notes.end())
                << (report.notes.empty() ? "no notes" : report.notes.back());
        }

        // Saved, then opened and saved once more: every save succeeds. A failure ends this case
        // only, so that every case is judged.
        const fs::path path = folder / "hostile.bvpk";
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first save" : "second save");
            if (!ProjectIO::save(project, path, key, 0, error)) {
                ADD_FAILURE() << "save failed: " << error;
                break;
            }
            const std::map<std::string, std::string> saved = filesOf(projecttest::readBytes(path));
            const auto metadata = saved.find("project.json");
            EXPECT_NE(metadata, saved.end());
            if (metadata != saved.end()) {
                EXPECT_LT(metadata->second.size(), kProjectJsonBound);
            }
            for (const auto& [file, bytes] : saved) {
                // The package's own rule and the publishing bundle's.
                EXPECT_TRUE(brivel::AssetStore::isSafeRelativePath(file)) << file;
                EXPECT_TRUE(Zip::isSafePath(file)) << file;
            }
            Project reopened;
            if (!ProjectIO::openFile(path, reopened, report, error)) {
                ADD_FAILURE() << "the saved package does not open: " << error;
                break;
            }
            project = std::move(reopened);
        }
    }
}

TEST_F(HostilePackages, AStaleScriptFileGivesWayToTheScriptsOwn) {
    const std::string stale = std::string("scripts/Main-") + kStaleId + ".luau";
    Project project;
    OpenReport report;
    std::string error;
    ASSERT_TRUE(ProjectIO::loadFromBytes(
        body({{"place.json", placeWithScriptId(kStaleId)}, {stale, "print('stale')"}, {"scripts/Other.luau", "x"}}),
        project, report, error))
        << error;
    // Only the file the writer would make goes; a file of another name is kept.
    EXPECT_FALSE(project.files->contains(stale));
    EXPECT_TRUE(project.files->contains("scripts/Other.luau"));
    std::string bytes;
    ASSERT_TRUE(ProjectIO::buildPackage(project, nullptr, bytes, error)) << error;
    const std::map<std::string, std::string> saved = filesOf(bytes);
    ASSERT_TRUE(saved.contains(stale));
    EXPECT_EQ(saved.at(stale), "print('main')");
}

TEST_F(HostilePackages, WrittenIdsAreKeptAndOthersReplaced) {
    const std::string place = Json{
        {"format", 1},
        {"services",
         {{"Workspace",
           {{"children",
             {{{"class", "Folder"}, {"name", "Kept"}, {"id", "00000000000000a1"}},
              {{"class", "Folder"}, {"name", "Dotted"}, {"id", "../a"}},
              {{"class", "Folder"}, {"name", "Empty"}, {"id", ""}}}}}}}}}.dump();
    Project project;
    OpenReport report;
    std::string error;
    ASSERT_TRUE(ProjectIO::loadFromBytes(body({{"place.json", place}}), project, report, error)) << error;
    const auto workspace = project.dataModel->findService("Workspace");
    EXPECT_EQ(project.ids.find(workspace->findFirstChild("Kept").get()), "00000000000000a1");
    EXPECT_EQ(project.ids.find(workspace->findFirstChild("Dotted").get()), "");
    EXPECT_EQ(project.ids.find(workspace->findFirstChild("Empty").get()), "");
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(),
                        "place.json: 2 instance ids not of the form Studio writes were replaced"),
              report.notes.end());
}

}  // namespace
}  // namespace studio
