// The Properties panel drawn in a headless Dear ImGui context over a real editor: the widget of
// each value type, edits as undo steps, mixed values, undo in the middle of an edit, the filter,
// package file candidates, attributes and the game settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/Value.h"
#include "studio/editing/PropertiesPanel.h"
#include "tests/studio/editing/PanelFixture.h"

namespace studio::test {
namespace {

class PropertiesTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(520, 790));
            panel.draw(context, &open);
        };
    }

    const PropertiesPanel::Row* row(const std::string& name, bool attribute = false) const {
        for (const auto& shown : panel.rowsShown()) {
            if (shown.name == name && shown.attribute == attribute) return &shown;
        }
        return nullptr;
    }

    ImVec2 centre(const PropertiesPanel::Row& shown) const {
        return ImVec2((shown.minX + shown.maxX) * 0.5f, (shown.minY + shown.maxY) * 0.5f);
    }

    // Selects and draws until the rows have settled.
    void show(const std::vector<InstancePtr>& instances) {
        editor.setSelection(instances);
        ui.frames(3, draw);
    }

    double number(const InstancePtr& instance, const char* name) { return instance->getProperty(name).asNumber(); }

    PropertiesPanel panel;
    bool open = true;
    std::function<void()> draw;
};

TEST_F(PropertiesTest, EachValueTypeGetsItsWidget) {
    InstancePtr gui = make("ScreenGui", "Hud", model->findService("StarterGui"));
    InstancePtr frame = make("Frame", "Box", gui);
    InstancePtr corner = make("UICorner", "Round", frame);
    InstancePtr label = make("TextLabel", "Label", frame);
    InstancePtr mesh = make("MeshPart", "Rock", workspace);
    InstancePtr link = make("ObjectValue", "Link", workspace);
    struct Case {
        InstancePtr instance;
        const char* property;
        PropertyWidget widget;
    };
    const std::vector<Case> cases{
        {block, "Anchored", PropertyWidget::Checkbox},
        {block, "Transparency", PropertyWidget::Number},
        {label, "Text", PropertyWidget::Text},
        {mesh, "MeshId", PropertyWidget::ContentId},
        {frame, "AnchorPoint", PropertyWidget::Vector2},
        {block, "Size", PropertyWidget::Vector3},
        {block, "CFrame", PropertyWidget::CFrame},
        {block, "Color", PropertyWidget::Color},
        {block, "Material", PropertyWidget::EnumCombo},
        {link, "Value", PropertyWidget::Reference},
        {corner, "CornerRadius", PropertyWidget::UDim},
        {frame, "Size", PropertyWidget::UDim2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance->className()) + "." + c.property);
        show({c.instance});
        const PropertiesPanel::Row* shown = row(c.property);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->widget, c.widget);
    }
    // No class shows a BrickColor (the parts' one is hidden) or a value of another kind: the
    // choice itself covers those.
    brivel::PropertyInfo info;
    info.name = "TeamColor";
    info.type = brivel::ValueType::BrickColor;
    EXPECT_EQ(propertyWidget(info, brivel::Value()), PropertyWidget::BrickColorCombo);
    info.type = brivel::ValueType::Nil;
    EXPECT_EQ(propertyWidget(info, brivel::Value()), PropertyWidget::ReadOnlyText);
    // Hidden and fixed names are never listed.
    show({block});
    EXPECT_FALSE(row("BrickColor"));
    EXPECT_FALSE(row("Velocity"));
    EXPECT_FALSE(row("Name"));
    // The workspace's current camera is the view's own: no camera of the place is put there.
    show({workspace});
    EXPECT_TRUE(row("Gravity"));
    EXPECT_FALSE(row("CurrentCamera"));
}

TEST_F(PropertiesTest, ADragWritesEverySelectedPartAsOneUndoStep) {
    block->setProperty("Transparency", 0.2);
    inner->setProperty("Transparency", 0.6);
    show({block, inner});
    const PropertiesPanel::Row* shown = row("Transparency");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->mixed);
    EXPECT_FALSE(row("Anchored")->mixed);

    const ImVec2 from = centre(*shown);
    ui.drag(from, ImVec2(from.x + 30, from.y), draw, 6);
    ui.frames(2, draw);
    EXPECT_EQ(stepNames(editor), std::vector<std::string>({"Change Transparency"}));
    const double value = number(block, "Transparency");
    EXPECT_EQ(value, number(inner, "Transparency"));
    EXPECT_GT(value, 0.2);
    EXPECT_FALSE(row("Transparency")->mixed);

    // Dragged far past 1 it stays 1; one more step.
    settle(draw);
    ui.drag(centre(*row("Transparency")), ImVec2(from.x + 400, from.y), draw, 6);
    EXPECT_EQ(number(block, "Transparency"), 1.0);
    EXPECT_EQ(editor.undoStack.size(), 2u);

    // A press and release without a move leaves no step.
    settle(draw);
    ui.click(centre(*row("Transparency")), draw);
    ui.frames(2, draw);
    EXPECT_EQ(editor.undoStack.size(), 2u);
    ASSERT_TRUE(editor.undo());
}

TEST_F(PropertiesTest, APartAndAModelShowOnlyTheirCommonProperties) {
    show({block, group});
    EXPECT_TRUE(row("Archivable"));
    EXPECT_FALSE(row("Transparency"));
    EXPECT_FALSE(row("Anchored"));
    // The filter hides properties but not the fixed rows.
    panel.filter = "ARCH";
    show({block});
    std::vector<std::string> names;
    for (const auto& shown : panel.rowsShown()) {
        if (!shown.attribute) names.push_back(shown.name);
    }
    EXPECT_EQ(names, std::vector<std::string>({"Archivable"}));
}

TEST_F(PropertiesTest, UndoDuringAnEditLeavesNoStepBehind) {
    editor.rename(block, "Brick");  // an earlier step that must survive
    block = editor.findByFullName("Workspace.Brick");
    show({block});
    const double before = number(block, "Transparency");
    const ImVec2 from = centre(*row("Transparency"));

    // Pressed and moved: the value changes under an open step; then undo runs mid-drag.
    ui.moveMouse(from);
    ui.frame(draw);
    ui.setMouseButton(0, true);
    ui.frame(draw);
    ui.moveMouse(ImVec2(from.x + 40, from.y));
    ui.frames(2, draw);
    ASSERT_NE(number(block, "Transparency"), before);
    ASSERT_EQ(stepNames(editor), std::vector<std::string>({"Rename Block", "Change Transparency"}));
    ASSERT_TRUE(editor.undo());
    // The drag goes on and ends; nothing more is applied and no step is left.
    ui.moveMouse(ImVec2(from.x + 80, from.y));
    ui.frames(2, draw);
    ui.setMouseButton(0, false);
    ui.frames(2, draw);
    const InstancePtr rebuilt = editor.findByFullName("Workspace.Brick");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(number(rebuilt, "Transparency"), before);
    EXPECT_EQ(stepNames(editor), std::vector<std::string>({"Rename Block"}));
    EXPECT_FALSE(panel.editActive);

    // Pressed without a move: undo takes back the earlier step, and the release must not withdraw
    // anything else.
    settle(draw);
    show({editor.findByFullName("Workspace.Brick")});
    ui.moveMouse(centre(*row("Transparency")));
    ui.frame(draw);
    ui.setMouseButton(0, true);
    ui.frames(2, draw);
    ASSERT_EQ(editor.undoStack.size(), 2u);
    ASSERT_TRUE(editor.undo());
    ui.setMouseButton(0, false);
    ui.frames(2, draw);
    EXPECT_EQ(stepNames(editor), std::vector<std::string>({"Rename Block"}));
}

TEST_F(PropertiesTest, ASelectionChangeEndsAnEditWithoutApplyingItElsewhere) {
    show({block});
    const double before = number(inner, "Transparency");
    const ImVec2 from = centre(*row("Transparency"));
    ui.moveMouse(from);
    ui.frame(draw);
    ui.setMouseButton(0, true);
    ui.frames(2, draw);
    editor.select(inner, false);
    ui.moveMouse(ImVec2(from.x + 60, from.y));
    ui.frames(2, draw);
    ui.setMouseButton(0, false);
    ui.frames(2, draw);
    EXPECT_EQ(number(inner, "Transparency"), before);
    EXPECT_TRUE(editor.undoStack.empty());
}

TEST_F(PropertiesTest, PackageCandidatesMatchExtensionsInAnyCaseOutsideTerrain) {
    const PackageFiles files{{"meshes/rock.glb", ""},   {"meshes/Tree.OBJ", ""},  {"terrain/meshes/c0_0_1_r1.obj", ""},
                             {"textures/grass.png", ""}, {"meshes.obj/readme", ""}, {"sounds/hit.wav", ""}};
    const char* const meshes[] = {".obj", ".glb", ".gltf"};
    EXPECT_EQ(packageFilesWithExt(files, meshes, 3), std::vector<std::string>({"meshes/Tree.OBJ", "meshes/rock.glb"}));
    const char* const sounds[] = {".wav", ".mp3", ".flac"};
    EXPECT_EQ(packageFilesWithExt(files, sounds, 3), std::vector<std::string>({"sounds/hit.wav"}));
    EXPECT_TRUE(packageFilesWithExt(files, nullptr, 0).empty());
    EXPECT_TRUE(isContentIdProperty("TextureID"));
    EXPECT_TRUE(isContentIdProperty("Image"));
    EXPECT_FALSE(isContentIdProperty("Video"));
}

TEST_F(PropertiesTest, TheContentPickerStoresAPackageFileAsOneStep) {
    InstancePtr rock = make("MeshPart", "Rock", workspace);
    (*editor.project.files)["meshes/rock.glb"] = "glTF";
    (*editor.project.files)["terrain/meshes/c0_0_1_r1.obj"] = "";
    show({rock});
    const PropertiesPanel::Row* shown = row("MeshId");
    ASSERT_TRUE(shown);
    ui.click(ImVec2(shown->maxX - 12, centre(*shown).y), draw);
    ui.frames(3, draw);  // the popup fits its content
    ImGuiWindow* popup = topPopup();
    ASSERT_TRUE(popup);
    // Entries are known by their place in the list: one only, the terrain's chunk is not listed.
    EXPECT_LT(findInWindow(popup, "###asset1", draw).x, 0);
    const ImVec2 entry = findInWindow(popup, "###asset0", draw);
    ASSERT_GE(entry.x, 0);
    ui.click(entry, draw);
    ui.frames(2, draw);
    EXPECT_EQ(rock->getProperty("MeshId").asString(), "bvasset://meshes/rock.glb");
    EXPECT_EQ(stepNames(editor), std::vector<std::string>({"Change MeshId"}));
}

// Names and package paths with "##" or "###" are drawn whole: the reference button and its
// picker, and the content picker.
TEST_F(PropertiesTest, PickersShowNamesWithHashesWhole) {
    const std::vector<std::string> names = {"Door##2", "Gate###3", "a##b###c"};
    InstancePtr target;
    for (const std::string& name : names) {
        target = make("Part", name, workspace);
        (*editor.project.files)["meshes/" + name + ".obj"] = "";
    }
    InstancePtr value = make("ObjectValue", "Link", workspace);
    value->setProperty("Value", brivel::Value(target));
    InstancePtr rock = make("MeshPart", "Rock", workspace);
    const struct {
        InstancePtr instance;
        const char* property;
        float fromRight;  // where the property's button is, from the row's right end
        std::string prefix;
    } pickers[] = {{value, "Value", 40, "Workspace."}, {rock, "MeshId", 12, "meshes/"}};
    for (const auto& picker : pickers) {
        SCOPED_TRACE(picker.property);
        show({picker.instance});
        const PropertiesPanel::Row* shown = row(picker.property);
        ASSERT_TRUE(shown);
        if (picker.instance == value) {
            const std::string button = ui.loggedFrame(draw);
            EXPECT_NE(button.find("Workspace.a##b###c"), std::string::npos) << button;
        }
        ui.click(ImVec2(shown->maxX - picker.fromRight, centre(*shown).y), draw);
        ui.frames(3, draw);
        ASSERT_TRUE(topPopup());
        const std::string listed = ui.loggedFrame(draw);
        for (const std::string& name : names) {
            const std::string text = picker.prefix + name + (picker.instance == rock ? ".obj" : "");
            EXPECT_NE(listed.find(text), std::string::npos) << text << " in " << listed;
        }
        ui.tapKey(GLFW_KEY_ESCAPE, draw);
        ui.frames(2, draw);
    }
}

TEST_F(PropertiesTest, AttributesOfEachTypeAreAddedAndRemoved) {
    show({block});
    struct Case {
        int type;
        PropertyWidget widget;
        brivel::Value initial;
    };
    const std::vector<Case> cases{{0, PropertyWidget::Number, brivel::Value(0.0)},
                                  {1, PropertyWidget::Text, brivel::Value(std::string())},
                                  {2, PropertyWidget::Checkbox, brivel::Value(false)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = "Attr " + std::to_string(c.type);
        panel.newAttributeName = name;
        panel.newAttributeType = c.type;
        ui.frame(draw);
        const PropertiesPanel::Row* add = row("", true);
        ASSERT_TRUE(add);
        ui.click(centre(*add), draw);
        ui.frames(2, draw);
        EXPECT_EQ(block->getAttribute(name), c.initial);
        EXPECT_EQ(stepNames(editor).back(), "Add attribute " + name);
        EXPECT_TRUE(panel.newAttributeName.empty());
        EXPECT_EQ(panel.newAttributeType, c.type);
        const PropertiesPanel::Row* shown = row(name, true);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->widget, c.widget);

        // Clicking into the field and leaving it leaves no step.
        const std::size_t steps = editor.undoStack.size();
        if (c.type != 2) {
            ui.click(centre(*shown), draw);
            ui.tapKey(GLFW_KEY_ESCAPE, draw);
            ui.click(ImVec2(500, 780), draw);
            ui.frames(2, draw);
            EXPECT_EQ(editor.undoStack.size(), steps);
        }

        ui.click(ImVec2(row(name, true)->buttonX, centre(*row(name, true)).y), draw);
        ui.frames(2, draw);
        EXPECT_TRUE(block->getAttribute(name).isNil());
        EXPECT_EQ(stepNames(editor).back(), "Remove attribute " + name);
        ASSERT_TRUE(editor.undo());
        block = editor.findByFullName("Workspace.Block");
        EXPECT_EQ(block->getAttribute(name), c.initial);
        show({block});
    }
    // A number attribute edited by dragging is one step.
    const std::size_t steps = editor.undoStack.size();
    const PropertiesPanel::Row* number = row("Attr 0", true);
    ASSERT_TRUE(number);
    const ImVec2 from = centre(*number);
    ui.drag(from, ImVec2(from.x + 30, from.y), draw, 5);
    ui.frames(2, draw);
    EXPECT_GT(block->getAttribute("Attr 0").asNumber(), 0.0);
    EXPECT_EQ(editor.undoStack.size(), steps + 1);
    EXPECT_EQ(stepNames(editor).back(), "Change attribute Attr 0");
}

TEST_F(PropertiesTest, NothingSelectedShowsGameSettingsThatAreNoUndoSteps) {
    editor.clearSelection();
    ui.frames(2, draw);
    EXPECT_TRUE(panel.rowsShown().empty());
    ImGuiWindow* window = ImGui::FindWindowByName("Properties");
    ASSERT_TRUE(window);
    const ImVec2 field = findInWindow(window, "Name", draw);
    ASSERT_GE(field.x, 0);
    const auto counter = editor.project.changeCounter;
    editor.project.dirty = false;
    ui.click(field, draw);
    ui.tapKey(GLFW_KEY_END, draw);
    ui.type("X", draw);
    ui.frames(2, draw);
    EXPECT_EQ(editor.project.meta.name, "UntitledX");
    EXPECT_TRUE(editor.project.dirty);
    EXPECT_GT(editor.project.changeCounter, counter);
    EXPECT_TRUE(editor.undoStack.empty());
}

// A number typed into a game settings slider (Ctrl+click, text, Enter) stays in the widget's range.
TEST_F(PropertiesTest, TypedGameSettingsStayInTheWidgetsRange) {
    struct Case {
        const char* label;
        const char* typed;
        std::int32_t ProjectMeta::*field;
        int stored;
    };
    const Case cases[] = {
        {"Max players", "0", &ProjectMeta::maxPlayers, 1},
        {"Max players", "999", &ProjectMeta::maxPlayers, 200},
        {"Max players", "12", &ProjectMeta::maxPlayers, 12},
        {"Max walk speed", "-5", &ProjectMeta::maxWalkSpeed, 0},
        {"Max walk speed", "5000", &ProjectMeta::maxWalkSpeed, 1000},
    };
    editor.clearSelection();
    ui.frames(2, draw);
    ImGuiWindow* window = ImGui::FindWindowByName("Properties");
    ASSERT_TRUE(window);
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.label) + " " + row.typed);
        const ImVec2 field = findInWindow(window, row.label, draw);
        ASSERT_GE(field.x, 0);
        ui.setModifiers(true);
        ui.click(field, draw);
        ui.setModifiers(false);
        ui.frame(draw);
        // The text field opens with its text selected: typing replaces it.
        ui.type(row.typed, draw);
        ui.tapKey(GLFW_KEY_ENTER, draw);
        ui.frames(2, draw);
        EXPECT_EQ(editor.project.meta.*(row.field), row.stored);
    }
}

}  // namespace
}  // namespace studio::test
