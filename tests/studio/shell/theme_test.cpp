// The theme: the palette of both themes, the style it sets and scales, and the status dot.
#include <gtest/gtest.h>

#include <imgui.h>

#include "studio/shell/Theme.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

// Dear ImGui's packing of a table's red-green-blue and alpha.
constexpr unsigned int packed(unsigned int rgb, unsigned int alpha) {
    return ((rgb >> 16) & 0xffu) | (rgb & 0xff00u) | ((rgb & 0xffu) << 16) | (alpha << 24);
}

bool sameColour(const ImVec4& a, const ImVec4& b) {
    return std::abs(a.x - b.x) < 1e-6f && std::abs(a.y - b.y) < 1e-6f && std::abs(a.z - b.z) < 1e-6f &&
           std::abs(a.w - b.w) < 1e-6f;
}

TEST(ThemeTest, EveryPaletteColourFollowsTheTheme) {
    ImGuiHarness ui;
    struct Row {
        unsigned int dark;
        unsigned int darkAlpha;
        unsigned int light;
        unsigned int lightAlpha;
    };
    const Row table[ui::Palette::kColourCount] = {
        {0x3A84FF, 0xFF, 0x2870F0, 0xFF}, {0x3A84FF, 0x40, 0x2870F0, 0x2E}, {0x96C0FF, 0xFF, 0x1A5CD2, 0xFF},
        {0x58CE80, 0xFF, 0x1E9646, 0xFF}, {0xF4BE50, 0xFF, 0xC48000, 0xFF}, {0xFF6A6A, 0xFF, 0xD23232, 0xFF},
        {0x78B0FF, 0xFF, 0x2870F0, 0xFF}, {0x4CC86E, 0xFF, 0x1EA046, 0xFF}, {0xF06060, 0xFF, 0xD23C3C, 0xFF},
        {0x808694, 0xFF, 0x767C8A, 0xFF}, {0x18191E, 0xFF, 0xF0F1F5, 0xFF}, {0x141519, 0xFF, 0xE4E6EC, 0xFF},
        {0x24262D, 0xFF, 0xFFFFFF, 0xFF}, {0x2E313A, 0xFF, 0xECF2FC, 0xFF}, {0x343740, 0xFF, 0xD4D8E1, 0xFF},
    };
    ui::applyTheme(false, 1.0f);
    EXPECT_FALSE(ui::palette().dark);
    for (int index = 0; index < ui::Palette::kColourCount; ++index)
        EXPECT_EQ(ui::palette().colour(index), packed(table[index].light, table[index].lightAlpha)) << index;
    ui::applyTheme(true, 1.0f);
    EXPECT_TRUE(ui::palette().dark);
    for (int index = 0; index < ui::Palette::kColourCount; ++index)
        EXPECT_EQ(ui::palette().colour(index), packed(table[index].dark, table[index].darkAlpha)) << index;
    // The names are the table's rows.
    EXPECT_EQ(ui::palette().statusBarBg, packed(0x141519, 0xFF));
    EXPECT_EQ(ui::palette().accentSoft, packed(0x3A84FF, 0x40));
}

TEST(ThemeTest, StyleColoursComeFromTheThemeOrFromDearImGuisOwnColours) {
    ImGuiHarness ui;
    ImGuiStyle imguiLight;
    ImGui::StyleColorsLight(&imguiLight);

    ui::applyTheme(false, 1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_TRUE(sameColour(style.Colors[ImGuiCol_WindowBg], ImVec4(0xF6 / 255.0f, 0xF7 / 255.0f, 0xFA / 255.0f, 1)));
    EXPECT_TRUE(sameColour(style.Colors[ImGuiCol_PopupBg], ImVec4(1, 1, 1, 0.99f)));
    // Slots the light theme does not set keep Dear ImGui's light colours, not the dark theme's.
    for (ImGuiCol slot : {ImGuiCol_ScrollbarGrab, ImGuiCol_SliderGrabActive, ImGuiCol_ResizeGrip, ImGuiCol_NavHighlight,
                          ImGuiCol_ModalWindowDimBg, ImGuiCol_TableRowBgAlt, ImGuiCol_BorderShadow})
        EXPECT_TRUE(sameColour(style.Colors[slot], imguiLight.Colors[slot])) << slot;

    ui::applyTheme(true, 1.0f);
    EXPECT_TRUE(sameColour(style.Colors[ImGuiCol_MenuBarBg], ImVec4(0x16 / 255.0f, 0x17 / 255.0f, 0x1B / 255.0f, 1)));
    EXPECT_TRUE(sameColour(style.Colors[ImGuiCol_ModalWindowDimBg], ImVec4(0x08 / 255.0f, 0x09 / 255.0f, 0x0C / 255.0f, 0.6f)));
    EXPECT_TRUE(sameColour(style.Colors[ImGuiCol_Header], ImVec4(0x3A / 255.0f, 0x84 / 255.0f, 1, 0.32f)));
}

TEST(ThemeTest, ScalingStartsFromAFreshStyleEachTime) {
    ImGuiHarness ui;
    const ImGuiStyle& style = ImGui::GetStyle();
    ui::applyTheme(true, 2.0f);
    ui::applyTheme(true, 2.0f);
    EXPECT_EQ(style.WindowPadding.x, 20.0f);
    EXPECT_EQ(style.WindowPadding.y, 18.0f);
    EXPECT_EQ(style.FrameRounding, 8.0f);
    EXPECT_EQ(style.ScrollbarSize, 24.0f);
    ui::applyTheme(false, 1.0f);
    EXPECT_EQ(style.WindowPadding.x, 10.0f);
    EXPECT_EQ(style.ItemSpacing.y, 6.0f);
    EXPECT_EQ(style.TabBorderSize, 0.0f);
    EXPECT_EQ(style.WindowTitleAlign.y, 0.5f);
}

TEST(ThemeTest, AStatusDotOfALineSixteenHighHasRadiusFourAndTakesTenPixels) {
    ImGuiHarness::Options options;
    options.fonts = [](ImFontAtlas& atlas) {
        ImFontConfig config;
        config.SizePixels = 16;
        atlas.AddFontDefault(&config);
    };
    ImGuiHarness ui(options);
    ui::applyTheme(true, 1.0f);
    const unsigned int colour = ui::palette().success;
    float lineHeight = 0;
    ImVec2 start;
    ImVec2 textStart;
    // The fill's vertices and those of its anti-aliased fringe (the same colour, transparent).
    float fillLeft = 1e9f;
    float fillRight = -1e9f;
    float fringeLeft = 1e9f;
    float fringeRight = -1e9f;
    ui.frame([&] {
        ImGui::Begin("Dots");
        lineHeight = ImGui::GetTextLineHeight();
        start = ImGui::GetCursorScreenPos();
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int firstVertex = list->VtxBuffer.Size;
        ui::statusDot(colour, "Saved");
        textStart = ImGui::GetItemRectMin();
        for (int vertex = firstVertex; vertex < list->VtxBuffer.Size; ++vertex) {
            const ImDrawVert& v = list->VtxBuffer[vertex];
            if (v.col == colour) {
                fillLeft = std::min(fillLeft, v.pos.x);
                fillRight = std::max(fillRight, v.pos.x);
            } else if (v.col == (colour & 0x00ffffffu)) {
                fringeLeft = std::min(fringeLeft, v.pos.x);
                fringeRight = std::max(fringeRight, v.pos.x);
            }
        }
        ImGui::End();
    });
    ASSERT_EQ(lineHeight, 16.0f);
    // The circle's edge lies between its fill and its fringe: a diameter of 8, centred r + 1 = 5
    // pixels from the start.
    EXPECT_NEAR((fillLeft + fillRight) / 2, start.x + 5, 0.01f);
    EXPECT_NEAR(((fillRight - fillLeft) + (fringeRight - fringeLeft)) / 2, 8, 0.5f);
    // The text starts after the 10 reserved pixels and 5 more.
    EXPECT_EQ(textStart.x, start.x + 10 + 5);
}

}  // namespace
}  // namespace studio::test
