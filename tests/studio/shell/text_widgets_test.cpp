// Text the user gave, drawn whole beside id-only widgets, in the studio's own fonts: the blank
// label leaves the text's whole room at every interface scale, so a tab or a row never cuts it.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/TextWidgets.h"
#include "studio/shell/Theme.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

const std::vector<std::string> kTexts = {
    "Door##2", "Gate###3", "a##b###c", "W",
    "ServerScriptService.Door##2: line 1: Expected identifier when parsing expression, got '='"};

TEST(TextWidgetsTest, BlankLabelsAndTabsLeaveTheWholeTextsRoomAtEveryScale) {
    for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImGuiHarness::Options options;
        options.fonts = [scale](ImFontAtlas& atlas) { ui::addStudioFonts(atlas, scale, ui::studioFontFolders()); };
        ImGuiHarness ui(options);
        ui::applyTheme(true, scale);
        ui.frame([&] {
            for (const std::string& text : kTexts) {
                const float whole = ImGui::CalcTextSize(text.c_str(), nullptr, false).x;
                const float room = ImGui::CalcTextSize(ui::blankLabel(text, "id").c_str(), nullptr, true).x;
                EXPECT_GE(room, whole) << text;
            }
        });

        // A script's tab in the layout's strip: its text fits before the close button, unless the
        // tab is as wide as Dear ImGui lets any tab be (20 font heights).
        ui::DockLayout layout;
        layout.attach();
        std::vector<bool> open(kTexts.size(), true);
        std::vector<std::string> names;
        for (std::size_t index = 0; index < kTexts.size(); ++index)
            names.push_back(kTexts[index] + "###script_" + std::to_string(index));
        const auto draw = [&] {
            layout.begin(ui::DockRect{0, 0, 4000, 700});
            for (std::size_t index = 0; index < names.size(); ++index) {
                bool flag = open[index];
                if (ui::beginPanel(names[index].c_str(), &flag, ui::DockRegion::Centre)) ImGui::TextUnformatted("code");
                ui::endPanel();
            }
            layout.end();
        };
        ui.frames(3, draw);
        const ImGuiStyle& style = ImGui::GetStyle();
        for (std::size_t index = 0; index < names.size(); ++index) {
            const ui::DockRect tab = layout.tabRect(names[index]);
            ASSERT_FALSE(tab.empty()) << kTexts[index];
            const float decoration = 2 * style.FramePadding.x + style.ItemInnerSpacing.x + ImGui::GetFontSize();
            const float whole = ImGui::CalcTextSize(kTexts[index].c_str(), nullptr, false).x;
            EXPECT_GE(tab.width, std::min(whole + decoration, 20 * ImGui::GetFontSize())) << kTexts[index];
        }
    }
}

}  // namespace
}  // namespace studio::test
