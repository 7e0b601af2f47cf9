#include "studio/shell/TextWidgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "studio/shell/IconWidgets.h"

namespace studio::ui {

namespace {

// The text's size as drawn whole (no "##" cut).
ImVec2 wholeSize(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
}

// Where Dear ImGui puts the text of the next item on the current line.
ImVec2 textPosition() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return ImVec2(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
}

// The room ui::gutterLabel leaves before a label.
float gutterWidth() { return ImGui::CalcTextSize(gutterLabel("").c_str()).x; }

}  // namespace

std::string blankLabel(std::string_view text, std::string_view id) {
    // A blank's own advance: CalcTextSize rounds a width up to whole pixels, which for one blank
    // would make the blanks too few.
    const float blank =
        std::max(ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, " ").x, 1.0f);
    std::string label(static_cast<std::size_t>(std::ceil(wholeSize(text).x / blank)), ' ');
    label.append("###").append(id);
    return label;
}

void drawTextWhole(const ImVec2& position, std::string_view text) {
    ImGui::RenderText(position, text.data(), text.data() + text.size(), false);
}

bool selectableText(std::string_view text, std::string_view id, bool selected, int flags, bool gutter) {
    ImVec2 at = textPosition();
    std::string label = blankLabel(text, id);
    if (gutter) {
        at.x += gutterWidth();
        label = gutterLabel(label.c_str());
    }
    const bool clicked = ImGui::Selectable(label.c_str(), selected, flags);
    drawTextWhole(at, text);
    return clicked;
}

bool menuItemText(std::string_view text, std::string_view id, const char* shortcut, bool enabled) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool chosen = ImGui::MenuItem(blankLabel(text, id).c_str(), shortcut, false, enabled);
    ImGui::BeginDisabled(!enabled);
    drawTextWhole(at, text);
    ImGui::EndDisabled();
    return chosen;
}

bool menuItemText(Icon icon, std::string_view text, std::string_view id, const char* shortcut, bool enabled) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool chosen = menuItem(icon, blankLabel(text, id).c_str(), shortcut, false, enabled);
    ImGui::BeginDisabled(!enabled);
    drawTextWhole(ImVec2(at.x + gutterWidth(), at.y), text);
    ImGui::EndDisabled();
    return chosen;
}

bool buttonText(std::string_view text, std::string_view id, const ImVec2& size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string label = blankLabel(text, id);
    const bool clicked = ImGui::Button(label.c_str(), size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 textSize = wholeSize(text);
    const float roomX = max.x - min.x - 2 * style.FramePadding.x;
    const float roomY = max.y - min.y - 2 * style.FramePadding.y;
    const ImVec2 at(min.x + style.FramePadding.x + std::max(0.0f, (roomX - textSize.x) * style.ButtonTextAlign.x),
                    min.y + style.FramePadding.y + std::max(0.0f, (roomY - textSize.y) * style.ButtonTextAlign.y));
    ImGui::PushClipRect(ImVec2(min.x + style.FramePadding.x, min.y), ImVec2(max.x - style.FramePadding.x, max.y), true);
    drawTextWhole(at, text);
    ImGui::PopClipRect();
    return clicked;
}

}  // namespace studio::ui
