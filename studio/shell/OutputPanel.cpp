// The "Output" panel: the output log with level check boxes and a filter, newest line kept in view.
#include <cfloat>
#include <cstdio>
#include <mutex>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/OutputFilter.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {
namespace {

// A list scrolled to within this many pixels of its end follows new lines.
constexpr float kFollowDistance = 40.0f;

struct LevelStyle {
    ui::Icon icon;
    unsigned int colour;
};

LevelStyle levelStyle(OutputLevel level) {
    const ui::Palette& colours = ui::palette();
    switch (level) {
    case OutputLevel::Print: return {ui::Icon::Output, ImGui::GetColorU32(ImGuiCol_Text)};
    case OutputLevel::Warning: return {ui::Icon::Warning, colours.warning};
    case OutputLevel::Error: return {ui::Icon::Error, colours.error};
    case OutputLevel::Success: return {ui::Icon::Check, colours.success};
    case OutputLevel::Info:
    default: return {ui::Icon::Info, colours.textMuted};
    }
}

}  // namespace

void StudioApp::drawOutput() {
    if (!showOutput) return;
    bool clicked = false;
    std::string clickedPath;
    int clickedLine = 0;
    if (ui::beginPanel("Output", &showOutput)) {
        OutputLog& log = OutputLog::get();
        if (ui::smallIconButton("##clearout", ui::Icon::Trash, "Clear")) log.clear();
        ImGui::SameLine();
        ImGui::Checkbox("Info", &outputShowInfo);
        ImGui::SameLine();
        ImGui::Checkbox("Prints", &outputShowPrints);
        ImGui::SameLine();
        ImGui::Checkbox("Warnings", &outputShowWarnings);
        ImGui::SameLine();
        ImGui::Checkbox("Errors", &outputShowErrors);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##of", "Filter output", &outputFilter);

        ImGui::BeginChild("out", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
        const bool monospace = fonts.Fonts.Size > ui::kMonospaceFont;
        if (monospace) ImGui::PushFont(fonts.Fonts[ui::kMonospaceFont]);

        const OutputFilter filter{outputShowInfo, outputShowPrints, outputShowWarnings, outputShowErrors, outputFilter};
        std::uint64_t revision = 0;
        {
            // Only the rows in view are drawn; the lock is held while the entries are read and
            // nothing else is taken meanwhile.
            std::lock_guard<std::mutex> lock(log.mutex);
            outputRows_.clear();
            for (const OutputEntry& entry : log.entries) {
                if (filter.shows(entry)) outputRows_.push_back(&entry);
            }
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(outputRows_.size()));
            while (clipper.Step()) {
                for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                    const OutputEntry& entry = *outputRows_[static_cast<std::size_t>(row)];
                    const LevelStyle style = levelStyle(entry.level);
                    ui::icon(style.icon, style.colour);
                    ImGui::SameLine(0, 6);
                    outputLine_.assign(entry.time).append("  [").append(entry.category).append("]  ").append(entry.text);
                    if (entry.scriptPath.empty()) {
                        ImGui::PushStyleColor(ImGuiCol_Text, style.colour);
                        ImGui::TextUnformatted(outputLine_.data(), outputLine_.data() + outputLine_.size());
                        ImGui::PopStyleColor();
                        continue;
                    }
                    // The text is drawn over an unlabelled selectable, so whatever the line holds
                    // ("##" included) never becomes part of the row's id.
                    char id[32];
                    std::snprintf(id, sizeof id, "##o%d", row);
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    const ImVec2 size = ImGui::CalcTextSize(outputLine_.data(), outputLine_.data() + outputLine_.size());
                    if (ImGui::Selectable(id, false, 0, size)) {
                        clicked = true;
                        clickedPath = entry.scriptPath;
                        clickedLine = entry.line;
                    }
                    if (ImGui::IsItemHovered()) {
                        ImGui::SetTooltip("Open %s at line %d", entry.scriptPath.c_str(), static_cast<int>(entry.line));
                    }
                    ImGui::GetWindowDrawList()->AddText(at, style.colour, outputLine_.data(),
                                                        outputLine_.data() + outputLine_.size());
                }
            }
            clipper.End();
            revision = log.revision;
        }
        if (revision != outputSeenRevision) {
            outputSeenRevision = revision;
            if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - kFollowDistance) ImGui::SetScrollHereY(1.0f);
        }
        if (monospace) ImGui::PopFont();
        ImGui::EndChild();
    }
    ui::endPanel();
    // After the panel and outside the log's lock: the hook may select, open and log.
    if (clicked) openScriptLocation(clickedPath, clickedLine);
}

void StudioApp::openScriptLocation(const std::string& path, int line) {
    if (openScriptAt && openScriptAt(path, line)) return;
    OutputLog::get().add(OutputLevel::Warning, "Studio", path + " is not in the current project");
}

}  // namespace studio
