// The autocomplete popup and the find bar around a code area, frame by frame as a script tab
// draws them.
#include "studio/scripting/Autocomplete.h"
#include "studio/scripting/FindBar.h"
#include "studio/scripting/LuauLanguage.h"
#include "studio/scripting/TextEditor.h"

#include "support/imgui/ImGuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace studio {
namespace {

using Coordinates = TextEditor::Coordinates;

// A code area with its popup and find bar, drawn in the order of a script tab's frame.
class ScriptArea {
public:
    explicit ScriptArea(const std::string& text) {
        editor.SetLanguageDefinition(luauLanguage());
        editor.SetTabSize(4);
        editor.SetText(text);
        editor.Focus();
        ui.frames(2, draw);
    }

    // Moves the cursor as the user would place it, without a frame that could hide the popup.
    void putCursor(Coordinates at) { editor.SetCursorPosition(at); }

    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const LuauTools::Completion& c : popup.completions)
            out.push_back(c.text);
        return out;
    }

    test::ImGuiHarness ui;
    TextEditor editor;
    AutocompleteState popup;
    FindState find;
    int changes = 0;  // frames whose drawing reported a change, as the write-back would see them
    ImVec2 replaceAllButton{-1, -1};
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("Script###script_00000000000000aa", nullptr, ImGuiWindowFlags_NoSavedSettings);
        const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
        if (focused)
            handleFindShortcuts(find, editor);
        drawFindBar(find, editor);
        if (find.findOpen && find.replaceShown)
            replaceAllButton = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        AutocompleteKeys keys = takeAutocompleteKeys(popup, editor, focused);
        editor.SetHandleKeyboardInputs(!keys.keyTaken && !keys.ctrlSpace);
        editor.Render("##code", ImVec2(0, 0));
        if (editor.IsTextChanged())
            ++changes;
        followCodeArea(popup, editor, keys);
        drawAutocomplete(popup, editor);
        ImGui::End();
    };
};

TEST(Autocomplete, EnterAcceptsWithoutBreakingTheLine) {
    ScriptArea area("");
    area.ui.type("pri", area.draw);
    ASSERT_TRUE(area.popup.completionsVisible);
    ASSERT_FALSE(area.popup.completions.empty());
    EXPECT_EQ(area.popup.completions[0].text, "print");
    EXPECT_EQ(area.popup.completionPrefix, "pri");

    const int changesBefore = area.changes;
    area.ui.tapKey(GLFW_KEY_ENTER, area.draw);
    EXPECT_EQ(area.editor.GetText(), "print");
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{0, 5}));
    EXPECT_FALSE(area.popup.completionsVisible);
    EXPECT_EQ(area.changes, changesBefore + 1);  // accepting is written back like typing

    // The keyboard is the code area's again; one undo step takes the completion back.
    area.ui.type("(", area.draw);
    EXPECT_EQ(area.editor.GetText(), "print(");
    EXPECT_FALSE(area.popup.completionsVisible);
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_Z, area.draw);
    area.ui.setModifiers(false);
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_Z, area.draw);
    area.ui.setModifiers(false);
    EXPECT_EQ(area.editor.GetText(), "pri");
}

TEST(Autocomplete, TabAcceptsATabIndentedWordExactly) {
    ScriptArea area("\t\tlocal a = 1\n\t\t");
    area.putCursor({1, 8});
    area.ui.type("wai", area.draw);
    ASSERT_TRUE(area.popup.completionsVisible);
    EXPECT_EQ(area.popup.completions[0].text, "wait");
    area.ui.tapKey(GLFW_KEY_TAB, area.draw);
    EXPECT_EQ(area.editor.GetText(), "\t\tlocal a = 1\n\t\twait");
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{1, 12}));
}

TEST(Autocomplete, ArrowsWrapAndEscapeHides) {
    ScriptArea area("");
    area.ui.type("t", area.draw);
    const int count = int(area.popup.completions.size());
    ASSERT_GT(count, 2);
    area.ui.tapKey(GLFW_KEY_UP, area.draw);
    EXPECT_EQ(area.popup.selectedCompletion, count - 1);
    area.ui.tapKey(GLFW_KEY_DOWN, area.draw);
    EXPECT_EQ(area.popup.selectedCompletion, 0);
    area.ui.tapKey(GLFW_KEY_DOWN, area.draw);
    EXPECT_EQ(area.popup.selectedCompletion, 1);
    // The arrows were the popup's: the cursor stayed after the letter.
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{0, 1}));
    EXPECT_TRUE(area.popup.completionsVisible);

    area.ui.tapKey(GLFW_KEY_ESCAPE, area.draw);
    EXPECT_FALSE(area.popup.completionsVisible);
    area.ui.type("a", area.draw);
    EXPECT_TRUE(area.popup.completionsVisible);
    EXPECT_EQ(area.popup.completions[0].text, "table");

    // A cursor moved by a key the popup does not take hides it.
    area.ui.tapKey(GLFW_KEY_LEFT, area.draw);
    EXPECT_FALSE(area.popup.completionsVisible);
}

TEST(Autocomplete, OffersNothingInCommentsStringsAndNumbers) {
    struct Case {
        const char* text;   // the line before typing
        int column;         // where the typing goes
        const char* typed;
        bool shown;
    };
    const Case cases[] = {
        {"", 0, "pri", true},
        {"x = 1 -- ", 9, "pri", false},
        {"x = \"", 5, "pri", false},
        {"x = 'a' .. ", 11, "pri", true},
        {" -- note", 0, "pri", true},  // a name before a "--" on its line
        {"x = ", 4, "42", false},
        {"x = ", 4, "3", false},
        {"local t = game", 14, ".", true},
        {"local t = game", 14, " ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.typed);
        ScriptArea area(c.text);
        area.putCursor({0, c.column});
        area.ui.type(c.typed, area.draw);
        EXPECT_EQ(area.popup.completionsVisible, c.shown);
    }
}

TEST(Autocomplete, CtrlSpaceListsMembersAfterADotButNothingOnAnEmptyLine) {
    ScriptArea area("local p = game:\n");
    area.putCursor({0, 15});
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_SPACE, area.draw);
    area.ui.setModifiers(false);
    ASSERT_TRUE(area.popup.completionsVisible);
    EXPECT_EQ(area.popup.completions[0].text, "GetService");
    EXPECT_EQ(area.editor.GetText(), "local p = game:\n");  // no blank typed

    area.ui.tapKey(GLFW_KEY_ESCAPE, area.draw);
    area.putCursor({1, 0});
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_SPACE, area.draw);
    area.ui.setModifiers(false);
    EXPECT_FALSE(area.popup.completionsVisible);

    // After a dot, the library's members.
    area.ui.type("local v = math.", area.draw);
    area.ui.tapKey(GLFW_KEY_ESCAPE, area.draw);
    ASSERT_FALSE(area.popup.completionsVisible);
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_SPACE, area.draw);
    area.ui.setModifiers(false);
    ASSERT_TRUE(area.popup.completionsVisible);
    const std::vector<std::string> members = area.entries();
    EXPECT_NE(std::find(members.begin(), members.end(), "floor"), members.end());
    EXPECT_EQ(area.popup.completionPrefix, "");
}

TEST(Autocomplete, ClickingAnEntryAcceptsItAndTypingGoesOn) {
    ScriptArea area("");
    area.ui.type("ti", area.draw);
    ASSERT_TRUE(area.popup.completionsVisible);
    const std::string first = area.popup.completions[0].text;
    ImGuiWindow* window = ImGui::FindWindowByName("##autocomplete");
    ASSERT_NE(window, nullptr);
    // The popup sits just below the cursor.
    EXPECT_NEAR(window->Pos.x, area.editor.GetCursorScreenPosition().x, 1.0f);
    EXPECT_NEAR(window->Pos.y, area.editor.GetCursorScreenPosition().y, 1.0f);
    ImVec2 firstEntry(window->Pos.x + ImGui::GetStyle().WindowPadding.x + 10,
                      window->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f);
    area.ui.click(firstEntry, area.draw);
    EXPECT_EQ(area.editor.GetText(), first);
    EXPECT_FALSE(area.popup.completionsVisible);
    area.ui.frame(area.draw);
    area.ui.type("(", area.draw);
    EXPECT_EQ(area.editor.GetText(), first + "(");
}

TEST(FindBar, NextAndPrevWrapAroundTheText) {
    std::string text;
    for (int line = 1; line <= 10; ++line)
        text += line == 2 ? "local Target = 1\n" : line == 9 ? "print(target)\n" : "x = " + std::to_string(line) + "\n";
    ScriptArea area(text);
    area.putCursor({4, 0});
    area.find.findText = "target";
    findNext(area.find, area.editor, false);
    EXPECT_EQ(area.find.findStatus, "line 9");
    EXPECT_EQ(area.editor.GetSelectedText(), "target");
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{8, 12}));
    findNext(area.find, area.editor, false);
    EXPECT_EQ(area.find.findStatus, "line 2");
    EXPECT_EQ(area.editor.GetSelectedText(), "Target");
    findNext(area.find, area.editor, true);
    EXPECT_EQ(area.find.findStatus, "line 9");

    // With matching case only one remains, found again from its own end.
    area.find.matchCase = true;
    findNext(area.find, area.editor, false);
    EXPECT_EQ(area.find.findStatus, "line 9");
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{8, 12}));
    area.find.findText = "TARGET";
    findNext(area.find, area.editor, false);
    EXPECT_EQ(area.find.findStatus, "not found");
    EXPECT_EQ(area.editor.GetSelectedText(), "target");

    // An empty find text does nothing.
    area.find.findText.clear();
    findNext(area.find, area.editor, false);
    replaceAll(area.find, area.editor);
    EXPECT_EQ(area.find.findStatus, "not found");
}

TEST(FindBar, FindingMeasuresColumnsAsTheWidget) {
    ScriptArea area("\t\xC3\xA9t\xC3\xA9 = \"\xC3\xA9t\xC3\xA9\"");
    area.putCursor({0, 0});
    area.find.findText = "\xC3\xA9t\xC3\xA9";
    findNext(area.find, area.editor, false);
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{0, 7}));
    findNext(area.find, area.editor, false);
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{0, 14}));
    findNext(area.find, area.editor, true);
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{0, 7}));
    EXPECT_EQ(area.editor.GetSelectedText(), "\xC3\xA9t\xC3\xA9");
}

TEST(FindBar, ReplaceOneReplacesOnlyAMatch) {
    ScriptArea area("Foo foo bar foo");
    area.find.findText = "foo";
    area.find.replaceText = "baz";
    area.editor.SetSelection({0, 0}, {0, 3});  // "Foo": a match without "Aa"
    replaceOne(area.find, area.editor);
    EXPECT_EQ(area.editor.GetText(), "baz foo bar foo");
    EXPECT_EQ(area.editor.GetSelectedText(), "foo");  // the next match
    EXPECT_EQ(area.find.findStatus, "line 1");

    area.editor.SetSelection({0, 8}, {0, 11});  // "bar": no match, only moves on
    area.editor.SetCursorPosition({0, 11});
    replaceOne(area.find, area.editor);
    EXPECT_EQ(area.editor.GetText(), "baz foo bar foo");
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{0, 15}));
}

TEST(FindBar, ReplaceAllCountsAndIsOneUndoStep) {
    ScriptArea area("aaa\nb a");
    area.find.findText = "a";
    area.find.replaceText = "aa";
    replaceAll(area.find, area.editor);
    EXPECT_EQ(area.editor.GetText(), "aaaaaa\nb aa");
    EXPECT_EQ(area.find.findStatus, "4 replaced");
    area.editor.Undo();
    EXPECT_EQ(area.editor.GetText(), "aaa\nb a");
    area.ui.frame(area.draw);

    area.find.findText = "zzz";
    const int changesBefore = area.changes;
    replaceAll(area.find, area.editor);
    area.ui.frame(area.draw);
    EXPECT_EQ(area.find.findStatus, "0 replaced");
    EXPECT_EQ(area.editor.GetText(), "aaa\nb a");
    EXPECT_EQ(area.changes, changesBefore);
}

TEST(FindBar, CtrlHOpensTheBarAndReplaceAllReportsItsCount) {
    ScriptArea area("local b = b + 1\nreturn B");
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_H, area.draw);
    area.ui.setModifiers(false);
    EXPECT_TRUE(area.find.findOpen);
    EXPECT_TRUE(area.find.replaceShown);
    area.ui.frames(2, area.draw);
    // The find field has the keyboard: typing goes there, not into the code.
    area.ui.type("b", area.draw);
    EXPECT_EQ(area.find.findText, "b");
    EXPECT_EQ(area.editor.GetText(), "local b = b + 1\nreturn B");

    area.find.replaceText = "count";
    const int changesBefore = area.changes;
    area.ui.click(area.replaceAllButton, area.draw);
    EXPECT_EQ(area.find.findStatus, "3 replaced");
    EXPECT_EQ(area.editor.GetText(), "local count = count + 1\nreturn count");
    EXPECT_EQ(area.changes, changesBefore + 1);

    // Ctrl+F takes the selection as the find text and hides the replace row.
    area.editor.Focus();
    area.ui.frame(area.draw);
    area.editor.SetSelection({1, 0}, {1, 6});
    area.ui.setModifiers(true);
    area.ui.tapKey(GLFW_KEY_F, area.draw);
    area.ui.setModifiers(false);
    EXPECT_EQ(area.find.findText, "return");
    EXPECT_FALSE(area.find.replaceShown);
}

}  // namespace
}  // namespace studio
