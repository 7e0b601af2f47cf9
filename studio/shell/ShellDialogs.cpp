// The shell's modal dialogs: "Unsaved changes", "Problem", "Publish to Brivel", "Settings", "About Brivel Studio", "Keyboard Shortcuts".
#include <functional>
#include <string>
#include <utility>

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/shell/AboutText.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/RecoveryScan.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

struct ShortcutRow {
    const char* keys;
    const char* meaning;
};

constexpr ShortcutRow kShortcuts[] = {
    {"W A S D / Q E", "Fly camera (viewport focused or right mouse held)"},
    {"Right mouse drag", "Look around"},
    {"Middle mouse drag", "Pan"},
    {"Mouse wheel", "Zoom (Shift: slower)"},
    {"F", "Focus selection"},
    {"Ctrl+1 / 2 / 3 / 4", "Select / Move / Scale / Rotate tool"},
    {"Ctrl+Click, Shift+Click", "Multi-select"},
    {"Alt+Click", "Select a part inside a model"},
    {"Ctrl+Z / Ctrl+Y", "Undo / Redo"},
    {"Ctrl+C / X / V, Ctrl+Shift+V", "Copy / Cut / Paste / Paste into"},
    {"Ctrl+D, Delete", "Duplicate, Delete"},
    {"Ctrl+G / Ctrl+U", "Group / Ungroup"},
    {"F2", "Rename"},
    {"Ctrl+N / O / S, Ctrl+Shift+S", "New / Open / Save / Save As"},
    {"F5 / F6 / Shift+F5", "Play / Pause / Stop"},
    {"Ctrl+F / Ctrl+H / F3", "Find / Replace / Find next (scripts)"},
    {"Ctrl+Space", "Autocomplete (scripts)"},
    {"Alt+P", "Publish"},
};

constexpr float kCloseButtonWidth = 120.0f;
constexpr float kChoiceButtonWidth = 110.0f;

// Centres the next window on the main viewport each time it appears.
void centreNextWindow() {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Opens the modal a request flag asks for and clears the flag; while another popup is open the
// request waits, since opening would close that popup.
void openRequested(bool& request, const char* name) {
    if (!request || ui::anyPopupOpen()) return;
    request = false;
    ImGui::OpenPopup(name);
}

}  // namespace

void StudioApp::drawModals() {
    constexpr ImGuiWindowFlags kFitted = ImGuiWindowFlags_AlwaysAutoResize;

    // 1. "Unsaved changes": the pending action waits for the user's choice, and is dropped in any
    //    case once the choice is made.
    openRequested(showUnsavedPrompt, "Unsaved changes");
    centreNextWindow();
    if (ImGui::BeginPopupModal("Unsaved changes", nullptr, kFitted)) {
        ImGui::Text("Save changes to %s before continuing?", editor.project.displayName().c_str());
        ImGui::Spacing();
        const ImVec2 button(kChoiceButtonWidth, 0);
        if (ImGui::Button("Save", button)) {
            ImGui::CloseCurrentPopup();
            // A project never saved asks for its file first; the action follows a save that worked.
            save(std::exchange(pendingAction, {}));
        }
        ImGui::SameLine();
        if (ImGui::Button("Don't Save", button)) {
            ImGui::CloseCurrentPopup();
            ProjectIO::discardOwnRecovery(editor.project);
            editor.project.dirty = false;
            if (std::function<void()> action = std::exchange(pendingAction, {})) action();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", button) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
            ImGui::CloseCurrentPopup();
            pendingAction = nullptr;
        }
        ImGui::EndPopup();
    }

    // 2. "Problem", as long as there is one.
    if (!problemText.empty() && !ui::anyPopupOpen()) ImGui::OpenPopup("Problem");
    centreNextWindow();
    if (ImGui::BeginPopupModal("Problem", nullptr, kFitted)) {
        ImGui::PushTextWrapPos(560.0f);
        ImGui::TextUnformatted(problemText.c_str());
        ImGui::PopTextWrapPos();
        if (ImGui::Button("OK", ImVec2(kCloseButtonWidth, 0))) {
            problemText.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    // 3. The start screens, then the publish and settings dialogs.
    drawRecovery();
    drawWelcome();
    drawPublishDialog();
    drawSettingsDialog();

    // 4. "About Brivel Studio".
    openRequested(showAbout, "About Brivel Studio");
    centreNextWindow();
    if (ImGui::BeginPopupModal("About Brivel Studio", nullptr, kFitted)) {
        for (const std::string& line : aboutLines(adapterName_)) ImGui::TextUnformatted(line.c_str());
        if (ImGui::Button("Close", ImVec2(kCloseButtonWidth, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // 5. "Keyboard Shortcuts".
    openRequested(showShortcuts, "Keyboard Shortcuts");
    centreNextWindow();
    if (ImGui::BeginPopupModal("Keyboard Shortcuts", nullptr, kFitted)) {
        if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            for (const ShortcutRow& row : kShortcuts) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.keys);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.meaning);
            }
            ImGui::EndTable();
        }
        if (ImGui::Button("Close", ImVec2(kCloseButtonWidth, 0))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void StudioApp::drawSettingsDialog() {
    openRequested(showSettingsDialog, "Settings");
    const float fs = ImGui::GetFontSize();
    centreNextWindow();
    // The width is fixed, the height follows the content.
    ImGui::SetNextWindowSize(ImVec2(44 * fs, 0));
    if (!ImGui::BeginPopupModal("Settings", nullptr, ImGuiWindowFlags_NoResize)) return;
    const float itemWidth = 20 * fs;
    if (ImGui::BeginTabBar("settingstabs")) {
        if (ImGui::BeginTabItem("General")) {
            ImGui::TextUnformatted("Autosave and backups");
            ImGui::Separator();
            ImGui::SetNextItemWidth(itemWidth);
            ImGui::SliderInt("Autosave interval (s, 0 = off)", &settings.autosaveIntervalSec, 0, 1800, "%d");
            ImGui::Checkbox("Autosave also writes the project file (otherwise recovery copies only)",
                            &settings.autosaveToProjectFile);
            ImGui::SetNextItemWidth(itemWidth);
            ImGui::SliderInt("Backups kept per project", &settings.keepBackups, 0, 50, "%d");
            ImGui::TextDisabled("Recovery copies: %s", recoveryFolder().string().c_str());
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Editor")) {
            float moveSnap = static_cast<float>(settings.moveSnap);
            float rotateSnap = static_cast<float>(settings.rotateSnap);
            ImGui::SetNextItemWidth(itemWidth);
            if (ImGui::DragFloat("Move snap (studs)", &moveSnap, 0.05f, 0.0f, 64.0f, "%.3f")) settings.moveSnap = moveSnap;
            ImGui::SetNextItemWidth(itemWidth);
            if (ImGui::DragFloat("Rotate snap (degrees)", &rotateSnap, 1.0f, 0.0f, 180.0f, "%.3f")) {
                settings.rotateSnap = rotateSnap;
            }
            ImGui::SetNextItemWidth(itemWidth);
            ImGui::SliderFloat("Camera speed", &settings.cameraSpeed, 5.0f, 200.0f, "%.3f");
            ImGui::Checkbox("Show grid", &settings.showGrid);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Appearance")) {
            if (ImGui::Checkbox("Dark theme", &settings.darkTheme)) applyTheme();
            ImGui::Checkbox("Show labels under toolbar icons", &settings.showToolbarLabels);
            ImGui::SetNextItemWidth(itemWidth);
            ImGui::SliderFloat("UI scale (restart)", &settings.uiScale, 0.75f, 2.0f, "%.3f");
            if (ui::iconTextButton("Icon gallery", ui::Icon::Grid, ImVec2(0, 0))) showIconGallery = true;
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Brivel account")) {
            if (gameManager.signedIn()) {
                ImGui::AlignTextToFramePadding();
                if (gameManager.session.displayName.empty()) {
                    ImGui::TextUnformatted("Signed in");
                } else {
                    ImGui::Text("Signed in as %s", gameManager.session.displayName.c_str());
                }
                ImGui::SameLine();
                if (ImGui::SmallButton("Sign out")) gameManager.signOut();
            }
            ImGui::Checkbox("Send script errors from test sessions to Brivel", &settings.sendScriptErrors);
            ImGui::TextDisabled("Only while signed in, and only for projects linked to one of your games.");
            if (GameManager::protocolRegistered()) {
                ui::icon(ui::Icon::Check, ui::palette().success);
                ImGui::SameLine();
                ImGui::TextUnformatted("brivel-studio:// links open this Studio");
            } else if (ui::iconTextButton("Register brivel-studio:// links", ui::Icon::Link, ImVec2(0, 0))) {
                std::string error;
                if (!GameManager::registerProtocol(error)) OutputLog::get().error(error);
            }
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::Separator();
    if (ImGui::Button("Save", ImVec2(7 * fs, 0))) {
        settings.save();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(7 * fs, 0))) {
        cancelSettings();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void StudioApp::drawPublishDialog() {
    if (showPublishDialog && !ui::anyPopupOpen()) {
        showPublishDialog = false;
        ImGui::OpenPopup("Publish to Brivel");
        // The checks are fresh when the dialog opens.
        runValidation(false);
    }
    const float fs = ImGui::GetFontSize();
    const ui::Palette& colours = ui::palette();
    centreNextWindow();
    ImGui::SetNextWindowSize(ImVec2(48 * fs, 0));
    if (!ImGui::BeginPopupModal("Publish to Brivel", nullptr, ImGuiWindowFlags_NoResize)) return;
    const bool busy = gameManager.publishing || publisher.isRunning();
    Project& project = editor.project;
    ProjectMeta& meta = project.meta;

    ImGui::TextUnformatted("Game");
    ImGui::Separator();
    if (busy) ImGui::BeginDisabled();
    bool changed = false;
    ImGui::PushItemWidth(22 * fs);
    changed |= ImGui::InputText("Name", &meta.name);
    changed |= ImGui::InputTextMultiline("Description", &meta.description, ImVec2(22 * fs, 3 * fs));
    constexpr const char* kModes[] = {"singleplayer", "dedicated"};
    int mode = meta.serverMode == "dedicated" ? 1 : 0;
    if (ImGui::Combo("Server mode", &mode, kModes, 2)) {
        meta.serverMode = kModes[mode];
        changed = true;
    }
    changed |= ImGui::SliderInt("Max players", &meta.maxPlayers, kMinPlayers, kMaxPlayers, "%d", ImGuiSliderFlags_AlwaysClamp);
    changed |= ImGui::DragInt("Max walk speed", &meta.maxWalkSpeed, 0.5f, 0, kMaxWalkSpeedLimit,
                              meta.maxWalkSpeed > 0 ? "%d studs/s" : "from StarterPlayer", ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.15f) {
        ImGui::SetTooltip("The highest Humanoid.WalkSpeed your scripts set. Game servers reject faster movement.\n"
                          "Effective: %d studs/s",
                          project.effectiveMaxWalkSpeed());
    }
    ImGui::PopItemWidth();
    if (busy) ImGui::EndDisabled();
    if (changed) {
        project.dirty = true;
        ++project.changeCounter;
    }

    ImGui::TextUnformatted("Checks");
    ImGui::Separator();
    const int errors = validationReport.errors();
    const int warnings = validationReport.warnings();
    if (errors > 0) {
        ui::icon(ui::Icon::Error, colours.error);
    } else if (warnings > 0) {
        ui::icon(ui::Icon::Warning, colours.warning);
    } else {
        ui::icon(ui::Icon::Check, colours.success);
    }
    ImGui::SameLine();
    ImGui::Text("%d error(s), %d warning(s)", errors, warnings);
    ImGui::SameLine();
    ImGui::TextDisabled("package %s", formatBytes(validationReport.packageBody.size()).c_str());
    ImGui::SameLine();
    if (ui::smallIconButton("##recheck", ui::Icon::Refresh, "Run the checks again")) runValidation(false);
    if (!validationReport.issues.empty()) {
        ImGui::BeginChild("pubissues", ImVec2(0, 6 * fs), true);
        for (const ValidationIssue& issue : validationReport.issues) {
            ui::icon(issue.error ? ui::Icon::Error : ui::Icon::Warning, issue.error ? colours.error : colours.warning);
            ImGui::SameLine();
            ImGui::PushTextWrapPos(0);
            ImGui::Text("%s: %s", issue.area.c_str(), issue.message.c_str());
            ImGui::PopTextWrapPos();
        }
        ImGui::EndChild();
    }

    if (ImGui::BeginTabBar("publishmode")) {
        if (ImGui::BeginTabItem("Brivel account")) {
            gameManager.drawPublish(context, errors == 0);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::Separator();
    const float closeWidth = 7 * fs;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - closeWidth));
    if (busy) ImGui::BeginDisabled();
    if (ImGui::Button("Close", ImVec2(closeWidth, 0))) ImGui::CloseCurrentPopup();
    if (busy) ImGui::EndDisabled();
    ImGui::EndPopup();
}

void StudioApp::cancelSettings() {
    // Loading over the edited values would keep every edit the file has no key for (all of them
    // before the first save), so the reload starts from the defaults, as start-up does.
    Settings reloaded;
    reloaded.apiBase = settings.apiBase;
    reloaded.gameServerBase = settings.gameServerBase;
    reloaded.signInUrl = settings.signInUrl;
    reloaded.load();
    const bool themeChanged = reloaded.darkTheme != settings.darkTheme;
    settings = std::move(reloaded);
    if (themeChanged) applyTheme();
}

}  // namespace studio
