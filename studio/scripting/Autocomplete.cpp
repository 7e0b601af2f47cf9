#include "studio/scripting/Autocomplete.h"

#include "studio/scripting/TextColumns.h"
#include "studio/scripting/TextEditor.h"

#include <imgui.h>

#include <algorithm>
#include <string_view>

namespace studio {
namespace {

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isNameCharacter(char c) { return c == '_' || isLetterOrDigit(c); }

bool keyPressed(ImGuiKey key) {
    int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index);
}

// The byte index of the cursor in its line.
size_t cursorIndex(const TextEditor& editor, const std::string& line) {
    return columnToIndex(line, editor.GetActualCursorCoordinates().column, editor.GetTabSize());
}

}  // namespace

void hideAutocomplete(AutocompleteState& popup) { popup.completionsVisible = false; }

void updateAutocomplete(AutocompleteState& popup, TextEditor& editor) {
    const std::string line = editor.GetCurrentLineText();
    const size_t end = cursorIndex(editor, line);
    size_t start = end;
    while (start > 0 && isNameCharacter(line[start - 1]))
        --start;
    const std::string prefix = line.substr(start, end - start);
    const std::string lineBefore = line.substr(0, start);
    const bool afterMember = !lineBefore.empty() && (lineBefore.back() == '.' || lineBefore.back() == ':');

    const size_t comment = line.find("--");
    if (comment != std::string::npos && comment < start) {
        hideAutocomplete(popup);
        return;
    }
    size_t quotes = 0;
    for (char c : lineBefore)
        quotes += c == '"' || c == '\'';
    if (quotes % 2 == 1) {
        hideAutocomplete(popup);
        return;
    }
    if ((prefix.empty() && !afterMember) || (!prefix.empty() && prefix[0] >= '0' && prefix[0] <= '9')) {
        hideAutocomplete(popup);
        return;
    }
    popup.completionPrefix = prefix;
    popup.completions = LuauTools::complete(editor.GetText(), lineBefore, prefix);
    popup.completionsVisible = !popup.completions.empty();
    popup.selectedCompletion = 0;
}

void acceptCompletion(AutocompleteState& popup, TextEditor& editor, const std::string& text) {
    const TextEditor::Coordinates cursor = editor.GetActualCursorCoordinates();
    const std::string line = editor.GetCurrentLineText();
    const size_t end = cursorIndex(editor, line);
    const size_t typed = popup.completionPrefix.size();
    // The selection covers the typed part, so that inserting replaces it in one step.
    TextEditor::Coordinates from = cursor;
    if (typed > 0)
        from.column = typed < end ? indexToColumn(line, end - typed, editor.GetTabSize()) : 0;
    editor.SetSelection(from, cursor);
    editor.InsertText(text);
    hideAutocomplete(popup);
}

AutocompleteKeys takeAutocompleteKeys(AutocompleteState& popup, TextEditor& editor, bool codeAreaFocused) {
    AutocompleteKeys keys;
    if (!codeAreaFocused)
        return keys;
    const int count = int(popup.completions.size());
    if (popup.completionsVisible && count > 0) {
        popup.selectedCompletion = std::clamp(popup.selectedCompletion, 0, count - 1);
        if (keyPressed(ImGuiKey_DownArrow)) {
            popup.selectedCompletion = (popup.selectedCompletion + 1) % count;
            keys.keyTaken = true;
        } else if (keyPressed(ImGuiKey_UpArrow)) {
            popup.selectedCompletion = (popup.selectedCompletion + count - 1) % count;
            keys.keyTaken = true;
        } else if (keyPressed(ImGuiKey_Tab) || keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter)) {
            const std::string text = popup.completions[size_t(popup.selectedCompletion)].text;
            acceptCompletion(popup, editor, text);
            keys.keyTaken = true;
        } else if (keyPressed(ImGuiKey_Escape)) {
            hideAutocomplete(popup);
            keys.keyTaken = true;
        }
    }
    if (ImGui::GetIO().KeyCtrl && keyPressed(ImGuiKey_Space)) {
        updateAutocomplete(popup, editor);
        keys.ctrlSpace = true;
    }
    return keys;
}

void followCodeArea(AutocompleteState& popup, TextEditor& editor, const AutocompleteKeys& keys) {
    if (editor.IsTextChanged()) {
        if (!editor.IsTextChangedByInput())
            return;
        const std::string line = editor.GetCurrentLineText();
        const size_t end = cursorIndex(editor, line);
        const char before = end > 0 ? line[end - 1] : '\0';
        if (isNameCharacter(before) || before == ':' || before == '.')
            updateAutocomplete(popup, editor);
        else
            hideAutocomplete(popup);
    } else if (editor.IsCursorPositionChanged() && !keys.keyTaken && !keys.ctrlSpace) {
        hideAutocomplete(popup);
    }
}

void drawAutocomplete(AutocompleteState& popup, TextEditor& editor) {
    if (!popup.completionsVisible)
        return;
    ImGui::SetNextWindowPos(editor.GetCursorScreenPosition());
    ImGui::SetNextWindowSizeConstraints(ImVec2(220, 0), ImVec2(420, 240));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_Tooltip;
    if (ImGui::Begin("##autocomplete", nullptr, flags)) {
        for (size_t i = 0; i < popup.completions.size(); ++i) {
            const LuauTools::Completion& entry = popup.completions[i];
            const bool selected = int(i) == popup.selectedCompletion;
            const std::string label = entry.text + "##ac" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), selected)) {
                const std::string text = entry.text;
                acceptCompletion(popup, editor, text);
                // The click focused the popup; typing goes on in the code area.
                editor.Focus();
                break;
            }
            if (selected)
                ImGui::SetScrollHereY(0.5f);
            ImGui::SameLine(260);
            ImGui::TextDisabled("%s", entry.kind.c_str());
        }
    }
    ImGui::End();
}

}  // namespace studio
