// The editor's selection, its whole-state undo and redo, and the project's change marks.
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <nlohmann/json.hpp>

#include "editor_test_support.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/base/Files.h"

namespace studio {
namespace {

using brivel::Vec3;
using editortest::EditorScene;
using editortest::InstancePtr;
using editortest::LogWatch;
using editortest::make;

using EditorSelection = EditorScene;
using EditorHistory = EditorScene;

TEST_F(EditorSelection, SelectToggleAndClearMoveTheRevisionAsDocumented) {
    const std::uint64_t start = editor.selectionRevision;
    editor.clearSelection();  // already empty: nothing moves
    EXPECT_EQ(editor.selectionRevision, start);

    editor.select(block, false);
    editor.select(group, true);
    editor.select(block, true);  // already selected: not stored twice
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Workspace.Block", "Workspace.Group"}));
    EXPECT_EQ(editor.primarySelection(), group);
    EXPECT_EQ(editor.selectionRevision, start + 3);

    editor.toggleSelect(block);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Workspace.Group"}));
    editor.toggleSelect(nullptr);
    EXPECT_EQ(editor.selectionRevision, start + 4);

    editor.select(nullptr, false);
    EXPECT_TRUE(editor.selection().empty());
    EXPECT_EQ(editor.selectionRevision, start + 5);
    EXPECT_EQ(editor.primarySelection(), nullptr);
}

TEST_F(EditorSelection, SetSelectionKeepsDuplicatesAndGoneInstancesDropOut) {
    editor.setSelection({block, nullptr, block, inner, stash});
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Workspace.Block", "Workspace.Block", "Workspace.Group.Inner",
                                                          "ReplicatedStorage.Stash"}));
    inner->destroy();
    stash->setParent(nullptr);
    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Workspace.Block", "Workspace.Block"}));
    EXPECT_EQ(editor.selected.size(), 4u);  // the weak entries stay stored
    EXPECT_FALSE(editor.isSelected(inner.get()));
    EXPECT_TRUE(editor.isSelected(block.get()));
    // The root is never selected.
    editor.select(model, false);
    EXPECT_TRUE(editor.selection().empty());
}

TEST_F(EditorSelection, PartsAndBoundsCoverEachPartOnce) {
    editor.setSelection({group, inner, block});
    const auto parts = editor.selectedParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], inner.get());
    EXPECT_EQ(parts[1], block.get());

    struct Case {
        const char* name;
        double yaw;
        Vec3 size;
    };
    for (const Case& c : {Case{"unrotated", 0, {4, 1, 2}}, Case{"quarter turn about Y", std::numbers::pi / 2, {2, 1, 4}}}) {
        SCOPED_TRACE(c.name);
        brivel::CFrame frame = brivel::CFrame::fromEulerYXZ(0, c.yaw, 0);
        asPart(block).setCFrame(frame);
        asPart(block).setSize({4, 1, 2});
        editor.select(block, false);
        Vec3 center{9, 9, 9};
        Vec3 size;
        ASSERT_TRUE(editor.selectionBounds(center, size));
        EXPECT_NEAR(center.x, 0, 1e-9);
        EXPECT_NEAR(center.y, 0, 1e-9);
        EXPECT_NEAR(center.z, 0, 1e-9);
        EXPECT_NEAR(size.x, c.size.x, 1e-9);
        EXPECT_NEAR(size.y, c.size.y, 1e-9);
        EXPECT_NEAR(size.z, c.size.z, 1e-9);
    }

    editor.select(stash, false);
    Vec3 center{7, 7, 7};
    Vec3 size{7, 7, 7};
    EXPECT_FALSE(editor.selectionBounds(center, size));
    EXPECT_EQ(center, (Vec3{7, 7, 7}));
}

TEST_F(EditorHistory, UndoAndRedoOnEmptyStacksDoNothing) {
    LogWatch log;
    EXPECT_FALSE(editor.undo());
    EXPECT_FALSE(editor.redo());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(editor.project.dirty);
}

TEST_F(EditorHistory, UndoOfAnInsertRestoresTreeAndSelectionAndRedoBringsTheSameIds) {
    editor.select(group, false);
    const std::string groupId = editor.project.ids.ensureId(group.get());
    const std::string before = placeText();
    const InstancePtr part = editor.insertObject("Part", nullptr, std::nullopt, true);
    ASSERT_TRUE(part);
    const std::string partId = editor.project.ids.find(part.get());
    ASSERT_EQ(partId.size(), 16u);
    const std::string after = placeText();
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Insert Part");

    LogWatch log;
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(placeText(), before);
    EXPECT_EQ(editor.findByFullName("Workspace.Group.Part"), nullptr);
    ASSERT_EQ(editor.selection().size(), 1u);
    EXPECT_EQ(editor.project.ids.find(editor.selection()[0].get()), groupId);
    EXPECT_NE(editor.selection()[0], group);  // a new tree: the old instances are not used again
    EXPECT_EQ(editor.redoStack.size(), 1u);

    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(placeText(), after);
    const InstancePtr back = editor.findByFullName("Workspace.Group.Part");
    ASSERT_TRUE(back);
    EXPECT_EQ(editor.project.ids.find(back.get()), partId);
    EXPECT_EQ(editor.project.ids.resolve(partId), back);
    EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{back}));

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Undo: Insert Part");
    EXPECT_EQ(lines[1].text, "Redo: Insert Part");
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, OutputLevel::Info);
        EXPECT_EQ(line.category, "Studio");
    }
}

TEST_F(EditorHistory, TheSelectionAfterUndoHoldsOnlyLiveInstancesOfTheNewTree) {
    editor.setSelection({block, inner});
    editor.deleteSelection();
    editor.setSelection({group});
    ASSERT_TRUE(editor.undo());
    const std::weak_ptr<brivel::DataModel> oldTree = model;
    model.reset();
    workspace.reset();
    block.reset();
    group.reset();
    inner.reset();
    menus.reset();
    hud.reset();
    stash.reset();
    EXPECT_TRUE(oldTree.expired());  // nothing inside the editor held on to it

    EXPECT_EQ(selectionNames(), (std::vector<std::string>{"Workspace.Block", "Workspace.Group.Inner"}));
    for (const auto& instance : editor.selection()) {
        EXPECT_FALSE(instance->isDestroyed());
        EXPECT_EQ(instance->dataModel(), editor.project.dataModel.get());
    }
    // The selection as it was when the undo began comes back with the redo.
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(selectionNames(), std::vector<std::string>{"Workspace.Group"});
}

TEST_F(EditorHistory, ReferencesBetweenInstancesSurviveUndoAndRedo) {
    const InstancePtr pointer = make("ObjectValue", "Pointer", stash);
    pointer->setProperty("Value", brivel::Value(inner));
    group->setProperty("PrimaryPart", brivel::Value(inner));
    editor.select(block, false);
    editor.deleteSelection();
    ASSERT_TRUE(editor.undo());
    ASSERT_TRUE(editor.redo());
    ASSERT_TRUE(editor.undo());

    const InstancePtr newInner = editor.findByFullName("Workspace.Group.Inner");
    ASSERT_TRUE(newInner);
    EXPECT_NE(newInner, inner);
    EXPECT_EQ(editor.findByFullName("ReplicatedStorage.Stash.Pointer")->getProperty("Value").asInstance(), newInner);
    EXPECT_EQ(editor.findByFullName("Workspace.Group")->getProperty("PrimaryPart").asInstance(), newInner);
}

TEST_F(EditorHistory, NewStepsEmptyTheRedoHistoryAndCancelWithdrawsTheNewest) {
    editor.beginChange("First");
    editor.beginChange("Second");
    ASSERT_TRUE(editor.undo());
    ASSERT_EQ(editor.redoStack.size(), 1u);
    editor.beginChange("Third");
    EXPECT_TRUE(editor.redoStack.empty());
    ASSERT_EQ(editor.undoStack.size(), 2u);
    editor.cancelChange();
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "First");
    EXPECT_TRUE(editor.redoStack.empty());
    editor.cancelChange();
    editor.cancelChange();  // nothing left: no effect
    EXPECT_TRUE(editor.undoStack.empty());
}

TEST_F(EditorHistory, TheStepLimitDropsTheOldestSteps) {
    for (int step = 0; step <= 200; ++step) editor.beginChange("Step " + std::to_string(step));
    ASSERT_EQ(editor.undoStack.size(), 200u);
    EXPECT_EQ(editor.undoStack.front().name, "Step 1");
    EXPECT_EQ(editor.undoStack.back().name, "Step 200");
}

TEST(EditorHistoryLimits, TheByteLimitDropsOldStepsButNeverTheNewest) {
    auto step = [](const char* name, std::size_t placeBytes, std::size_t terrainBytes) {
        Snapshot snapshot;
        snapshot.name = name;
        snapshot.placeJson.assign(placeBytes, 'p');
        snapshot.terrainJson.assign(terrainBytes, 't');
        snapshot.selectedIds.assign(50, std::string(16, 'a'));  // ids and names are not counted
        return snapshot;
    };
    struct Case {
        const char* name;
        std::vector<Snapshot> steps;
        std::size_t maxSteps;
        std::uint64_t maxBytes;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"within both limits", {step("a", 40, 10), step("b", 50, 0)}, 5, 100, {"a", "b"}},
        {"one over the count", {step("a", 1, 0), step("b", 1, 0), step("c", 1, 0)}, 2, 100, {"b", "c"}},
        {"bytes over: oldest go", {step("a", 60, 0), step("b", 30, 10), step("c", 50, 0)}, 5, 100, {"b", "c"}},
        {"a lone oversized step stays", {step("big", 500, 500)}, 5, 100, {"big"}},
        {"the next step drops it", {step("big", 500, 500), step("small", 1, 0)}, 5, 100, {"small"}},
        {"a new oversized step drops all before it", {step("a", 10, 0), step("b", 10, 0), step("big", 200, 0)}, 5, 100,
         {"big"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<Snapshot> history(c.steps.begin(), c.steps.end());
        trimHistory(history, c.maxSteps, c.maxBytes);
        std::vector<std::string> names;
        for (const Snapshot& s : history) names.push_back(s.name);
        EXPECT_EQ(names, c.kept);
    }
    EXPECT_EQ(kMaxUndoSteps, 200u);
    EXPECT_EQ(kMaxUndoBytes, 512u * 1024 * 1024);
}

TEST_F(EditorHistory, AStepThatCannotBeRebuiltIsDroppedWithTheCurrentState) {
    struct Case {
        const char* name;
        bool redo;
        std::string placeJson;
        std::vector<std::string> expectedLog;
    };
    const std::vector<Case> cases = {
        {"undo of unreadable text", false, "{not json", {"Undo failed: "}},
        {"redo of a place of another format", true, R"({"format": 2, "services": {}})", {"Undo failed: "}},
        {"undo of a failed snapshot", false, "", {}},
        {"redo of a failed snapshot", true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.resetHistory();
        editor.project.dirty = false;
        editor.select(block, false);
        Snapshot good;
        good.name = "Good";
        good.placeJson = placeText();
        Snapshot bad;
        bad.name = "Bad";
        bad.placeJson = c.placeJson;
        std::deque<Snapshot>& from = c.redo ? editor.redoStack : editor.undoStack;
        std::deque<Snapshot>& other = c.redo ? editor.undoStack : editor.redoStack;
        from = {good, bad};
        other = {good};
        const auto tree = editor.project.dataModel;
        const std::uint64_t changes = editor.project.changeCounter;

        LogWatch log;
        EXPECT_FALSE(c.redo ? editor.redo() : editor.undo());
        EXPECT_EQ(editor.project.dataModel, tree);
        EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{block}));
        EXPECT_FALSE(editor.project.dirty);
        EXPECT_EQ(editor.project.changeCounter, changes);
        ASSERT_EQ(from.size(), 1u);
        EXPECT_EQ(from.back().name, "Good");
        EXPECT_EQ(other.size(), 1u);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), c.expectedLog.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text.rfind(c.expectedLog[i], 0), 0u) << lines[i].text;
            EXPECT_EQ(lines[i].level, OutputLevel::Error);
        }
    }
}

TEST_F(EditorHistory, RestoreMarksTheProjectChangedEvenWhenTheStateIsTheSavedOne) {
    editor.project.dirty = false;
    const std::uint64_t changes = editor.project.changeCounter;
    const std::uint64_t files = editor.project.filesRevision;
    const std::uint64_t selection = editor.selectionRevision;
    ASSERT_TRUE(editor.restore(editor.capture("Same")));
    EXPECT_TRUE(editor.project.dirty);
    EXPECT_EQ(editor.project.changeCounter, changes + 1);
    EXPECT_EQ(editor.project.filesRevision, files + 1);
    EXPECT_EQ(editor.selectionRevision, selection + 1);
}

TEST_F(EditorHistory, TerrainIsCapturedCompactAndBakedAgainOnRestore) {
    editor.project.terrain.create(20, 20, 4, 2, 1280);
    TerrainBaker::bake(editor.project.terrain, *editor.project.dataModel, ChunkPartIds(editor.project.ids),
                       *editor.project.files, {}, true, editor.project.terrainRevision);
    const std::string terrainBefore = editor.project.terrain.toJson().dump();

    editor.beginChange("Terrain Raise");
    const Snapshot& step = editor.undoStack.back();
    EXPECT_EQ(step.terrainJson, terrainBefore);
    EXPECT_EQ(step.terrainJson.find('\n'), std::string::npos);
    editor.project.terrain.clear();
    TerrainBaker::bake(editor.project.terrain, *editor.project.dataModel, ChunkPartIds(editor.project.ids),
                       *editor.project.files, {}, true, editor.project.terrainRevision);

    const std::uint64_t revision = editor.project.terrainRevision;
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(editor.project.terrain.toJson().dump(), terrainBefore);
    EXPECT_GT(editor.project.terrainRevision, revision);
    // Every chunk part of the rebuilt tree shows a file that is in the package.
    const InstancePtr folder = TerrainBaker::folder(*editor.project.dataModel, false);
    ASSERT_TRUE(folder);
    ASSERT_FALSE(folder->children().empty());
    for (const auto& chunk : folder->children()) {
        const std::string mesh = chunk->getProperty("MeshId").get<std::string>();
        ASSERT_EQ(mesh.rfind("bvasset://", 0), 0u);
        EXPECT_TRUE(editor.project.files->contains(mesh.substr(10))) << mesh;
    }
    // The redo side holds the state without terrain; a snapshot whose terrain does not read
    // restores the scene without terrain.
    EXPECT_TRUE(editor.redoStack.back().terrainJson.empty());
    Snapshot broken = editor.capture("Broken");
    broken.terrainJson = "{\"format\": \"nonsense\"";
    ASSERT_TRUE(editor.restore(broken));
    EXPECT_FALSE(editor.project.terrain.exists);
}

// A chunk part copied out of the terrain folder shows the chunk's file. Undo and redo bake the
// terrain anew; the copy's file stays while the scene or a step of the history names it, so the
// saved package holds every mesh file its place names.
TEST_F(EditorHistory, ACopiedChunksMeshFileOutlivesUndoAndRedoIntoTheSavedPackage) {
    Project& project = editor.project;
    editor.beginChange("Generate terrain");
    project.terrain.create(32, 32, 4, 0, 1280);
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    const InstancePtr chunk = editor.findByFullName("Workspace.Terrain.Chunk_0_0_Grass");
    ASSERT_TRUE(chunk);
    editor.select(chunk, false);
    editor.copySelection();
    editor.pasteInto(project.dataModel->findService("ReplicatedStorage"));
    ASSERT_TRUE(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"));

    // Every MeshId in the saved place names a file of the package.
    const auto everyMeshIsSaved = [&](const char* when, int expectedMeshes = 5) {
        SCOPED_TRACE(when);
        char pattern[] = "/tmp/editor-history-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        const std::filesystem::path path = std::filesystem::path(pattern) / "Chunks.bvpk";
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ProjectIO::save(project, path, editor.signingKey, 0, error, &warnings)) << error;
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        std::string bytes;
        ASSERT_TRUE(readFile(path, bytes));
        std::filesystem::remove_all(pattern);
        BvpkArchive archive;
        ASSERT_TRUE(Bvpk::parse(bytes, archive, error)) << error;
        const nlohmann::json place = nlohmann::json::parse(archive.files.at("place.json"));
        std::vector<const nlohmann::json*> pending = {&place};
        int meshes = 0;
        while (!pending.empty()) {
            const nlohmann::json* node = pending.back();
            pending.pop_back();
            if (node->is_object() && node->contains("MeshId")) {
                const std::string id = node->at("MeshId").get<std::string>();
                ++meshes;
                EXPECT_TRUE(archive.files.contains(id.substr(10))) << id;
            }
            if (node->is_structured())
                for (const nlohmann::json& child : *node) pending.push_back(&child);
        }
        // The terrain's four chunks and the copy.
        EXPECT_EQ(meshes, expectedMeshes);
    };
    ASSERT_TRUE(editor.undo());
    EXPECT_FALSE(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"));
    ASSERT_TRUE(editor.redo());
    ASSERT_TRUE(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"));
    everyMeshIsSaved("after undo and redo");
    // Twice over, with a save between.
    ASSERT_TRUE(editor.undo());
    ASSERT_TRUE(editor.redo());
    everyMeshIsSaved("after a second undo and redo");

    // Baked anew, the terrain no longer shows the copy's file; the copy deleted, nothing does.
    // A save leaves the file out of the package, and undo brings the copy back with its file.
    editor.beginChange("Generate terrain");
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    editor.select(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"), false);
    editor.deleteSelection();
    everyMeshIsSaved("with the copy deleted", 4);
    ASSERT_TRUE(editor.undo());
    ASSERT_TRUE(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"));
    everyMeshIsSaved("with the copy brought back");
}

// A part of the user's in the terrain folder that shows a chunk file (a chunk part copied and
// renamed) is no chunk part: the bakes of undo and redo leave it, and its file stays while a step
// of the history names it, so undoing its deletion brings it back with its mesh.
TEST_F(EditorHistory, AUsersPartInTheTerrainFolderComesBackWithItsChunkFile) {
    Project& project = editor.project;
    project.terrain.create(32, 32, 4, 0, 1280);
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    const InstancePtr folder = TerrainBaker::folder(*project.dataModel, false);
    ASSERT_TRUE(folder);
    const InstancePtr cliff = folder->findFirstChild("Chunk_0_0_Grass")->clone();
    cliff->setName("Cliff");
    cliff->setParent(folder);
    const std::string meshId = cliff->getProperty("MeshId").get<std::string>();
    ASSERT_EQ(meshId, "bvasset://terrain/meshes/c0_0_1280_r1.obj");

    editor.select(cliff, false);
    editor.deleteSelection();
    // Baked anew: nothing in the scene shows the copy's file any more.
    editor.beginChange("Generate terrain");
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    editor.pruneChunkFiles();
    ASSERT_FALSE(editor.findByFullName("Workspace.Terrain.Cliff"));

    ASSERT_TRUE(editor.undo());
    ASSERT_TRUE(editor.undo());
    const InstancePtr back = editor.findByFullName("Workspace.Terrain.Cliff");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getProperty("MeshId").get<std::string>(), meshId);
    EXPECT_TRUE(project.files->contains(meshId.substr(10)));
    ASSERT_TRUE(editor.redo());
    EXPECT_FALSE(editor.findByFullName("Workspace.Terrain.Cliff"));
    ASSERT_TRUE(editor.undo());
    ASSERT_TRUE(editor.findByFullName("Workspace.Terrain.Cliff"));
    EXPECT_TRUE(project.files->contains(meshId.substr(10)));
}

TEST_F(EditorHistory, ReplaceProjectStartsAfreshButKeepsTheNewProjectsMarks) {
    editor.select(block, false);
    editor.beginChange("Something");
    editor.copySelection();
    editor.openScript(make("Script", "S", workspace), 3);
    editor.undo();
    editor.beginChange("Again");

    Project fresh;
    fresh.changeCounter = 7;
    fresh.filesRevision = 4;
    const std::uint64_t selection = editor.selectionRevision;
    editor.replaceProject(std::move(fresh));
    EXPECT_FALSE(editor.project.dirty);
    EXPECT_EQ(editor.project.changeCounter, 7u);
    EXPECT_EQ(editor.project.filesRevision, 5u);
    EXPECT_EQ(editor.selectionRevision, selection + 1);
    EXPECT_TRUE(editor.selected.empty());
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_TRUE(editor.redoStack.empty());
    EXPECT_TRUE(editor.clipboard.empty());
    EXPECT_TRUE(editor.scriptRequests.empty());
    EXPECT_EQ(editor.findByFullName("Workspace.Block"), nullptr);
}

}  // namespace
}  // namespace studio
