// Recovery copies in the studio data folder, templates beside the program, and the key files.
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>

#include "core/BasePart.h"
#include "platform/PlaceLoader.h"
#include "platform/TrustedKeyStore.h"
#include "project_test_support.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

using projecttest::filesOf;
using projecttest::ProjectFolder;
using projecttest::readBytes;
using Json = nlohmann::json;

class Recovery : public ProjectFolder {};

TEST_F(Recovery, CopiesAreWrittenFoundAndDiscarded) {
    const fs::path recovery = ProjectIO::recoveryDirectory();
    EXPECT_EQ(recovery, folder / "local" / "BrivelStudio" / "Recovery");
    EXPECT_TRUE(fs::is_directory(recovery));

    Project project = projecttest::richProject("Unsaved Work");
    project.path = "/games/unsaved work.bvpk";
    project.dirty = true;
    project.meta.modifiedAt = "2001-01-01T00:00:00Z";
    const std::string id = project.meta.projectId;
    std::string error;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, projecttest::buildKey(), error)) << error;
    EXPECT_TRUE(project.dirty);
    EXPECT_EQ(project.meta.modifiedAt, "2001-01-01T00:00:00Z");
    EXPECT_EQ(project.path, "/games/unsaved work.bvpk");

    // Named by the project and this studio, so that no other studio writes or deletes it.
    const fs::path package = ProjectIO::recoveryCopyPath(project);
    EXPECT_EQ(package.parent_path(), recovery);
    EXPECT_TRUE(std::regex_match(package.filename().string(), std::regex(id + "-[0-9a-f]{16}\\.bvpk")))
        << package;
    EXPECT_EQ(ProjectIO::recoveryCopyProjectId(package), id);
    const std::string sidecarText = readBytes(fs::path(package).replace_extension(".json"));
    const Json sidecar = Json::parse(sidecarText);
    EXPECT_EQ(sidecar["projectId"], id);
    EXPECT_EQ(sidecar["name"], "Unsaved Work");
    EXPECT_EQ(sidecar["originalPath"], "/games/unsaved work.bvpk");
    EXPECT_EQ(sidecar["savedAt"].get<std::string>().size(), 20u);
    // The session its name says, so that a file of the user's under such a name is told from it.
    EXPECT_EQ(id + "-" + sidecar["session"].get<std::string>(), package.stem().string());
    EXPECT_EQ(sidecarText, sidecar.dump(2));

    // The copy opens like the project itself; the shell then gives it its path back.
    Project restored;
    OpenReport report;
    ASSERT_TRUE(ProjectIO::openFile(package, restored, report, error)) << error;
    EXPECT_EQ(report.signature, SignatureStatus::Development);
    EXPECT_EQ(restored.meta.projectId, id);
    EXPECT_EQ(restored.meta.name, "Unsaved Work");

    // A newer copy replaces the pair; saving the project drops it.
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    BvpkArchive archive;
    ASSERT_TRUE(Bvpk::parse(readBytes(package), archive, error)) << error;
    // The newer pair replaced the older one.
    EXPECT_EQ(std::distance(fs::directory_iterator(recovery), fs::directory_iterator()), 2);
    EXPECT_FALSE(archive.isSigned);
    ASSERT_TRUE(ProjectIO::save(project, folder / "Saved.bvpk", DevSigningKey(), 3, error)) << error;
    EXPECT_TRUE(fs::is_empty(recovery));

    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    ProjectIO::discardRecovery(project);
    EXPECT_TRUE(fs::is_empty(recovery));
    ProjectIO::discardRecovery(project);  // nothing left: nothing happens
}

TEST_F(Recovery, ACopyThisProcessDidNotWriteOutlivesASave) {
    Project project = projecttest::richProject();
    const fs::path recovery = ProjectIO::recoveryDirectory();
    const fs::path copy = recovery / (project.meta.projectId + ".bvpk");
    std::ofstream(copy) << "left by another studio";
    std::string error;
    ASSERT_TRUE(ProjectIO::save(project, folder / "Game.bvpk", DevSigningKey(), 3, error)) << error;
    EXPECT_EQ(readBytes(copy), "left by another studio");
    // Asked for by name, it goes.
    ProjectIO::discardRecovery(project);
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(Recovery, AnotherStudiosCopyOfTheSameProjectIsNeitherWrittenNorDeletedHere) {
    Project project = projecttest::richProject();
    project.dirty = true;
    const fs::path recovery = ProjectIO::recoveryDirectory();
    // The same project's copy of another running studio, under that studio's name.
    const std::string other = project.meta.projectId + "-ffeeddccbbaa9988";
    std::ofstream(recovery / (other + ".bvpk")) << "the other studio's unsaved work";
    std::ofstream(recovery / (other + ".json")) << R"({"name": "Rich Game"})";
    std::string error;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    EXPECT_EQ(readBytes(recovery / (other + ".bvpk")), "the other studio's unsaved work");
    EXPECT_TRUE(fs::exists(ProjectIO::recoveryCopyPath(project)));
    ASSERT_TRUE(ProjectIO::save(project, folder / "Game.bvpk", DevSigningKey(), 3, error)) << error;
    EXPECT_FALSE(fs::exists(ProjectIO::recoveryCopyPath(project)));
    EXPECT_EQ(readBytes(recovery / (other + ".bvpk")), "the other studio's unsaved work");
    EXPECT_TRUE(fs::exists(recovery / (other + ".json")));
}

TEST_F(Recovery, APathThatIsNotUtf8IsKeptExactlyInTheSidecar) {
    Project project = projecttest::richProject();
    project.path = fs::path("/games/caf\xE9.bvpk");
    std::string error;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    const Json sidecar = Json::parse(readBytes(fs::path(ProjectIO::recoveryCopyPath(project)).replace_extension(".json")));
    EXPECT_EQ(sidecar["originalPath"], "/games/caf\xEF\xBF\xBD.bvpk");
    EXPECT_EQ(sidecar["originalPathBytes"], "L2dhbWVzL2NhZukuYnZwaw==");
    // A UTF-8 path needs nothing more.
    project.path = "/games/Caf\xC3\xA9.bvpk";
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    const Json plain = Json::parse(readBytes(fs::path(ProjectIO::recoveryCopyPath(project)).replace_extension(".json")));
    EXPECT_EQ(plain["originalPath"], "/games/Caf\xC3\xA9.bvpk");
    EXPECT_FALSE(plain.contains("originalPathBytes"));
}

TEST_F(Recovery, AnIdThatIsNoHexNeverNamesAFile) {
    Project project;
    project.meta.projectId = "../../escape";
    std::string error;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    EXPECT_TRUE(isValidProjectId(project.meta.projectId));
    const fs::path recovery = ProjectIO::recoveryDirectory();
    const fs::path package = ProjectIO::recoveryCopyPath(project);
    EXPECT_EQ(package.parent_path(), recovery);
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(fs::exists(fs::path(package).replace_extension(".json")));
    EXPECT_FALSE(fs::exists(folder / "escape.bvpk"));
    EXPECT_FALSE(fs::exists(folder / "local" / "escape.bvpk"));

    // Discarding with such an id touches nothing.
    Project other;
    other.meta.projectId = "../Recovery/" + project.meta.projectId;
    ProjectIO::discardRecovery(other);
    EXPECT_TRUE(fs::exists(package));
}

// The access modes (O_RDONLY, O_WRONLY, O_RDWR) of this process's descriptors of `file` that hold a
// lock on it.
std::vector<int> lockingAccessModes(const fs::path& file) {
    std::vector<int> modes;
    const fs::path wanted = fs::canonical(file);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        if (fs::read_symlink(entry.path(), gone) != wanted || gone) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        int flags = -1;
        bool locking = false;
        for (std::string line; std::getline(info, line);) {
            if (line.starts_with("flags:")) flags = std::stoi(line.substr(6), nullptr, 8);
            locking = locking || line.starts_with("lock:");
        }
        if (locking) modes.push_back(flags & O_ACCMODE);
    }
    return modes;
}

// A network file system's locks hold only on a descriptor open for writing; opening one for the
// lock changes nothing of the file.
TEST_F(Recovery, ACopyIsLockedThroughDescriptorsOpenForWritingThatChangeNothing) {
    Project project = projecttest::richProject();
    project.dirty = true;
    std::string error;
    ASSERT_TRUE(ProjectIO::writeRecovery(project, DevSigningKey(), error)) << error;
    const fs::path written = ProjectIO::recoveryCopyPath(project);
    EXPECT_EQ(lockingAccessModes(written), std::vector<int>{O_RDWR});
    EXPECT_EQ(lockingAccessModes(fs::path(written).replace_extension(".json")), std::vector<int>{O_RDWR});
    ProjectIO::discardRecovery(project);

    // A copy a studio that ended left, restored here.
    const fs::path recovery = ProjectIO::recoveryDirectory();
    const std::string stem = project.meta.projectId + "-00112233445566ff";
    const fs::path files[] = {recovery / (stem + ".bvpk"), recovery / (stem + ".json")};
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& file : files) {
        std::ofstream(file, std::ios::binary) << "left by " << file.filename().string();
        fs::last_write_time(file, anHourAgo);
    }
    ProjectIO::adoptRecovery(project, files[0]);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(lockingAccessModes(file), std::vector<int>{O_RDWR});
        EXPECT_EQ(readBytes(file), "left by " + file.filename().string());
        EXPECT_EQ(fs::last_write_time(file), anHourAgo);
    }
    ProjectIO::releaseRecoveryCopies();
    EXPECT_TRUE(lockingAccessModes(files[0]).empty());
}

class Templates : public ProjectFolder {
protected:
    void writeTemplate(const std::string& name, const std::string& text) {
        fs::create_directories(folder / "templates");
        std::ofstream(folder / "templates" / name, std::ios::binary) << text;
    }

    // A template made from the file, which must succeed.
    Project fromTemplate(const std::string& text) {
        writeTemplate("t.json", text);
        Project project;
        std::string error;
        EXPECT_TRUE(createFromTemplateFile(folder / "templates" / "t.json", project, error)) << error;
        return project;
    }
};

TEST_F(Templates, TheListPutsBaseplateAndFlatTerrainFirst) {
    for (const char* name : {"Zoo.json", "Flat Terrain.json", "Arena.json", "Baseplate.json", "Arena 2.json",
                             "readme.txt", "Zoo.json.bak"})
        writeTemplate(name, "{}");
    fs::create_directories(folder / "templates" / "Folder.json");
    EXPECT_EQ(templateNamesIn(folder / "templates"),
              (std::vector<std::string>{"Baseplate", "Flat Terrain", "Arena", "Arena 2", "Zoo"}));
    EXPECT_TRUE(templateNamesIn(folder / "missing").empty());

    // The templates the studio ships.
    EXPECT_EQ(ProjectIO::templatesDirectory(), fs::path(BRIVEL_PROGRAM_DIR) / "studio" / "templates");
    EXPECT_EQ(ProjectIO::templateNames(), (std::vector<std::string>{"Baseplate", "Flat Terrain"}));
}

// Each shipped template makes a clean new project that saves, opens again, and gives a package the
// client's reader and place loader take with the development key.
TEST_F(Templates, EveryShippedTemplateOpensSavesAndPlays) {
    const DevSigningKey key = projecttest::buildKey();
    brivel::TrustedKeyStore clientKeys;
    std::string error;
    ASSERT_TRUE(clientKeys.loadFile(std::string(BRIVEL_PROGRAM_DIR) + "/config/dev_keys.json", error)) << error;

    for (const std::string& name : ProjectIO::templateNames()) {
        SCOPED_TRACE(name);
        Project project;
        project.meta.name = "replaced";
        ASSERT_TRUE(ProjectIO::createFromTemplate(name, project, error)) << error;
        EXPECT_EQ(project.meta.name, "Untitled");
        EXPECT_EQ(project.dataModel->Name, "Untitled");
        EXPECT_TRUE(isValidProjectId(project.meta.projectId));
        EXPECT_EQ(project.meta.createdAt, project.meta.modifiedAt);
        EXPECT_TRUE(project.path.empty());
        EXPECT_FALSE(project.dirty);
        const auto workspace = project.dataModel->findService("Workspace");
        ASSERT_TRUE(workspace->findFirstChildOfClass("SpawnLocation"));
        if (name == "Baseplate") {
            EXPECT_TRUE(workspace->findFirstChild("Baseplate"));
            EXPECT_FALSE(project.terrain.exists);
        } else {
            EXPECT_TRUE(project.terrain.exists);
            EXPECT_EQ(project.terrain.cellsX, 128);
            EXPECT_EQ(project.terrain.materials.front(), projecttest::kGrass);
            EXPECT_EQ(project.terrainRevision, 64u);
        }

        std::string package;
        ASSERT_TRUE(ProjectIO::buildPackage(project, &key, package, error)) << error;
        brivel::PackageContents contents;
        ASSERT_TRUE(brivel::Package::open(package, clientKeys, "", contents, error)) << error;
        const auto game = brivel::DataModel::create();
        brivel::PlaceInfo info;
        ASSERT_TRUE(brivel::PlaceLoader::load(*game, contents.files->at("place.json"), *contents.files, info, error))
            << error;
        EXPECT_TRUE(game->findService("Workspace")->findFirstChildOfClass("SpawnLocation"));

        const fs::path path = folder / (name + ".bvpk");
        ASSERT_TRUE(ProjectIO::save(project, path, key, 3, error)) << error;
        Project reopened;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(path, reopened, report, error)) << error;
        EXPECT_EQ(report.signature, SignatureStatus::Development);
        EXPECT_TRUE(report.notes.empty());
        EXPECT_EQ(reopened.meta.projectId, project.meta.projectId);
        EXPECT_EQ(reopened.terrain.exists, project.terrain.exists);
    }
}

TEST_F(Templates, TerrainOptionsTakeTheirDefaults) {
    const std::string place = R"("format": 1, "name": "T", "services": {"Workspace": {}})";
    const Project plain = fromTemplate("{" + place + "}");
    EXPECT_FALSE(plain.terrain.exists);
    EXPECT_TRUE(plain.files->empty());

    const Project defaults = fromTemplate("{" + place + R"(, "studioTemplate": {"terrain": {}}})");
    ASSERT_TRUE(defaults.terrain.exists);
    EXPECT_EQ(defaults.terrain.cellsX, 128);
    EXPECT_EQ(defaults.terrain.cellsZ, 128);
    EXPECT_EQ(defaults.terrain.cellSize, 4.0);
    EXPECT_EQ(defaults.terrain.heights.front(), 0.0f);
    EXPECT_EQ(defaults.terrain.materials.front(), projecttest::kGrass);
    EXPECT_EQ(defaults.files->size(), 64u);  // 8 x 8 chunks of one material

    const Project custom = fromTemplate(
        "{" + place +
        R"(, "studioTemplate": {"terrain": {"material": "Sand", "cellsX": 10, "cellsZ": 20, "cellSize": 2, "baseHeight": 5}}})");
    ASSERT_TRUE(custom.terrain.exists);
    EXPECT_EQ(custom.terrain.cellsX, 10);
    EXPECT_EQ(custom.terrain.cellsZ, 20);
    EXPECT_EQ(custom.terrain.cellSize, 2.0);
    EXPECT_EQ(custom.terrain.heights.front(), 5.0f);
    EXPECT_NE(custom.terrain.materials.front(), projecttest::kGrass);

    const Project unknown = fromTemplate("{" + place + R"(, "studioTemplate": {"terrain": {"material": "Cheese", "cellsX": 4, "cellsZ": 4}}})");
    EXPECT_EQ(unknown.terrain.materials.front(), projecttest::kGrass);

    // Options of the wrong shape never break the template.
    for (const char* options : {R"("studioTemplate": {"terrain": 5})", R"("studioTemplate": 7)",
                                R"("studioTemplate": {"terrain": {"material": 3, "cellsX": "wide", "cellsZ": 2, "cellSize": null}})"}) {
        const Project odd = fromTemplate("{" + place + ", " + options + "}");
        EXPECT_EQ(odd.meta.name, "Untitled") << options;
    }
}

TEST_F(Templates, BrokenTemplatesFailAndLeaveTheProject) {
    Project project = projecttest::richProject("Current");
    const auto model = project.dataModel;
    std::string error;
    EXPECT_FALSE(ProjectIO::createFromTemplate("No Such Template", project, error));
    EXPECT_EQ(error, "template not found: " + (ProjectIO::templatesDirectory() / "No Such Template.json").string());
    EXPECT_FALSE(ProjectIO::createFromTemplate("../config/dev_keys", project, error));
    EXPECT_EQ(error.rfind("template not found: ", 0), 0u);

    writeTemplate("bad.json", "{not json");
    EXPECT_FALSE(createFromTemplateFile(folder / "templates" / "bad.json", project, error));
    EXPECT_EQ(error.rfind("template is not valid JSON: ", 0), 0u) << error;

    // A template has no package files for a script to read from.
    writeTemplate("script.json", R"({"services": {"ServerScriptService": {"children": [
        {"class": "Script", "name": "Main", "source": "scripts/Main.luau"}]}}})");
    EXPECT_FALSE(createFromTemplateFile(folder / "templates" / "script.json", project, error));
    EXPECT_EQ(error, "place.json: ServerScriptService/Main: source file 'scripts/Main.luau' is not in the package");

    EXPECT_EQ(project.dataModel, model);
    EXPECT_EQ(project.meta.name, "Current");

    // Inline script text is what templates use.
    const Project scripted = fromTemplate(R"json({"services": {"ServerScriptService": {"children": [
        {"class": "Script", "name": "Main", "sourceText": "print(1)"}]}}})json");
    const auto script = scripted.dataModel->findService("ServerScriptService")->findFirstChild("Main");
    ASSERT_TRUE(script);
    EXPECT_EQ(std::dynamic_pointer_cast<brivel::LuaSourceContainer>(script)->Source, "print(1)");
}

TEST_F(Templates, ACameraTheTemplateNamesCurrentIsSaved) {
    Project project = fromTemplate(R"({"services": {"Workspace": {
        "properties": {"CurrentCamera": {"ref": "cccccccccccccccc"}},
        "children": [{"class": "Camera", "name": "CutsceneCam", "id": "cccccccccccccccc"}]}}})");
    const auto world = project.dataModel->findService("Workspace");
    const auto cutscene = world->findFirstChild("CutsceneCam");
    ASSERT_TRUE(cutscene);
    // The project's edit camera stays current; the place's camera is the user's, and saved.
    EXPECT_NE(world->getProperty("CurrentCamera").asInstance(), cutscene);
    std::string bytes;
    std::string error;
    ASSERT_TRUE(ProjectIO::buildPackage(project, nullptr, bytes, error)) << error;
    const Json place = Json::parse(filesOf(bytes).at("place.json"));
    const Json& children = place["services"]["Workspace"]["children"];
    ASSERT_TRUE(children.is_array());
    const auto saved = std::find_if(children.begin(), children.end(),
                                    [](const Json& child) { return child.value("name", "") == "CutsceneCam"; });
    EXPECT_NE(saved, children.end()) << place.dump();
}

}  // namespace
}  // namespace studio
