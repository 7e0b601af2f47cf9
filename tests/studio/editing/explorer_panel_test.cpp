// The Explorer drawn in a headless Dear ImGui context over a real editor: the row menu's actions,
// selection, inline rename, drag and drop between rows, drops of insert kinds, the filter and
// saving a model into the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/Camera.h"
#include "core/Workspace.h"
#include "studio/editing/DragPayloads.h"
#include "studio/editing/ExplorerPanel.h"
#include "tests/studio/editing/PanelFixture.h"

namespace studio::test {
namespace {

class ExplorerTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        panel = ExplorerPanel();
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(420, 700));
            panel.draw(context, &open);
            if (!insertKind.empty()) {
                // A stand-in for the toolbox's Objects tab: a drag source of an insert kind.
                ImGui::SetNextWindowPos(ImVec2(600, 100));
                ImGui::SetNextWindowSize(ImVec2(200, 100));
                ImGui::Begin("Source");
                ImGui::Button("kind");
                ui.rememberItem("kind");
                if (ImGui::BeginDragDropSource()) {
                    ImGui::SetDragDropPayload(kPayloadInsert, insertKind.c_str(), insertKind.size() + 1, ImGuiCond_Always);
                    ImGui::Text("Insert %s", insertKind.c_str());
                    ImGui::EndDragDropSource();
                }
                ImGui::End();
            }
        };
        ui.frames(2, draw);
    }

    const ExplorerPanel::Row* row(const InstancePtr& instance) const {
        for (const auto& shown : panel.rowsShown()) {
            if (shown.instance.lock() == instance) return &shown;
        }
        return nullptr;
    }

    // A point on the row's label, past the open arrow.
    ImVec2 rowPoint(const InstancePtr& instance) const {
        const ExplorerPanel::Row* shown = row(instance);
        if (!shown || shown->maxY <= shown->minY) return ImVec2(-1, -1);
        return ImVec2(shown->minX + static_cast<float>(shown->depth) * ImGui::GetStyle().IndentSpacing + 70,
                      (shown->minY + shown->maxY) * 0.5f);
    }

    void clickRow(const InstancePtr& instance, int button = 0) {
        const ImVec2 at = rowPoint(instance);
        ASSERT_GE(at.x, 0) << instance->Name << " has no row";
        ui.click(at, draw, button);
        settle(draw);
    }

    // Opens the rows down to Inner, Stash and Main, then empties the selection.
    void openRows() {
        editor.setSelection({inner, stash, script});
        ui.frames(2, draw);
        editor.clearSelection();
        ui.frames(2, draw);
    }

    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& shown : panel.rowsShown()) {
            if (auto instance = shown.instance.lock()) names.push_back(instance->Name);
        }
        return names;
    }

    // Opens the row's menu and clicks the item; false when the item was not found.
    bool menuAction(const InstancePtr& instance, const char* item) {
        clickRow(instance, 1);
        ImGuiWindow* popup = topPopup();
        if (!popup) return false;
        const ImVec2 at = findInWindow(popup, item, draw);
        if (at.x < 0) return false;
        ui.click(at, draw);
        settle(draw);
        return true;
    }

    ExplorerPanel panel;
    bool open = true;
    std::string insertKind;
    std::function<void()> draw;
};

TEST_F(ExplorerTest, TheTreeShowsTheSavedServicesWithTheirRowsOpenedBySelection) {
    const std::vector<std::string> services{"Workspace",         "Lighting",            "Players",
                                            "ReplicatedFirst",   "ReplicatedStorage",   "ServerScriptService",
                                            "ServerStorage",     "StarterGui",          "StarterPlayer",
                                            "SoundService"};
    std::vector<std::string> shown = rowNames();
    std::vector<std::string> present;
    for (const std::string& name : services) {
        if (model->findService(name)) present.push_back(name);
    }
    EXPECT_EQ(shown, present);
    // A selection made elsewhere opens every row above it.
    editor.select(inner, false);
    ui.frames(2, draw);
    shown = rowNames();
    const auto at = std::find(shown.begin(), shown.end(), "Group");
    ASSERT_NE(at, shown.end());
    ASSERT_NE(at + 1, shown.end());
    EXPECT_EQ(*(at + 1), "Inner");
}

TEST_F(ExplorerTest, EachRowMenuActionCallsTheEditItNames) {
    struct Case {
        const char* item;
        std::function<InstancePtr()> target;  // the row right-clicked (after any setup)
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        {"Copy", [&] { return block; },
         [&] {
             EXPECT_EQ(editor.clipboard.size(), 1u);
             EXPECT_TRUE(editor.undoStack.empty());
         }},
        {"Duplicate", [&] { return block; },
         [&] {
             EXPECT_EQ(stepNames(editor).back(), "Duplicate");
             EXPECT_EQ(workspace->findFirstChild("Block")->Name, "Block");
             EXPECT_EQ(editor.selection().size(), 1u);
             EXPECT_NE(editor.selection()[0], block);
         }},
        {"Delete", [&] { return block; },
         [&] {
             EXPECT_EQ(stepNames(editor).back(), "Delete Block");
             EXPECT_TRUE(block->parent() == nullptr);
         }},
        {"Cut", [&] { return block; },
         [&] {
             EXPECT_EQ(editor.clipboard.size(), 1u);
             EXPECT_TRUE(block->parent() == nullptr);
         }},
        {"Paste Into", [&] { editor.select(block, false); editor.copySelection(); return stash; },
         [&] {
             EXPECT_EQ(stepNames(editor).back(), "Paste");
             ASSERT_EQ(stash->children().size(), 1u);
             EXPECT_EQ(stash->children()[0]->Name, "Block");
         }},
        {"Group", [&] { return block; },
         [&] {
             EXPECT_EQ(stepNames(editor).back(), "Group");
             EXPECT_EQ(block->parent()->className(), "Model");
         }},
        {"Ungroup", [&] { return group; },
         [&] {
             EXPECT_EQ(stepNames(editor).back(), "Ungroup");
             EXPECT_EQ(inner->parent(), workspace);
         }},
        {"Select Children", [&] { return workspace; },
         [&] {
             EXPECT_EQ(editor.selection(),
                       std::vector<InstancePtr>(workspace->children().begin(), workspace->children().end()));
         }},
        {"Rename", [&] { return block; }, [&] { EXPECT_FALSE(panel.renameKey.empty()); }},
        {"Open Script", [&] { return script; },
         [&] {
             ASSERT_EQ(editor.scriptRequests.size(), 1u);
             EXPECT_EQ(editor.scriptRequests[0].id, editor.project.ids.find(script.get()));
         }},
        {"Save as Model in Package", [&] { return block; },
         [&] {
             EXPECT_EQ(editor.project.files->count("models/Block.json"), 1u);
             EXPECT_TRUE(editor.undoStack.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        SetUp();
        InstancePtr target = c.target();
        openRows();
        ASSERT_TRUE(menuAction(target, c.item));
        c.check();
    }
}

TEST_F(ExplorerTest, AServiceRowOffersNoEditsButTakesInserts) {
    // Its edit items are disabled: choosing them does nothing.
    for (const char* item : {"Delete", "Duplicate", "Group", "Rename"}) {
        SCOPED_TRACE(item);
        menuAction(workspace, item);
        EXPECT_EQ(workspace->parent(), model);
        EXPECT_TRUE(editor.undoStack.empty());
        EXPECT_TRUE(panel.renameKey.empty());
    }
    clickRow(workspace, 1);
    ImGuiWindow* popup = topPopup();
    ASSERT_TRUE(popup);
    EXPECT_LT(findInWindow(popup, "Save as Model in Package", draw).x, 0);
    EXPECT_GE(findInWindow(popup, "Insert Object", draw).x, 0);
}

TEST_F(ExplorerTest, ClicksSelectAndCtrlOrShiftToggle) {
    openRows();
    clickRow(block);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({block}));
    const auto revision = editor.selectionRevision;
    clickRow(block);  // a click that changes nothing records nothing
    EXPECT_EQ(editor.selectionRevision, revision);

    ui.setModifiers(true);
    clickRow(group);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({block, group}));
    ui.setModifiers(false, true);
    clickRow(block);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({group}));
    ui.setModifiers(false);
    clickRow(block);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({block}));

    // A click on empty space below the rows empties the selection.
    ui.click(ImVec2(200, 680), draw);
    EXPECT_TRUE(editor.selection().empty());
}

TEST_F(ExplorerTest, RenameCommitsOnEnterAndCancelsOnEscape) {
    openRows();
    panel.beginRename(context, block);
    ui.frames(3, draw);
    ui.type("Brick", draw);
    ui.tapKey(GLFW_KEY_ENTER, draw);
    EXPECT_EQ(block->Name, "Brick");
    EXPECT_EQ(stepNames(editor), std::vector<std::string>({"Rename Block"}));
    EXPECT_TRUE(panel.renameKey.empty());

    panel.beginRename(context, block);
    ui.frames(3, draw);
    ui.type("Stone", draw);
    ui.tapKey(GLFW_KEY_ESCAPE, draw);
    EXPECT_EQ(block->Name, "Brick");
    EXPECT_EQ(editor.undoStack.size(), 1u);
    EXPECT_TRUE(panel.renameKey.empty());

    // Enter on the unchanged name ends the rename without a step; services are never renamed.
    panel.beginRename(context, block);
    ui.frames(3, draw);
    ui.tapKey(GLFW_KEY_ENTER, draw);
    EXPECT_EQ(editor.undoStack.size(), 1u);
    EXPECT_TRUE(panel.renameKey.empty());
    panel.renameKey.clear();
    panel.beginRename(context, workspace);
    EXPECT_TRUE(panel.renameKey.empty());
}

TEST_F(ExplorerTest, RenameSurvivesUndoBecauseRowsAreKeyedByStableIds) {
    editor.select(block, false);
    editor.rename(block, "Brick");  // a step to undo
    panel.beginRename(context, block);
    ASSERT_TRUE(editor.undo());
    // The undo rebuilt the tree: the rename field now edits the new Block.
    const InstancePtr rebuilt = editor.findByFullName("Workspace.Block");
    ASSERT_TRUE(rebuilt);
    ASSERT_NE(rebuilt, block);
    ui.frames(3, draw);
    ui.type("Slab", draw);
    ui.tapKey(GLFW_KEY_ENTER, draw);
    EXPECT_EQ(rebuilt->Name, "Slab");
}

TEST_F(ExplorerTest, DraggingRowsReparentsButNeverIntoADescendant) {
    openRows();
    // An unselected row is selected alone and moved.
    ui.drag(rowPoint(block), rowPoint(stash), draw, 6);
    settle(draw);
    EXPECT_EQ(block->parent(), stash);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({block}));
    EXPECT_EQ(stepNames(editor).back(), "Move to Stash");

    const std::size_t steps = editor.undoStack.size();
    ui.drag(rowPoint(group), rowPoint(inner), draw, 6);
    settle(draw);
    EXPECT_EQ(group->parent(), workspace);
    EXPECT_EQ(editor.undoStack.size(), steps);
}

// The edit camera's row takes neither rows nor insert kinds: saves leave the camera out.
TEST_F(ExplorerTest, NothingIsDroppedIntoTheEditCamera) {
    insertKind = "Part";
    openRows();
    const InstancePtr camera = dynamic_cast<brivel::Workspace&>(*workspace).camera();
    ASSERT_GE(rowPoint(camera).x, 0) << "the edit camera has a row";
    ui.drag(rowPoint(block), rowPoint(camera), draw, 6);
    settle(draw);
    EXPECT_EQ(block->parent(), workspace);
    EXPECT_EQ(lastLogLine(), "Cannot move into Workspace.Camera: the edit camera is not saved with the place");
    ui.drag(ui.itemCentre("kind"), rowPoint(camera), draw, 6);
    settle(draw);
    EXPECT_EQ(lastLogLine(), "Cannot insert into Workspace.Camera: the edit camera is not saved with the place");
    EXPECT_TRUE(camera->children().empty());
    EXPECT_TRUE(editor.undoStack.empty());
}

TEST_F(ExplorerTest, DraggingOneRowOfASelectionMovesTheWholeSelectionAsOneStep) {
    openRows();
    struct Case {
        const char* name;
        InstancePtr pressed;
        InstancePtr target;
        const char* step;
    };
    // Into the Stash by the first row, then back into the Workspace by the other.
    for (const Case& row : {Case{"first row", block, stash, "Move to Stash"}, Case{"second row", group, workspace, "Move to Workspace"}}) {
        SCOPED_TRACE(row.name);
        editor.setSelection({block, group});
        ui.frames(2, draw);
        const std::size_t steps = editor.undoStack.size();
        ui.drag(rowPoint(row.pressed), rowPoint(row.target), draw, 6);
        settle(draw);
        EXPECT_EQ(block->parent(), row.target);
        EXPECT_EQ(group->parent(), row.target);
        EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({block, group}));
        EXPECT_EQ(editor.undoStack.size(), steps + 1);
        EXPECT_EQ(stepNames(editor).back(), row.step);
    }
    // Without a drag, the release does what the press left undone: a click makes the row the
    // only selection, a Ctrl-click takes it out.
    editor.setSelection({block, group});
    ui.frames(2, draw);
    clickRow(group);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({group}));
    editor.setSelection({block, group});
    ui.frames(2, draw);
    ui.setModifiers(true);
    clickRow(block);
    ui.setModifiers(false);
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({group}));
}

TEST_F(ExplorerTest, AnInsertKindDroppedOnARowInsertsThere) {
    insertKind = "Part";
    openRows();
    ui.drag(ui.itemCentre("kind"), rowPoint(stash), draw, 6);
    settle(draw);
    ASSERT_EQ(stash->children().size(), 1u);
    EXPECT_EQ(stash->children()[0]->className(), "Part");
    EXPECT_EQ(editor.selection(), std::vector<InstancePtr>({stash->children()[0]}));
    EXPECT_EQ(stepNames(editor), std::vector<std::string>({"Insert Part"}));
}

TEST_F(ExplorerTest, TheFilterShowsMatchesWithTheirAncestorsOpened) {
    panel.filter = "INN";
    ui.frames(2, draw);
    EXPECT_EQ(rowNames(), std::vector<std::string>({"Workspace", "Group", "Inner"}));
    // A class name matches too: the Lighting service.
    panel.filter = "light";
    ui.frames(2, draw);
    EXPECT_EQ(rowNames(), std::vector<std::string>({"Lighting"}));
    panel.filter = "nothing like it";
    ui.frames(2, draw);
    EXPECT_TRUE(rowNames().empty());
    EXPECT_TRUE(panel.matchesFilter(*model) == false);
}

TEST_F(ExplorerTest, SavingAModelTwiceNumbersTheSecondFile) {
    InstancePtr tower = make("Model", "Tower", workspace);
    make("Part", "Floor", tower);
    InstancePtr odd = make("Part", "a b.c", workspace);
    const auto filesRevision = editor.project.filesRevision;
    ExplorerPanel::saveAsModel(context, tower);
    EXPECT_EQ(lastLogLine(), "Saved Tower to the package as models/Tower.json (Toolbox > Package)");
    ExplorerPanel::saveAsModel(context, tower);
    EXPECT_EQ(lastLogLine(), "Saved Tower to the package as models/Tower-2.json (Toolbox > Package)");
    ASSERT_EQ(editor.project.files->count("models/Tower-2.json"), 1u);
    const std::string& text = editor.project.files->at("models/Tower.json");
    EXPECT_NE(text.find("\n\t\""), std::string::npos) << "indented with tabs";
    EXPECT_NE(text.find("Floor"), std::string::npos);
    EXPECT_TRUE(editor.project.dirty);
    EXPECT_EQ(editor.project.filesRevision, filesRevision + 2);
    EXPECT_TRUE(editor.undoStack.empty());
    ExplorerPanel::saveAsModel(context, odd);
    EXPECT_EQ(lastLogLine().find("Saved a b.c to the package as models/a"), 0u) << lastLogLine();
}

}  // namespace
}  // namespace studio::test
