#include "studio/shell/Theme.h"

#include <cmath>

#include <imgui.h>

namespace studio::ui {
namespace {

// Dear ImGui's packing from red, green, blue and alpha bytes.
constexpr unsigned int rgba(unsigned int rgb, unsigned int alpha) {
    return ((rgb >> 16) & 0xffu) | (rgb & 0xff00u) | ((rgb & 0xffu) << 16) | (alpha << 24);
}

constexpr Palette kDarkPalette{
    rgba(0x3A84FF, 0xFF), rgba(0x3A84FF, 0x40), rgba(0x96C0FF, 0xFF), rgba(0x58CE80, 0xFF), rgba(0xF4BE50, 0xFF),
    rgba(0xFF6A6A, 0xFF), rgba(0x78B0FF, 0xFF), rgba(0x4CC86E, 0xFF), rgba(0xF06060, 0xFF), rgba(0x808694, 0xFF),
    rgba(0x18191E, 0xFF), rgba(0x141519, 0xFF), rgba(0x24262D, 0xFF), rgba(0x2E313A, 0xFF), rgba(0x343740, 0xFF),
    true,
};

constexpr Palette kLightPalette{
    rgba(0x2870F0, 0xFF), rgba(0x2870F0, 0x2E), rgba(0x1A5CD2, 0xFF), rgba(0x1E9646, 0xFF), rgba(0xC48000, 0xFF),
    rgba(0xD23232, 0xFF), rgba(0x2870F0, 0xFF), rgba(0x1EA046, 0xFF), rgba(0xD23C3C, 0xFF), rgba(0x767C8A, 0xFF),
    rgba(0xF0F1F5, 0xFF), rgba(0xE4E6EC, 0xFF), rgba(0xFFFFFF, 0xFF), rgba(0xECF2FC, 0xFF), rgba(0xD4D8E1, 0xFF),
    false,
};

Palette gPalette = kDarkPalette;

// One style colour: the slot, the theme's red-green-blue and alpha.
struct SlotColour {
    ImGuiCol slot;
    unsigned int rgb;
    float alpha;
};

constexpr SlotColour kDarkSlots[] = {
    {ImGuiCol_Text, 0xE2E5EC, 1},
    {ImGuiCol_TextDisabled, 0x808694, 1},
    {ImGuiCol_WindowBg, 0x1C1D22, 1},
    {ImGuiCol_ChildBg, 0x191A1F, 1},
    {ImGuiCol_PopupBg, 0x202228, 0.98f},
    {ImGuiCol_Border, 0x343740, 1},
    {ImGuiCol_BorderShadow, 0x000000, 0},
    {ImGuiCol_FrameBg, 0x24262C, 1},
    {ImGuiCol_FrameBgHovered, 0x2E3038, 1},
    {ImGuiCol_FrameBgActive, 0x3A3D46, 1},
    {ImGuiCol_TitleBg, 0x16171B, 1},
    {ImGuiCol_TitleBgActive, 0x16171B, 1},
    {ImGuiCol_TitleBgCollapsed, 0x16171B, 1},
    {ImGuiCol_MenuBarBg, 0x16171B, 1},
    {ImGuiCol_ScrollbarBg, 0x000000, 0},
    {ImGuiCol_ScrollbarGrab, 0x2E3038, 1},
    {ImGuiCol_ScrollbarGrabHovered, 0x3A3D46, 1},
    {ImGuiCol_ScrollbarGrabActive, 0x484C58, 1},
    {ImGuiCol_CheckMark, 0x6EA8FF, 1},
    {ImGuiCol_SliderGrab, 0x3A84FF, 1},
    {ImGuiCol_SliderGrabActive, 0x629EFF, 1},
    {ImGuiCol_Button, 0x2E3038, 1},
    {ImGuiCol_ButtonHovered, 0x3E424E, 1},
    {ImGuiCol_ButtonActive, 0x4A4F5E, 1},
    {ImGuiCol_Header, 0x3A84FF, 0.32f},
    {ImGuiCol_HeaderHovered, 0xFFFFFF, 0.06f},
    {ImGuiCol_HeaderActive, 0x3A84FF, 0.45f},
    {ImGuiCol_Separator, 0x30333C, 1},
    {ImGuiCol_SeparatorHovered, 0x3A84FF, 1},
    {ImGuiCol_SeparatorActive, 0x3A84FF, 1},
    {ImGuiCol_ResizeGrip, 0x000000, 0},
    {ImGuiCol_ResizeGripHovered, 0x3A84FF, 0.6f},
    {ImGuiCol_ResizeGripActive, 0x3A84FF, 1},
    {ImGuiCol_Tab, 0x16171B, 1},
    {ImGuiCol_TabHovered, 0x2E3038, 1},
    {ImGuiCol_TabActive, 0x1C1D22, 1},
    {ImGuiCol_TabUnfocused, 0x16171B, 1},
    {ImGuiCol_TabUnfocusedActive, 0x1C1D22, 1},
    {ImGuiCol_TableHeaderBg, 0x24262C, 1},
    {ImGuiCol_TableBorderStrong, 0x343740, 1},
    {ImGuiCol_TableBorderLight, 0x2A2C34, 1},
    {ImGuiCol_TableRowBgAlt, 0xFFFFFF, 0.025f},
    {ImGuiCol_TextSelectedBg, 0x3A84FF, 0.4f},
    {ImGuiCol_NavHighlight, 0x3A84FF, 1},
    {ImGuiCol_ModalWindowDimBg, 0x08090C, 0.6f},
};

constexpr SlotColour kLightSlots[] = {
    {ImGuiCol_Text, 0x1E2128, 1},
    {ImGuiCol_TextDisabled, 0x767C8A, 1},
    {ImGuiCol_WindowBg, 0xF6F7FA, 1},
    {ImGuiCol_ChildBg, 0xFAFBFD, 1},
    {ImGuiCol_PopupBg, 0xFFFFFF, 0.99f},
    {ImGuiCol_Border, 0xD4D8E1, 1},
    {ImGuiCol_FrameBg, 0xFFFFFF, 1},
    {ImGuiCol_FrameBgHovered, 0xEEF2FA, 1},
    {ImGuiCol_FrameBgActive, 0xE2EAFA, 1},
    {ImGuiCol_TitleBg, 0xE8EAEF, 1},
    {ImGuiCol_TitleBgActive, 0xE8EAEF, 1},
    {ImGuiCol_MenuBarBg, 0xE8EAEF, 1},
    {ImGuiCol_ScrollbarBg, 0x000000, 0},
    {ImGuiCol_CheckMark, 0x3A84FF, 1},
    {ImGuiCol_SliderGrab, 0x3A84FF, 1},
    {ImGuiCol_Button, 0xE2E5EC, 1},
    {ImGuiCol_ButtonHovered, 0xD6DCE8, 1},
    {ImGuiCol_ButtonActive, 0xC8D2E4, 1},
    {ImGuiCol_Header, 0x3A84FF, 0.22f},
    {ImGuiCol_HeaderHovered, 0x000000, 0.05f},
    {ImGuiCol_HeaderActive, 0x3A84FF, 0.32f},
    {ImGuiCol_Separator, 0xD6DAE2, 1},
    {ImGuiCol_Tab, 0xE8EAEF, 1},
    {ImGuiCol_TabHovered, 0xFFFFFF, 1},
    {ImGuiCol_TabActive, 0xF6F7FA, 1},
    {ImGuiCol_TabUnfocused, 0xE8EAEF, 1},
    {ImGuiCol_TabUnfocusedActive, 0xF6F7FA, 1},
    {ImGuiCol_TextSelectedBg, 0x3A84FF, 0.3f},
};

ImVec4 toVec4(unsigned int rgb, float alpha) {
    return ImVec4(static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                  static_cast<float>(rgb & 0xff) / 255.0f, alpha);
}

template <std::size_t N>
void setSlots(ImGuiStyle& style, const SlotColour (&slots)[N]) {
    for (const SlotColour& colour : slots) style.Colors[colour.slot] = toVec4(colour.rgb, colour.alpha);
}

}  // namespace

unsigned int Palette::colour(int index) const {
    const unsigned int colours[kColourCount] = {accent,    accentSoft, accentText, success,     warning,
                                                error,     info,       play,       stop,        textMuted,
                                                toolbarBg, statusBarBg, surface,   surfaceHover, border};
    return index >= 0 && index < kColourCount ? colours[index] : 0;
}

void applyTheme(bool dark, float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    if (dark) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }

    // Dear ImGui 1.86 has no separator-text or docking metrics; the layout's splitters take the
    // docking separator's width themselves.
    style.WindowPadding = ImVec2(10, 9);
    style.WindowRounding = 6;
    style.WindowBorderSize = 1;
    style.WindowTitleAlign = ImVec2(0, 0.5f);
    style.ChildRounding = 5;
    style.PopupRounding = 6;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(8, 4);
    style.FrameRounding = 4;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(7, 6);
    style.ItemInnerSpacing = ImVec2(6, 4);
    style.IndentSpacing = 16;
    style.ScrollbarSize = 12;
    style.ScrollbarRounding = 8;
    style.GrabMinSize = 9;
    style.GrabRounding = 4;
    style.TabRounding = 4;
    style.TabBorderSize = 0;

    if (dark) {
        setSlots(style, kDarkSlots);
    } else {
        setSlots(style, kLightSlots);
    }
    gPalette = dark ? kDarkPalette : kLightPalette;
    style.ScaleAllSizes(scale);
}

const Palette& palette() { return gPalette; }

void caption(const char* text) { ImGui::TextDisabled("%s", text); }

void statusDot(unsigned int colour, const char* text) {
    const float height = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float radius = std::round(0.22f * height);
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + radius + 1, at.y + height / 2 + 1), radius, colour);
    ImGui::Dummy(ImVec2(2 * radius + 2, height));
    ImGui::SameLine(0, 5);
    ImGui::TextUnformatted(text);
}

}  // namespace studio::ui
