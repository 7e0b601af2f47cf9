// The recovery screen offered after an unclean exit, and the welcome screen.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "studio/projects/OpenReport.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {

namespace {

using ui::Icon;

constexpr float kShortHoverDelay = 0.15f;

void centreNextWindow() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

struct TemplateLook {
    Icon icon;
    unsigned int colour;
    const char* description;
};

// "Empty" and "Baseplate" are matched exactly; "terrain" in any case.
TemplateLook templateLook(const std::string& name) {
    if (name == "Empty") return {Icon::New, ui::palette().textMuted, "Only the services, nothing else"};
    if (name == "Baseplate") return {Icon::Part, IM_COL32(96, 156, 255, 255), "A baseplate and a spawn point"};
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("terrain") != std::string::npos) {
        return {Icon::Terrain, IM_COL32(120, 190, 100, 255), "Terrain ready to sculpt and paint"};
    }
    return {Icon::Model, IM_COL32(240, 160, 64, 255), "Start from this template"};
}

}  // namespace

void StudioApp::drawRecovery() {
    if (recoveryOffered && !ui::anyPopupOpen()) {
        ImGui::OpenPopup("Recover unsaved work");
        recoveryOffered = false;
    }
    centreNextWindow();
    if (!ImGui::BeginPopupModal("Recover unsaved work", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextWrapped("Brivel Studio did not shut down cleanly. These autosaved copies contain unsaved changes:");
    OutputLog& log = OutputLog::get();
    for (std::size_t index = 0; index < recoveryItems.size(); ++index) {
        const RecoveryItem& item = recoveryItems[index];
        ImGui::PushID(static_cast<int>(index));
        ImGui::Separator();
        ImGui::TextUnformatted(item.name.c_str());
        const std::string from = item.originalPath.empty() ? "  (never saved)" : "  from " + item.originalPath;
        ImGui::TextDisabled("Autosaved %s%s", item.savedAt.c_str(), from.c_str());
        // A copy that holds what changed and takes the rest from the saved package says what it
        // takes, and when that package no longer holds it, that the copy is not whole.
        if (!item.take.whole()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui::palette().warning);
            ImGui::TextWrapped("Not whole: %s", item.take.notWholeText().c_str());
            ImGui::PopStyleColor();
        } else if (!item.take.package.empty()) {
            ImGui::TextDisabled("  with %zu unchanged %s (%s) from %s", item.take.files,
                                item.take.files == 1 ? "file" : "files", formatBytes(item.take.bytes).c_str(),
                                pathToUtf8(item.take.package).c_str());
        }
        if (ImGui::Button("Restore")) {
            Project project;
            OpenReport report;
            RecoveryTake take;
            std::string error;
            if (!ProjectIO::openRecoveryCopy(item.packagePath, project, report, take, error)) {
                log.add(OutputLevel::Error, "Studio", "Recovery copy unreadable: " + error);
            } else {
                // The very file the copy was made from; none (the next save asks) when that
                // cannot be known exactly.
                project.path = item.originalFile;
                project.dirty = true;
                // The copy now belongs to this studio: its autosaves replace it, and saving or
                // discarding the project deletes it.
                if (isValidProjectId(item.projectId)) project.meta.projectId = item.projectId;
                ProjectIO::adoptRecovery(project, item.packagePath);
                const std::string name = item.name;
                editor.replaceProject(std::move(project));
                log.add(OutputLevel::Success, "Studio",
                        "Restored \"" + name + "\" from its recovery copy. Save it to keep the changes.");
                // Digests are checked now: the copy may be found not whole only here.
                if (!take.whole()) {
                    log.add(OutputLevel::Warning, "Studio",
                            "The recovery copy of \"" + name + "\" is not whole: " + take.notWholeText() + ".");
                }
                recoveryItems.clear();
                ImGui::CloseCurrentPopup();
                ImGui::PopID();
                break;
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("Discard")) {
            // Another studio may have restored the copy since it was offered: it is deleted only
            // while this studio holds its locks.
            const int answer = ProjectIO::discardRecoveryCopy(item.packagePath);
            const std::string kept = "The recovery copy of \"" + item.name + "\" is kept: ";
            if (answer == EWOULDBLOCK) {
                // That studio's now: not offered here any more.
                log.add(OutputLevel::Warning, "Studio", kept + "another running studio holds it.");
            } else if (answer != 0) {
                // Still listed, so that it can be restored.
                log.add(OutputLevel::Warning, "Studio",
                        kept + "whether another running studio holds it cannot be told (" + fileErrorText(answer) +
                            ").");
                ImGui::PopID();
                break;
            }
            recoveryItems.erase(recoveryItems.begin() + static_cast<std::ptrdiff_t>(index));
            ImGui::PopID();
            break;
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::Button("Decide later", ImVec2(140, 0)) || recoveryItems.empty()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void StudioApp::drawWelcome() {
    if (showWelcome && !recoveryOffered && !ui::anyPopupOpen()) {
        ImGui::OpenPopup("Welcome to Brivel Studio");
        showWelcome = false;
    }
    const float fs = ImGui::GetFontSize();
    const ui::Palette& colours = ui::palette();
    ImGui::SetNextWindowSize(ImVec2(50 * fs, 0), ImGuiCond_Appearing);
    centreNextWindow();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1.4f * fs, 1.2f * fs));
    const bool open = ImGui::BeginPopupModal("Welcome to Brivel Studio", nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar();
    if (!open) return;
    bool used = false;
    const bool signedIn = gameManager.signedIn();

    // Header.
    ui::icon(Icon::Logo, colours.accent, 3 * fs);
    ImGui::SameLine(0, fs);
    ImGui::BeginGroup();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImGui::PushFont(atlas->Fonts.Size > 2 ? atlas->Fonts[2] : atlas->Fonts[0]);
    ImGui::TextUnformatted("Brivel Studio");
    ImGui::PopFont();
    ImGui::TextDisabled("Build, script, test and publish Brivel games.  Version %s", kStudioVersion);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 0.6f * fs));

    // CREATE: one card per template.
    ImGui::BeginGroup();
    ui::caption("CREATE");
    std::vector<std::string> names = ProjectIO::templateNames();
    std::sort(names.begin(), names.end());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (const std::string& name : names) {
        ImGui::PushID(name.c_str());
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 size(23 * fs, 3.3f * fs);
        const bool clicked = ImGui::InvisibleButton("##tpl", size);
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 max(min.x + size.x, min.y + size.y);
        draw->AddRectFilled(min, max, hovered ? colours.surfaceHover : colours.surface, 6);
        if (hovered) draw->AddRect(min, max, colours.accent, 6, 0, 1);
        const TemplateLook look = templateLook(name);
        ui::drawIcon(draw, look.icon, ImVec2(min.x + 0.7f * fs, min.y + (size.y - 2 * fs) * 0.5f), 2 * fs, look.colour);
        draw->AddText(ImVec2(min.x + 3.4f * fs, min.y + 0.6f * fs), ImGui::GetColorU32(ImGuiCol_Text), name.c_str());
        draw->AddText(ImVec2(min.x + 3.4f * fs, min.y + 1.75f * fs), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                      look.description);
        ImGui::Dummy(ImVec2(0, 0.15f * fs));
        ImGui::PopID();
        if (clicked) {
            requestAction([this, name] { newProject(name); });
            used = true;
        }
    }
    ImGui::EndGroup();

    // RECENT, with the two buttons under it.
    ImGui::SameLine(0, 1.4f * fs);
    ImGui::BeginGroup();
    ui::caption("RECENT");
    ImGui::BeginChild("recent", ImVec2(23 * fs, 11 * fs), false);
    int rows = 0;
    std::string chosen;
    for (const std::string& path : settings.recentProjects) {
        if (rows >= 8) break;
        std::error_code error;
        const std::filesystem::path file = std::filesystem::u8path(path);
        if (!std::filesystem::exists(file, error)) continue;
        ++rows;
        ImGui::PushID(path.c_str());
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        if (ImGui::Selectable("##recent", false, 0, ImVec2(width, 2.2f * fs))) chosen = path;
        if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= kShortHoverDelay) ImGui::SetTooltip("%s", path.c_str());
        ImDrawList* rowDraw = ImGui::GetWindowDrawList();
        ui::drawIcon(rowDraw, Icon::File, ImVec2(min.x + 2, min.y + 0.5f * fs), 1.2f * fs, colours.accentText);
        rowDraw->AddText(ImVec2(min.x + 1.9f * fs, min.y + 0.05f * fs), ImGui::GetColorU32(ImGuiCol_Text),
                         pathToUtf8(file.stem()).c_str());
        const std::string folder = pathToUtf8(file.parent_path());
        const ImVec4 clip(min.x, min.y, min.x + width - fs, min.y + 2.2f * fs);
        rowDraw->AddText(nullptr, 0, ImVec2(min.x + 1.9f * fs, min.y + 1.1f * fs),
                         ImGui::GetColorU32(ImGuiCol_TextDisabled), folder.c_str(), nullptr, 0, &clip);
        ImGui::PopID();
    }
    if (rows == 0) ImGui::TextDisabled("Projects you open appear here.");
    ImGui::EndChild();
    if (!chosen.empty()) {
        requestAction([this, file = std::filesystem::u8path(chosen)] { openProject(file); });
        used = true;
    }
    if (ui::iconTextButton("Open project...", Icon::Open, ImVec2(23 * fs, 0))) {
        ImGui::CloseCurrentPopup();
        requestAction([this] { openProjectDialog(); });
        used = true;
    }
    if (ui::iconTextButton(signedIn ? "Open one of my games" : "Sign in to Brivel", Icon::Games, ImVec2(23 * fs, 0))) {
        showGames = true;
        layout.focusPanel("Brivel");
        if (!signedIn) gameManager.openBrowserSignIn();
        used = true;
    }
    ImGui::EndGroup();

    // Footer.
    ImGui::Dummy(ImVec2(0, 0.4f * fs));
    ImGui::Separator();
    if (signedIn) {
        ui::icon(Icon::Account, colours.success);
        ImGui::SameLine();
        ImGui::TextDisabled("Signed in as %s", gameManager.session.displayName.c_str());
    } else {
        ui::icon(Icon::Info, colours.textMuted);
        ImGui::SameLine();
        ImGui::TextDisabled("Press F5 to test your game right here in Studio.");
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 12 * fs);
    if (ImGui::Button("Continue with Baseplate", ImVec2(12 * fs, 0))) used = true;
    if (used || ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace studio
