// The terrain editor: each brush on a known heightfield, strokes as undo steps with their bakes and
// files, the window's Generate, Clear, brush buttons and clamped fields, and a sculpted terrain
// saved, reopened and played by the engine.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "PanelFixture.h"
#include "ViewportFixture.h"
#include "terrain/ClientPlay.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/TempDataFolder.h"

namespace studio::test {
namespace {

using brivel::Vec3;

constexpr std::uint16_t kGrass = 1280;
constexpr std::uint16_t kSand = 1296;
constexpr const char* kMeshes = "terrain/meshes/";

// The chunk files of the package, by path.
std::map<std::string, std::string> chunkFiles(const Project& project) {
    std::map<std::string, std::string> found;
    for (const auto& [path, bytes] : *project.files) {
        if (path.rfind(kMeshes, 0) == 0) found.emplace(path, bytes);
    }
    return found;
}

// The terrain parts by name with the text of the file each shows; a part whose file is missing
// shows "<missing>".
std::map<std::string, std::string> partMeshes(const Project& project) {
    std::map<std::string, std::string> found;
    const auto folder = TerrainBaker::folder(*project.dataModel, false);
    if (!folder) return found;
    for (const auto& child : folder->children()) {
        const auto* part = dynamic_cast<const brivel::MeshPart*>(child.get());
        if (!part) continue;
        std::string path = part->MeshId;
        if (path.rfind("bvasset://", 0) == 0) path.erase(0, 10);
        const auto file = project.files->find(path);
        found[child->Name] = file == project.files->end() ? "<missing>" : file->second;
    }
    return found;
}

// An editor over an empty project, the context with the Terrain tool, and the terrain editor.
class TerrainEditorTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        context.tool = EditTool::Terrain;
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(420, 760));
            terrainEditor.drawPanel(context, &open);
        };
    }

    TerrainData& terrain() { return editor.project.terrain; }
    float height(int x, int z) { return terrain().heights[static_cast<std::size_t>(z) * (terrain().cellsX + 1) + x]; }
    std::uint16_t cell(int x, int z) { return terrain().materials[static_cast<std::size_t>(z) * terrain().cellsX + x]; }

    // Generates a flat Grass terrain of `cells` x `cells` cells of 4 studs at height 0 as the
    // Generate button does.
    void generate(int cells) {
        terrainEditor.genCellsX = cells;
        terrainEditor.genCellsZ = cells;
        terrainEditor.genCellSize = 4;
        terrainEditor.genBaseHeight = 0;
        terrainEditor.material = kGrass;
        terrainEditor.generate(context);
    }

    // One frame of the viewport's call with a ray straight down onto world (x, z).
    void frameAt(double x, double z, bool down, bool clicked, float dt = 0.02f) {
        terrainEditor.viewportInput(context, {x, 200, z}, {0, -1, 0}, true, down, clicked, dt);
    }

    // A whole stroke at (x, z): the click frame, `frames` held frames, the release.
    void stroke(double x, double z, int frames, float dt = 0.02f) {
        frameAt(x, z, true, true, dt);
        for (int i = 0; i < frames; ++i) frameAt(x, z, true, false, dt);
        frameAt(x, z, false, false, dt);
    }

    // A point over the window's item `id`, found by moving the mouse over the window; (-1, -1)
    // when none is.
    ImVec2 findId(ImGuiWindow* window, ImGuiID id) {
        const ImRect rect = window->Rect();
        for (float y = rect.Min.y + 2; y < rect.Max.y; y += 3) {
            for (float x = rect.Min.x + 10; x < rect.Max.x; x += 40) {
                ui.moveMouse(ImVec2(x, y));
                ui.frame(draw);
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return ImVec2(-1, -1);
    }

    // The centre of the panel's widget with that label; fails the test when it is not drawn.
    ImVec2 widget(const char* label) {
        ui.frame(draw);
        const ImVec2 at = findInWindow(ImGui::FindWindowByName("Terrain Editor"), label, draw);
        EXPECT_GE(at.x, 0) << label << " is not drawn";
        return at;
    }

    // Opens what the project's save would write, with `spoil` applied to the package's files, in
    // place of the project; the open says once that it regenerated the terrain's meshes.
    void reopen(const std::function<void(PackageFiles&)>& spoil) {
        PackageFiles files;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(ProjectIO::assembleFiles(editor.project, files, warnings, error)) << error;
        spoil(files);
        std::string bytes;
        ASSERT_TRUE(Bvpk::buildBody(files, bytes, error)) << error;
        Project opened;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::loadFromBytes(bytes, opened, report, error)) << error;
        EXPECT_EQ(std::count(report.notes.begin(), report.notes.end(),
                             "Terrain meshes were regenerated from terrain/terrain.json"),
                  1);
        editor.replaceProject(std::move(opened));
    }

    TerrainEditor terrainEditor;
    bool open = true;
    std::function<void()> draw;
};

// --- Brushes ---

struct BrushCase {
    const char* name;
    TerrainBrush brush;
    Vec3 point;
    float size;
    float strength;
    std::function<void(TerrainData&)> setup;  // on a flat 8 x 8 Grass grid at 0, 4-stud cells, origin -16
    std::vector<std::tuple<int, int, float>> heights;           // vertex x, z, expected height
    std::vector<std::tuple<int, int, std::uint16_t>> materials;  // cell x, z, expected material
};

TEST_F(TerrainEditorTest, EachBrushOnAKnownHeightfield) {
    // Vertex (4, 4) is the world origin; (5, 4) lies 4 studs away, (6, 4) 8 studs. With frame time
    // 0.1 and strength 1, s = 0.1; at 4 of 8 studs the weight is (1 - 0.25)^2 = 0.5625.
    const auto none = [](TerrainData&) {};
    const std::vector<BrushCase> cases = {
        {"Raise lifts the centre by 24 s and nothing at the rim", TerrainBrush::Raise, {0, 0, 0}, 8, 1, none,
         {{4, 4, 2.4f}, {5, 4, 1.35f}, {6, 4, 0.0f}, {4, 6, 0.0f}}, {}},
        {"Lower sinks the centre by 24 s", TerrainBrush::Lower, {0, 0, 0}, 8, 1, none,
         {{4, 4, -2.4f}, {5, 4, -1.35f}, {6, 4, 0.0f}}, {}},
        {"Lower stops half a stud above the underside", TerrainBrush::Lower, {0, -7, 0}, 8, 1,
         [](TerrainData& t) { t.heights[4 * 9 + 4] = -7.2f; },
         {{4, 4, -7.5f}, {5, 4, -1.35f}}, {}},
        {"Flatten pulls toward the stroke's starting height", TerrainBrush::Flatten, {0, 10, 0}, 8, 1,
         [](TerrainData& t) { t.heights[4 * 9 + 4] = 10; },
         // flattenHeight is 2 (set below), not the brush point's 10.
         {{4, 4, 3.6f}, {5, 4, 0.9f}, {6, 4, 0.0f}}, {}},
        {"Smooth lowers a spike toward its neighbourhood's mean", TerrainBrush::Smooth, {0, 9, 0}, 8, 1,
         [](TerrainData& t) { t.heights[4 * 9 + 4] = 9; },
         // Means of the pre-brush heights: 1 around the spike and its neighbours.
         {{4, 4, 2.6f}, {5, 4, 0.45f}, {5, 5, 0.2f}, {6, 4, 0.0f}, {3, 3, 0.2f}}, {}},
        {"Paint changes ground cells within the radius, not holes", TerrainBrush::Paint, {0, 0, 0}, 4, 1,
         [](TerrainData& t) { t.materials[4 * 8 + 4] = 0; },
         {{4, 4, 0.0f}},
         {{3, 3, kSand}, {4, 3, kSand}, {3, 4, kSand}, {4, 4, 0}, {5, 4, kGrass}, {2, 3, kGrass}}},
        {"Erase makes holes of the cells within the radius", TerrainBrush::Erase, {0, 0, 0}, 4, 1, none,
         {{4, 4, 0.0f}}, {{3, 3, 0}, {4, 3, 0}, {3, 4, 0}, {4, 4, 0}, {5, 4, kGrass}}},
        {"Draw fills a hole and raises its corners toward the target", TerrainBrush::Draw, {2, 0, 2}, 1, 1,
         [](TerrainData& t) { t.materials[4 * 8 + 4] = 0; },
         // V = 1 * 1 * 1 * 0.5 = 0.5; F = 0.6: each corner to 0 + 0.5 * 0.6 + 0.01.
         {{4, 4, 0.31f}, {5, 4, 0.31f}, {4, 5, 0.31f}, {5, 5, 0.31f}, {6, 4, 0.0f}, {3, 4, 0.0f}},
         {{4, 4, kSand}, {3, 4, kGrass}}},
        {"Draw never lowers ground above its target", TerrainBrush::Draw, {2, 0, 2}, 1, 1,
         [](TerrainData& t) { t.heights[4 * 9 + 4] = 3; },
         {{4, 4, 3.0f}, {5, 4, 0.31f}}, {{4, 4, kGrass}}},
        {"A brush wholly outside the grid changes nothing", TerrainBrush::Raise, {100, 0, 100}, 8, 1, none,
         {{8, 8, 0.0f}}, {}},
    };
    for (const BrushCase& c : cases) {
        SCOPED_TRACE(c.name);
        terrain().create(8, 8, 4, 0, kGrass);
        c.setup(terrain());
        terrainEditor.tool = c.brush;
        terrainEditor.brushSize = c.size;
        terrainEditor.strength = c.strength;
        terrainEditor.material = kSand;
        terrainEditor.flattenHeight = 2;
        terrainEditor.apply(context, c.point, 0.1f);
        for (const auto& [x, z, expected] : c.heights) EXPECT_NEAR(height(x, z), expected, 1e-4) << x << ", " << z;
        for (const auto& [x, z, expected] : c.materials) EXPECT_EQ(cell(x, z), expected) << x << ", " << z;
    }
}

TEST_F(TerrainEditorTest, AVertexOnAChunkEdgeMarksTheNeighbouringChunk) {
    terrain().create(32, 32, 4, 0, kGrass);  // chunks of 16 cells: vertex x = 16 is their shared edge
    terrainEditor.tool = TerrainBrush::Raise;
    terrainEditor.brushSize = 1;
    terrainEditor.sinceBake = 0;
    terrainEditor.apply(context, {0, 0, -32}, 0.01f);  // vertex (16, 8)
    EXPECT_GT(height(16, 8), 0.0f);
    EXPECT_EQ(terrainEditor.pendingChunks, (TerrainEditor::ChunkSet{{0, 0}, {1, 0}}));
}

// --- Strokes ---

TEST_F(TerrainEditorTest, AStrokeIsOneUndoStepAndUndoRestoresHeightsMaterialsAndFiles) {
    generate(32);
    const std::vector<float> flatHeights = terrain().heights;
    const std::map<std::string, std::string> flatMeshes = partMeshes(editor.project);
    ASSERT_EQ(flatMeshes.size(), 4u);

    // A Raise stroke over the corner of four chunks, then an Erase stroke of a patch.
    terrainEditor.tool = TerrainBrush::Raise;
    const std::uint64_t filesBefore = editor.project.filesRevision;
    stroke(0, 0, 10);
    EXPECT_FALSE(terrainEditor.stroking);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Terrain Raise"}));
    EXPECT_GT(height(16, 16), 1.0f);
    EXPECT_GT(editor.project.filesRevision, filesBefore);
    EXPECT_TRUE(editor.project.dirty);
    const std::vector<float> raisedHeights = terrain().heights;
    const std::map<std::string, std::string> raisedMeshes = partMeshes(editor.project);
    // The parts show the raised ground, and the intermediate bakes' files are gone.
    EXPECT_NE(raisedMeshes, flatMeshes);
    for (const auto& [name, text] : raisedMeshes) EXPECT_NE(text, "<missing>") << name;
    EXPECT_EQ(chunkFiles(editor.project).size(), raisedMeshes.size());

    terrainEditor.tool = TerrainBrush::Erase;
    terrainEditor.brushSize = 6;
    stroke(-40, -40, 2);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Terrain Raise", "Terrain Erase"}));
    EXPECT_EQ(cell(5, 5), 0);
    const std::map<std::string, std::string> erasedMeshes = partMeshes(editor.project);
    EXPECT_NE(erasedMeshes.at("Chunk_0_0_Grass"), raisedMeshes.at("Chunk_0_0_Grass"));

    // Undo the Erase: the cells and the chunk's part as they were after the Raise.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(cell(5, 5), kGrass);
    EXPECT_EQ(terrain().heights, raisedHeights);
    EXPECT_EQ(partMeshes(editor.project), raisedMeshes);
    EXPECT_EQ(chunkFiles(editor.project).size(), raisedMeshes.size());

    // Undo the Raise: flat again, parts and files included; redo brings it back.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(terrain().heights, flatHeights);
    EXPECT_EQ(partMeshes(editor.project), flatMeshes);
    EXPECT_EQ(chunkFiles(editor.project).size(), flatMeshes.size());
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(terrain().heights, raisedHeights);
    EXPECT_EQ(partMeshes(editor.project), raisedMeshes);
}

// A chunk part pasted into ReplicatedStorage keeps its mesh file through the steps that prune.
TEST_F(TerrainEditorTest, AChunkCopiedOutOfTheWorkspaceKeepsItsFile) {
    generate(16);
    const auto folder = TerrainBaker::folder(*editor.project.dataModel, false);
    ASSERT_TRUE(folder);
    editor.select(folder->findFirstChild("Chunk_0_0_Grass"), false);
    editor.copySelection();
    editor.pasteInto(editor.project.dataModel->findService("ReplicatedStorage"));
    const auto copy =
        std::dynamic_pointer_cast<brivel::MeshPart>(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"));
    ASSERT_TRUE(copy);
    const std::string path = copy->MeshId.substr(std::string("bvasset://").size());
    // Regenerate bakes new files and prunes; Undo restores the paste and prunes again.
    generate(16);
    EXPECT_EQ(editor.project.files->count(path), 1u) << path;
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Paste"}));
    EXPECT_TRUE(editor.findByFullName("ReplicatedStorage.Chunk_0_0_Grass"));
    EXPECT_EQ(editor.project.files->count(path), 1u) << path;
}

// Generate keeps the project's chunk size while the bake fits the package, cuts the chunks coarser
// when it does not, and makes no terrain that could never be saved.
TEST_F(TerrainEditorTest, GenerateBakesOnlyWhatThePackageCanHold) {
    // One-cell chunks, as a small terrain opened from a file may have them.
    editor.project.terrain.chunkCells = 1;
    generate(32);
    EXPECT_EQ(terrain().chunkCells, 1);
    EXPECT_EQ(chunkFiles(editor.project).size(), 32u * 32u);

    // 320 x 320 one-cell chunks would be more files than a package holds.
    generate(320);
    EXPECT_EQ(terrain().chunkCells, 16);
    EXPECT_EQ(chunkFiles(editor.project).size(), 20u * 20u);
    EXPECT_EQ(lastLogLine(), "Generated 320x320 terrain");

    // A package full of other files has no room for any terrain: nothing happens, and says why.
    const std::size_t steps = editor.undoStack.size();
    const std::vector<float> heights = terrain().heights;
    for (int i = 0; i < 100000; ++i) (*editor.project.files)["filler/" + std::to_string(i)] = "x";
    generate(16);
    EXPECT_EQ(lastLogLine(), "Cannot generate terrain: a terrain of 16 x 16 cells with these materials needs more "
                             "package files than the 0 left at every chunk size, so it could never be saved");
    EXPECT_EQ(editor.undoStack.size(), steps);
    EXPECT_EQ(terrain().cellsX, 320);
    EXPECT_TRUE(terrain().heights == heights);
}

TEST_F(TerrainEditorTest, AStrokeThatChangesNothingLeavesNoStep) {
    generate(16);
    const std::uint64_t changes = editor.project.changeCounter;
    const std::uint64_t revision = editor.project.terrainRevision;
    const auto files = chunkFiles(editor.project);

    // Paint Grass over Grass, then Paint over holes only, then a brush point outside the grid.
    terrainEditor.tool = TerrainBrush::Paint;
    terrainEditor.material = kGrass;
    stroke(0, 0, 5);
    terrain().materials.assign(terrain().materials.size(), 0);
    terrainEditor.material = kSand;
    stroke(0, 0, 5);
    terrainEditor.tool = TerrainBrush::Raise;
    stroke(500, 500, 5);

    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain"}));
    EXPECT_EQ(editor.project.changeCounter, changes);
    EXPECT_EQ(editor.project.terrainRevision, revision);
    EXPECT_EQ(chunkFiles(editor.project), files);
}

TEST_F(TerrainEditorTest, ADrawStrokeOverHighGroundKeepsItsStepAndBakesTheMarkedChunks) {
    generate(16);  // -32 to 32 on both axes
    // Ground at 20 but for the middle vertex, whose height is the fallback plane's.
    terrain().heights.assign(terrain().heights.size(), 20.0f);
    terrain().heights[terrain().heights.size() / 2] = 0;
    const std::vector<float> high = terrain().heights;
    const std::uint64_t revision = editor.project.terrainRevision;
    terrainEditor.tool = TerrainBrush::Draw;
    terrainEditor.brushSize = 20;
    // Beside the grid the brush point is on the plane at 0: the target, at most 5 above it, stays
    // below the ground of the corner cells it reaches.
    stroke(40, 40, 5);
    EXPECT_EQ(terrain().heights, high);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Terrain Draw"}));
    EXPECT_EQ(editor.project.terrainRevision, revision + 1) << "the one chunk baked once, at the end";
}

TEST_F(TerrainEditorTest, BakesAtMostEveryFiftyMillisecondsOfStrokeTime) {
    generate(16);  // one chunk: each bake writes one file
    terrainEditor.tool = TerrainBrush::Raise;
    terrainEditor.sinceBake = 0;
    const std::uint64_t start = editor.project.terrainRevision;
    frameAt(0, 0, true, true, 0.01f);
    for (int i = 0; i < 30; ++i) frameAt(0, 0, true, false, 0.01f);
    // 0.31 s of stroke time: five or six bakes (the sum of 0.01 s steps may fall just short of 0.05).
    const std::uint64_t during = editor.project.terrainRevision - start;
    EXPECT_GE(during, 5u);
    EXPECT_LE(during, 6u);
    EXPECT_GT(chunkFiles(editor.project).size(), 1u) << "each bake writes a new file name";
    frameAt(0, 0, false, false, 0.01f);
    EXPECT_EQ(chunkFiles(editor.project).size(), 1u) << "the end of the stroke prunes the old ones";
}

TEST_F(TerrainEditorTest, TheBrushPointFallsBackToTheMiddlePlane) {
    generate(16);  // 64 studs across, at height 0
    terrainEditor.tool = TerrainBrush::Raise;
    // A ray that passes beside the terrain meets the plane y = 0 far outside it: a stroke starts.
    terrainEditor.viewportInput(context, {0, 10, 0}, Vec3{1, -0.05, 0}.normalized(), true, true, true, 0.02f);
    EXPECT_TRUE(terrainEditor.hoverValid);
    EXPECT_NEAR(terrainEditor.hoverPoint.x, 200, 1e-6);
    EXPECT_NEAR(terrainEditor.hoverPoint.y, 0, 1e-6);
    EXPECT_TRUE(terrainEditor.stroking);
    terrainEditor.viewportInput(context, {0, 10, 0}, Vec3{1, -0.05, 0}.normalized(), true, false, false, 0.02f);
    EXPECT_FALSE(terrainEditor.stroking);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain"})) << "it changed nothing";

    // Looking up at the sky finds no point and starts nothing; the ring is not drawn.
    terrainEditor.viewportInput(context, {0, 10, 0}, {0, 1, 0}, true, true, true, 0.02f);
    EXPECT_FALSE(terrainEditor.hoverValid);
    EXPECT_FALSE(terrainEditor.stroking);
    int projected = 0;
    ui.frame([&] {
        terrainEditor.drawBrush(ImGui::GetForegroundDrawList(), [&](const Vec3&, ImVec2&) {
            ++projected;
            return true;
        });
    });
    EXPECT_EQ(projected, 0);
}

TEST_F(TerrainEditorTest, TheRingLiesFlatAtTheBrushPoint) {
    generate(16);
    terrainEditor.brushSize = 5;
    frameAt(3, 4, false, false);
    ASSERT_TRUE(terrainEditor.hoverValid);
    std::vector<Vec3> points;
    ui.frame([&] {
        terrainEditor.drawBrush(ImGui::GetForegroundDrawList(), [&](const Vec3& p, ImVec2& out) {
            points.push_back(p);
            out = ImVec2(static_cast<float>(p.x), static_cast<float>(p.z));
            return true;
        });
    });
    ASSERT_EQ(points.size(), 50u) << "49 ring points and the centre";
    for (std::size_t i = 0; i < 49; ++i) {
        EXPECT_NEAR(std::hypot(points[i].x - 3, points[i].z - 4), 5, 1e-9);
        EXPECT_NEAR(points[i].y, terrainEditor.hoverPoint.y + 0.2, 1e-9);
    }
}

TEST_F(TerrainEditorTest, AStrokeEndsWhenTheTerrainIsGone) {
    generate(16);
    terrainEditor.tool = TerrainBrush::Raise;
    frameAt(0, 0, true, true);
    frameAt(0, 0, true, false);
    ASSERT_TRUE(terrainEditor.stroking);
    terrain().clear();
    frameAt(0, 0, true, false);
    EXPECT_FALSE(terrainEditor.stroking);
    EXPECT_FALSE(terrainEditor.hoverValid);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Terrain Raise"}));
    EXPECT_FALSE(TerrainBaker::folder(*editor.project.dataModel, false)) << "no meshes for no terrain";
    EXPECT_TRUE(chunkFiles(editor.project).empty());
}

// Undo while the button is still held: the stroke is dropped, and the history keeps its steps
// (withdrawing the stroke's own step then would take away "Generate terrain" instead).
TEST_F(TerrainEditorTest, UndoDuringAStrokeDropsTheStrokeAndKeepsTheHistory) {
    generate(16);
    generate(16);
    terrainEditor.tool = TerrainBrush::Paint;
    terrainEditor.material = kGrass;  // a stroke that changes nothing
    frameAt(0, 0, true, true);
    frameAt(0, 0, true, false);
    ASSERT_TRUE(terrainEditor.stroking);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Generate terrain"}));
    frameAt(0, 0, true, false);
    frameAt(0, 0, false, false);
    EXPECT_FALSE(terrainEditor.stroking);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Generate terrain"}));
    EXPECT_EQ(editor.redoStack.size(), 1u);
}

// --- The window ---

TEST_F(TerrainEditorTest, GenerateWithEachOptionThenRegenerateAndClear) {
    ui.frame(draw);
    EXPECT_EQ(terrainEditor.tool, TerrainBrush::Raise);
    EXPECT_EQ(terrainEditor.brushSize, 12.0f);
    EXPECT_EQ(terrainEditor.strength, 0.5f);
    EXPECT_EQ(terrainEditor.material, kGrass);

    // The defaults: 128 x 128 cells of 4 studs at 0, 64 chunks.
    ui.click(widget("Generate terrain"), draw);
    ASSERT_TRUE(terrain().exists);
    EXPECT_EQ(lastLogLine(), "Generated 128x128 terrain");
    EXPECT_EQ(terrain().cellsX, 128);
    EXPECT_EQ(TerrainBaker::folder(*editor.project.dataModel, false)->children().size(), 64u);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain"}));

    // With terrain the Generate section starts closed.
    ui.click(widget("Generate"), draw);
    // Every option: counts, cell size, base height and material.
    terrainEditor.genCellsX = 20;
    terrainEditor.genCellsZ = 12;
    terrainEditor.genCellSize = 2.5f;
    terrainEditor.genBaseHeight = 6;
    terrainEditor.material = kSand;
    ui.click(widget("Regenerate (replaces terrain)"), draw);
    EXPECT_EQ(lastLogLine(), "Generated 20x12 terrain");
    EXPECT_EQ(terrain().cellsX, 20);
    EXPECT_EQ(terrain().cellsZ, 12);
    EXPECT_EQ(terrain().cellSize, 2.5);
    EXPECT_EQ(terrain().originX, -25);
    EXPECT_EQ(terrain().originZ, -15);
    EXPECT_EQ(terrain().bottomY, -8);
    EXPECT_EQ(terrain().heights, std::vector<float>(21 * 13, 6.0f));
    EXPECT_EQ(terrain().materials, std::vector<std::uint16_t>(20 * 12, kSand));
    std::vector<std::string> parts;
    for (const auto& child : TerrainBaker::folder(*editor.project.dataModel, false)->children()) parts.push_back(child->Name);
    EXPECT_EQ(parts, (std::vector<std::string>{"Chunk_0_0_Sand", "Chunk_1_0_Sand"}));
    EXPECT_EQ(chunkFiles(editor.project).size(), 2u) << "the first terrain's files are gone";
    // A base height below -8 takes the underside with it.
    terrainEditor.genBaseHeight = -30;
    ui.click(widget("Regenerate (replaces terrain)"), draw);
    EXPECT_EQ(terrain().bottomY, -38);

    // Clear: no terrain, no folder, no chunk files; one step that undo takes back.
    const std::uint64_t files = editor.project.filesRevision;
    ui.click(widget("Clear terrain"), draw);
    EXPECT_FALSE(terrain().exists);
    EXPECT_FALSE(TerrainBaker::folder(*editor.project.dataModel, false));
    EXPECT_TRUE(chunkFiles(editor.project).empty());
    EXPECT_GT(editor.project.filesRevision, files);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Generate terrain",
                                                           "Generate terrain", "Clear terrain"}));
    ASSERT_TRUE(editor.undo());
    EXPECT_TRUE(terrain().exists);
    EXPECT_EQ(terrain().bottomY, -38);
    EXPECT_EQ(partMeshes(editor.project).size(), 2u);
}

TEST_F(TerrainEditorTest, CellCountsAreClampedAndBrushButtonsPickTheTool) {
    // Typed values: 2 gives 4, 5000 gives 1024. The text field of an integer input is the item ""
    // inside the input's own id.
    ui.frame(draw);
    ImGuiWindow* window = ImGui::FindWindowByName("Terrain Editor");
    ASSERT_TRUE(window);
    const ImVec2 cellsX = findId(window, ImHashStr("", 0, window->GetIDNoKeepAlive("Cells X")));
    ASSERT_GE(cellsX.x, 0);
    for (const auto& [typed, expected] : std::vector<std::pair<std::string, int>>{{"2", 4}, {"5000", 1024}}) {
        ui.click(cellsX, draw);
        ui.setModifiers(true);
        ui.tapKey(GLFW_KEY_A, draw);
        ui.setModifiers(false);
        ui.type(typed, draw);
        ui.tapKey(GLFW_KEY_ENTER, draw);
        EXPECT_EQ(terrainEditor.genCellsX, expected) << typed;
        settle(draw);
    }
    // Set from outside, the Z count is clamped in the next frame with the section open.
    terrainEditor.genCellsZ = -3;
    ui.frame(draw);
    EXPECT_EQ(terrainEditor.genCellsZ, 4);

    // Without terrain there are no brush buttons; with it each picks its brush and the tool.
    ui.frame(draw);
    EXPECT_LT(findInWindow(ImGui::FindWindowByName("Terrain Editor"), "Flatten", draw).x, 0);
    generate(8);
    context.tool = EditTool::Select;
    ui.click(widget("Flatten"), draw);
    EXPECT_EQ(terrainEditor.tool, TerrainBrush::Flatten);
    EXPECT_EQ(context.tool, EditTool::Terrain);
    context.tool = EditTool::Move;
    ui.click(widget("Activate terrain tool"), draw);
    EXPECT_EQ(context.tool, EditTool::Terrain);
}

// --- What the user put in the terrain folder ---

// Every way the terrain is baked anew keeps the user's own instances in Workspace.Terrain, with
// their ids, and the next save writes them into the package.
TEST_F(TerrainEditorTest, TheUsersInstancesInTheTerrainFolderOutliveEveryBake) {
    char pattern[] = "/tmp/terrain-folder-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::filesystem::path saveFolder = pattern;

    struct Case {
        const char* name;
        std::function<void()> act;
        bool sameObjects;  // the instances themselves stay; else the same ids come back
        bool terrainLeft;
    };
    const std::vector<Case> cases = {
        {"open with a re-cut",
         [&] {
             reopen([](PackageFiles& files) {
                 nlohmann::json terrain = nlohmann::json::parse(files.at("terrain/terrain.json"));
                 terrain["chunkCells"] = 300;
                 files["terrain/terrain.json"] = terrain.dump();
             });
             EXPECT_EQ(terrain().chunkCells, 16);
         },
         false, true},
        {"open with missing meshes",
         [&] {
             reopen([](PackageFiles& files) {
                 std::erase_if(files, [](const auto& file) { return file.first.rfind(kMeshes, 0) == 0; });
             });
         },
         false, true},
        {"Generate", [&] { generate(24); }, true, true},
        {"a brush edit",
         [&] {
             terrainEditor.tool = TerrainBrush::Raise;
             stroke(0, 0, 10);
             EXPECT_GT(height(16, 16), 1.0f);
         },
         true, true},
        {"undo",
         [&] {
             ASSERT_TRUE(editor.insertObject("Part", nullptr, std::nullopt, true));
             ASSERT_TRUE(editor.undo());
         },
         false, true},
        {"redo",
         [&] {
             ASSERT_TRUE(editor.insertObject("Part", nullptr, std::nullopt, true));
             ASSERT_TRUE(editor.undo());
             ASSERT_TRUE(editor.redo());
         },
         false, true},
        {"Clear", [&] { terrainEditor.clearTerrain(context); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.replaceProject(Project());
        generate(32);
        const InstancePtr folder = TerrainBaker::folder(*editor.project.dataModel, false);
        ASSERT_TRUE(folder);
        const InstancePtr rock = make("Part", "MyRock", folder);
        const InstancePtr tree = make("Model", "MyTree", folder);
        make("Part", "Trunk", tree);
        const InstancePtr script = make("Script", "MyScript", folder);
        script->setProperty("Source", std::string("print('grown')"));
        const std::vector<InstancePtr> mine = {rock, tree, script};
        std::vector<std::string> ids;
        for (const InstancePtr& instance : mine) ids.push_back(editor.project.ids.ensureId(instance.get()));

        c.act();

        // The three as they were, in the terrain folder of the project's tree.
        const auto expectMine = [&](const Project& project) {
            const InstancePtr nowFolder = TerrainBaker::folder(*project.dataModel, false);
            ASSERT_TRUE(nowFolder);
            for (std::size_t i = 0; i < mine.size(); ++i) {
                const InstancePtr found = project.ids.resolve(ids[i]);
                ASSERT_TRUE(found) << mine[i]->Name;
                EXPECT_EQ(found->Name, mine[i]->Name);
                EXPECT_EQ(found->className(), mine[i]->className());
                EXPECT_EQ(found->parentRaw(), nowFolder.get()) << mine[i]->Name;
            }
            const InstancePtr foundTree = project.ids.resolve(ids[1]);
            ASSERT_TRUE(foundTree);
            EXPECT_TRUE(foundTree->findFirstChild("Trunk"));
            const InstancePtr foundScript = project.ids.resolve(ids[2]);
            ASSERT_TRUE(foundScript);
            EXPECT_EQ(foundScript->getProperty("Source").get<std::string>(), "print('grown')");
        };
        expectMine(editor.project);
        if (c.sameObjects) {
            for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(editor.project.ids.resolve(ids[i]), mine[i]);
        }
        // The chunk parts show files of the package, or are gone with the terrain.
        const std::map<std::string, std::string> meshes = partMeshes(editor.project);
        EXPECT_EQ(terrain().exists, c.terrainLeft);
        EXPECT_EQ(meshes.empty(), !c.terrainLeft);
        for (const auto& [name, text] : meshes) EXPECT_NE(text, "<missing>") << name;

        // Saved and opened again: the package holds them.
        const std::filesystem::path path = saveFolder / "Kept.bvpk";
        std::string error;
        ASSERT_TRUE(ProjectIO::save(editor.project, path, editor.signingKey, 0, error)) << error;
        Project saved;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(path, saved, report, error)) << error;
        expectMine(saved);
    }
    std::filesystem::remove_all(saveFolder);
}

// Copies of chunk parts in the terrain folder are the user's: a Ctrl+D copy, a paste and a
// MeshPart the user names like a chunk part and points at a chunk file stay, with their ids and
// meshes, through every way the terrain is baked anew, beside one chunk part of each name; the
// next save writes their mesh files into the package.
TEST_F(TerrainEditorTest, CopiesOfChunkPartsInTheTerrainFolderOutliveEveryBake) {
    char pattern[] = "/tmp/terrain-copies-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::filesystem::path saveFolder = pattern;

    // The chunk files that only the parts the bakes made show: those an open finds missing.
    std::set<std::string> copiedFiles;
    const auto withoutTheChunkPartsFiles = [&](PackageFiles& files) {
        std::erase_if(files, [&](const auto& file) {
            return file.first.rfind(kMeshes, 0) == 0 && !copiedFiles.contains(file.first);
        });
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool sameObjects;  // the copies themselves stay; else the same ids come back
        bool terrainLeft;
    };
    const std::vector<Case> cases = {
        {"open with a re-cut",
         [&] {
             reopen([](PackageFiles& files) {
                 nlohmann::json terrain = nlohmann::json::parse(files.at("terrain/terrain.json"));
                 terrain["chunkCells"] = 300;
                 files["terrain/terrain.json"] = terrain.dump();
             });
             EXPECT_EQ(terrain().chunkCells, 16);
         },
         false, true},
        {"open with missing meshes", [&] { reopen(withoutTheChunkPartsFiles); }, false, true},
        {"Generate", [&] { generate(24); }, true, true},
        {"Generate with another material, then Grass again",
         [&] {
             terrainEditor.genCellsX = 32;
             terrainEditor.genCellsZ = 32;
             terrainEditor.material = kSand;
             terrainEditor.generate(context);
             generate(32);
         },
         true, true},
        {"a brush edit",
         [&] {
             terrainEditor.tool = TerrainBrush::Raise;
             stroke(0, 0, 10);
             EXPECT_GT(height(16, 16), 1.0f);
         },
         true, true},
        {"undo",
         [&] {
             ASSERT_TRUE(editor.insertObject("Part", nullptr, std::nullopt, true));
             ASSERT_TRUE(editor.undo());
         },
         false, true},
        {"redo",
         [&] {
             ASSERT_TRUE(editor.insertObject("Part", nullptr, std::nullopt, true));
             ASSERT_TRUE(editor.undo());
             ASSERT_TRUE(editor.redo());
         },
         false, true},
        {"undo back before the copies, then redo",
         [&] {
             const std::size_t steps = editor.undoStack.size();
             while (editor.undoStack.size() > 1) ASSERT_TRUE(editor.undo());
             const InstancePtr folder = TerrainBaker::folder(*editor.project.dataModel, false);
             ASSERT_TRUE(folder);
             EXPECT_EQ(folder->children().size(), 4u) << "the copies are undone";
             while (editor.undoStack.size() < steps) ASSERT_TRUE(editor.redo());
         },
         false, true},
        {"the chunk part of a copy deleted, then Generate",
         [&] {
             const InstancePtr folder = TerrainBaker::folder(*editor.project.dataModel, false);
             editor.select(folder->findFirstChild("Chunk_0_0_Grass"), false);
             editor.deleteSelection();
             generate(32);
         },
         true, true},
        {"Clear", [&] { terrainEditor.clearTerrain(context); }, true, false},
        {"Clear, then Generate",
         [&] {
             terrainEditor.clearTerrain(context);
             generate(32);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.replaceProject(Project());
        generate(32);
        InstancePtr folder = TerrainBaker::folder(*editor.project.dataModel, false);
        ASSERT_TRUE(folder);

        // Ctrl+D on Chunk_0_0_Grass; Ctrl+C and Ctrl+V on Chunk_1_0_Grass; a new MeshPart renamed
        // Chunk_1_1_Grass that shows that chunk's file.
        editor.select(folder->findFirstChild("Chunk_0_0_Grass"), false);
        editor.duplicateSelection();
        const InstancePtr duplicate = editor.primarySelection();
        editor.select(folder->findFirstChild("Chunk_1_0_Grass"), false);
        editor.copySelection();
        editor.pasteInto(nullptr);
        const InstancePtr pasted = editor.primarySelection();
        const InstancePtr named = editor.insertObject("MeshPart", folder, std::nullopt, true);
        ASSERT_TRUE(named);
        ASSERT_TRUE(editor.rename(named, "Chunk_1_1_Grass"));
        editor.beginChange("Set MeshId");
        std::string error;
        ASSERT_TRUE(editor.setProperty(named, "MeshId",
                                       folder->findFirstChild("Chunk_1_1_Grass")->getProperty("MeshId"), error))
            << error;
        const std::vector<InstancePtr> copies = {duplicate, pasted, named};
        std::vector<std::string> ids;
        std::vector<std::string> meshIds;
        copiedFiles.clear();
        for (const InstancePtr& copy : copies) {
            ASSERT_TRUE(copy);
            ASSERT_EQ(copy->parentRaw(), folder.get());
            ids.push_back(editor.project.ids.ensureId(copy.get()));
            meshIds.push_back(copy->getProperty("MeshId").get<std::string>());
            copiedFiles.insert(meshIds.back().substr(10));
        }
        EXPECT_EQ(duplicate->Name, "Chunk_0_0_Grass");
        EXPECT_EQ(pasted->Name, "Chunk_1_0_Grass");
        ASSERT_EQ(folder->children().size(), 7u);

        c.act();

        // The copies as they were, in the terrain folder, their files in the project; beside them
        // one part of each chunk name shows the ground, or none is left with the terrain.
        const auto expectCopies = [&](const Project& project) {
            const InstancePtr nowFolder = TerrainBaker::folder(*project.dataModel, false);
            ASSERT_TRUE(nowFolder);
            for (std::size_t i = 0; i < copies.size(); ++i) {
                SCOPED_TRACE(meshIds[i]);
                const InstancePtr found = project.ids.resolve(ids[i]);
                ASSERT_TRUE(found);
                EXPECT_EQ(found->Name, copies[i]->Name);
                EXPECT_EQ(found->parentRaw(), nowFolder.get());
                EXPECT_EQ(found->getProperty("MeshId").get<std::string>(), meshIds[i]);
                EXPECT_TRUE(project.files->contains(meshIds[i].substr(10)));
            }
            std::map<std::string, int> perName;
            for (const InstancePtr& child : nowFolder->children()) ++perName[child->Name];
            if (c.terrainLeft) {
                EXPECT_EQ(perName, (std::map<std::string, int>{{"Chunk_0_0_Grass", 2},
                                                               {"Chunk_0_1_Grass", 1},
                                                               {"Chunk_1_0_Grass", 2},
                                                               {"Chunk_1_1_Grass", 2}}));
            } else {
                EXPECT_EQ(perName, (std::map<std::string, int>{
                                       {"Chunk_0_0_Grass", 1}, {"Chunk_1_0_Grass", 1}, {"Chunk_1_1_Grass", 1}}));
            }
        };
        expectCopies(editor.project);
        if (c.sameObjects) {
            for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(editor.project.ids.resolve(ids[i]), copies[i]);
        }
        EXPECT_EQ(terrain().exists, c.terrainLeft);
        for (const auto& [name, text] : partMeshes(editor.project)) EXPECT_NE(text, "<missing>") << name;

        // Saved and opened again: the package holds them and their files.
        const std::filesystem::path path = saveFolder / "Copies.bvpk";
        ASSERT_TRUE(ProjectIO::save(editor.project, path, editor.signingKey, 0, error)) << error;
        Project saved;
        OpenReport report;
        ASSERT_TRUE(ProjectIO::openFile(path, saved, report, error)) << error;
        expectCopies(saved);
        EXPECT_EQ(saved.terrain.exists, c.terrainLeft);
    }
    std::filesystem::remove_all(saveFolder);
}

// --- Saved and played ---

class SculptedTerrainSaved : public TempDataFolder {};

TEST_F(SculptedTerrainSaved, ReopenedAndPlayedCollidesAsDrawn) {
    Editor editor;
    editor.replaceProject(Project());
    StudioContext context;
    context.editor = &editor;
    context.tool = EditTool::Terrain;
    TerrainEditor terrainEditor;
    terrainEditor.genCellsX = 32;
    terrainEditor.genCellsZ = 32;
    terrainEditor.generate(context);

    // A hill at (20, 20) raised by strokes, a hole erased around (-30, -30).
    const auto strokeAt = [&](double x, double z, int frames) {
        terrainEditor.viewportInput(context, {x, 300, z}, {0, -1, 0}, true, true, true, 0.05f);
        for (int i = 0; i < frames; ++i) terrainEditor.viewportInput(context, {x, 300, z}, {0, -1, 0}, true, true, false, 0.05f);
        terrainEditor.viewportInput(context, {x, 300, z}, {0, -1, 0}, true, false, false, 0.05f);
    };
    terrainEditor.tool = TerrainBrush::Raise;
    terrainEditor.brushSize = 16;
    terrainEditor.strength = 1;
    strokeAt(20, 20, 20);
    terrainEditor.tool = TerrainBrush::Erase;
    terrainEditor.brushSize = 6;
    strokeAt(-30, -30, 2);
    double hill = 0;
    ASSERT_TRUE(editor.project.terrain.surfaceAt(20, 20, hill));
    ASSERT_GT(hill, 15);

    // Saved, reopened: the same grid and meshes.
    const std::filesystem::path path = folder / "Sculpted.bvpk";
    std::string error;
    ASSERT_TRUE(ProjectIO::save(editor.project, path, editor.signingKey, 0, error)) << error;
    Project reopened;
    OpenReport report;
    ASSERT_TRUE(ProjectIO::openFile(path, reopened, report, error)) << error;
    ASSERT_TRUE(reopened.terrain.exists);
    EXPECT_EQ(reopened.terrain.heights, editor.project.terrain.heights);
    EXPECT_EQ(reopened.terrain.materials, editor.project.terrain.materials);

    // Packaged and played: parts dropped on it rest on the sculpted ground or fall through the hole.
    PackageFiles files;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ProjectIO::assembleFiles(reopened, files, warnings, error)) << error;
    ClientPlay client;
    ASSERT_TRUE(client.load(files, error)) << error;
    const auto& game = client.game;
    brivel::PhysicsWorld& world = client.world;

    const TerrainData& terrain = reopened.terrain;
    // Rays straight down over the hill's grid vertices meet its sculpted heights, slopes included.
    world.step(1.0 / 60);
    int slopes = 0;
    for (int vz = 0; vz <= 10; ++vz) {
        for (int vx = 0; vx <= 10; ++vx) {
            const double x = vx * 4 + 0.01;
            const double z = vz * 4 + 0.01;
            double ground = 0;
            ASSERT_TRUE(terrain.surfaceAt(x, z, ground));
            const auto hit = world.raycast({x, 100, z}, {0, -200, 0}, {});
            ASSERT_TRUE(hit) << x << ", " << z;
            EXPECT_NEAR(hit->position.y, ground, 0.05) << x << ", " << z;
            if (ground > 2 && ground < 20) ++slopes;
        }
    }
    EXPECT_GT(slopes, 10);
    EXPECT_FALSE(world.raycast({-30, 100, -30}, {0, -200, 0}, {})) << "the erased hole";

    // Parts dropped on the hilltop and the flat ground rest there; one over the hole falls through.
    const std::vector<std::pair<double, double>> drops = {{20, 20}, {-40, 40}, {-30, -30}};
    std::vector<std::shared_ptr<brivel::Part>> parts;
    for (const auto& [x, z] : drops) {
        // Dropped from a few studs above the ground, so they land slowly enough not to pass
        // through a slope's triangles between two steps.
        double ground = 0;
        terrain.surfaceAt(x, z, ground);
        auto part = std::make_shared<brivel::Part>();
        part->setSize({2, 1, 2});
        part->setCFrame(brivel::CFrame::fromPosition({x, ground + 4, z}));
        part->setParent(game->findService("Workspace"));
        parts.push_back(part);
    }
    for (int step = 0; step < 240; ++step) world.step(1.0 / 60);
    for (std::size_t i = 0; i < drops.size(); ++i) {
        const auto [x, z] = drops[i];
        SCOPED_TRACE(testing::Message() << "dropped at " << x << ", " << z);
        double ground = 0;
        const Vec3 at = parts[i]->CFrame.position;
        if (terrain.surfaceAt(x, z, ground)) {
            // Triangles differ from the bilinear surface by a little on a slope.
            EXPECT_NEAR(at.y, ground + 0.5, 0.6);
            EXPECT_GT(at.y, terrain.bottomY);
        } else {
            EXPECT_LT(at.y, terrain.bottomY) << "nothing holds it up over the hole";
        }
    }
}

// --- In the viewport ---


class TerrainInViewport : public ::viewporttest::ViewportScene {};


TEST_F(TerrainInViewport, TheTerrainToolSculptsWhereTheMouseIsInsteadOfSelecting) {
    ImGuiHarness ui;
    terrainEditor.genCellsX = 32;
    terrainEditor.genCellsZ = 32;
    terrainEditor.generate(context);
    addPart("Block", {30, 1, 30}, {4, 2, 4});
    context.tool = EditTool::Terrain;
    // Looking straight down from 80 studs.
    viewport.camera.position = {0, 80, 0};
    viewport.camera.pitch = -1.55;
    const auto draw = [this] { drawWindow(); };
    ui.frame(draw);
    ImVec2 centre;
    ASSERT_TRUE(viewport.project({0, 0, 0}, centre));
    ImVec2 block;
    ASSERT_TRUE(viewport.project({30, 2, 30}, block));

    // A press and drag over the ground is one Raise stroke; the part under a click is not selected.
    ui.drag(centre, ImVec2(centre.x + 10, centre.y), draw, 6);
    ui.click(block, draw);
    EXPECT_TRUE(terrainEditor.hoverValid);
    EXPECT_FALSE(terrainEditor.stroking);
    EXPECT_TRUE(editor.selection().empty());
    double ground = 0;
    ASSERT_TRUE(editor.project.terrain.surfaceAt(0, 0, ground));
    EXPECT_GT(ground, 0.5);
    ASSERT_TRUE(editor.project.terrain.surfaceAt(30, 30, ground));
    EXPECT_GT(ground, 0.1);
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Terrain Raise", "Terrain Raise"}));
}

// A long stroke bakes many times; the package and the viewport's mesh cache keep only the latest
// bake of each chunk (and the files from before the stroke, for its undo step).
TEST_F(TerrainInViewport, ALongStrokeKeepsOnlyTheLatestBakeOfEachChunk) {
    ImGuiHarness ui;
    ui.setDeltaTime(0.06f);  // every frame of the stroke bakes
    terrainEditor.genCellsX = 32;
    terrainEditor.genCellsZ = 32;
    terrainEditor.generate(context);
    context.tool = EditTool::Terrain;
    viewport.camera.position = {0, 80, 0};
    viewport.camera.pitch = -1.55;
    const auto draw = [this] { drawWindow(); };
    ui.frame(draw);
    const std::size_t chunks = chunkFiles(editor.project).size();
    ASSERT_EQ(chunks, 4u);
    ImVec2 centre;
    ASSERT_TRUE(viewport.project({0, 0, 0}, centre));
    const std::uint64_t revision = editor.project.terrainRevision;

    ui.moveMouse(centre);
    ui.frame(draw);
    ui.setMouseButton(0, true);
    for (int frame = 0; frame < 40; ++frame) {
        ui.frame(draw);
        // What the renderer asks of the mesh cache each frame: the mesh of every chunk part.
        for (const auto& child : TerrainBaker::folder(*editor.project.dataModel, false)->children()) {
            viewport.meshes->get(dynamic_cast<const brivel::MeshPart&>(*child).MeshId);
        }
        EXPECT_LE(chunkFiles(editor.project).size(), 2 * chunks) << "frame " << frame;
        EXPECT_LE(viewport.meshes->size(), 3 * chunks) << "frame " << frame;
    }
    ui.setMouseButton(0, false);
    ui.frame(draw);
    EXPECT_GT(editor.project.terrainRevision, revision + 40) << "the stroke baked every frame";
    EXPECT_EQ(stepNames(editor), (std::vector<std::string>{"Generate terrain", "Terrain Raise"}));
    const auto shown = partMeshes(editor.project);
    EXPECT_EQ(chunkFiles(editor.project).size(), shown.size());
    for (const auto& [name, text] : shown) EXPECT_NE(text, "<missing>") << name;
}

}  // namespace
}  // namespace studio::test
