// The layout regions that stand in for docking: where panels go, which tab is in front, the
// splitters, the tab strip and the "[Studio][Layout]" settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "studio/shell/DockLayout.h"
#include "studio/shell/Theme.h"
#include "support/imgui/ImGuiHarness.h"

namespace studio::test {
namespace {

using ui::DockLayout;
using ui::DockRect;
using ui::DockRegion;

constexpr DockRect kArea{0, 20, 1280, 760};

bool inside(const ImVec2& position, const ImVec2& size, const DockRect& rect) {
    return position.x >= rect.x - 0.5f && position.y >= rect.y - 0.5f &&
           position.x + size.x <= rect.x + rect.width + 0.5f && position.y + size.y <= rect.y + rect.height + 0.5f;
}

ImVec2 centreOf(const DockRect& rect) { return ImVec2(rect.x + rect.width / 2, rect.y + rect.height / 2); }

// A studio-like frame: panels with their visibility flags, each drawn through the layout.
class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ui::applyTheme(true, 1.0f);
        layout.attach();
    }

    void draw() {
        layout.begin(kArea);
        drawn.clear();
        for (const std::string& name : order) {
            bool& open = flags[name];
            if (!open) continue;
            if (ui::beginPanel(name.c_str(), &open)) {
                drawn.push_back(name);
                ImGui::TextUnformatted(name.c_str());
            }
            ui::endPanel();
        }
        layout.end();
    }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }
    void show(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            order.emplace_back(name);
            flags[name] = true;
        }
    }

    ImGuiHarness ui;
    DockLayout layout;
    std::vector<std::string> order;
    std::map<std::string, bool> flags;
    std::vector<std::string> drawn;
};

TEST(DockRegionTest, PanelsHaveTheirHomesByName) {
    const std::pair<const char*, DockRegion> table[] = {
        {"Viewport", DockRegion::Centre},       {"Explorer", DockRegion::RightTop},
        {"Brivel", DockRegion::RightTop},       {"Properties", DockRegion::RightBottom},
        {"Toolbox", DockRegion::Left},          {"Terrain Editor", DockRegion::Left},
        {"Output", DockRegion::Bottom},         {"Validation", DockRegion::Bottom},
        {"Output##second", DockRegion::Bottom}, {"Main.lua###script_0123456789abcdef", DockRegion::Centre},
        {"Icon Gallery", DockRegion::Centre},
    };
    for (const auto& [name, region] : table) EXPECT_EQ(ui::homeRegionOf(name), region) << name;
}

TEST_F(LayoutFixture, PanelsFillTheirRegionsAsTheDefaultLayoutSplitsThem) {
    show({"Viewport", "Explorer", "Properties", "Toolbox", "Output"});
    ui.frames(3, drawer());
    EXPECT_EQ(drawn, (std::vector<std::string>{"Viewport", "Explorer", "Properties", "Toolbox", "Output"}));

    const DockRect left = layout.regionRect(DockRegion::Left);
    const DockRect centre = layout.regionRect(DockRegion::Centre);
    const DockRect bottom = layout.regionRect(DockRegion::Bottom);
    const DockRect rightTop = layout.regionRect(DockRegion::RightTop);
    const DockRect rightBottom = layout.regionRect(DockRegion::RightBottom);
    // The right column takes 0.22 of the width, the left 0.2 of the rest, the bottom 0.24 of the
    // height beside the left column, the lower right 0.55 of the column; 3-pixel splitters between.
    EXPECT_EQ(rightTop.width, std::round(0.22f * 1280));
    EXPECT_EQ(rightTop.x + rightTop.width, kArea.width);
    EXPECT_EQ(left.x, 0);
    EXPECT_EQ(left.width, std::round(0.2f * (1280 - rightTop.width - 3)));
    EXPECT_EQ(left.height, kArea.height);
    EXPECT_EQ(centre.x, left.width + 3);
    EXPECT_EQ(centre.x + centre.width + 3, rightTop.x);
    EXPECT_EQ(bottom.height, std::round(0.24f * 760));
    EXPECT_EQ(bottom.x, centre.x);
    EXPECT_EQ(centre.y + centre.height + 3, bottom.y);
    EXPECT_EQ(bottom.y + bottom.height, kArea.y + kArea.height);
    EXPECT_EQ(rightBottom.height, std::round(0.55f * 760));
    EXPECT_EQ(rightTop.y + rightTop.height + 3, rightBottom.y);

    // Each panel's window lies in its region, below the region's tab strip.
    const std::pair<const char*, DockRegion> homes[] = {{"Viewport", DockRegion::Centre},
                                                        {"Explorer", DockRegion::RightTop},
                                                        {"Properties", DockRegion::RightBottom},
                                                        {"Toolbox", DockRegion::Left},
                                                        {"Output", DockRegion::Bottom}};
    for (const auto& [name, region] : homes) {
        ImVec2 position;
        ImVec2 size;
        ASSERT_TRUE(ui.windowRect(name, position, size)) << name;
        const DockRect rect = layout.regionRect(region);
        EXPECT_TRUE(inside(position, size, rect)) << name;
        EXPECT_EQ(position.y, rect.y + ImGui::GetFrameHeight()) << name;
        EXPECT_EQ(size.x, rect.width) << name;
        const DockRect tab = layout.tabRect(name);
        EXPECT_FALSE(tab.empty()) << name;
        EXPECT_GE(tab.y, rect.y) << name;
    }
}

TEST_F(LayoutFixture, RegionsWithoutPanelsGiveTheirRoomAway) {
    show({"Viewport"});
    ui.frames(2, drawer());
    const DockRect centre = layout.regionRect(DockRegion::Centre);
    EXPECT_EQ(centre.x, kArea.x);
    EXPECT_EQ(centre.width, kArea.width);
    EXPECT_EQ(centre.height, kArea.height);
    EXPECT_TRUE(layout.regionRect(DockRegion::Left).empty());

    // Only a lower-right panel: it takes the whole right column.
    show({"Properties"});
    ui.frames(2, drawer());
    const DockRect rightBottom = layout.regionRect(DockRegion::RightBottom);
    EXPECT_EQ(rightBottom.y, kArea.y);
    EXPECT_EQ(rightBottom.height, kArea.height);
    EXPECT_TRUE(layout.regionRect(DockRegion::RightTop).empty());
    // A panel that just appeared in a region without room shows from the next frame.
    EXPECT_EQ(drawn, (std::vector<std::string>{"Viewport", "Properties"}));
}

TEST_F(LayoutFixture, OnlyTheFrontTabIsDrawnAndTheTabStripChoosesIt) {
    show({"Toolbox", "Terrain Editor"});
    // The regions are placed in frame 2, their tab strips' tabs in frame 3.
    ui.frames(3, drawer());
    // The first panel a region shows is in front; the other is a hidden tab.
    EXPECT_EQ(layout.frontTab(DockRegion::Left), "Toolbox");
    EXPECT_EQ(drawn, std::vector<std::string>{"Toolbox"});
    EXPECT_TRUE(ui.windowDrawn("Toolbox"));
    EXPECT_FALSE(ui.windowDrawn("Terrain Editor"));
    EXPECT_EQ(layout.tabsOf(DockRegion::Left), (std::vector<std::string>{"Toolbox", "Terrain Editor"}));

    // A click on the other tab brings it to the front and gives it the keyboard focus.
    const DockRect terrainTab = layout.tabRect("Terrain Editor");
    ASSERT_FALSE(terrainTab.empty());
    ui.click(centreOf(terrainTab), drawer());
    ui.frames(2, drawer());
    EXPECT_EQ(layout.frontTab(DockRegion::Left), "Terrain Editor");
    EXPECT_EQ(drawn, std::vector<std::string>{"Terrain Editor"});
    EXPECT_EQ(ui.focusedWindow(), "Terrain Editor");

    // The shell brings a panel forward by name, and it takes the focus.
    layout.focusPanel("Toolbox");
    ui.frames(2, drawer());
    EXPECT_EQ(drawn, std::vector<std::string>{"Toolbox"});
    EXPECT_EQ(ui.focusedWindow(), "Toolbox");
    // A name that is no panel of the layout changes no region.
    layout.focusPanel("Somewhere Else");
    ui.frames(2, drawer());
    EXPECT_EQ(layout.frontTab(DockRegion::Left), "Toolbox");
    EXPECT_EQ(layout.frontTab(DockRegion::Centre), "");
}

// A panel asked for before it was ever drawn (its flag set in the same breath, as the first check
// shows the Validation panel) comes to the front with the focus once it draws: behind a panel
// already in its region, or in a region that had none.
TEST_F(LayoutFixture, APanelAskedForBeforeItsFirstDrawComesToTheFront) {
    const struct {
        const char* panel;
        DockRegion region;
    } rows[] = {{"Validation", DockRegion::Bottom}, {"Terrain Editor", DockRegion::Left}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.panel);
        order.clear();
        flags.clear();
        show({"Viewport", "Output", "Explorer"});
        ui.frames(3, drawer());
        order.emplace_back(row.panel);
        flags[row.panel] = true;
        layout.focusPanel(row.panel);
        ui.frames(3, drawer());
        EXPECT_EQ(layout.frontTab(row.region), row.panel);
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), row.panel), drawn.end());
        EXPECT_EQ(ui.focusedWindow(), row.panel);
        flags[row.panel] = false;
        ui.frames(2, drawer());
    }
}

TEST_F(LayoutFixture, ClosingATabClearsItsFlagAndTheNextPanelTakesTheFront) {
    show({"Output", "Validation"});
    ui.frames(3, drawer());
    ASSERT_EQ(drawn, std::vector<std::string>{"Output"});
    // The middle button closes a tab that has a flag, as its close button does.
    ui.click(centreOf(layout.tabRect("Output")), drawer(), 2);
    EXPECT_FALSE(flags["Output"]);
    ui.frames(2, drawer());
    EXPECT_EQ(layout.frontTab(DockRegion::Bottom), "Validation");
    EXPECT_EQ(drawn, std::vector<std::string>{"Validation"});
    // Reopened, it waits behind the panel now in front.
    flags["Output"] = true;
    ui.frames(2, drawer());
    EXPECT_EQ(drawn, std::vector<std::string>{"Validation"});
}

TEST_F(LayoutFixture, DraggingASplitterChangesItsRatioWithinLimits) {
    show({"Viewport", "Toolbox", "Output"});
    ui.frames(2, drawer());
    ImGui::GetCurrentContext()->SettingsDirtyTimer = 0;
    const DockRect left = layout.regionRect(DockRegion::Left);
    const ImVec2 splitter(left.x + left.width + 1.5f, kArea.y + kArea.height / 2);
    ui.drag(splitter, ImVec2(splitter.x + 128, splitter.y), drawer());
    ui.frame(drawer());
    EXPECT_NEAR(layout.regionRect(DockRegion::Left).width, left.width + 128, 1.0f);
    EXPECT_NEAR(layout.ratios.left, (left.width + 128) / 1280.0f, 0.002f);
    EXPECT_GT(ImGui::GetCurrentContext()->SettingsDirtyTimer, 0.0f);

    // Dragged past the far edge: the centre keeps its smallest size.
    ui.drag(ImVec2(left.x + layout.regionRect(DockRegion::Left).width + 1.5f, splitter.y), ImVec2(1270, splitter.y),
            drawer());
    ui.frame(drawer());
    const DockRect centre = layout.regionRect(DockRegion::Centre);
    EXPECT_EQ(centre.width, 48);
    EXPECT_EQ(centre.x + centre.width, kArea.width);

    // The bottom splitter moves the bottom region's top edge.
    const DockRect bottom = layout.regionRect(DockRegion::Bottom);
    const ImVec2 bottomSplitter(bottom.x + bottom.width / 2, bottom.y - 1.5f);
    ui.drag(bottomSplitter, ImVec2(bottomSplitter.x, bottomSplitter.y - 100), drawer());
    ui.frame(drawer());
    EXPECT_NEAR(layout.regionRect(DockRegion::Bottom).height, bottom.height + 100, 1.0f);
}

TEST_F(LayoutFixture, RatiosAndFrontTabsLiveInTheSettingsAndComeBack) {
    show({"Toolbox", "Terrain Editor", "Viewport"});
    ui.frames(2, drawer());
    layout.focusPanel("Terrain Editor");
    layout.ratios.left = 0.31f;
    ui.frames(2, drawer());
    const std::string ini = ImGui::SaveIniSettingsToMemory();
    EXPECT_NE(ini.find("[Studio][Layout]\nRight=0.2200\nLeft=0.3100\nBottom=0.2400\nRightBottom=0.5500\n"),
              std::string::npos)
        << ini;
    EXPECT_NE(ini.find("FrontLeft=Terrain Editor\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FrontCentre=Viewport\n"), std::string::npos) << ini;

    // A new studio reads them back before its first frame.
    ImGuiHarness other;
    DockLayout restored;
    restored.attach();
    ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size());
    EXPECT_FLOAT_EQ(restored.ratios.left, 0.31f);
    EXPECT_EQ(restored.frontTab(DockRegion::Left), "Terrain Editor");
    // Values out of range or unreadable are kept sane.
    restored.readSettingsLine("Right=7");
    restored.readSettingsLine("Bottom=nonsense");
    restored.readSettingsLine("FrontBottom=");
    EXPECT_FLOAT_EQ(restored.ratios.right, 0.98f);
    EXPECT_FLOAT_EQ(restored.ratios.bottom, 0.24f);
    EXPECT_EQ(restored.frontTab(DockRegion::Bottom), "");

    restored.reset();
    EXPECT_FLOAT_EQ(restored.ratios.left, 0.2f);
    EXPECT_EQ(restored.frontTab(DockRegion::Left), "");
}

// A two-column table in a window, as the Properties panel draws one; `id` receives its id.
void drawTable(ImGuiID& id) {
    ImGui::Begin("Properties");
    if (ImGui::BeginTable("props", 2, ImGuiTableFlags_Resizable)) {
        id = ImGui::GetCurrentTable()->ID;
        for (int column = 0; column < 2; ++column) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("value");
        }
        ImGui::EndTable();
    }
    ImGui::End();
}

TEST(LayoutFileTest, TableEntriesDearImGuiCannotReadSafelyAreLeftOutAndTheRestKept) {
    ImGuiID tableId = 0;
    {
        ImGuiHarness probe;
        probe.frame([&] { drawTable(tableId); });
    }
    ASSERT_NE(tableId, 0u);
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%08X", tableId);
    const std::string table = "[Table][" + std::string(idText) + ",2]\n";
    const std::string written = table + "RefScale=13\nColumn 0  Width=50 Order=1\nColumn 1  Width=70 Order=0\n";
    const std::string around = "[Window][Explorer]\nPos=10,10\n\n";
    const std::string after = "[Studio][Layout]\nRight=0.2200\nLeft=0.3100\nFrontLeft=Toolbox\n";
    struct Row {
        const char* what;
        std::string text;
        std::string readable;
    };
    const Row rows[] = {
        {"a table as Dear ImGui writes it", around + written + after, around + written + after},
        {"a negative column count", around + "[Table][0x00000001,-5]\nColumn 0 Width=10\nSize=1,1\n" + after,
         around + after},
        {"a column count past any table", around + "[Table][0x00000001,2147483647]\nRefScale=13\n" + after,
         around + after},
        {"no columns", "[Table][0x00000001,0]\n" + after, after},
        {"65 columns", "[Table][0x00000001,65]\r\nColumn 64 Width=1\r\n" + after, after},
        {"a type cut by a NUL byte", std::string("[Table") + '\0' + "x][0x00000001,-1]\n" + after, after},
        {"a column ordered past the table", table + "Column 0  Order=64\nColumn 1  Order=1\n" + after,
         table + "Column 1  Order=1\n" + after},
        {"a negative order", table + "Column 0 Width=5 Order=-3\n" + after, table + after},
        {"an order past any number", table + "Column 0 Order=99999999999999999999\n" + after, table + after},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string readable = ui::readableLayoutText(row.text);
        EXPECT_EQ(readable, row.readable);
        // A studio that starts with the file: Dear ImGui reads what it is given, the layout its own
        // entry, and the table draws with columns in order.
        ImGuiHarness ui;
        DockLayout layout;
        layout.attach();
        ImGui::LoadIniSettingsFromMemory(readable.c_str(), readable.size());
        EXPECT_FLOAT_EQ(layout.ratios.left, 0.31f);
        ImGuiID drawn = 0;
        ui.frames(2, [&] { drawTable(drawn); });
        const ImGuiTable* shown = ImGui::TableFindByID(drawn);
        ASSERT_NE(shown, nullptr);
        for (int column = 0; column < shown->ColumnsCount; ++column) {
            EXPECT_GE(shown->Columns[column].DisplayOrder, 0);
            EXPECT_LT(shown->Columns[column].DisplayOrder, shown->ColumnsCount);
        }
        EXPECT_NE(ImGui::SaveIniSettingsToMemory(), nullptr);
    }
}

TEST(LayoutWithoutFrameTest, APanelOutsideTheLayoutIsAPlainWindow) {
    ImGuiHarness ui;
    bool open = true;
    bool shown = false;
    // A new window is hidden for its first frame while it measures itself.
    ui.frames(2, [&] {
        shown = ui::beginPanel("Output", &open);
        ui::endPanel();
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ui.windowDrawn("Output"));
    EXPECT_EQ(ui::DockLayout::current(), nullptr);
}

}  // namespace
}  // namespace studio::test
