// The vector icons: every icon draws inside its square, the icon widgets' layout and hover, and
// the class and asset icon tables in their rule order.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <set>
#include <string>

#include "support/imgui/ImGuiHarness.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Instance.h"
#include "studio/shell/ClassIcons.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/Icons.h"

using studio::ui::Icon;

namespace {

constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);

unsigned alphaOf(ImU32 color) { return (color >> IM_COL32_A_SHIFT) & 0xFF; }

// Runs `draw` in a window of a fresh frame and hands over the vertices it added.
template <class Draw>
std::vector<ImDrawVert> verticesOf(studio::test::ImGuiHarness& imgui, Draw&& draw) {
    std::vector<ImDrawVert> out;
    imgui.frame([&] {
        ImGui::Begin("icons");
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        draw(list);
        out.assign(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
        ImGui::End();
    });
    return out;
}

TEST(Icons, NamesFollowTheEnumerationAndOthersAreQuestionMarks) {
    EXPECT_STREQ(studio::ui::iconName(Icon::Select), "Select");
    EXPECT_STREQ(studio::ui::iconName(Icon::Help), "Help");
    EXPECT_STREQ(studio::ui::iconName(Icon::Part), "Part");
    EXPECT_STREQ(studio::ui::iconName(Icon::GuiTextBox), "GuiTextBox");
    EXPECT_STREQ(studio::ui::iconName(Icon::Attachment), "Attachment");
    EXPECT_EQ(static_cast<int>(Icon::Attachment), 82);
    EXPECT_EQ(static_cast<int>(Icon::Part), 42);
    EXPECT_STREQ(studio::ui::iconName(static_cast<Icon>(83)), "?");
    EXPECT_STREQ(studio::ui::iconName(static_cast<Icon>(255)), "?");
    std::set<std::string> names;
    for (int i = 0; i < studio::ui::kIconCount; ++i) names.insert(studio::ui::iconName(static_cast<Icon>(i)));
    EXPECT_EQ(names.size(), 83u);
    EXPECT_EQ(names.count("?"), 0u);
}

// Every icon draws something, and all of it inside its square, small and large. Visible vertices
// may pass the square by one pixel of anti-aliasing; the fully transparent outer edge of that
// fringe, pushed out further at sharp corners, by two.
TEST(Icons, EveryIconDrawsInsideItsSquareAtTwoSizes) {
    studio::test::ImGuiHarness imgui;
    for (float size : {16.0f, 48.0f}) {
        for (int i = 0; i < studio::ui::kIconCount; ++i) {
            const Icon icon = static_cast<Icon>(i);
            const ImVec2 origin(100.5f, 60.25f);
            const auto vertices = verticesOf(imgui, [&](ImDrawList* list) { studio::ui::drawIcon(list, icon, origin, size, kWhite); });
            SCOPED_TRACE(std::string(studio::ui::iconName(icon)) + " at " + std::to_string(size));
            ASSERT_GE(vertices.size(), 3u);
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (const ImDrawVert& v : vertices) {
                const float margin = alphaOf(v.col) > 0 ? 1.0f : 2.0f;
                EXPECT_GE(v.pos.x, origin.x - margin);
                EXPECT_GE(v.pos.y, origin.y - margin);
                EXPECT_LE(v.pos.x, origin.x + size + margin);
                EXPECT_LE(v.pos.y, origin.y + size + margin);
                if (alphaOf(v.col) == 0) continue;
                minX = std::min(minX, v.pos.x);
                minY = std::min(minY, v.pos.y);
                maxX = std::max(maxX, v.pos.x);
                maxY = std::max(maxY, v.pos.y);
            }
            // Not a speck: the visible drawing spans a good part of the square both ways.
            EXPECT_GE(maxX - minX, size * 0.25f);
            EXPECT_GE(maxY - minY, size * 0.25f);
        }
    }
}

TEST(Icons, ValuesOutsideTheSetDrawNothingAndTransparentColoursStayInvisible) {
    studio::test::ImGuiHarness imgui;
    for (int value : {83, 255})
        EXPECT_TRUE(verticesOf(imgui, [&](ImDrawList* list) {
                        studio::ui::drawIcon(list, static_cast<Icon>(value), ImVec2(0, 0), 32, kWhite);
                    }).empty());
    for (int i = 0; i < studio::ui::kIconCount; ++i) {
        for (const ImDrawVert& v : verticesOf(imgui, [&](ImDrawList* list) {
                 studio::ui::drawIcon(list, static_cast<Icon>(i), ImVec2(0, 0), 32, IM_COL32(255, 255, 255, 0));
             }))
            ASSERT_EQ(alphaOf(v.col), 0u) << studio::ui::iconName(static_cast<Icon>(i));
    }
}

TEST(Icons, SoftFillOfAnOpaqueColourHasAlpha71) {
    studio::test::ImGuiHarness imgui;
    const auto vertices = verticesOf(imgui, [](ImDrawList* list) { studio::ui::drawIcon(list, Icon::Select, ImVec2(0, 0), 32, kWhite); });
    bool soft = false;
    for (const ImDrawVert& v : vertices) soft = soft || alphaOf(v.col) == 71;
    EXPECT_TRUE(soft);
}

TEST(Icons, LighterAndDarkerTruncateAndKeepAlpha) {
    struct Case {
        ImU32 color;
        float t;
        bool lighter;
        ImU32 expected;
    };
    const Case cases[] = {
        {IM_COL32(100, 0, 255, 128), 0.5f, true, IM_COL32(177, 127, 255, 128)},
        {IM_COL32(96, 156, 255, 255), 0.35f, true, IM_COL32(151, 190, 255, 255)},
        {IM_COL32(100, 201, 255, 7), 0.3f, false, IM_COL32(70, 140, 178, 7)},
        {IM_COL32(10, 20, 30, 40), 0.0f, false, IM_COL32(10, 20, 30, 40)},
        {IM_COL32(10, 20, 30, 40), 1.0f, true, IM_COL32(255, 255, 255, 40)},
    };
    for (const Case& c : cases) {
        const ImU32 got = c.lighter ? studio::ui::lighter(c.color, c.t) : studio::ui::darker(c.color, c.t);
        EXPECT_EQ(got, c.expected) << std::hex << c.color << " t=" << c.t;
    }
}

TEST(IconWidgets, InlineIconOfSizeZeroTakesTheLineHeight) {
    studio::test::ImGuiHarness imgui;
    imgui.frame([] {
        ImGui::Begin("w");
        const float line = ImGui::GetTextLineHeight();
        const float before = ImGui::GetCursorPosY();
        studio::ui::icon(Icon::Play, kWhite, 0);
        EXPECT_EQ(ImGui::GetItemRectSize().x, line);
        EXPECT_EQ(ImGui::GetItemRectSize().y, line);
        EXPECT_FLOAT_EQ(ImGui::GetCursorPosY(), before + line + ImGui::GetStyle().ItemSpacing.y);
        ImGui::End();
    });
}

TEST(IconWidgets, ToolbarButtonSizesItselfFromTheFont) {
    studio::test::ImGuiHarness imgui;
    imgui.frame([] {
        ImGui::Begin("w");
        const ImGuiStyle& style = ImGui::GetStyle();
        const float s = std::round(1.15f * ImGui::GetFontSize());
        const float p = std::round(style.FramePadding.y + 1);
        studio::ui::iconButton("##plain", Icon::Play, "Play");
        EXPECT_EQ(ImGui::GetItemRectSize().x, s + 2 * p);
        EXPECT_EQ(ImGui::GetItemRectSize().y, s + 2 * p);
        const ImVec2 text = ImGui::CalcTextSize("Terrain Editor");
        studio::ui::iconButton("##labelled", Icon::Terrain, "", true, "Terrain Editor");
        EXPECT_EQ(ImGui::GetItemRectSize().x, std::max(2 * p + text.x, 4 * p + s));
        EXPECT_EQ(ImGui::GetItemRectSize().y, 2.5f * p + text.y + s);
        ImGui::End();
    });
}

TEST(IconWidgets, ButtonsClickAndTooltipsWaitForTheShortDelay) {
    studio::test::ImGuiHarness imgui;
    ImVec2 centre;
    bool clicked = false;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::Begin("w");
        clicked = studio::ui::smallIconButton("##trash", Icon::Trash, "Delete the file") || clicked;
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        EXPECT_FLOAT_EQ(max.x - min.x, ImGui::GetFrameHeight());
        centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        ImGui::End();
    };
    auto tooltipShown = [] {
        ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        return tooltip != nullptr && tooltip->Active;
    };
    imgui.frames(2, draw);
    imgui.moveMouse(centre);
    imgui.setMouseButton(0, false);
    imgui.setDeltaTime(0.05f);
    imgui.frames(2, draw);
    EXPECT_FALSE(tooltipShown());
    imgui.frames(3, draw);
    EXPECT_TRUE(tooltipShown());

    imgui.moveMouse(centre);
    imgui.setMouseButton(0, true);
    imgui.frame(draw);
    EXPECT_FALSE(clicked);
    imgui.moveMouse(centre);
    imgui.setMouseButton(0, false);
    imgui.frame(draw);
    EXPECT_TRUE(clicked);
}

TEST(IconWidgets, GutterLabelLeavesRoomForAnIcon) {
    studio::test::ImGuiHarness imgui;
    imgui.frame([] {
        const float blank = ImGui::CalcTextSize(" ").x;
        const std::string label = studio::ui::gutterLabel("Save");
        const std::size_t blanks = label.size() - 4;
        EXPECT_EQ(label.substr(blanks), "Save");
        EXPECT_EQ(label.find_first_not_of(' '), blanks);
        EXPECT_GE(static_cast<float>(blanks) * blank, ImGui::GetTextLineHeight() + 6);
        EXPECT_LT(static_cast<float>(blanks - 1) * blank, ImGui::GetTextLineHeight() + 6);
    });
}

struct ClassCase {
    const char* name;
    bool isService;
    bool isPart;
    Icon icon;
    ImU32 color;
};

TEST(ClassIcons, FirstMatchingRuleWins) {
    const ClassCase cases[] = {
        {"Players", true, false, Icon::Players, IM_COL32(120, 196, 255, 255)},
        {"Teams", true, false, Icon::Players, IM_COL32(120, 196, 255, 255)},
        {"Workspace", true, false, Icon::Workspace, IM_COL32(110, 170, 255, 255)},
        {"ServerStorage", true, false, Icon::ServerStorage, IM_COL32(170, 180, 204, 255)},
        {"StarterPlayerScripts", false, false, Icon::Folder, IM_COL32(80, 200, 235, 255)},
        {"SoundService", true, false, Icon::Sound, IM_COL32(255, 130, 170, 255)},
        {"RunService", true, false, Icon::Service, IM_COL32(140, 150, 172, 255)},
        // The service flag wins over every later row.
        {"Model", true, false, Icon::Service, IM_COL32(140, 150, 172, 255)},
        {"Script (Server)", false, false, Icon::Script, IM_COL32(86, 204, 128, 255)},
        {"Script (Client)", false, false, Icon::Script, IM_COL32(80, 200, 235, 255)},
        {"Configuration", false, false, Icon::Settings, IM_COL32(170, 174, 186, 255)},
        {"Wedge", false, false, Icon::Wedge, IM_COL32(96, 156, 255, 255)},
        {"CornerWedgePart", false, true, Icon::Wedge, IM_COL32(96, 156, 255, 255)},
        {"MeshPart", false, true, Icon::MeshPart, IM_COL32(126, 176, 255, 255)},
        {"Terrain", false, true, Icon::Terrain, IM_COL32(120, 190, 100, 255)},
        {"TrussPart", false, true, Icon::Part, IM_COL32(96, 156, 255, 255)},
        // A part flag stops the search before the rows below the parts.
        {"Sound", false, true, Icon::Part, IM_COL32(96, 156, 255, 255)},
        {"Sound", false, false, Icon::Sound, IM_COL32(255, 130, 170, 255)},
        {"UnreliableRemoteEvent", false, false, Icon::RemoteEvent, IM_COL32(244, 200, 64, 255)},
        {"BindableFunction", false, false, Icon::Bindable, IM_COL32(222, 178, 92, 255)},
        {"ScreenGui", false, false, Icon::StarterGui, IM_COL32(120, 210, 190, 255)},
        {"ImageButton", false, false, Icon::GuiButton, IM_COL32(120, 210, 190, 255)},
        {"UIStroke", false, false, Icon::UIModifier, IM_COL32(150, 170, 200, 255)},
        {"KeyframeSequence", false, false, Icon::Animation, IM_COL32(255, 150, 110, 255)},
        {"HingeConstraint", false, false, Icon::Weld, IM_COL32(184, 184, 196, 255)},
        {"WeldConstraint", false, false, Icon::Weld, IM_COL32(184, 184, 196, 255)},
        {"Motor6D", false, false, Icon::Weld, IM_COL32(184, 184, 196, 255)},
        {"IntValue", false, false, Icon::Value, IM_COL32(232, 120, 200, 255)},
        {"CFrameValue", false, false, Icon::Value, IM_COL32(232, 120, 200, 255)},
        {"Value", false, false, Icon::Generic, IM_COL32(170, 174, 186, 255)},
        {"Highlight", false, false, Icon::Generic, IM_COL32(170, 174, 186, 255)},
        {"", false, false, Icon::Generic, IM_COL32(170, 174, 186, 255)},
    };
    for (const ClassCase& c : cases) {
        const studio::ui::IconStyle style = studio::ui::classIcon(c.name, c.isService, c.isPart);
        EXPECT_EQ(style.icon, c.icon) << c.name << " gave " << studio::ui::iconName(style.icon);
        EXPECT_EQ(style.color, c.color) << c.name;
    }
}

TEST(ClassIcons, InstancesShowTheirShapeServiceFlagAndPartFamily) {
    struct Case {
        const char* className;
        int shape;  // -1: leave it
        Icon icon;
    };
    const Case cases[] = {
        {"Part", brivel::BasePart::ShapeBall, Icon::Sphere},
        {"Part", brivel::BasePart::ShapeCylinder, Icon::Cylinder},
        {"Part", brivel::BasePart::ShapeWedge, Icon::Wedge},
        {"Part", brivel::BasePart::ShapeBlock, Icon::Part},
        {"SpawnLocation", -1, Icon::Spawn},
        {"SpawnLocation", brivel::BasePart::ShapeBall, Icon::Sphere},
        {"MeshPart", -1, Icon::MeshPart},
        {"RunService", -1, Icon::Service},
        {"Folder", -1, Icon::Folder},
        {"IntValue", -1, Icon::Value},
    };
    for (const Case& c : cases) {
        std::shared_ptr<brivel::Instance> instance = brivel::ClassRegistry::create(c.className);
        ASSERT_NE(instance, nullptr) << c.className;
        if (c.shape >= 0) {
            auto* part = dynamic_cast<brivel::Part*>(instance.get());
            ASSERT_NE(part, nullptr) << c.className;
            part->Shape = c.shape;
        }
        EXPECT_EQ(studio::ui::classIcon(*instance).icon, c.icon) << c.className << " shape " << c.shape;
    }
}

TEST(ClassIcons, AssetKinds) {
    const std::pair<const char*, Icon> cases[] = {
        {"Mesh", Icon::MeshPart}, {"Data", Icon::Data},   {"Audio", Icon::Sound},     {"Model", Icon::Model},
        {"Texture", Icon::Image}, {"Animation", Icon::Animation}, {"File", Icon::File}, {"texture", Icon::File},
        {"", Icon::File},
    };
    for (const auto& [kind, icon] : cases) EXPECT_EQ(studio::ui::assetIcon(kind).icon, icon) << kind;
    EXPECT_EQ(studio::ui::assetIcon("Texture").color, IM_COL32(120, 200, 160, 255));
    EXPECT_EQ(studio::ui::assetIcon("whatever").color, IM_COL32(170, 174, 186, 255));
}

}  // namespace
