// The main menu bar, the global key chords, and the small actions only they call.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "core/BasePart.h"
#include "studio/online/LinkScheme.h"
#include "studio/online/api/Validator.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TextWidgets.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {

namespace {

using ui::Icon;

// The key went down this frame (a held key does not repeat).
bool pressed(int glfwKey) { return ImGui::IsKeyPressed(glfwKey, false); }

// True when something exists at the path (a file or a folder); errors count as missing.
bool pathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

}  // namespace

void StudioApp::drawMenuBar() {
    if (!ImGui::BeginMainMenuBar()) return;
    const bool hasSelection = !editor.selection().empty();
    // A menu taller than the room under the bar would be pushed up over the bar: none is.
    const auto beginBarMenu = [](const char* label) {
        ui::fitNextMenu();
        return ImGui::BeginMenu(label);
    };

    if (beginBarMenu("File")) {
        if (ui::beginMenu(Icon::New, "New")) {
            for (const std::string& name : ProjectIO::templateNames()) {
                if (ImGui::MenuItem(name.c_str(), name == "Baseplate" ? "Ctrl+N" : nullptr)) {
                    requestAction([this, name] { newProject(name); });
                }
            }
            ImGui::EndMenu();
        }
        if (ui::menuItem(Icon::Open, "Open...", "Ctrl+O")) requestAction([this] { openProjectDialog(); });
        if (ui::beginMenu(Icon::Rollback, "Recent Projects", !settings.recentProjects.empty())) {
            // A copy: choosing an entry may change the list while it is walked.
            const std::vector<std::string> recent = settings.recentProjects;
            for (std::size_t index = 0; index < recent.size(); ++index) {
                const std::string& path = recent[index];
                if (ui::menuItemText(path, "recent" + std::to_string(index), nullptr, pathExists(path))) {
                    requestAction([this, path] { openProject(std::filesystem::u8path(path)); });
                }
            }
            ImGui::Separator();
            if (ImGui::MenuItem("Clear list")) {
                settings.recentProjects.clear();
                settings.save();
            }
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ui::menuItem(Icon::Save, "Save", "Ctrl+S")) save();
        if (ui::menuItem(Icon::Save, "Save As...", "Ctrl+Shift+S")) saveAs();
        if (ui::beginMenu(Icon::Download, "Export")) {
            if (ImGui::MenuItem("Selection as Model (.json)...", nullptr, false, hasSelection)) exportSelectionAsModel();
            // The packages a user can hand to the client.
            if (ImGui::MenuItem("Package for BrivelClient (.bvpk)...")) exportPackage();
            if (ImGui::MenuItem("Unsigned Package Body (.bvpkbody)...")) exportUnsignedBody();
            ImGui::EndMenu();
        }
        if (ui::menuItem(Icon::Publish, "Publish to Brivel...", "Alt+P")) showPublishDialog = true;
        ImGui::Separator();
        if (ui::menuItem(Icon::Settings, "Settings...")) showSettingsDialog = true;
        if (ui::menuItem(Icon::Close, "Close Project")) {
            requestAction([this] {
                newProject("Baseplate");
                showWelcome = true;
            });
        }
        if (ui::menuItem(Icon::Power, "Exit", "Alt+F4")) requestExit();
        ImGui::EndMenu();
    }

    if (beginBarMenu("Edit")) {
        const std::string undoLabel = "Undo " + (editor.undoStack.empty() ? std::string() : editor.undoStack.back().name);
        const std::string redoLabel = "Redo " + (editor.redoStack.empty() ? std::string() : editor.redoStack.back().name);
        // The entries' ids stay fixed while their labels (which may name instances) follow the history.
        if (ui::menuItemText(Icon::Undo, undoLabel, "undo", "Ctrl+Z", !editor.undoStack.empty())) {
            editor.undo();
        }
        if (ui::menuItemText(Icon::Redo, redoLabel, "redo", "Ctrl+Y", !editor.redoStack.empty())) {
            editor.redo();
        }
        if (ImGui::MenuItem(ui::gutterLabel("Cut").c_str(), "Ctrl+X", false, hasSelection)) editor.cutSelection();
        if (ui::menuItem(Icon::Copy, "Copy", "Ctrl+C", false, hasSelection)) editor.copySelection();
        if (ImGui::MenuItem(ui::gutterLabel("Paste").c_str(), "Ctrl+V", false, !editor.clipboard.empty())) {
            editor.pasteInto(nullptr);
        }
        if (ui::menuItem(Icon::Plus, "Duplicate", "Ctrl+D", false, hasSelection)) editor.duplicateSelection();
        if (ui::menuItem(Icon::Trash, "Delete", "Del", false, hasSelection)) editor.deleteSelection();
        if (ImGui::MenuItem(ui::gutterLabel("Rename").c_str(), "F2", false, hasSelection)) {
            explorer.beginRename(context, editor.primarySelection());
        }
        ImGui::Separator();
        if (ImGui::MenuItem(ui::gutterLabel("Select All in Workspace").c_str(), "Ctrl+A")) selectAllInWorkspace();
        if (ImGui::MenuItem(ui::gutterLabel("Clear Selection").c_str(), "Esc")) editor.clearSelection();
        ImGui::EndMenu();
    }

    if (beginBarMenu("View")) {
        if (ui::menuItem(Icon::Explorer, "Explorer", nullptr, showExplorer)) showExplorer = !showExplorer;
        if (ui::menuItem(Icon::Properties, "Properties", nullptr, showProperties)) showProperties = !showProperties;
        if (ui::menuItem(Icon::Toolbox, "Toolbox", nullptr, showToolbox)) showToolbox = !showToolbox;
        if (ui::menuItem(Icon::Terrain, "Terrain Editor", nullptr, showTerrainEditor)) {
            showTerrainEditor = !showTerrainEditor;
        }
        if (ui::menuItem(Icon::Output, "Output", nullptr, showOutput)) showOutput = !showOutput;
        if (ui::menuItem(Icon::Check, "Validation", nullptr, showValidation)) showValidation = !showValidation;
        if (ui::menuItem(Icon::Games, "Brivel (games, assets, servers)", nullptr, showGames)) showGames = !showGames;
        ImGui::Separator();
        if (ui::menuItem(Icon::GuiFrame, "Show GUI (StarterGui)", nullptr, settings.showGuiPreview)) {
            settings.showGuiPreview = !settings.showGuiPreview;
            settings.save();
        }
        if (ui::menuItem(Icon::Grid, "Show Grid", nullptr, settings.showGrid)) {
            settings.showGrid = !settings.showGrid;
            settings.save();
        }
        if (ui::menuItem(Icon::Search, "Focus Selection", "F")) viewport.focusSelection(context);
        if (ImGui::MenuItem(ui::gutterLabel("Reset Camera").c_str())) resetCamera();
        ImGui::EndMenu();
    }

    if (beginBarMenu("Insert")) {
        // The kinds scroll in a region of their own, short enough to leave the file entries below
        // it inside the window. Its size follows what the kinds took in the last frame.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float row = ImGui::GetTextLineHeightWithSpacing();
        const float limit = std::max(row, ui::menuRoom() - 2 * style.WindowPadding.y - 5 * row);
        const bool scrolls = insertKindsHeight_ <= 0 || insertKindsHeight_ > limit;
        const float width = std::max(ImGui::GetContentRegionAvail().x,
                                     insertKindsWidth_ + (scrolls ? style.ScrollbarSize : 0.0f));
        const ImGuiID allClasses = ImGui::GetID("All classes");
        ImGui::BeginChild("##kinds", ImVec2(width, scrolls ? limit : insertKindsHeight_));
        // The submenu below keeps the region's entries from being hovered while it is open: it
        // closes when the mouse comes back here.
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsPopupOpen(allClasses, 0)) {
            ImGui::ClosePopupToLevel(GImGui->BeginPopupStack.Size, true);
        }
        // Entries close only the popup they are drawn in, which this region is not part of.
        const bool inserted = ExplorerPanel::insertKindItems(context, nullptr);
        const ImGuiWindow* kinds = ImGui::GetCurrentWindow();
        insertKindsWidth_ = kinds->DC.CursorMaxPos.x - kinds->DC.CursorStartPos.x;
        insertKindsHeight_ = kinds->DC.CursorMaxPos.y - kinds->DC.CursorStartPos.y;
        ImGui::EndChild();
        if (inserted) ImGui::CloseCurrentPopup();
        ExplorerPanel::allClassesMenu(context, nullptr);
        ImGui::Separator();
        if (ui::menuItem(Icon::Model, "Model from File (.json)...")) importModelFile();
        if (ui::menuItem(Icon::Image, "Assets from Files...")) importAssetsDialog();
        ImGui::EndMenu();
    }

    if (beginBarMenu("Model")) {
        const EditTool tool = context.tool;
        if (ui::menuItem(Icon::Select, "Select", "Ctrl+1", tool == EditTool::Select)) context.tool = EditTool::Select;
        if (ui::menuItem(Icon::Move, "Move", "Ctrl+2", tool == EditTool::Move)) context.tool = EditTool::Move;
        if (ui::menuItem(Icon::Scale, "Scale", "Ctrl+3", tool == EditTool::Scale)) context.tool = EditTool::Scale;
        if (ui::menuItem(Icon::Rotate, "Rotate", "Ctrl+4", tool == EditTool::Rotate)) context.tool = EditTool::Rotate;
        if (ui::menuItem(Icon::Model, "Group", "Ctrl+G", false, hasSelection)) editor.groupSelection();
        if (ImGui::MenuItem(ui::gutterLabel("Ungroup").c_str(), "Ctrl+U", false, hasSelection)) editor.ungroupSelection();
        struct BulkSet {
            const char* label;
            const char* property;
            bool value;
            const char* changeName;
        };
        static constexpr BulkSet kBulkSets[] = {
            {"Anchor", "Anchored", true, "Anchor"},
            {"Unanchor", "Anchored", false, "Unanchor"},
            {"Enable Collision", "CanCollide", true, "Enable collision"},
            {"Disable Collision", "CanCollide", false, "Disable collision"},
            {"Lock", "Locked", true, "Lock"},
            {"Unlock", "Locked", false, "Unlock"},
        };
        for (const BulkSet& set : kBulkSets) {
            if (ImGui::MenuItem(ui::gutterLabel(set.label).c_str(), nullptr, false, hasSelection)) {
                setOnSelectedParts(set.property, set.value, set.changeName);
            }
        }
        ImGui::Separator();
        float moveSnap = static_cast<float>(settings.moveSnap);
        float rotateSnap = static_cast<float>(settings.rotateSnap);
        ImGui::SetNextItemWidth(90);
        if (ImGui::DragFloat("Move snap (studs)", &moveSnap, 0.05f, 0.0f, 64.0f, "%.2f")) settings.moveSnap = moveSnap;
        ImGui::SetNextItemWidth(90);
        if (ImGui::DragFloat("Rotate snap (deg)", &rotateSnap, 1.0f, 0.0f, 180.0f, "%.0f")) {
            settings.rotateSnap = rotateSnap;
        }
        ImGui::EndMenu();
    }

    if (beginBarMenu("Test")) {
        const bool paused = playRuntime.state == PlayState::Paused;
        if (ui::menuItem(Icon::Play, "Play", "F5", false, !context.playing)) play();
        if (ui::menuItem(Icon::Pause, paused ? "Resume###pause" : "Pause###pause", "F6", false, context.playing)) {
            togglePause();
        }
        if (ui::menuItem(Icon::Stop, "Stop", "Shift+F5", false, context.playing)) stopPlay();
        ImGui::Separator();
        if (ui::menuItem(Icon::Check, "Check Scripts and Project")) runValidation(true);
        ImGui::EndMenu();
    }

    if (beginBarMenu("Publish")) {
        if (ui::menuItem(Icon::Publish, "Publish to Brivel...", "Alt+P")) showPublishDialog = true;
        if (ui::menuItem(Icon::Check, "Validate Project")) runValidation(true);
        ImGui::Separator();
        if (ui::menuItem(Icon::Games, "My Games...")) {
            showGames = true;
            layout.focusPanel("Brivel");
        }
        // The shell is drawn only while signed in; this entry disappears in the frame after a
        // sign-out.
        if (gameManager.signedIn()) {
            const std::string label = "Sign Out (" + gameManager.session.displayName + ")###signout";
            if (ui::menuItem(Icon::Power, label.c_str())) gameManager.signOut();
        }
        ImGui::EndMenu();
    }

    if (beginBarMenu("Window")) {
        if (ui::menuItem(Icon::Grid, "Reset Layout")) needDefaultLayout = true;
        if (ui::menuItem(Icon::Grid, "Icon Gallery", nullptr, showIconGallery)) showIconGallery = !showIconGallery;
        if (ImGui::MenuItem("Dark Theme", nullptr, settings.darkTheme)) {
            settings.darkTheme = !settings.darkTheme;
            ui::applyTheme(settings.darkTheme, contentScale * settings.uiScale);
            settings.save();
        }
        ImGui::EndMenu();
    }

    if (beginBarMenu("Help")) {
        if (ui::menuItem(Icon::Logo, "Welcome")) showWelcome = true;
        if (ui::menuItem(Icon::Keyboard, "Keyboard Shortcuts")) showShortcuts = true;
        if (ui::menuItem(Icon::Help, "Documentation")) openDocumentation(exeDirectory() / "studio" / "README.md");
        if (ui::menuItem(Icon::Info, "About Brivel Studio")) showAbout = true;
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void StudioApp::openDocumentation(const std::filesystem::path& file) {
    const std::string shown = pathToUtf8(file);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Cannot open the documentation: " + shown + " is missing");
    } else if (!openInBrowser(shown)) {
        OutputLog::get().add(OutputLevel::Error, "Studio",
                             "Cannot open the documentation: xdg-open could not be started for " + shown);
    }
}

void StudioApp::handleShortcuts() {
    // A popup (a modal such as a file dialog, an open menu, a context menu) has the keys, and a
    // key it used, such as the Escape that closed it, is not seen again here: no chord acts while
    // one is open or in the frame after one was.
    const bool popupOpen = ui::anyPopupOpen();
    const bool popupBefore = std::exchange(popupShownLastFrame_, popupOpen);
    if (popupOpen || popupBefore) return;

    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl;
    const bool shift = io.KeyShift;
    // The focused play view owns every key but the two that end or pause it.
    if (playRuntime.state != PlayState::Idle && playRuntime.focused) {
        if (shift && pressed(GLFW_KEY_F5)) stopPlay();
        if (pressed(GLFW_KEY_F6)) togglePause();
        return;
    }

    if (ctrl && pressed(GLFW_KEY_S)) {
        if (shift) {
            saveAs();
        } else {
            save();
        }
    }
    if (ctrl && pressed(GLFW_KEY_O)) requestAction([this] { openProjectDialog(); });
    if (ctrl && pressed(GLFW_KEY_N)) requestAction([this] { newProject("Baseplate"); });
    if (pressed(GLFW_KEY_F5)) {
        if (shift) {
            stopPlay();
        } else if (!context.playing) {
            play();
        }
    }
    if (pressed(GLFW_KEY_F6) && context.playing) togglePause();
    if (io.KeyAlt && pressed(GLFW_KEY_P)) showPublishDialog = true;

    // Editing chords leave text fields and script tabs to themselves.
    const ImGuiWindow* focused = GImGui->NavWindow;
    if (io.WantTextInput || (focused && std::string_view(focused->Name).find("###script_") != std::string_view::npos)) {
        return;
    }
    if (ctrl && pressed(GLFW_KEY_Z)) {
        if (shift) {
            editor.redo();
        } else {
            editor.undo();
        }
    }
    if (ctrl && pressed(GLFW_KEY_Y)) editor.redo();
    if (ctrl && pressed(GLFW_KEY_C)) editor.copySelection();
    if (ctrl && pressed(GLFW_KEY_X)) editor.cutSelection();
    if (ctrl && pressed(GLFW_KEY_V)) editor.pasteInto(shift ? editor.primarySelection() : nullptr);
    if (ctrl && pressed(GLFW_KEY_D)) editor.duplicateSelection();
    if (ctrl && pressed(GLFW_KEY_G)) editor.groupSelection();
    if (ctrl && pressed(GLFW_KEY_U)) editor.ungroupSelection();
    if (pressed(GLFW_KEY_DELETE)) editor.deleteSelection();
    if (pressed(GLFW_KEY_ESCAPE)) {
        if (context.tool == EditTool::Terrain) {
            context.tool = EditTool::Select;
        } else {
            editor.clearSelection();
        }
    }
    if (ctrl && pressed(GLFW_KEY_1)) context.tool = EditTool::Select;
    if (ctrl && pressed(GLFW_KEY_2)) context.tool = EditTool::Move;
    if (ctrl && pressed(GLFW_KEY_3)) context.tool = EditTool::Scale;
    if (ctrl && pressed(GLFW_KEY_4)) context.tool = EditTool::Rotate;
    if (!ctrl && pressed(GLFW_KEY_F)) viewport.focusSelection(context);
    if (pressed(GLFW_KEY_F2)) explorer.beginRename(context, editor.primarySelection());
}

void StudioApp::selectAllInWorkspace() {
    std::vector<std::shared_ptr<brivel::Instance>> chosen;
    const brivel::DataModel* model = editor.project.dataModel.get();
    const brivel::Instance* workspace = model ? model->workspace() : nullptr;
    if (workspace) {
        for (const std::shared_ptr<brivel::Instance>& child : workspace->children()) {
            if (child->className() == "Camera" || child->Name == "Terrain") continue;
            chosen.push_back(child);
        }
    }
    editor.setSelection(chosen);
}

void StudioApp::setOnSelectedParts(const char* property, bool value, const char* changeName) {
    const std::vector<brivel::BasePart*> parts = editor.selectedParts();
    if (parts.empty()) return;
    editor.beginChange(changeName);
    std::string ignored;
    for (brivel::BasePart* part : parts) {
        editor.setProperty(part->shared_from_this(), property, brivel::Value(value), ignored);
    }
}

void StudioApp::togglePause() {
    if (playRuntime.state == PlayState::Paused) {
        playRuntime.resume();
    } else {
        playRuntime.pause();
    }
}

void StudioApp::importAssetsDialog() {
    const std::vector<FileFilter> filters = {
        {"Assets", "*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.obj;*.glb;*.gltf;*.wav;*.mp3;*.flac;*.json"}};
    openFilesDialog(filters, "Import assets", [this](std::vector<std::string> paths) {
        toolbox.importFiles(context, paths);
    });
}

}  // namespace studio
