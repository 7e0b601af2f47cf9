#include "studio/scripting/FindBar.h"

#include "studio/scripting/TextColumns.h"
#include "studio/scripting/TextEditor.h"
#include "studio/shell/base/Text.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <vector>

namespace studio {

void findNext(FindState& find, TextEditor& editor, bool backwards) {
    if (find.findText.empty())
        return;
    const std::vector<std::string> lines = editor.GetTextLines();
    const int count = int(lines.size());
    const TextEditor::Coordinates cursor = editor.GetActualCursorCoordinates();
    const int cursorLine = std::min(cursor.line, count - 1);
    const int tabSize = editor.GetTabSize();
    const std::string needle = find.matchCase ? find.findText : toLower(find.findText);
    const size_t column = columnToIndex(lines[size_t(cursorLine)], cursor.column, tabSize);
    // The cursor's line comes first from the cursor, and last as a whole.
    for (int visit = 0; visit <= count; ++visit) {
        const int line = backwards ? ((cursorLine - visit) % count + count) % count : (cursorLine + visit) % count;
        const std::string haystack = find.matchCase ? lines[size_t(line)] : toLower(lines[size_t(line)]);
        size_t found = std::string::npos;
        if (!backwards) {
            found = haystack.find(needle, visit == 0 ? column : 0);
        } else if (visit > 0) {
            found = haystack.rfind(needle);
        } else if (needle.size() < column) {
            // Passes over the match that ends at the cursor: the one just found.
            found = haystack.rfind(needle, column - needle.size() - 1);
        }
        if (found == std::string::npos)
            continue;
        const std::string& text = lines[size_t(line)];
        const TextEditor::Coordinates start{line, indexToColumn(text, found, tabSize)};
        const TextEditor::Coordinates end{line, indexToColumn(text, found + needle.size(), tabSize)};
        editor.SetSelection(start, end);
        editor.SetCursorPosition(end);
        find.findStatus = "line " + std::to_string(line + 1);
        return;
    }
    find.findStatus = "not found";
}

void replaceOne(FindState& find, TextEditor& editor) {
    const std::string selected = editor.GetSelectedText();
    const bool match = find.matchCase ? selected == find.findText : toLower(selected) == toLower(find.findText);
    if (match && editor.HasSelection())
        editor.InsertText(find.replaceText);
    findNext(find, editor, false);
}

void replaceAll(FindState& find, TextEditor& editor) {
    if (find.findText.empty())
        return;
    const std::string text = editor.GetText();
    const std::string haystack = find.matchCase ? text : toLower(text);
    const std::string needle = find.matchCase ? find.findText : toLower(find.findText);
    std::string result;
    result.reserve(text.size());
    size_t count = 0;
    size_t from = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, from)) {
        result.append(text, from, at - from);
        result += find.replaceText;
        ++count;
        from = at + needle.size();
    }
    result.append(text, from, std::string::npos);
    if (count > 0) {
        // One edit for the whole text, one undo step.
        editor.SelectAll();
        editor.InsertText(result);
    }
    find.findStatus = std::to_string(count) + " replaced";
}

void handleFindShortcuts(FindState& find, TextEditor& editor) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_F)) {
        find.findOpen = true;
        find.replaceShown = false;
        find.focusFind = true;
        if (editor.HasSelection())
            find.findText = editor.GetSelectedText();
    } else if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_H)) {
        find.findOpen = true;
        find.replaceShown = true;
        find.focusFind = true;
    } else if (ImGui::IsKeyPressed(GLFW_KEY_F3)) {
        findNext(find, editor, io.KeyShift);
    }
}

void drawFindBar(FindState& find, TextEditor& editor) {
    if (!find.findOpen)
        return;
    ImGui::PushID("find");
    ImGui::SetNextItemWidth(220);
    if (find.focusFind) {
        ImGui::SetKeyboardFocusHere();
        find.focusFind = false;
    }
    if (ImGui::InputTextWithHint("##find", "Find", &find.findText, ImGuiInputTextFlags_EnterReturnsTrue))
        findNext(find, editor, ImGui::GetIO().KeyShift);
    ImGui::SameLine();
    if (ImGui::Button("Next"))
        findNext(find, editor, false);
    ImGui::SameLine();
    if (ImGui::Button("Prev"))
        findNext(find, editor, true);
    ImGui::SameLine();
    ImGui::Checkbox("Aa", &find.matchCase);
    ImGui::SameLine();
    ImGui::Checkbox("Replace", &find.replaceShown);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", find.findStatus.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("x"))
        find.findOpen = false;
    if (find.replaceShown) {
        ImGui::SetNextItemWidth(220);
        ImGui::InputTextWithHint("##replace", "Replace with", &find.replaceText);
        ImGui::SameLine();
        if (ImGui::Button("Replace"))
            replaceOne(find, editor);
        ImGui::SameLine();
        if (ImGui::Button("Replace All"))
            replaceAll(find, editor);
    }
    ImGui::PopID();
}

}  // namespace studio
