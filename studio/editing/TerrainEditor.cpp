#include "studio/editing/TerrainEditor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/Enums.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/editing/terrain/TerrainMaterials.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/TerrainRoom.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {
namespace {

constexpr float kBakeInterval = 0.05f;      // seconds of changing stroke time between bakes
constexpr double kRayDistance = 4000;       // how far the brush ray looks for terrain
constexpr int kRingSegments = 48;
constexpr ImU32 kEraseColour = IM_COL32(255, 90, 90, 220);
constexpr ImU32 kBrushColour = IM_COL32(90, 200, 255, 220);
constexpr const char* kBrushNames[] = {"Draw", "Erase", "Paint", "Smooth", "Flatten", "Raise", "Lower"};

// The Material item's name of a number, else the number.
std::string materialName(int material) {
    if (const brivel::EnumType* type = brivel::Enums::find("Material")) {
        if (const brivel::EnumItemInfo* item = type->byValue(material)) return item->name;
    }
    return std::to_string(material);
}

// A separator with a title at its left, the line running on after it.
void titledSeparator(const char* title) {
    ImGui::Spacing();
    ImGui::TextUnformatted(title);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float y = (min.y + max.y) * 0.5f;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float left = max.x + ImGui::GetStyle().ItemInnerSpacing.x;
    if (right > left) ImGui::GetWindowDrawList()->AddLine(ImVec2(left, y), ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Separator));
}

// Sets the project's dirty flag and raises its change counter; with files also its files revision.
// The chunk files may have changed either way (a stroke bakes as it goes): the saved package no
// longer stands for them.
void markChanged(Project& project, bool files) {
    project.dirty = true;
    ++project.changeCounter;
    if (files) project.filesChanged({TerrainBaker::kChunkFolder});
    else forgetSavedFiles(project.saved, TerrainBaker::kChunkFolder);
}

// One axis of the brush's reach in cell indices: [lo, hi] within 0 .. cells. False when empty.
bool touchedRange(double centre, double radius, double origin, double cellSize, int cells, int& lo, int& hi) {
    const double low = std::max(std::floor((centre - radius - origin) / cellSize), 0.0);
    const double high = std::min(std::ceil((centre + radius - origin) / cellSize), static_cast<double>(cells));
    // Also false for a point that is not a number.
    if (!(low <= high)) return false;
    lo = static_cast<int>(low);
    hi = static_cast<int>(high);
    return true;
}

// The brush weight at distance d of radius r: 1 at the centre, falling smoothly to 0 at the rim.
double weightAt(double d, double r) {
    const double t = std::clamp(d / r, 0.0, 1.0);
    const double u = 1 - t * t;
    return u * u;
}

}  // namespace

const char* terrainBrushName(TerrainBrush brush) {
    const auto index = static_cast<std::int32_t>(brush);
    return index >= 0 && index < 7 ? kBrushNames[index] : "?";
}

// --- The window ---

void TerrainEditor::drawPanel(StudioContext& context, bool* open) {
    if (!ui::beginPanel("Terrain Editor", open) || !context.editor) {
        ui::endPanel();
        return;
    }
    Project& project = context.editor->project;
    const TerrainData& terrain = project.terrain;

    // 1.
    if (context.tool == EditTool::Terrain) {
        ImGui::TextColored(ImVec4(0.4f, 0.85f, 1.0f, 1.0f), "Terrain tool active: paint in the viewport");
    } else if (ImGui::Button("Activate terrain tool", ImVec2(-FLT_MIN, 0))) {
        context.tool = EditTool::Terrain;
    }

    // 2.
    if (ImGui::CollapsingHeader("Generate", terrain.exists ? 0 : ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::InputInt("Cells X", &genCellsX, 1, 100);
        ImGui::InputInt("Cells Z", &genCellsZ, 1, 100);
        genCellsX = std::clamp(genCellsX, 4, 1024);
        genCellsZ = std::clamp(genCellsZ, 4, 1024);
        ImGui::DragFloat("Cell size", &genCellSize, 0.25f, 1, 32, "%.1f studs");
        ImGui::DragFloat("Base height", &genBaseHeight, 0.5f, -200, 200, "%.1f");
        const float areaX = static_cast<float>(genCellsX) * genCellSize;
        const float areaZ = static_cast<float>(genCellsZ) * genCellSize;
        ImGui::Text("Area: %.0f x %.0f studs", static_cast<double>(areaX), static_cast<double>(areaZ));
        const bool existed = terrain.exists;
        if (ImGui::Button(existed ? "Regenerate (replaces terrain)" : "Generate terrain")) generate(context);
        if (existed) {
            ImGui::SameLine();
            if (ImGui::Button("Clear terrain")) clearTerrain(context);
        }
    }

    // 3.
    if (!terrain.exists) {
        ImGui::TextWrapped("This place has no terrain yet. Generate it above, then sculpt with the brushes.");
        ui::endPanel();
        return;
    }

    // 4.
    titledSeparator("Brush");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = (ImGui::GetContentRegionAvail().x - 3 * style.ItemSpacing.x) / 4;
    for (int index = 0; index < 7; ++index) {
        if (index != 0 && index != 4) ImGui::SameLine();
        const bool current = static_cast<int>(tool) == index;
        if (current) ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
        if (ImGui::Button(kBrushNames[index], ImVec2(width, 0))) {
            tool = static_cast<TerrainBrush>(index);
            context.tool = EditTool::Terrain;
        }
        if (current) ImGui::PopStyleColor();
    }

    // 5.
    ImGui::SliderFloat("Size", &brushSize, 1, 128, "%.0f studs", ImGuiSliderFlags_Logarithmic);
    ImGui::SliderFloat("Strength", &strength, 0.05f, 1, "%.2f");

    // 6.
    if (ImGui::BeginCombo("Material", materialName(material).c_str())) {
        for (const std::uint16_t each : terrainMaterials()) {
            const brivel::Color3 colour = terrainMaterialColor(each);
            const std::string swatch = "##c" + std::to_string(each);
            ImGui::ColorButton(swatch.c_str(),
                               ImVec4(static_cast<float>(colour.r), static_cast<float>(colour.g),
                                      static_cast<float>(colour.b), 1.0f),
                               ImGuiColorEditFlags_NoTooltip, ImVec2(14, 14));
            ImGui::SameLine();
            if (ImGui::Selectable(materialName(each).c_str(), material == each)) material = each;
        }
        ImGui::EndCombo();
    }

    // 7.
    titledSeparator("Info");
    ImGui::Text("%d x %d cells, %.1f studs each", terrain.cellsX, terrain.cellsZ, terrain.cellSize);
    const int chunkCells = std::max(terrain.chunkCells, 1);
    const int chunks = ((terrain.cellsX + chunkCells - 1) / chunkCells) * ((terrain.cellsZ + chunkCells - 1) / chunkCells);
    ImGui::Text("%d chunks baked as MeshParts in Workspace.Terrain", chunks);
    ImGui::TextDisabled("Brushes: Draw adds ground, Erase removes it, Paint changes material,");
    ImGui::TextDisabled("Smooth/Flatten/Raise/Lower reshape heights. Hold LMB to apply.");
    ui::endPanel();
}

void TerrainEditor::generate(StudioContext& context) {
    Editor& editor = *context.editor;
    Project& project = editor.project;
    TerrainData fresh;
    fresh.chunkCells = project.terrain.chunkCells;
    fresh.create(genCellsX, genCellsZ, genCellSize, genBaseHeight, static_cast<std::uint16_t>(material));
    // Only a terrain whose chunk meshes the package can hold, so that it can be saved.
    std::string note;
    std::string error;
    if (!fitTerrainChunks(fresh, terrainFileRoom(project), note, error)) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Cannot generate terrain: " + error);
        return;
    }
    if (!note.empty()) OutputLog::get().add(OutputLevel::Info, "Studio", note);
    editor.beginChange("Generate terrain");
    project.terrain = std::move(fresh);
    TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, {}, true,
                       project.terrainRevision);
    // The replaced terrain's chunk files are shown by no part any more.
    editor.pruneChunkFiles();
    markChanged(project, true);
    OutputLog::get().add(OutputLevel::Info, "Studio",
                         "Generated " + std::to_string(genCellsX) + "x" + std::to_string(genCellsZ) + " terrain");
}

void TerrainEditor::clearTerrain(StudioContext& context) {
    Editor& editor = *context.editor;
    Project& project = editor.project;
    editor.beginChange("Clear terrain");
    project.terrain.clear();
    TerrainBaker::removeChunkParts(*project.dataModel, ChunkPartIds(project.ids));
    editor.pruneChunkFiles();
    markChanged(project, true);
}

// --- The brush ---

void TerrainEditor::viewportInput(StudioContext& context, const brivel::Vec3& rayOrigin,
                                  const brivel::Vec3& rayDirection, bool hovered, bool buttonDown, bool clicked,
                                  float frameTime) {
    // 1.-2.
    hoverValid = false;
    if (!context.editor) return;
    if (stroking && strokeModel.lock() != context.editor->project.dataModel) {
        stroking = false;
        pendingChunks.clear();
        bakedChunks.clear();
    }
    const TerrainData& terrain = context.editor->project.terrain;
    if (!terrain.exists || terrain.heights.empty()) {
        if (stroking) endStroke(context);
        return;
    }

    // 3. The terrain, else the level plane at the grid's middle height.
    brivel::Vec3 point;
    bool found = terrain.raycast(rayOrigin, rayDirection, kRayDistance, point);
    if (!found) {
        const double planeY = terrain.heights[terrain.heights.size() / 2];
        if (std::fabs(rayDirection.y) > 1e-6) {
            const double t = (planeY - rayOrigin.y) / rayDirection.y;
            if (t > 0) {
                point = rayOrigin + rayDirection * t;
                found = true;
            }
        }
    }
    if (found) {
        hoverValid = true;
        hoverPoint = point;
    }

    // 4. A press that reaches us while a stroke still runs (its release fell between frames)
    // ends that stroke first, so its pending chunks are baked and its step settled.
    if (found && clicked && hovered) {
        if (stroking) endStroke(context);
        stroking = true;
        strokeModel = context.editor->project.dataModel;
        strokeRevision = context.editor->project.terrainRevision;
        discardedMeshIds.clear();  // the last stroke's end rebuilt the viewport's caches
        flattenHeight = point.y;
        pendingChunks.clear();
        strokeStep = context.editor->beginChange(std::string("Terrain ") + terrainBrushName(tool));
    }

    // 5.-6.
    if (buttonDown && stroking && found) apply(context, point, frameTime);
    if (!buttonDown && stroking) endStroke(context);
}

void TerrainEditor::markCell(StudioContext& context, int x, int z) {
    const TerrainData& terrain = context.editor->project.terrain;
    const int chunkCells = std::max(terrain.chunkCells, 1);
    for (int cz = std::max(z - 1, 0); cz <= std::min(z + 1, terrain.cellsZ - 1); ++cz) {
        for (int cx = std::max(x - 1, 0); cx <= std::min(x + 1, terrain.cellsX - 1); ++cx) {
            pendingChunks.emplace(cx / chunkCells, cz / chunkCells);
        }
    }
}

void TerrainEditor::apply(StudioContext& context, const brivel::Vec3& point, float frameTime) {
    Project& project = context.editor->project;
    TerrainData& terrain = project.terrain;
    if (!terrain.exists) return;
    const double r = std::max(brushSize, 1.0f);
    const float s = strength * frameTime;
    const double cellSize = terrain.cellSize;

    // 1.
    int loX = 0, hiX = 0, loZ = 0, hiZ = 0;
    if (!touchedRange(point.x, r, terrain.originX, cellSize, terrain.cellsX, loX, hiX) ||
        !touchedRange(point.z, r, terrain.originZ, cellSize, terrain.cellsZ, loZ, hiZ)) {
        return;
    }

    const std::size_t rowCells = static_cast<std::size_t>(terrain.cellsX);
    const std::size_t rowVertices = rowCells + 1;
    bool changed = false;

    if (tool == TerrainBrush::Draw || tool == TerrainBrush::Erase || tool == TerrainBrush::Paint) {
        // 3. Cells, by the distance to their centres.
        const auto newMaterial = static_cast<std::uint16_t>(material);
        const double F = std::min(6.0 * s, 1.0);
        for (int z = loZ; z < hiZ; ++z) {
            for (int x = loX; x < hiX; ++x) {
                const double dx = point.x - (terrain.originX + (x + 0.5) * cellSize);
                const double dz = point.z - (terrain.originZ + (z + 0.5) * cellSize);
                const double d = std::sqrt(dx * dx + dz * dz);
                if (d > r) continue;
                std::uint16_t& cell = terrain.materials[static_cast<std::size_t>(z) * rowCells + x];
                if (tool == TerrainBrush::Paint) {
                    if (cell == 0 || cell == newMaterial) continue;
                    cell = newMaterial;
                    changed = true;
                } else if (tool == TerrainBrush::Erase) {
                    if (cell == 0) continue;
                    cell = 0;
                    changed = true;
                } else {
                    if (cell == 0) {
                        cell = newMaterial;
                        changed = true;
                    }
                    const double target = weightAt(d, r) * strength * r * 0.5 + point.y;
                    const std::size_t corners[4] = {
                        static_cast<std::size_t>(z) * rowVertices + x, static_cast<std::size_t>(z) * rowVertices + x + 1,
                        static_cast<std::size_t>(z + 1) * rowVertices + x,
                        static_cast<std::size_t>(z + 1) * rowVertices + x + 1};
                    for (const std::size_t corner : corners) {
                        const double h = terrain.heights[corner];
                        if (h >= target) continue;
                        const auto raised = static_cast<float>(std::min(h + (target - h) * F + 0.01, target));
                        if (raised != terrain.heights[corner]) {
                            terrain.heights[corner] = raised;
                            changed = true;
                        }
                    }
                }
                markCell(context, x, z);
            }
        }
    } else {
        // 4. Vertices, by the distance to the vertex. Smooth reads its neighbours from the heights
        // as they were before this call: a copy of the block it can reach.
        std::vector<float> before;
        int copyLoX = 0, copyLoZ = 0, copyWidth = 0;
        if (tool == TerrainBrush::Smooth) {
            copyLoX = std::max(loX - 1, 0);
            copyLoZ = std::max(loZ - 1, 0);
            copyWidth = std::min(hiX + 1, terrain.cellsX) - copyLoX + 1;
            const int copyHeight = std::min(hiZ + 1, terrain.cellsZ) - copyLoZ + 1;
            before.resize(static_cast<std::size_t>(copyWidth) * copyHeight);
            for (int z = 0; z < copyHeight; ++z) {
                const float* row = &terrain.heights[static_cast<std::size_t>(copyLoZ + z) * rowVertices + copyLoX];
                std::copy(row, row + copyWidth, before.begin() + static_cast<std::ptrdiff_t>(z) * copyWidth);
            }
        }
        const auto copied = [&](int x, int z) {
            return static_cast<double>(before[static_cast<std::size_t>(z - copyLoZ) * copyWidth + (x - copyLoX)]);
        };
        const double floorY = terrain.bottomY + 0.5;
        for (int z = loZ; z <= hiZ; ++z) {
            for (int x = loX; x <= hiX; ++x) {
                const double dx = point.x - (terrain.originX + x * cellSize);
                const double dz = point.z - (terrain.originZ + z * cellSize);
                const double d = std::sqrt(dx * dx + dz * dz);
                if (d > r) continue;
                const double w = weightAt(d, r);
                float& stored = terrain.heights[static_cast<std::size_t>(z) * rowVertices + x];
                const double h = stored;
                double next = h;
                switch (tool) {
                    case TerrainBrush::Smooth: {
                        double sum = 0;
                        int count = 0;
                        for (int nz = std::max(z - 1, 0); nz <= std::min(z + 1, terrain.cellsZ); ++nz) {
                            for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, terrain.cellsX); ++nx) {
                                sum += copied(nx, nz);
                                ++count;
                            }
                        }
                        next = h + std::min(8.0 * s * w, 1.0) * (sum / count - h);
                        break;
                    }
                    case TerrainBrush::Flatten: next = h + std::min(8.0 * s * w, 1.0) * (flattenHeight - h); break;
                    case TerrainBrush::Raise: next = h + 24.0 * s * w; break;
                    default: next = h - 24.0 * s * w; break;
                }
                next = std::max(next, floorY);
                if (!(std::fabs(next - h) > 1e-5)) continue;
                stored = static_cast<float>(next);
                changed = true;
                const int cellX = std::min(x, terrain.cellsX - 1);
                const int cellZ = std::min(z, terrain.cellsZ - 1);
                markCell(context, cellX, cellZ);
                if (x > 0) markCell(context, x - 1, cellZ);
                if (z > 0) markCell(context, cellX, z - 1);
            }
        }
    }

    // 6. Marked cells alone (Draw over higher ground) change nothing yet.
    if (!changed) return;
    sinceBake += frameTime;
    if (sinceBake >= kBakeInterval) {
        sinceBake = 0;
        TerrainBaker::bake(terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files, pendingChunks, false,
                           project.terrainRevision);
        bakedChunks.insert(pendingChunks.begin(), pendingChunks.end());
        pendingChunks.clear();
        // The stroke's earlier bakes of these chunks are shown by nothing now; the files from
        // before the stroke stay for its undo step until the stroke ends.
        for (const std::string& path : TerrainBaker::pruneFilesAfter(*project.dataModel, *project.files, strokeRevision)) {
            discardedMeshIds.push_back("bvasset://" + path);
        }
    }
    markChanged(project, false);
}

void TerrainEditor::endStroke(StudioContext& context) {
    stroking = false;
    Editor& editor = *context.editor;
    Project& project = editor.project;
    if (!pendingChunks.empty()) {
        TerrainBaker::bake(project.terrain, *project.dataModel, ChunkPartIds(project.ids), *project.files,
                           pendingChunks, false, project.terrainRevision);
    } else if (bakedChunks.empty()) {
        // Nothing a mesh shows changed: the stroke leaves no step (only its own, which a step
        // recorded while the stroke stood open may have covered).
        editor.withdrawChange(strokeStep);
        return;
    }
    pendingChunks.clear();
    bakedChunks.clear();
    editor.pruneChunkFiles();
    markChanged(project, true);
}

void TerrainEditor::drawBrush(ImDrawList* list,
                              const std::function<bool(const brivel::Vec3&, ImVec2&)>& toScreen) const {
    if (!hoverValid || !list) return;
    const ImU32 colour = tool == TerrainBrush::Erase ? kEraseColour : kBrushColour;
    constexpr double kTwoPi = 6.28318530717958647692;
    ImVec2 previous;
    bool previousShown = false;
    for (int i = 0; i <= kRingSegments; ++i) {
        const double angle = static_cast<double>(i) / kRingSegments * kTwoPi;
        const brivel::Vec3 at{hoverPoint.x + std::cos(angle) * brushSize, hoverPoint.y + 0.2,
                              hoverPoint.z + std::sin(angle) * brushSize};
        ImVec2 screen;
        const bool shown = toScreen(at, screen);
        if (shown && previousShown) list->AddLine(previous, screen, colour, 2.0f);
        previous = screen;
        previousShown = shown;
    }
    ImVec2 centre;
    if (toScreen(hoverPoint, centre)) list->AddCircleFilled(centre, 3.0f, colour);
}

}  // namespace studio
