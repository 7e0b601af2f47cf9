#pragma once
// The terrain tool: the "Terrain Editor" window (generate, clear, brush settings) and the brush
// that sculpts and paints the open project's terrain grid from the viewport, one undo step per
// stroke, re-baking the touched chunks while the stroke runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {
class DataModel;
}

struct ImDrawList;
struct ImVec2;

namespace studio {

struct StudioContext;

// The brushes, in the order of the window's buttons. Draw, Erase and Paint work on cells; the
// others on grid vertices.
enum class TerrainBrush : std::int32_t { Draw = 0, Erase = 1, Paint = 2, Smooth = 3, Flatten = 4, Raise = 5, Lower = 6 };

// The brush's display name ("Draw" .. "Lower"); "?" for a value outside the seven.
const char* terrainBrushName(TerrainBrush brush);

// The studio's one terrain tool, owned by the application. UI thread only. Every change goes
// through the context's editor: a stroke is one undo step (withdrawn when it changed nothing a
// mesh shows), Generate and Clear one step each.
class TerrainEditor {
public:
    using ChunkSet = std::set<std::pair<int, int>>;

    // The window, once per frame while its flag is set; the close button clears `open`.
    void drawPanel(StudioContext& context, bool* open);
    // Once per frame while the Terrain tool is active: finds the brush point along the mouse ray
    // (terrain, else the level plane at the grid's middle height), starts a stroke on a click over
    // the image, applies the brush while the button is held and ends the stroke when it is up.
    // `frameTime` is the frame's seconds, at most 0.1.
    void viewportInput(StudioContext& context, const brivel::Vec3& rayOrigin, const brivel::Vec3& rayDirection,
                       bool hovered, bool buttonDown, bool clicked, float frameTime);
    // Applies the current brush once at `point` for `frameTime` seconds; bakes the touched chunks
    // when 0.05 s of changing frames have passed since the last bake.
    void apply(StudioContext& context, const brivel::Vec3& point, float frameTime);
    // Ends the stroke: bakes the chunks still pending, prunes the chunk files of the intermediate
    // bakes and keeps the stroke's step, or withdraws it when the stroke touched nothing.
    void endStroke(StudioContext& context);
    // The brush ring at the brush point, through `toScreen` (false for points it cannot project).
    void drawBrush(ImDrawList* list, const std::function<bool(const brivel::Vec3&, ImVec2&)>& toScreen) const;

    // Makes a flat terrain from the Generate settings and the material, as the step "Generate
    // terrain", and bakes every chunk.
    void generate(StudioContext& context);
    // Removes the terrain, its chunk parts and their files, as the step "Clear terrain"; what the
    // user put in the terrain folder stays.
    void clearTerrain(StudioContext& context);

    TerrainBrush tool = TerrainBrush::Raise;
    float brushSize = 12;  // radius in studs
    float strength = 0.5f;  // 0.05 to 1
    std::int32_t material = 1280;  // Grass: for Draw, Paint and Generate
    bool hoverValid = false;  // the mouse ray found a brush point this frame
    brivel::Vec3 hoverPoint;
    bool stroking = false;
    // The data model the running stroke edits: an undo, redo or another project replaces it, and
    // the stroke is then dropped with its step left to the history.
    std::weak_ptr<brivel::DataModel> strokeModel;
    std::uint64_t strokeStep = 0;  // the undo step the running stroke opened
    double flattenHeight = 0;  // Y of the brush point when the stroke began
    ChunkSet pendingChunks;  // touched since the stroke's last bake
    ChunkSet bakedChunks;    // baked during the stroke
    // The terrain revision when the stroke began: chunk files baked after it belong to the stroke,
    // and only the latest bake of each chunk is kept while it runs.
    std::uint64_t strokeRevision = 0;
    // Mesh ids ("bvasset://" and the path) of stroke bakes removed since the viewport last took
    // them, so it can let their meshes go before the stroke ends.
    std::vector<std::string> discardedMeshIds;
    // Seconds of changing brush frames since the last bake; carries over from stroke to stroke.
    float sinceBake = 0;
    std::int32_t genCellsX = 128;
    std::int32_t genCellsZ = 128;
    float genCellSize = 4;
    float genBaseHeight = 0;

private:
    // Adds the chunks of the 3 x 3 cells around cell (x, z) that lie in the grid.
    void markCell(StudioContext& context, int x, int z);
};

}  // namespace studio
