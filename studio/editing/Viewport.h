#pragma once
// The studio's 3D view: the engine renderer drawing the edited data model into an offscreen frame
// shown as an image, the edit camera, picking and placement, the editing overlays, click selection,
// dragging on the ground plane, the move, rotate and scale gizmos, drops from other panels, the
// play view of a running play test and the preview of the StarterGui screen GUIs.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MathTypes.h"
#include "studio/editing/EditorCamera.h"

struct ImDrawList;
struct ImVec2;

namespace brivel {
struct AssetStore;
class AssetWorkers;
class BasePart;
class DataModel;
class GuiSystem;
class MeshCache;
class Renderer;
struct UiDrawList;
namespace ui {
struct Atlas;
}
}  // namespace brivel

namespace studio {

namespace ui {
class OverlayTextures;
}

struct StudioContext;
class TerrainEditor;

// A point or an extent on the screen, in pixels.
struct ScreenVec {
    float x = 0;
    float y = 0;
};

// What a ray met: the nearest part, how far along the ray, where and the surface's unit normal.
// With hit false nothing else is set.
struct PickResult {
    brivel::BasePart* part = nullptr;  // not owned; valid for the frame that picked it
    double distance = 0;
    brivel::Vec3 position;
    brivel::Vec3 normal;
    bool hit = false;
};

// The platform fetches of one project, shared by the fetchers of its asset stores (Viewport.cpp).
struct PlatformFetches;

// The one viewport of the studio, a member of StudioApp. UI thread only. It holds instances only
// weakly (or for the frame) and finds the tree anew every frame, so undo may replace the whole data
// model at any time.
class Viewport {
public:
    // The handle under the mouse or being dragged. Below 4: move handles; 4 to 6: rotate rings; 7
    // and up: scale handles, odd ones on the positive face.
    enum class Handle : std::int32_t {
        None = 0,
        MoveX = 1,
        MoveY = 2,
        MoveZ = 3,
        RotateX = 4,
        RotateY = 5,
        RotateZ = 6,
        ScaleXPos = 7,
        ScaleXNeg = 8,
        ScaleYPos = 9,
        ScaleYNeg = 10,
        ScaleZPos = 11,
        ScaleZNeg = 12,
    };

    // A dragged part as it was when the drag began.
    struct DragStart {
        brivel::CFrame cframe;
        brivel::Vec3 size;
    };

    Viewport();
    ~Viewport();
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    // Replaces the renderer by one drawing offscreen, at 1280 × 720 (MSAA 4, shadow map 2048, no
    // vsync), with the OpenGL context of the given GLFW window, the one Dear ImGui draws with. False
    // with the renderer's reason in `error`; the viewport then draws overlays without an image.
    bool init(void* glfwWindow, std::string& error);
    // Lets the renderer, mesh cache and asset store go while the window's context still exists.
    void shutdown();
    // The renderer's device and context handles (on this platform the GLFW window owning the
    // context); null without a renderer.
    void* device() const;
    void* deviceContext() const;

    // Puts the edit camera at its reset pose (project actions and the View menu).
    void resetCamera();
    // Rebuilds the asset store and mesh cache when the project's filesRevision or data model differ
    // from those they were built for, and points the context's asset store at the current one.
    // Never waits for the old store's loads: they are told to stop and end on their own.
    void refreshAssets(StudioContext& context);
    // How many fetchers of the current project's stores wait for a platform fetch on its way.
    int platformFetchWaiters() const;

    // --- View maths, for the view of the current frame (viewRotation, viewPosition, image) ---

    // The unit world direction through the image pixel (x, y) from the image's top-left corner.
    brivel::Vec3 rayDir(double x, double y) const;
    // The screen position of a world point; false, `out` untouched, unless the point lies at least
    // 0.05 in front of the camera.
    bool project(const brivel::Vec3& point, ImVec2& out) const;
    // A world-space line, cut at 0.1 in front of the camera; nothing when both ends are behind.
    void drawLine3D(ImDrawList* list, const brivel::Vec3& a, const brivel::Vec3& b, std::uint32_t colour,
                    float thickness) const;
    // The twelve edges of a box of `size` centred on `frame`.
    void drawBox(ImDrawList* list, const brivel::CFrame& frame, const brivel::Vec3& size, std::uint32_t colour,
                 float thickness) const;
    void drawGrid(ImDrawList* list, StudioContext& context) const;
    void drawAxisIndicator(ImDrawList* list) const;

    // --- Picking and placement ---

    // The nearest part of the workspace along the ray (locked parts only when `includeLocked`;
    // parts of Transparency 0.999 and above never). Of equal distances the part visited first stays.
    PickResult pick(brivel::DataModel& model, const brivel::Vec3& origin, const brivel::Vec3& dir,
                    bool includeLocked) const;
    // Where new objects and drops land along the ray: the nearest part (locked ones included) or
    // terrain, else the ground plane y = 0 within 2000, else 40 along the ray.
    brivel::Vec3 placementPoint(StudioContext& context, const brivel::Vec3& origin, const brivel::Vec3& dir) const;
    // Moves the camera back along its view until the selection fills the view; nothing without a
    // selection.
    void focusSelection(StudioContext& context);

    // Look (right button), pan (middle), wheel and fly keys; `dt` in seconds.
    void handleCamera(StudioContext& context, bool hovered, bool focused, float dt);
    // The whole "Viewport" window, once per frame. Without an editor only the window is drawn. With
    // the Terrain tool the terrain editor takes the left button and draws its brush.
    void draw(StudioContext& context, TerrainEditor& terrainEditor);

    // --- Play view and GUI preview ---

    // The window while a play test runs or is paused: the game stepped and drawn through this
    // renderer, its HUD over it, the status pill, the focus outline and the pause veil. `dt` is
    // the frame time, capped at 0.1 s.
    void drawPlay(StudioContext& context, float dt);
    // The data model's StarterGui screen GUIs laid out for the image and drawn over it into
    // `list`. A GUI system that cannot start is reported once and not tried again until the data
    // model changes.
    void drawGuiPreview(StudioContext& context, ImDrawList* list);

    // --- Gizmos ---

    // The selection's centre; false without a selected part.
    bool gizmoPivot(StudioContext& context, brivel::Vec3& out) const;
    // The handle of the active tool under the mouse, or None.
    Handle hitHandle(StudioContext& context, const ImVec2& mouse) const;
    void drawGizmo(ImDrawList* list, StudioContext& context, Handle hovered) const;
    // Starts a drag of `handle`: records the selected parts and opens the step "Move", "Rotate" or
    // "Scale".
    void beginGizmoDrag(StudioContext& context, Handle handle, const brivel::Vec3& rayOrigin,
                        const brivel::Vec3& rayDir);
    // Moves, turns or resizes the dragged parts for the mouse ray; nothing while a dragged part is
    // gone or the ray gives no usable position.
    void updateGizmoDrag(StudioContext& context, const brivel::Vec3& rayOrigin, const brivel::Vec3& rayDir);
    // Ends a free, pending or gizmo drag; a drag that moved nothing withdraws its step.
    void endDrag(StudioContext& context);

    // --- Drops ---

    // Acts on a payload released over the image this frame (see DragPayloads.h), with the mouse ray.
    void handleDrop(StudioContext& context, const brivel::Vec3& rayOrigin, const brivel::Vec3& rayDir);

    // --- State ---

    EditorCamera camera;
    std::unique_ptr<brivel::Renderer> renderer;
    std::unique_ptr<brivel::AssetStore> assets;
    std::unique_ptr<brivel::MeshCache> meshes;
    std::uint64_t assetsRevision = ~std::uint64_t{0};
    std::weak_ptr<brivel::DataModel> assetsModel;  // the data model the store was built for
    ScreenVec imagePos;
    ScreenVec imageSize{1, 1};
    // The GUI preview: a StarterGui system for `guiModel` drawing with `guiAtlas` (baked once,
    // shared by the systems of every data model), its list refilled every frame, and the textures
    // it samples; `guiFailed`: the system could not start for `guiModel`.
    std::shared_ptr<const brivel::ui::Atlas> guiAtlas;
    std::unique_ptr<brivel::GuiSystem> guiSystem;
    std::weak_ptr<brivel::DataModel> guiModel;
    std::unique_ptr<brivel::UiDrawList> guiList;
    std::unique_ptr<ui::OverlayTextures> guiTextures;
    bool guiFailed = false;
    // The edit view's cached GPU meshes and textures were dropped when the play view took over;
    // the first edit frame afterwards drops the play test's.
    bool playAssetsReleased = false;
    // The view of the current frame, used by every projection and ray of that frame.
    brivel::Mat3 viewRotation;
    brivel::Vec3 viewPosition;

    // Drag state.
    Handle dragHandle = Handle::None;
    bool gizmoDragging = false;
    bool dragMoved = false;
    bool freeDragging = false;
    bool dragPending = false;
    std::uint64_t dragStep = 0;  // the undo step the running drag opened
    brivel::Vec3 dragPivot;
    brivel::Vec3 dragAxis;
    brivel::Vec3 dragAnchor;
    double dragStartParam = 0;
    double dragStartAngle = 0;
    std::map<brivel::BasePart*, DragStart> dragStart;  // ordered by address; use only while dragParts live
    std::vector<std::weak_ptr<brivel::BasePart>> dragParts;

    ScreenVec clickPos;          // mouse position of the last left click on the image
    bool lookDragging = false;   // a right-button look drag runs
    brivel::BasePart* hovered = nullptr;  // the part under the mouse this frame, not owned

private:
    // Step 14 of the frame: hover, clicks, the start, update and end of drags.
    void handleSelection(StudioContext& context, bool imageHovered, const brivel::Vec3& rayOrigin,
                         const brivel::Vec3& rayDir, Handle hoveredHandle);
    void drawSelectionBoxes(ImDrawList* list, StudioContext& context) const;
    void drawStatusLine(ImDrawList* list, StudioContext& context) const;
    // Fills dragStart and dragParts with the selected parts.
    void recordDragStart(StudioContext& context);
    // True when every dragged part still exists in the tree.
    bool dragPartsAlive() const;
    // True when every dragged part still exists with its CFrame and Size of the drag's start.
    bool dragChangedNothing() const;
    // Sets the project's dirty flag and raises its change counter.
    static void markChanged(StudioContext& context);
    // Stops the current store's workers without waiting and keeps them until they finish; its
    // fetchers stop waiting for fetches of other stores.
    void retireWorkers();

    // The platform fetches (failed ids, fetches on their way) of the project the store was built
    // for, kept across rebuilds.
    std::shared_ptr<PlatformFetches> fetches_;
    std::weak_ptr<const void> fetchesFiles_;  // the project's files map they belong to
    std::string fetchesApiBase_;
    // Set, under the fetches' lock, when the current store is replaced.
    std::shared_ptr<bool> storeReplaced_;
    // Worker pools of replaced stores whose loads (a web fetch may wait out its time limit) still
    // run; dropped once finished, joined by shutdown.
    std::vector<std::shared_ptr<brivel::AssetWorkers>> retiredWorkers_;
};

}  // namespace studio
