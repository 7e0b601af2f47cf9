// The toolbar strip under the menu bar, play-test start and pause, and the pre-publish checks with
// their panel.
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/online/api/Validator.h"
#include "studio/projects/ProjectIO.h"
#include "studio/scripting/tools/LuauTools.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/TextWidgets.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {

namespace {

using ui::Icon;

// Dear ImGui's short hover delay, which 1.86 lacks as a flag.
constexpr float kShortHoverDelay = 0.15f;

// Halves away from zero.
float rounded(float value) { return std::round(value); }

// The gap between two button groups: space, a vertical line, space.
void groupDivider(float innerHeight) {
    ImGui::SameLine(0, 8);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(top.x, top.y + 0.15f * innerHeight),
                                        ImVec2(top.x, top.y + 0.85f * innerHeight), ui::palette().border);
    ImGui::Dummy(ImVec2(1, innerHeight));
    ImGui::SameLine(0, 8);
}

}  // namespace

float StudioApp::toolbarHeight() const {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = ImGui::GetFontSize();
    const float padding = rounded(style.FramePadding.y + 1);
    const float icon = rounded(1.15f * font);
    return settings.showToolbarLabels ? rounded(2.5f * padding + icon + font + 12) : rounded(2 * padding + icon + 12);
}

void StudioApp::drawToolbar() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float height = toolbarHeight();
    const float inner = height - 12;
    const float font = ImGui::GetFontSize();
    const ui::Palette& colours = ui::palette();
    const bool labels = settings.showToolbarLabels;
    const auto label = [labels](const char* text) { return labels ? text : nullptr; };

    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colours.toolbarBg);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    const bool open = ImGui::Begin("##toolbar", nullptr, kFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (!open) {
        ImGui::End();
        return;
    }

    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x, origin.y + height - 1),
                                        ImVec2(origin.x + viewport->WorkSize.x, origin.y + height - 1), colours.border);

    // The logo.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + rounded(0.15f * inner));
    ui::icon(Icon::Logo, colours.accent, rounded(0.7f * inner));
    ImGui::SameLine(0, 6);
    ImGui::SetCursorPosY(6);
    groupDivider(inner);

    // Project.
    if (ui::iconButton("##new", Icon::New, "New project (Ctrl+N)", false, label("New"))) {
        requestAction([this] { newProject("Baseplate"); });
    }
    ImGui::SameLine();
    if (ui::iconButton("##open", Icon::Open, "Open a project (Ctrl+O)", false, label("Open"))) {
        requestAction([this] { openProjectDialog(); });
    }
    ImGui::SameLine();
    const bool dirty = editor.project.dirty;
    if (ui::iconButton("##save", Icon::Save, dirty ? "Save (Ctrl+S): unsaved changes" : "Save (Ctrl+S)", false,
                       label("Save"), dirty ? colours.warning : 0)) {
        save();
    }
    groupDivider(inner);

    // Tools.
    struct ToolButton {
        const char* id;
        Icon icon;
        const char* tooltip;
        const char* label;
        EditTool tool;
    };
    static constexpr ToolButton kTools[] = {
        {"##select", Icon::Select, "Select and drag parts (Ctrl+1)", "Select", EditTool::Select},
        {"##move", Icon::Move, "Move along axes (Ctrl+2)", "Move", EditTool::Move},
        {"##scale", Icon::Scale, "Resize a part (Ctrl+3)", "Scale", EditTool::Scale},
        {"##rotate", Icon::Rotate, "Rotate around axes (Ctrl+4)", "Rotate", EditTool::Rotate},
    };
    for (const ToolButton& button : kTools) {
        if (button.tool != EditTool::Select) ImGui::SameLine();
        if (ui::iconButton(button.id, button.icon, button.tooltip, context.tool == button.tool, label(button.label))) {
            context.tool = button.tool;
        }
    }
    groupDivider(inner);

    // History.
    const std::string undoTip =
        "Undo " + (editor.undoStack.empty() ? std::string() : editor.undoStack.back().name) + " (Ctrl+Z)";
    const std::string redoTip =
        "Redo " + (editor.redoStack.empty() ? std::string() : editor.redoStack.back().name) + " (Ctrl+Y)";
    ImGui::BeginDisabled(editor.undoStack.empty());
    if (ui::iconButton("##undo", Icon::Undo, undoTip.c_str(), false, label("Undo"))) editor.undo();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(editor.redoStack.empty());
    if (ui::iconButton("##redo", Icon::Redo, redoTip.c_str(), false, label("Redo"))) editor.redo();
    ImGui::EndDisabled();
    groupDivider(inner);

    // Play test.
    const bool playing = context.playing;
    const bool paused = playRuntime.state == PlayState::Paused;
    ImGui::BeginDisabled(playing);
    if (ui::iconButton("##play", Icon::Play, "Test the game here in Studio (F5)", false, label("Play"), colours.play)) {
        play();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!playing);
    if (ui::iconButton("##pause", paused ? Icon::Play : Icon::Pause, "Pause / resume (F6)", paused,
                       label(paused ? "Resume" : "Pause"))) {
        togglePause();
    }
    ImGui::SameLine();
    if (ui::iconButton("##stop", Icon::Stop, "Stop the test (Shift+F5)", false, label("Stop"),
                       playing ? colours.stop : 0)) {
        stopPlay();
    }
    ImGui::EndDisabled();
    groupDivider(inner);

    // Panels.
    if (ui::iconButton("##terrain", Icon::Terrain, "Sculpt terrain", context.tool == EditTool::Terrain,
                       label("Terrain"))) {
        context.tool = context.tool == EditTool::Terrain ? EditTool::Select : EditTool::Terrain;
        showTerrainEditor = true;
        if (context.tool == EditTool::Terrain) layout.focusPanel("Terrain Editor");
    }
    ImGui::SameLine();
    if (ui::iconButton("##toolbox", Icon::Toolbox, "Objects, models, assets, materials", false, label("Toolbox"))) {
        showToolbox = true;
        layout.focusPanel("Toolbox");
    }
    ImGui::SameLine();
    if (ui::iconButton("##games", Icon::Games, "Your Brivel games, assets and live servers", false, label("Games"))) {
        showGames = true;
        layout.focusPanel("Brivel");
    }
    groupDivider(inner);

    // Snap.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
    const float frame = ImGui::GetFrameHeight();
    if (labels) {
        ImGui::SetCursorPosY(rounded((inner - frame - (font + 2)) * 0.5f + 6));
        ImGui::BeginGroup();
        ui::icon(Icon::Magnet, colours.textMuted, font);
        ImGui::SameLine();
        ui::caption("Snap");
    } else {
        ImGui::SetCursorPosY(rounded((inner - frame) * 0.5f + 6));
        ImGui::BeginGroup();
    }
    float moveSnap = static_cast<float>(settings.moveSnap);
    float rotateSnap = static_cast<float>(settings.rotateSnap);
    ImGui::SetNextItemWidth(4.2f * font);
    if (ImGui::DragFloat("##ms", &moveSnap, 0.05f, 0.0f, 64.0f, moveSnap > 0 ? "%.2f st" : "off")) {
        settings.moveSnap = moveSnap;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Move snap in studs (0 = off)");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(4.2f * font);
    if (ImGui::DragFloat("##rs", &rotateSnap, 1.0f, 0.0f, 180.0f, rotateSnap > 0 ? "%.0f\xC2\xB0" : "off")) {
        settings.rotateSnap = rotateSnap;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Rotate snap in degrees (0 = off)");
    ImGui::EndGroup();
    ImGui::PopStyleVar();

    // Right end: the account chip and Publish.
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool signedIn = gameManager.signedIn();
    std::string chipText = signedIn ? gameManager.session.displayName : std::string("Sign in");
    if (signedIn && chipText.empty()) chipText = "Signed in";
    const float publishWidth = 2 * style.FramePadding.x + ImGui::CalcTextSize("Publish").x + rounded(1.15f * font) + 10;
    const float chipWidth = frame + ImGui::CalcTextSize(chipText.c_str()).x + 18;
    ImGui::SameLine();
    const float cursorX = ImGui::GetCursorPosX();
    const float chipX = ImGui::GetWindowContentRegionMax().x - publishWidth - chipWidth - 8;
    if (chipX > cursorX + 20) {
        const float y = rounded((inner - frame) * 0.5f + 6);
        ImGui::SetCursorPos(ImVec2(chipX, y));
        const ImVec2 chipMin = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("##account", ImVec2(chipWidth, frame))) {
            showGames = true;
            layout.focusPanel("Brivel");
            if (!signedIn) gameManager.openBrowserSignIn();
        }
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(chipMin, ImVec2(chipMin.x + chipWidth, chipMin.y + frame),
                            hovered ? colours.surfaceHover : colours.surface, frame * 0.5f);
        const ImVec2 centre(chipMin.x + frame * 0.5f, chipMin.y + frame * 0.5f);
        const ImU32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
        if (signedIn) {
            draw->AddCircleFilled(centre, 0.36f * frame, colours.accent);
            const char initial[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(chipText[0]))), 0};
            const ImVec2 size = ImGui::CalcTextSize(initial);
            draw->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), IM_COL32_WHITE, initial);
        } else {
            const float iconSize = 0.72f * frame;
            ui::drawIcon(draw, Icon::Account, ImVec2(centre.x - iconSize * 0.5f, centre.y - iconSize * 0.5f), iconSize,
                         textColour);
        }
        draw->AddText(ImVec2(chipMin.x + frame + 4, chipMin.y + (frame - font) * 0.5f), textColour, chipText.c_str());
        if (hovered) {
            ImGui::SetTooltip(signedIn ? "Your Brivel account (open the Brivel panel)" : "Sign in to Brivel");
        }

        ImGui::SetCursorPos(ImVec2(chipX + chipWidth + 8, y));
        ImGui::PushStyleColor(ImGuiCol_Button, colours.accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.accentText);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
        if (ui::iconTextButton("Publish", Icon::Publish, ImVec2(publishWidth, 0), IM_COL32_WHITE)) {
            showPublishDialog = true;
        }
        ImGui::PopStyleColor(4);
        if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= kShortHoverDelay) {
            ImGui::SetTooltip("Publish to Brivel (Alt+P)");
        }
    }
    ImGui::End();
}

void StudioApp::play() {
    if (playRuntime.state != PlayState::Idle) return;
    // Scripts that do not parse are reported, never blocking: the game runs without them.
    int scriptErrors = 0;
    if (editor.project.dataModel) {
        for (const std::shared_ptr<brivel::Instance>& service : editor.project.dataModel->children()) {
            for (const std::shared_ptr<brivel::Instance>& instance : service->getDescendants()) {
                const auto* script = dynamic_cast<const brivel::LuaSourceContainer*>(instance.get());
                if (!script) continue;
                for (const LuauDiagnostic& diagnostic : LuauTools::check(script->Source)) {
                    if (!diagnostic.error) continue;
                    ++scriptErrors;
                    OutputLog::get().add(OutputLevel::Error, "Script",
                                         instance->getFullName() + ":" + std::to_string(diagnostic.line) + ": " +
                                             diagnostic.message);
                }
            }
        }
    }
    auto files = std::make_shared<PackageFiles>();
    std::vector<std::string> warnings;
    std::string error;
    if (!ProjectIO::assembleFiles(editor.project, *files, warnings, error)) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Play failed: " + error);
        return;
    }
    PlayOptions options;
    options.gameName = editor.project.meta.name.empty() ? std::string("Untitled") : editor.project.meta.name;
    options.gameId = editor.project.meta.gameId;
    if (gameManager.signedIn()) {
        options.userId = gameManager.session.userId;
        options.playerName = gameManager.session.displayName;
    }
    options.apiBase = settings.apiBase;
    options.volume = 1.0;
    if (!playRuntime.start(files, options, error)) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Play failed: " + error);
        problemText = "Play failed\n\n" + error;
        return;
    }
    if (scriptErrors > 0) {
        OutputLog::get().add(OutputLevel::Warning, "Studio",
                             std::to_string(scriptErrors) + " script syntax error(s): those scripts will fail to load");
    }
    showOutput = true;
    layout.focusPanel("Viewport");
}

void StudioApp::runValidation(bool show) {
    Validator::run(editor.project, validationReport);
    validated = true;
    if (show) {
        showValidation = true;
        layout.focusPanel("Validation");
    }
    const int errors = validationReport.errors();
    const int warnings = validationReport.warnings();
    OutputLog::get().add(errors == 0 ? OutputLevel::Success : OutputLevel::Error, "Validate",
                         std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s)");
}

void StudioApp::drawValidation() {
    if (!showValidation) return;
    if (ui::beginPanel("Validation", &showValidation)) {
        const ui::Palette& colours = ui::palette();
        if (ui::iconTextButton("Run checks", Icon::Check, ImVec2(0, 0))) runValidation(true);
        ImGui::SameLine();
        if (!validated) {
            ImGui::TextDisabled("Not run yet");
        } else {
            const std::string sha = validationReport.packageSha512.substr(0, 16);
            ImGui::Text("%d error(s), %d warning(s); package %s, SHA-512 %s...", validationReport.errors(),
                        validationReport.warnings(), formatBytes(validationReport.packageBody.size()).c_str(),
                        sha.c_str());
            ImGui::BeginChild("issues");
            std::shared_ptr<brivel::Instance> chosen;
            int chosenLine = 0;
            const std::vector<ValidationIssue>& issues = validationReport.issues;
            for (std::size_t index = 0; index < issues.size(); ++index) {
                const ValidationIssue& issue = issues[index];
                const unsigned int colour = issue.error ? colours.error : colours.warning;
                ui::icon(issue.error ? Icon::Error : Icon::Warning, colour);
                ImGui::SameLine(0, 6);
                const std::string row = issue.area + ": " + issue.message;
                ImGui::PushStyleColor(ImGuiCol_Text, colour);
                if (ui::selectableText(row, "v" + std::to_string(index))) {
                    chosen = editor.findByFullName(issue.area);
                    chosenLine = issue.line;
                    if (chosen) editor.select(chosen, false);
                    if (chosen && openScriptAt && chosen->classInfo().isA("LuaSourceContainer")) {
                        openScriptAt(chosen->getFullName(), chosenLine);
                    }
                }
                ImGui::PopStyleColor();
            }
            if (issues.empty()) {
                ui::icon(Icon::Check, colours.success);
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Text, colours.success);
                ImGui::TextUnformatted("No problems found.");
                ImGui::PopStyleColor();
            }
            ImGui::EndChild();
        }
    }
    ui::endPanel();
}

}  // namespace studio
