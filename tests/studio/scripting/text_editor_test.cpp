// The script editor's code area driven through a headless Dear ImGui context, key by key.
#include "studio/scripting/LuauLanguage.h"
#include "studio/scripting/TextEditor.h"

#include "support/imgui/ImGuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace studio {
namespace {

using Coordinates = TextEditor::Coordinates;

// One step of input: characters typed in one frame, or a key with its modifiers.
struct Input {
    std::string typed;
    int key = 0;
    bool ctrl = false;
    bool shift = false;
};
Input type(std::string text) { return Input{std::move(text)}; }
Input key(int glfwKey, bool ctrl = false, bool shift = false) { return Input{"", glfwKey, ctrl, shift}; }
Input ctrl(int glfwKey) { return key(glfwKey, true); }
Input shift(int glfwKey) { return key(glfwKey, false, true); }

// A code area alone in a window, with the keyboard focus.
class CodeArea {
public:
    explicit CodeArea(const std::string& text) {
        editor.SetLanguageDefinition(luauLanguage());
        editor.SetText(text);
        editor.Focus();
        ui.frames(2, draw);
    }

    void apply(const Input& input) {
        if (input.key)
            {
            ui.setModifiers(input.ctrl, input.shift);
            ui.tapKey(input.key, draw);
            ui.setModifiers(false);
        }
        else
            ui.type(input.typed, draw);
    }

    test::ImGuiHarness ui;
    TextEditor editor;
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("Script", nullptr, ImGuiWindowFlags_NoSavedSettings);
        editor.Render("##code", ImVec2(0, 0));
        ImGui::End();
    };
};

struct KeyCase {
    const char* name;
    std::string text;
    Coordinates cursor;  // before the input
    std::string clipboard;
    std::vector<Input> inputs;
    std::string expectedText;
    Coordinates expectedCursor;
};

// Columns count characters, multi-byte ones included, and a tab reaches the next multiple of 4.
TEST(TextEditor, KeySequencesGiveTheirTextAndCursor) {
    const std::vector<KeyCase> cases = {
        {"typing multi-byte text", "", {0, 0}, "", {type("h\xC3\xA9llo")}, "h\xC3\xA9llo", {0, 5}},
        {"typing between characters", "a\xE4\xB8\xAD" "b", {0, 1}, "", {type("\xC3\xB1")}, "a\xC3\xB1\xE4\xB8\xAD" "b", {0, 2}},
        {"backspace removes whole characters", "a\xE4\xB8\xAD" "b", {0, 3}, "", {key(GLFW_KEY_BACKSPACE), key(GLFW_KEY_BACKSPACE)},
         "a", {0, 1}},
        {"delete removes the character after", "\xE2\x82\xAC" "ab", {0, 0}, "", {key(GLFW_KEY_DELETE)}, "ab", {0, 0}},
        {"tab key inserts a tab, columns jump", "", {0, 0}, "", {key(GLFW_KEY_TAB), type("\xC3\xA9")}, "\t\xC3\xA9", {0, 5}},
        {"typing after a tab", "\tx", {0, 0}, "", {key(GLFW_KEY_END), type("y")}, "\txy", {0, 6}},
        {"right arrow steps over a tab", "\t\tx", {0, 0}, "", {key(GLFW_KEY_RIGHT)}, "\t\tx", {0, 4}},
        {"a column inside a tab lands after it", "ab\n\tc", {0, 2}, "", {key(GLFW_KEY_DOWN)}, "ab\n\tc", {1, 4}},
        {"up and down keep the column", "\tab\nxxxxxxxx\n\t", {0, 6}, "",
         {key(GLFW_KEY_DOWN), key(GLFW_KEY_DOWN), key(GLFW_KEY_UP)}, "\tab\nxxxxxxxx\n\t", {1, 6}},
        {"shift-selection over multi-byte characters, then typing", "a\xC3\xB1" "b", {0, 3}, "",
         {shift(GLFW_KEY_LEFT), shift(GLFW_KEY_LEFT), type("x")}, "ax", {0, 2}},
        {"select all, copy, paste at the end", "h\xC3\xA9llo w\xC3\xB6rld", {0, 0}, "",
         {ctrl(GLFW_KEY_A), ctrl(GLFW_KEY_C), key(GLFW_KEY_RIGHT), ctrl(GLFW_KEY_V)},
         "h\xC3\xA9llo w\xC3\xB6rldh\xC3\xA9llo w\xC3\xB6rld", {0, 22}},
        {"cut and paste elsewhere", "ab\xE2\x82\xAC" "cd", {0, 1}, "",
         {shift(GLFW_KEY_RIGHT), shift(GLFW_KEY_RIGHT), ctrl(GLFW_KEY_X), key(GLFW_KEY_END), ctrl(GLFW_KEY_V)},
         "acdb\xE2\x82\xAC", {0, 5}},
        {"shift+delete cuts, shift+insert pastes", "\tab", {0, 4}, "",
         {shift(GLFW_KEY_END), shift(GLFW_KEY_DELETE), key(GLFW_KEY_HOME), shift(GLFW_KEY_INSERT)}, "ab\t", {0, 2}},
        {"pasting a character beyond 16 bits", "ab", {0, 1}, "\xF0\x9F\x98\x80", {ctrl(GLFW_KEY_V), key(GLFW_KEY_LEFT)},
         "a\xF0\x9F\x98\x80" "b", {0, 1}},
        {"pasting CR LF text gives lines", "", {0, 0}, "x\r\n\ty", {ctrl(GLFW_KEY_V)}, "x\n\ty", {1, 5}},
        {"undo of typing goes word by word", "", {0, 0}, "", {type("abc"), type(" "), type("d\xC3\xA9"), ctrl(GLFW_KEY_Z)},
         "abc ", {0, 4}},
        {"undo twice, redo with Y and with shift+Z", "", {0, 0}, "",
         {type("abc "), type("def"), ctrl(GLFW_KEY_Z), ctrl(GLFW_KEY_Z), ctrl(GLFW_KEY_Y), key(GLFW_KEY_Z, true, true)},
         "abc def", {0, 7}},
        {"undo of a cut puts the selection back", "x\xC3\xA9y", {0, 1}, "",
         {shift(GLFW_KEY_RIGHT), ctrl(GLFW_KEY_X), ctrl(GLFW_KEY_Z)}, "x\xC3\xA9y", {0, 2}},
        {"backspaces undo as one step", "h\xC3\xA9llo", {0, 5}, "",
         {key(GLFW_KEY_BACKSPACE), key(GLFW_KEY_BACKSPACE), key(GLFW_KEY_BACKSPACE), ctrl(GLFW_KEY_Z)}, "h\xC3\xA9llo", {0, 5}},
        {"delete at a line's end joins lines, undo splits them", "ab\ncd", {0, 2}, "",
         {key(GLFW_KEY_DELETE), ctrl(GLFW_KEY_Z)}, "ab\ncd", {0, 2}},
        {"enter repeats the indentation", "\tif x then", {0, 13}, "", {key(GLFW_KEY_ENTER), type("\xC3\xA9")},
         "\tif x then\n\t\xC3\xA9", {1, 5}},
        {"enter replaces the selection", "abcd", {0, 1}, "", {shift(GLFW_KEY_RIGHT), shift(GLFW_KEY_RIGHT), key(GLFW_KEY_ENTER)},
         "a\nd", {1, 0}},
        {"tab indents selected lines, shift+tab takes it back", "a\n  b\nc", {0, 0}, "",
         {shift(GLFW_KEY_DOWN), shift(GLFW_KEY_END), key(GLFW_KEY_TAB)}, "\ta\n\t  b\nc", {1, 7}},
        {"shift+tab removes one level", "\ta\n    b", {0, 0}, "", {ctrl(GLFW_KEY_A), shift(GLFW_KEY_TAB)}, "a\nb", {1, 1}},
        {"ctrl+arrows move by words", "local x\xC3\xA9 = 1", {0, 0}, "",
         {ctrl(GLFW_KEY_RIGHT), ctrl(GLFW_KEY_RIGHT), key(GLFW_KEY_LEFT, true)}, "local x\xC3\xA9 = 1", {0, 6}},
        {"ctrl+backspace removes a word", "local name", {0, 10}, "", {key(GLFW_KEY_BACKSPACE, true)}, "local ", {0, 6}},
        {"ctrl+home and ctrl+end", "a\nbc\nd\xC3\xA9", {1, 1}, "", {ctrl(GLFW_KEY_END)}, "a\nbc\nd\xC3\xA9", {2, 2}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodeArea area(c.text);
        area.editor.SetCursorPosition(c.cursor);
        ImGui::SetClipboardText(c.clipboard.c_str());
        for (const Input& input : c.inputs)
            area.apply(input);
        EXPECT_EQ(area.editor.GetText(), c.expectedText);
        EXPECT_EQ(area.editor.GetActualCursorCoordinates(), c.expectedCursor)
            << "cursor at " << area.editor.GetActualCursorCoordinates().line << ", "
            << area.editor.GetActualCursorCoordinates().column;
    }
}

TEST(TextEditor, ChangeAndCursorFlagsTellWhoChangedWhat) {
    CodeArea area("local a = 1");
    area.editor.SetCursorPosition({0, 11});
    area.ui.io().AddInputCharactersUTF8("0");
    area.ui.frame(area.draw);
    EXPECT_TRUE(area.editor.IsTextChanged());
    EXPECT_TRUE(area.editor.IsTextChangedByInput());
    area.ui.frame(area.draw);
    EXPECT_FALSE(area.editor.IsTextChanged());

    // An edit through the interface is reported by the next drawing, not as typed.
    area.editor.InsertText("\n");
    area.ui.frame(area.draw);
    EXPECT_TRUE(area.editor.IsTextChanged());
    EXPECT_FALSE(area.editor.IsTextChangedByInput());

    // Setting the text is no change; moving with the keys is a cursor move.
    area.editor.SetText("x = 2");
    area.editor.SetCursorPosition({0, 3});
    area.ui.frame(area.draw);
    EXPECT_FALSE(area.editor.IsTextChanged());
    area.ui.setModifiers(false);
    area.ui.io().KeysDown[GLFW_KEY_LEFT] = true;
    area.ui.frame(area.draw);
    EXPECT_TRUE(area.editor.IsCursorPositionChanged());
    EXPECT_FALSE(area.editor.IsTextChanged());
    area.ui.io().KeysDown[GLFW_KEY_LEFT] = false;

    // With its keyboard switched off, the widget ignores keys and characters.
    area.editor.SetHandleKeyboardInputs(false);
    area.apply(type("zz"));
    area.apply(key(GLFW_KEY_BACKSPACE));
    EXPECT_EQ(area.editor.GetText(), "x = 2");
}

TEST(TextEditor, UndoRestoresTextAndSelectionOfInterfaceEdits) {
    CodeArea area("print(\"h\xC3\xA9\")\nwarn(1)");
    area.editor.SetSelection({1, 0}, {1, 4});
    area.editor.InsertText("error");
    EXPECT_EQ(area.editor.GetText(), "print(\"h\xC3\xA9\")\nerror(1)");
    EXPECT_FALSE(area.editor.HasSelection());
    area.editor.SelectAll();
    area.editor.InsertText("x");
    EXPECT_EQ(area.editor.GetText(), "x");
    area.editor.Undo();
    EXPECT_EQ(area.editor.GetText(), "print(\"h\xC3\xA9\")\nerror(1)");
    EXPECT_TRUE(area.editor.HasSelection());
    EXPECT_EQ(area.editor.GetSelectedText(), "print(\"h\xC3\xA9\")\nerror(1)");
    area.editor.Undo();
    EXPECT_EQ(area.editor.GetText(), "print(\"h\xC3\xA9\")\nwarn(1)");
    EXPECT_EQ(area.editor.GetSelectedText(), "warn");
    EXPECT_FALSE(area.editor.CanUndo());
    area.editor.Redo();
    area.editor.Redo();
    EXPECT_EQ(area.editor.GetText(), "x");
    EXPECT_FALSE(area.editor.CanRedo());
    // A new text starts a new history.
    area.editor.SetText("y");
    EXPECT_FALSE(area.editor.CanUndo());
}

TEST(TextEditor, MouseClicksPlaceTheCursorAndSelect) {
    CodeArea area("local first = 1\nlocal s\xC3\xA9" "cond = first + 2\n");
    // The cursor's recorded screen point is the bottom left of its cell: aim just right of it.
    area.editor.SetCursorPosition({1, 8});
    area.ui.frame(area.draw);
    ImVec2 point = area.editor.GetCursorScreenPosition();
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    ImVec2 insideSecond(point.x + 1, point.y - lineHeight * 0.5f);
    area.editor.SetCursorPosition({0, 0});
    area.ui.click(insideSecond, area.draw);
    EXPECT_EQ(area.editor.GetActualCursorCoordinates(), (Coordinates{1, 8}));
    EXPECT_FALSE(area.editor.HasSelection());

    // Shift+click selects from the cursor; a double click selects the word.
    area.ui.setModifiers(false, true);
    area.ui.click(ImVec2(insideSecond.x, insideSecond.y - lineHeight), area.draw);
    area.ui.setModifiers(false);
    EXPECT_EQ(area.editor.GetSelectedText(), "rst = 1\nlocal s\xC3\xA9");
    area.ui.frames(30, area.draw);  // no double click with the previous one
    area.ui.click(insideSecond, area.draw);
    area.ui.click(insideSecond, area.draw);
    EXPECT_EQ(area.editor.GetSelectedText(), "s\xC3\xA9" "cond");
}

TEST(TextEditor, ErrorMarkersAndLongTextsDrawOnlyWhatIsVisible) {
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "local value" + std::to_string(i) + " = \"text\" -- note\n";
    CodeArea area(text);
    area.editor.SetErrorMarkers({{3, "Expected 'end'"}});
    area.ui.frame(area.draw);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    // About 40 visible lines of about 35 characters: far fewer vertices than the text's characters.
    EXPECT_LT(data->TotalVtxCount, 40000);
    EXPECT_EQ(area.editor.GetTotalLines(), 10001);
    EXPECT_EQ(area.editor.GetErrorMarkers().at(3), "Expected 'end'");

    // Jumping to the end scrolls there, and the cursor's screen point follows it into view.
    area.editor.SetCursorPosition({10000, 0});
    area.ui.frames(3, area.draw);
    ImVec2 point = area.editor.GetCursorScreenPosition();
    EXPECT_GT(point.y, 0.0f);
    EXPECT_LE(point.y, 600.0f);
}

TEST(LuauLanguage, KnowsKeywordsGlobalsAndServices) {
    const TextEditor::LanguageDefinition& luau = luauLanguage();
    EXPECT_EQ(&luau, &luauLanguage());
    EXPECT_EQ(luau.name, "Luau");
    EXPECT_EQ(luau.keywords.size(), 25u);
    EXPECT_TRUE(luau.keywords.count("continue"));
    EXPECT_TRUE(luau.autoIndentation);
    EXPECT_EQ(luau.identifiers.at("print").declaration, "Brivel global");
    EXPECT_EQ(luau.identifiers.at("Players").declaration, "Service");
    // A service that is also a built-in global keeps the global's text.
    EXPECT_EQ(luau.identifiers.at("Workspace").declaration, "Brivel global");
    EXPECT_FALSE(luau.identifiers.count("dofile"));  // Lua's own globals are gone
}

}  // namespace
}  // namespace studio
