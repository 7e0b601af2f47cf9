#include "studio/shell/IconWidgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "studio/shell/Theme.h"

namespace studio::ui {

namespace {

// Dear ImGui's short hover delay, which 1.86 lacks as a flag.
constexpr float kShortHoverDelay = 0.15f;

// Rounds halves away from zero.
float roundHalfAway(float value) { return std::round(value); }

struct Accent {
    ImU32 accent;
    ImU32 accentSoft;
    ImU32 accentText;
};

// The accent colours of the active theme's palette.
Accent accentColours() {
    const Palette& colours = palette();
    return Accent{colours.accent, colours.accentSoft, colours.accentText};
}

// The colour with its alpha scaled by the style's global alpha.
ImU32 alphaScaled(ImU32 color) { return ImGui::GetColorU32(color); }

void tooltipAfterDelay(const char* tooltip) {
    if (tooltip == nullptr || *tooltip == '\0') return;
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    if (GImGui->HoveredIdTimer < kShortHoverDelay) return;
    ImGui::SetTooltip("%s", tooltip);
}

std::string blanks(float room) {
    const float blank = std::max(ImGui::CalcTextSize(" ").x, 1.0f);
    return std::string(static_cast<std::size_t>(std::ceil(room / blank)), ' ');
}

}  // namespace

void icon(Icon which, unsigned int color, float size) {
    if (size <= 0) size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    drawIcon(ImGui::GetWindowDrawList(), which, at, size, alphaScaled(color));
}

bool iconButton(const char* id, Icon which, const char* tooltip, bool active, const char* label, unsigned int color,
                float size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float s = size > 0 ? size : roundHalfAway(1.15f * ImGui::GetFontSize());
    const float p = roundHalfAway(style.FramePadding.y + 1);
    const bool labelled = label != nullptr && *label != '\0';
    const ImVec2 text = labelled ? ImGui::CalcTextSize(label, nullptr, false) : ImVec2(0, 0);
    const ImVec2 box = labelled ? ImVec2(std::max(2 * p + text.x, 4 * p + s), 2.5f * p + text.y + s) : ImVec2(s + 2 * p, s + 2 * p);

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + box.x, min.y + box.y);
    const bool clicked = ImGui::InvisibleButton(id, box);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const float rounding = style.FrameRounding + 1;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Accent accent = accentColours();

    if (active) list->AddRectFilled(min, max, alphaScaled(accent.accentSoft), rounding);
    if (held)
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_ButtonActive), rounding);
    else if (hovered)
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), rounding);

    ImU32 iconColour = ImGui::GetColorU32(ImGuiCol_Text);
    if (active) {
        list->AddRect(min, max, alphaScaled(accent.accent), rounding, ImDrawFlags_None, 1.0f);
        iconColour = alphaScaled(accent.accentText);
    }
    if (color != 0) iconColour = alphaScaled(color);
    drawIcon(list, which, ImVec2(min.x + roundHalfAway((box.x - s) / 2), min.y + p), s, iconColour);

    if (labelled) {
        const ImU32 labelColour = active ? alphaScaled(accent.accentText) : ImGui::GetColorU32(ImGuiCol_Text, 0.85f);
        list->AddText(ImVec2(min.x + roundHalfAway((box.x - text.x) / 2), min.y + s + 1.5f * p), labelColour, label);
    }
    tooltipAfterDelay(tooltip);
    return clicked;
}

bool smallIconButton(const char* id, Icon which, const char* tooltip, unsigned int color) {
    const float h = ImGui::GetFrameHeight();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + h, min.y + h);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(h, h));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float rounding = ImGui::GetStyle().FrameRounding;
    if (ImGui::IsItemActive())
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_ButtonActive), rounding);
    else if (ImGui::IsItemHovered())
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), rounding);
    const float size = roundHalfAway(0.62f * h);
    const float offset = roundHalfAway((h - size) / 2);
    drawIcon(list, which, ImVec2(min.x + offset, min.y + offset), size,
             color != 0 ? alphaScaled(color) : ImGui::GetColorU32(ImGuiCol_Text));
    tooltipAfterDelay(tooltip);
    return clicked;
}

bool iconTextButton(const char* label, Icon which, const ImVec2& size, unsigned int color) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineHeight = ImGui::GetTextLineHeight();
    const std::string padded = blanks(style.ItemInnerSpacing.x + lineHeight) + label;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Button(padded.c_str(), size);

    const float textWidth = ImGui::CalcTextSize(padded.c_str(), nullptr, true).x;
    const float width = size.x != 0 ? size.x : 2 * style.FramePadding.x + textWidth;
    const float height = size.y != 0 ? size.y : ImGui::GetFrameHeight();
    const float x = min.x + std::max(style.FramePadding.x, (width - textWidth) * style.ButtonTextAlign.x);
    const float y = min.y + (height - lineHeight) / 2;
    drawIcon(ImGui::GetWindowDrawList(), which, ImVec2(roundHalfAway(x), roundHalfAway(y)), lineHeight,
             color != 0 ? alphaScaled(color) : ImGui::GetColorU32(ImGuiCol_Text));
    return clicked;
}

std::string gutterLabel(const char* label) { return blanks(ImGui::GetTextLineHeight() + 6) + label; }

bool menuItem(Icon which, const char* label, const char* shortcut, bool selected, bool enabled, unsigned int color) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool chosen = ImGui::MenuItem(gutterLabel(label).c_str(), shortcut, selected, enabled);
    ImU32 iconColour;
    if (color == 0 || !enabled)
        iconColour = enabled ? ImGui::GetColorU32(ImGuiCol_Text, 0.9f) : ImGui::GetColorU32(ImGuiCol_TextDisabled);
    else
        iconColour = alphaScaled(color);
    drawIcon(ImGui::GetWindowDrawList(), which, at, ImGui::GetTextLineHeight(), iconColour);
    return chosen;
}

bool beginMenu(Icon which, const char* label, bool enabled) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    drawIcon(ImGui::GetWindowDrawList(), which, at, ImGui::GetTextLineHeight(),
             enabled ? ImGui::GetColorU32(ImGuiCol_Text, 0.9f) : ImGui::GetColorU32(ImGuiCol_TextDisabled));
    const std::string id = gutterLabel(label) + "###" + label;
    return ImGui::BeginMenu(id.c_str(), enabled);
}

float menuRoom() { return ImGui::GetMainViewport()->WorkSize.y - ImGui::GetStyle().DisplaySafeAreaPadding.y; }

void fitNextMenu() { ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, menuRoom())); }

}  // namespace studio::ui
