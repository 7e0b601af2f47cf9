// The viewport's renderer and asset store, its camera controls and its frame: the image, the
// overlays, click selection and the free drag on the ground plane.
#include "studio/editing/Viewport.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>

#include <imgui.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "gui/GuiSystem.h"
#include "gui/UiDrawList.h"
#include "platform/AssetStore.h"
#include "platform/AssetWorkers.h"
#include "platform/RenderSettings.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/ViewportColours.h"
#include "studio/editing/model/Editor.h"
#include "studio/online/api/Http.h"
#include "studio/projects/play/OverlayTextures.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"

namespace studio {

struct PlatformFetches {
    // One request on its way; `done` is set last, under the lock.
    struct Fetch {
        bool done = false;
        bool ok = false;
        int waiting = 0;  // fetchers of other stores waiting for its answer
        std::string bytes;  // kept only for waiting fetchers
        std::string error;
    };
    std::mutex mutex;
    std::condition_variable changed;  // a fetch ended or a store was replaced
    std::set<std::string> failed;
    std::map<std::string, std::shared_ptr<Fetch>> running;
};

namespace {

constexpr int kInitialWidth = 1280;
constexpr int kInitialHeight = 720;
constexpr int kAssetFetchTimeoutMs = 8000;
constexpr float kDragThreshold = 5;  // pixels the mouse moves before a click becomes a drag
constexpr float kMaxFrameTime = 0.1f;

ImVec2 toImVec(const ScreenVec& v) { return ImVec2(v.x, v.y); }

// Fetches "bvassetid://" assets from the API server. An id that failed once fails again at once,
// without a request, for as long as `fetches` is kept; an id on its way for another store of the
// project is not asked for again: the answer of that fetch is this one's too, unless this store is
// replaced first. Runs on the asset store's worker threads.
brivel::AssetFetcher platformFetcher(const std::string& apiBase, std::shared_ptr<PlatformFetches> fetches,
                                     std::shared_ptr<const bool> replaced) {
    return [apiBase, fetches, replaced](const std::string& id, std::string& bytes, std::string& error) {
        std::shared_ptr<PlatformFetches::Fetch> fetch;
        {
            std::unique_lock<std::mutex> lock(fetches->mutex);
            if (fetches->failed.count(id)) {
                error = "previously failed";
                return false;
            }
            if (const auto running = fetches->running.find(id); running != fetches->running.end()) {
                const std::shared_ptr<PlatformFetches::Fetch> shared = running->second;
                ++shared->waiting;
                fetches->changed.wait(lock, [&] { return shared->done || *replaced; });
                --shared->waiting;
                if (!shared->done) {
                    error = "the asset store was replaced";
                    return false;
                }
                if (!shared->ok) {
                    error = shared->error;
                    return false;
                }
                bytes = shared->bytes;
                return true;
            }
            fetch = std::make_shared<PlatformFetches::Fetch>();
            fetches->running.emplace(id, fetch);
        }
        HttpResponse response = Http::request("GET", apiBase + "/v1/assets/" + id, {}, std::string(),
                                              kAssetFetchTimeoutMs);
        const bool ok = response.error.empty() && response.status == 200;
        if (!ok) error = Http::errorMessage(response);
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(fetches->mutex);
            fetch->done = true;
            fetch->ok = ok;
            if (ok && fetch->waiting > 0) fetch->bytes = response.body;
            if (!ok) fetch->error = error;
            fetches->running.erase(id);
            if (!ok) first = fetches->failed.insert(id).second;
        }
        fetches->changed.notify_all();
        if (ok) {
            bytes = std::move(response.body);
            return true;
        }
        // Two loads of the same id may fail at once; the warning is given once.
        if (first) {
            OutputLog::get().add(OutputLevel::Warning, "Studio",
                                 "Platform asset bvassetid://" + id + " unavailable: " + error);
        }
        return false;
    };
}

// What a click on a part selects: the part, or unless `partOnly` the outermost Model holding it
// below the workspace.
std::shared_ptr<brivel::Instance> clickTarget(brivel::BasePart& part, bool partOnly) {
    std::shared_ptr<brivel::Instance> target = part.shared_from_this();
    if (partOnly) return target;
    for (std::shared_ptr<brivel::Instance> up = part.parent(); up; up = up->parent()) {
        if (dynamic_cast<brivel::Workspace*>(up.get())) break;
        if (up->className() == "Model") target = up;
    }
    return target;
}

// The edit view's own camera: the current one while it is in the tree, else a new one made
// current. A camera of the place is never taken over, as the place writer leaves the current
// camera out of what it saves.
std::shared_ptr<brivel::Camera> editCamera(brivel::Workspace& workspace) {
    std::shared_ptr<brivel::Camera> current = workspace.currentCamera.lock();
    if (current && current->parentRaw()) return current;
    current = std::make_shared<brivel::Camera>();
    current->setParent(workspace.shared_from_this());
    workspace.currentCamera = current;
    workspace.firePropertyChanged("CurrentCamera");
    return current;
}

}  // namespace

Viewport::Viewport() = default;

Viewport::~Viewport() { shutdown(); }

bool Viewport::init(void* glfwWindow, std::string& error) {
    meshes.reset();
    renderer = std::make_unique<brivel::Renderer>();
    brivel::RenderSettings settings;
    settings.msaa = 4;
    settings.shadowMapSize = 2048;
    settings.vsync = false;
    return renderer->initOffscreen(glfwWindow, kInitialWidth, kInitialHeight, settings, error);
}

void Viewport::shutdown() {
    // The preview's textures and the renderer need the window's context.
    guiTextures.reset();
    guiList.reset();
    guiSystem.reset();
    guiAtlas.reset();
    guiModel.reset();
    guiFailed = false;
    // The mesh cache reads the store. Leaving waits for the loads still running: the caller aborts
    // the web transfers first.
    meshes.reset();
    retireWorkers();
    assets.reset();
    retiredWorkers_.clear();
    renderer.reset();
    assetsRevision = ~std::uint64_t{0};
    assetsModel.reset();
}

void Viewport::retireWorkers() {
    if (storeReplaced_) {
        {
            std::lock_guard<std::mutex> lock(fetches_->mutex);
            *storeReplaced_ = true;
        }
        fetches_->changed.notify_all();
        storeReplaced_.reset();
    }
    if (assets && assets->workers) {
        assets->workers->stopWithoutWaiting();
        retiredWorkers_.push_back(std::move(assets->workers));
    }
    std::erase_if(retiredWorkers_, [](const std::shared_ptr<brivel::AssetWorkers>& pool) { return pool->finished(); });
}

void* Viewport::device() const { return renderer ? renderer->nativeDevice() : nullptr; }

void* Viewport::deviceContext() const { return renderer ? renderer->nativeContext() : nullptr; }

void Viewport::resetCamera() { camera.reset(); }

void Viewport::refreshAssets(StudioContext& context) {
    if (!context.editor) return;
    Project& project = context.editor->project;
    if (assets && assetsRevision == project.filesRevision && assetsModel.lock() == project.dataModel) {
        context.assetStore = assets.get();
        return;
    }
    assetsRevision = project.filesRevision;
    assetsModel = project.dataModel;

    meshes.reset();
    retireWorkers();

    // Failed platform ids stay failed, and fetches on their way are shared, while the project (its
    // files map) and the API stay the same.
    const std::string apiBase = context.settings ? context.settings->apiBase : std::string();
    const std::shared_ptr<const void> files = project.files;
    if (!fetches_ || fetchesFiles_.lock() != files || fetchesApiBase_ != apiBase) {
        fetches_ = std::make_shared<PlatformFetches>();
        fetchesFiles_ = files;
        fetchesApiBase_ = apiBase;
    }
    storeReplaced_ = std::make_shared<bool>(false);

    auto store = std::make_unique<brivel::AssetStore>();
    store->packageFiles = project.files;
    store->coreAssetRoot = exeDirectory() / "assets";
    store->fetcher = platformFetcher(apiBase, fetches_, storeReplaced_);
    assets = std::move(store);
    meshes = std::make_unique<brivel::MeshCache>(assets.get());
    if (renderer) renderer->releaseCachedAssets();
    context.assetStore = assets.get();
}

int Viewport::platformFetchWaiters() const {
    if (!fetches_) return 0;
    std::lock_guard<std::mutex> lock(fetches_->mutex);
    int waiting = 0;
    for (const auto& [id, fetch] : fetches_->running) waiting += fetch->waiting;
    return waiting;
}

void Viewport::handleCamera(StudioContext& context, bool imageHovered, bool focused, float dt) {
    ImGuiIO& io = ImGui::GetIO();
    const float dx = io.MouseDelta.x;
    const float dy = io.MouseDelta.y;

    // 1. Look.
    if (imageHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) lookDragging = true;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        if (lookDragging) {
            camera.yaw -= 0.005 * dx;
            camera.pitch = std::clamp(camera.pitch - 0.005 * dy, -EditorCamera::kPitchLimit, EditorCamera::kPitchLimit);
        }
    } else {
        lookDragging = false;
    }

    const brivel::Mat3 rotation = camera.rotation();
    const brivel::Vec3 right = rotation.column(0);
    const brivel::Vec3 up = rotation.column(1);
    const brivel::Vec3 back = rotation.column(2);
    const double slow = io.KeyShift ? 0.25 : 1.0;

    // 2. Pan: faster the higher the camera is.
    if (imageHovered && ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
        const double k = 0.002 * camera.position.y + 0.05;
        camera.position += right * (-dx * k) + up * (dy * k);
    }

    // 3. Wheel: a positive step moves forward.
    if (imageHovered && io.MouseWheel != 0) camera.position -= back * (io.MouseWheel * 6 * slow);

    // 4. Fly keys.
    if ((focused || lookDragging) && !io.WantTextInput && !io.KeyCtrl) {
        brivel::Vec3 move;
        if (io.KeysDown[GLFW_KEY_W]) move -= back;
        if (io.KeysDown[GLFW_KEY_S]) move += back;
        if (io.KeysDown[GLFW_KEY_D]) move += right;
        if (io.KeysDown[GLFW_KEY_A]) move -= right;
        if (io.KeysDown[GLFW_KEY_E]) move += brivel::Vec3{0, 1, 0};
        if (io.KeysDown[GLFW_KEY_Q]) move -= brivel::Vec3{0, 1, 0};
        if (move.lengthSquared() > 0) {
            const double speed = context.settings ? context.settings->cameraSpeed : 40.0;
            camera.position += move.normalized() * (dt * speed * slow);
        }
    }
}

void Viewport::draw(StudioContext& context, TerrainEditor& terrainEditor) {
    // 1.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool visible =
        ui::beginPanel("Viewport", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    if (!visible || !context.editor || !context.editor->project.dataModel) {
        ui::endPanel();
        return;
    }
    Editor& editor = *context.editor;

    // 2. The meshes of terrain bakes a running stroke has replaced go at once, not at its end.
    refreshAssets(context);
    for (const std::string& meshId : terrainEditor.discardedMeshIds) {
        if (meshes) meshes->forget(meshId);
        if (renderer) renderer->releaseCachedMesh(meshId);
    }
    terrainEditor.discardedMeshIds.clear();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    imagePos = {cursor.x, cursor.y};
    imageSize = {std::max(available.x, 16.0f), std::max(available.y, 16.0f)};
    const float dt = std::min(ImGui::GetIO().DeltaTime, kMaxFrameTime);

    // 3. A running or paused play test takes the window.
    if (context.playRuntime && context.playRuntime->state != PlayState::Idle) {
        drawPlay(context, dt);
        ui::endPanel();
        return;
    }
    // 4. The play test's GPU meshes and textures go with it.
    if (playAssetsReleased) {
        if (renderer) renderer->releaseCachedAssets();
        playAssetsReleased = false;
    }

    // 5.
    ImGui::InvisibleButton("##viewport", toImVec(imageSize),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const bool imageHovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    handleCamera(context, imageHovered, focused, dt);

    // 6. The workspace's camera is the view; written without change signals.
    const brivel::CFrame view = camera.cframe();
    viewRotation = view.rotation;
    viewPosition = view.position;
    brivel::DataModel& model = *editor.project.dataModel;
    if (brivel::Workspace* workspace = model.workspace()) {
        std::shared_ptr<brivel::Camera> sceneCamera = editCamera(*workspace);
        sceneCamera->CFrame = view;
        sceneCamera->FieldOfView = camera.fieldOfView;
        sceneCamera->ViewportSize = brivel::Vec2{imageSize.x, imageSize.y};
    }

    // 7. GL's rows run bottom up, so the frame's first row is the image's bottom.
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (renderer) {
        const int width = static_cast<int>(imageSize.x);
        const int height = static_cast<int>(imageSize.y);
        if (renderer->width() != width || renderer->height() != height) renderer->resize(width, height);
        renderer->render(model, *meshes, *assets);
        if (const unsigned int texture = renderer->frameShaderResource()) {
            list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)), toImVec(imagePos),
                           ImVec2(imagePos.x + imageSize.x, imagePos.y + imageSize.y), ImVec2(0, 1), ImVec2(1, 0),
                           0xffffffffu);
        }
    }

    // 8.
    editor.insertPoint = placementPoint(context, viewPosition, -viewRotation.column(2));

    // 9.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const brivel::Vec3 mouseDir = rayDir(mouse.x - imagePos.x, mouse.y - imagePos.y);

    // 10.
    handleDrop(context, viewPosition, mouseDir);

    // 11.
    drawGrid(list, context);

    // 13. With the Terrain tool the terrain editor takes the left button, in place of 14 and 15.
    if (context.tool == EditTool::Terrain) {
        hovered = nullptr;
        terrainEditor.viewportInput(context, viewPosition, mouseDir, imageHovered,
                                    ImGui::IsMouseDown(ImGuiMouseButton_Left),
                                    imageHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left), dt);
        terrainEditor.drawBrush(list, [this](const brivel::Vec3& point, ImVec2& out) { return project(point, out); });
    } else {
        // 14.
        Handle hoveredHandle = Handle::None;
        if (imageHovered && !gizmoDragging) hoveredHandle = hitHandle(context, mouse);
        handleSelection(context, imageHovered, viewPosition, mouseDir, hoveredHandle);
        drawSelectionBoxes(list, context);
        // 15.
        if (context.tool != EditTool::Select) drawGizmo(list, context, gizmoDragging ? dragHandle : hoveredHandle);
    }

    // 16.
    if (context.settings && context.settings->showGuiPreview) drawGuiPreview(context, list);

    // 17.-18.
    drawAxisIndicator(list);
    drawStatusLine(list, context);
    ui::endPanel();
}

void Viewport::handleSelection(StudioContext& context, bool imageHovered, const brivel::Vec3& rayOrigin,
                               const brivel::Vec3& rayDir, Handle hoveredHandle) {
    Editor& editor = *context.editor;
    brivel::DataModel& model = *editor.project.dataModel;
    const ImGuiIO& io = ImGui::GetIO();

    // 2.
    hovered = nullptr;
    if (imageHovered && !gizmoDragging && !freeDragging) hovered = pick(model, rayOrigin, rayDir, false).part;

    // 3.
    if (imageHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        clickPos = {io.MousePos.x, io.MousePos.y};
        if (hoveredHandle != Handle::None) {
            beginGizmoDrag(context, hoveredHandle, rayOrigin, rayDir);
        } else {
            const PickResult hit = pick(model, rayOrigin, rayDir, false);
            const bool toggle = io.KeyCtrl || io.KeyShift;
            if (hit.hit) {
                const std::shared_ptr<brivel::Instance> target = clickTarget(*hit.part, io.KeyAlt);
                if (toggle) {
                    editor.toggleSelect(target);
                } else {
                    // An already selected target keeps the whole selection, so it drags along.
                    if (!editor.isSelected(target.get())) editor.select(target, false);
                    if (context.tool != EditTool::Rotate) {
                        dragPending = true;
                        dragAnchor = hit.position;
                    }
                }
            } else if (!toggle) {
                editor.clearSelection();
            }
        }
    }

    const bool down = ImGui::IsMouseDown(ImGuiMouseButton_Left);

    // 4.
    if (dragPending && down) {
        const float mx = io.MousePos.x - clickPos.x;
        const float my = io.MousePos.y - clickPos.y;
        if (mx * mx + my * my > kDragThreshold * kDragThreshold) {
            dragPending = false;
            dragMoved = false;
            freeDragging = true;
            recordDragStart(context);
            dragStep = editor.beginChange("Drag");
        }
    }

    // 5.
    if (down && gizmoDragging) updateGizmoDrag(context, rayOrigin, rayDir);

    // 6. Along the horizontal plane through the point first clicked.
    if (down && freeDragging && dragPartsAlive() && std::fabs(rayDir.y) >= 1e-9) {
        const double t = (dragAnchor.y - rayOrigin.y) / rayDir.y;
        if (t >= 0) {
            const brivel::Vec3 cut = rayOrigin + rayDir * t;
            double ox = cut.x - dragAnchor.x;
            double oz = cut.z - dragAnchor.z;
            const double snap = context.settings ? context.settings->moveSnap : 0;
            if (snap > 0) {
                ox = std::round(ox / snap) * snap;
                oz = std::round(oz / snap) * snap;
            }
            for (const auto& [part, start] : dragStart) {
                brivel::CFrame moved = start.cframe;
                moved.position += brivel::Vec3{ox, 0, oz};
                try {
                    part->setCFrame(moved);
                } catch (const std::exception&) {
                    // A frame the engine refuses leaves that part where it was.
                }
            }
            if (ox != 0 || oz != 0) {
                dragMoved = true;
                markChanged(context);
            }
        }
    }

    // 7.
    if (!down && (gizmoDragging || freeDragging || dragPending)) endDrag(context);
}

void Viewport::drawSelectionBoxes(ImDrawList* list, StudioContext& context) const {
    Editor& editor = *context.editor;
    if (hovered && !editor.isSelected(hovered)) drawBox(list, hovered->CFrame, hovered->effectiveSize(), kHoverBoxColour, 1.5f);
    for (brivel::BasePart* part : editor.selectedParts()) {
        drawBox(list, part->CFrame, part->effectiveSize(), kSelectionBoxColour, 2.0f);
    }
    for (const std::shared_ptr<brivel::Instance>& instance : editor.selection()) {
        if (instance->className() != "Model") continue;
        brivel::CFrame frame;
        brivel::Vec3 size;
        static_cast<const brivel::Model&>(*instance).getBoundingBox(frame, size);
        if (size == brivel::Vec3{}) continue;
        drawBox(list, frame, size + brivel::Vec3{0.2, 0.2, 0.2}, kModelBoxColour, 1.0f);
    }
}

void Viewport::drawStatusLine(ImDrawList* list, StudioContext& context) const {
    const Project& project = context.editor->project;
    const brivel::Workspace* workspace = project.dataModel->workspace();
    const int parts = workspace ? static_cast<int>(workspace->parts().size()) : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%s  |  %d parts  |  cam %.0f, %.0f, %.0f", project.displayName().c_str(), parts,
                  camera.position.x, camera.position.y, camera.position.z);
    list->AddText(ImVec2(imagePos.x + 10, imagePos.y + 8), kStatusColour, text);
}

void Viewport::recordDragStart(StudioContext& context) {
    dragStart.clear();
    dragParts.clear();
    for (brivel::BasePart* part : context.editor->selectedParts()) {
        dragStart[part] = DragStart{part->CFrame, part->Size};
        dragParts.push_back(std::static_pointer_cast<brivel::BasePart>(part->shared_from_this()));
    }
}

bool Viewport::dragPartsAlive() const {
    for (const std::weak_ptr<brivel::BasePart>& weak : dragParts) {
        const std::shared_ptr<brivel::BasePart> part = weak.lock();
        if (!part || part->isDestroyed()) return false;
    }
    return true;
}

void Viewport::markChanged(StudioContext& context) {
    context.editor->project.dirty = true;
    ++context.editor->project.changeCounter;
}

}  // namespace studio
