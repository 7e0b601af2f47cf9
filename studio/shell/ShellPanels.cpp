// The shell's windows that edit nothing: the icon gallery and the status bar.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "studio/shell/ClassIcons.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/Icons.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

// The first icons are the interface's own and draw in the text colour; the rest stand for classes
// and asset kinds and draw in their class colour.
constexpr int kInterfaceIconCount = 42;
// Space between the status bar's items.
constexpr float kStatusGap = 18.0f;

struct ToolLabel {
    ui::Icon icon;
    const char* name;
};

ToolLabel toolLabel(EditTool tool) {
    switch (tool) {
    case EditTool::Move: return {ui::Icon::Move, "Move"};
    case EditTool::Rotate: return {ui::Icon::Rotate, "Rotate"};
    case EditTool::Scale: return {ui::Icon::Scale, "Scale"};
    case EditTool::Terrain: return {ui::Icon::Terrain, "Terrain"};
    case EditTool::Select:
    default: return {ui::Icon::Select, "Select"};
    }
}

}  // namespace

void StudioApp::drawIconGallery() {
    if (!showIconGallery) return;
    const float fs = ImGui::GetFontSize();
    ImGui::SetNextWindowSize(ImVec2(40 * fs, 30 * fs), ImGuiCond_FirstUseEver);
    // Appearing over an open popup, the window does not take the focus, which would close it.
    if (ImGui::Begin("Icon Gallery", &showIconGallery, ui::anyPopupOpen() ? ImGuiWindowFlags_NoFocusOnAppearing : 0)) {
        const float cell = 6 * fs;
        const float size = 2.4f * fs;
        const int columns = std::max(1, static_cast<int>(std::floor(ImGui::GetContentRegionAvail().x / cell)));
        if (ImGui::BeginTable("icons", columns)) {
            const ImU32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
            for (int index = 0; index < ui::kIconCount; ++index) {
                const auto which = static_cast<ui::Icon>(index);
                ImU32 colour = textColour;
                if (index >= kInterfaceIconCount) {
                    const ui::IconStyle style = ui::classIcon(ui::iconName(which), false, false);
                    colour = style.icon == ui::Icon::Generic ? ui::palette().accentText : style.color;
                }
                ImGui::TableNextColumn();
                const ImVec2 top = ImGui::GetCursorScreenPos();
                ui::drawIcon(ImGui::GetWindowDrawList(), which, ImVec2(top.x + (cell - size) / 2, top.y + 4), size,
                             ImGui::GetColorU32(colour));
                ImGui::Dummy(ImVec2(cell, size + 6));
                const char* name = ui::iconName(which);
                const float nameWidth = ImGui::CalcTextSize(name).x;
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cell - nameWidth) / 2));
                ImGui::TextDisabled("%s", name);
            }
            ImGui::EndTable();
        }
    }
    ImGui::End();
}

std::string StudioApp::autosaveStatus(int intervalSec) {
    return intervalSec <= 0 ? std::string("Autosave off") : "Autosave " + std::to_string(intervalSec) + "s";
}

void StudioApp::drawStatusBar() {
    const ImGuiViewport* mainViewport = ImGui::GetMainViewport();
    const float height = ImGui::GetFrameHeight();
    const ui::Palette& colours = ui::palette();
    ImGui::SetNextWindowPos(ImVec2(mainViewport->WorkPos.x, mainViewport->WorkPos.y + mainViewport->WorkSize.y - height));
    ImGui::SetNextWindowSize(ImVec2(mainViewport->WorkSize.x, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colours.statusBarBg);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##status", nullptr, kFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    ImGui::AlignTextToFramePadding();

    // 1. Saved or not.
    if (unsavedChanges()) {
        ui::statusDot(colours.warning, "Unsaved changes");
    } else {
        ui::statusDot(colours.success, "Saved");
    }
    // 2. Where the project is saved.
    const std::string packagePath = pathToUtf8(editor.project.path);
    ImGui::SameLine(0, kStatusGap);
    ImGui::TextDisabled("%s", packagePath.empty() ? "Not saved yet" : packagePath.c_str());
    // 3. The tool.
    const ToolLabel tool = toolLabel(context.tool);
    ImGui::SameLine(0, kStatusGap);
    ui::icon(tool.icon, colours.textMuted);
    ImGui::SameLine(0, 4);
    ImGui::TextDisabled("%s", tool.name);
    // 4. The number of selected instances.
    const int selected = static_cast<int>(editor.selection().size());
    ImGui::SameLine(0, kStatusGap);
    ImGui::Text("%d selected", selected);
    // 5. A play test.
    if (context.playing) {
        const bool paused = playRuntime.state == PlayState::Paused;
        char text[64];
        std::snprintf(text, sizeof text, "%s %.0fs", paused ? "Paused" : "Playing", playRuntime.elapsed());
        ImGui::SameLine(0, kStatusGap);
        ui::statusDot(paused ? colours.warning : colours.play, text);
    }
    // 6. Autosave and the account at the right end, left out where they do not fit.
    const std::string autosave = autosaveStatus(settings.autosaveIntervalSec);
    const bool signedIn = gameManager.signedIn();
    // A session without a display name reads "Signed in", as the toolbar's account chip does.
    const std::string& name = gameManager.session.displayName;
    const std::string account =
        !signedIn ? std::string("Not signed in") : name.empty() ? std::string("Signed in") : "Signed in as " + name;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float start = right - (ImGui::CalcTextSize(autosave.c_str()).x + ImGui::CalcTextSize(account.c_str()).x +
                                 ImGui::GetTextLineHeight() + 40);
    ImGui::SameLine();
    if (start > ImGui::GetCursorPosX()) {
        ImGui::SetCursorPosX(start);
        ImGui::TextDisabled("%s", autosave.c_str());
        ImGui::SameLine(0, kStatusGap);
        ui::statusDot(signedIn ? colours.success : colours.textMuted, account.c_str());
    }
    ImGui::End();
}

}  // namespace studio
