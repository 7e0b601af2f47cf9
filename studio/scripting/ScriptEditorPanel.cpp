#include "studio/scripting/ScriptEditorPanel.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "classes/Scripts.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/online/api/Validator.h"
#include "studio/scripting/LuauLanguage.h"
#include "studio/scripting/tools/LuauTools.h"
#include "studio/shell/StudioContext.h"

namespace studio {
namespace {

constexpr const char* kWindowKey = "###script_";
constexpr const char* kDeletedTitle = "(deleted script)";
constexpr const char* kDeletedMessage = "This script no longer exists (deleted or undone). Close the tab.";
constexpr int kListRows = 5;  // findings shown without scrolling

const ImVec4 kDeletedColour(1.0f, 0.5f, 0.4f, 1.0f);
const ImVec4 kNoteColour(1.0f, 0.8f, 0.3f, 1.0f);
const ImVec4 kErrorCountColour(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 kNoErrorsColour(0.45f, 0.9f, 0.5f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.3f, 1.0f);
const ImVec4 kErrorRowColour(1.0f, 0.45f, 0.45f, 1.0f);

// A column past the end of any line: the conversions stop at the line's end.
constexpr int kLineEnd = 1 << 30;

brivel::LuaSourceContainer* scriptOf(const std::shared_ptr<brivel::Instance>& instance) {
    return dynamic_cast<brivel::LuaSourceContainer*>(instance.get());
}

// Selects the whole 1-based line (to the start of the next one), with the cursor at its start.
void selectLine(TextEditor& editor, int line) {
    const int index = std::clamp(line, 1, editor.GetTotalLines()) - 1;
    const TextEditor::Coordinates start{index, 0};
    const TextEditor::Coordinates end =
        index + 1 < editor.GetTotalLines() ? TextEditor::Coordinates{index + 1, 0} : TextEditor::Coordinates{index, kLineEnd};
    editor.SetCursorPosition(start);
    editor.SetSelection(start, end);
}

// True when the layout drew a window of this tab in the region last frame (under any label).
bool layoutKnows(const ui::DockLayout& layout, ui::DockRegion region, std::string_view key) {
    for (const std::string& name : layout.tabsOf(region)) {
        if (name.size() >= key.size() && std::string_view(name).substr(name.size() - key.size()) == key) return true;
    }
    return false;
}

}  // namespace

ScriptEditorPanel::ScriptEditorPanel() = default;
ScriptEditorPanel::~ScriptEditorPanel() = default;

std::string ScriptEditorPanel::windowName(const std::string& label, const std::string& id) {
    return label + kWindowKey + id;
}

bool ScriptEditorPanel::openAt(Editor& editor, const std::string& fullName, int line) {
    std::shared_ptr<brivel::Instance> instance = editor.findByFullName(fullName);
    if (!instance) return false;
    editor.select(instance, false);
    editor.openScript(instance, line);
    return true;
}

int ScriptEditorPanel::errorCount() const {
    int count = 0;
    for (const std::unique_ptr<Tab>& tab : tabs) {
        count += int(std::count_if(tab->diagnostics.begin(), tab->diagnostics.end(),
                                   [](const LuauDiagnostic& d) { return d.error; }));
    }
    return count;
}

void ScriptEditorPanel::draw(StudioContext& context, ui::DockRegion where) {
    region = where;
    if (!context.editor) return;
    // A tab closed by the layout's strip after last frame's drawing is not drawn again.
    const auto closed = [](const std::unique_ptr<Tab>& tab) { return !tab->open; };
    tabs.erase(std::remove_if(tabs.begin(), tabs.end(), closed), tabs.end());
    openRequested(context);
    for (const std::unique_ptr<Tab>& tab : tabs) drawTab(context, *tab);
    tabs.erase(std::remove_if(tabs.begin(), tabs.end(), closed), tabs.end());
}

void ScriptEditorPanel::openRequested(StudioContext& context) {
    Editor& editor = *context.editor;
    for (const Editor::ScriptRequest& request : editor.scriptRequests) {
        const std::shared_ptr<brivel::Instance> instance = editor.project.ids.resolve(request.id);
        const brivel::LuaSourceContainer* script = scriptOf(instance);
        if (!script) continue;
        auto found = std::find_if(tabs.begin(), tabs.end(),
                                  [&](const std::unique_ptr<Tab>& tab) { return tab->id == request.id; });
        Tab* tab = found != tabs.end() ? found->get() : nullptr;
        if (!tab) {
            auto created = std::make_unique<Tab>();
            created->id = request.id;
            created->editor.SetLanguageDefinition(luauLanguage());
            created->editor.SetPalette(TextEditor::GetDarkPalette());
            created->editor.SetTabSize(4);
            created->editor.SetShowWhitespaces(false);
            created->editor.SetText(script->Source);
            created->syncedSource = script->Source;
            tab = created.get();
            tabs.push_back(std::move(created));
        }
        tab->focusWindow = true;
        tab->focusEditor = true;
        tab->jumpLine = request.line;
    }
    editor.scriptRequests.clear();
}

void ScriptEditorPanel::drawTab(StudioContext& context, Tab& tab) {
    Project& project = context.editor->project;
    // 1.-2. The script, found again by id; the window's identity is the id alone.
    const std::shared_ptr<brivel::Instance> instance = project.ids.resolve(tab.id);
    brivel::LuaSourceContainer* script = scriptOf(instance);
    tab.deleted = script == nullptr;
    const std::string name = windowName(script ? script->Name : kDeletedTitle, tab.id);

    // 3. Into the region; a focus request makes the tab its region's front tab. The layout learns of
    // a new tab when it is first drawn, so the request waits for that.
    if (tab.focusWindow) {
        if (ui::DockLayout* layout = ui::DockLayout::current()) {
            if (layoutKnows(*layout, region, std::string(kWindowKey) + tab.id)) {
                layout->focusPanel(name.c_str());
                tab.focusWindow = false;
            }
        } else {
            ImGui::SetNextWindowFocus();
            tab.focusWindow = false;
        }
    }
    if (!ui::beginPanel(name.c_str(), &tab.open, region, 0)) {
        ui::endPanel();
        return;
    }

    // 4.
    if (!script) {
        ImGui::TextColored(kDeletedColour, "%s", kDeletedMessage);
        ui::endPanel();
        return;
    }

    // 5. A change made elsewhere: undo, redo, a reopened project, another tool.
    if (script->Source != tab.syncedSource) {
        tab.editor.SetText(script->Source);
        tab.syncedSource = script->Source;
        tab.checkPending = true;
    }

    // 6.
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    if (focused) handleFindShortcuts(tab.find, tab.editor);

    // 7.
    ImGui::TextDisabled("%s  |  %s", script->getFullName().c_str(), script->className().c_str());
    const std::string note = Validator::scriptRunNote(*script);
    if (!note.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(kNoteColour, "| will not run: %s", note.c_str());
    }

    // 8.
    drawFindBar(tab.find, tab.editor);

    // 9.
    if (tab.jumpLine > 0) {
        selectLine(tab.editor, tab.jumpLine);
        tab.jumpLine = 0;
    }

    // 10.-11. The popup takes keys only while the code area has the keyboard, and closes when a
    // field of the tab itself (find, replace) takes it. A key the popup took, or Ctrl+Space, is not
    // the code area's.
    if (ImGui::IsWindowFocused()) hideAutocomplete(tab.popup);
    const AutocompleteKeys keys = takeAutocompleteKeys(tab.popup, tab.editor, focused && tab.editor.HasFocus());
    bool keyboard = true;
    if (keys.keyTaken || keys.ctrlSpace) {
        keyboard = false;
    } else if (tab.find.findOpen && ImGui::IsAnyItemActive()) {
        keyboard = focused;
    }
    tab.editor.SetHandleKeyboardInputs(keyboard);

    // 12.-13. The code area leaves room for the status line and the findings below it.
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    const int rows = std::min(int(tab.diagnostics.size()), kListRows);
    const float listHeight = rows > 0 ? float(rows) * rowHeight + 8.0f : 0.0f;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const bool codeFont = atlas && atlas->Fonts.Size >= 2;
    if (codeFont) ImGui::PushFont(atlas->Fonts[1]);
    // After the window's own focus, which would take the keyboard from the code area again.
    if (tab.focusEditor && !tab.focusWindow) {
        tab.editor.Focus();
        tab.focusEditor = false;
    }
    tab.editor.Render("##code", ImVec2(0.0f, -(listHeight + rowHeight)));
    if (codeFont) ImGui::PopFont();

    // 14. Changes go straight into Source: no property-change signal, no undo step.
    const double now = ImGui::GetTime();
    if (tab.editor.IsTextChanged()) {
        std::string text = tab.editor.GetText();
        if (text != script->Source) {
            script->Source = text;
            tab.syncedSource = std::move(text);
            project.dirty = true;
            ++project.changeCounter;
        }
        tab.lastEditTime = now;
        tab.checkPending = true;
    }
    followCodeArea(tab.popup, tab.editor, keys);

    // 15. Once per pause, never per keystroke.
    if (tab.checkPending && now - tab.lastEditTime > kCheckDelay) {
        tab.checkPending = false;
        tab.diagnostics = LuauTools::check(script->Source);
        TextEditor::ErrorMarkers markers;
        for (const LuauDiagnostic& diagnostic : tab.diagnostics) {
            if (diagnostic.error) markers[diagnostic.line] = diagnostic.message;
        }
        tab.editor.SetErrorMarkers(std::move(markers));
    }

    // 16.
    drawAutocomplete(tab.popup, tab.editor);

    // 17.
    int errors = 0;
    int warnings = 0;
    for (const LuauDiagnostic& diagnostic : tab.diagnostics) ++(diagnostic.error ? errors : warnings);
    const TextEditor::Coordinates cursor = tab.editor.GetActualCursorCoordinates();
    ImGui::Text("Ln %d, Col %d   %d lines", cursor.line + 1, cursor.column + 1, tab.editor.GetTotalLines());
    ImGui::SameLine(0.0f, 0.0f);
    if (errors > 0) {
        ImGui::TextColored(kErrorCountColour, "  %d error(s)", errors);
    } else {
        ImGui::TextColored(kNoErrorsColour, "  No syntax errors");
    }
    if (warnings > 0) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::TextColored(kWarningColour, "  %d warning(s)", warnings);
    }

    // 18. A click selects the finding's line in the next frame.
    if (!tab.diagnostics.empty()) {
        ImGui::BeginChild("diags", ImVec2(0.0f, listHeight - 4.0f), true);
        std::string row;
        for (std::size_t index = 0; index < tab.diagnostics.size(); ++index) {
            const LuauDiagnostic& diagnostic = tab.diagnostics[index];
            row = "Line " + std::to_string(diagnostic.line) + ": " + diagnostic.message;
            // The row's text is drawn over an unlabelled selectable, so that no "##" in a message
            // can cut the text short or change the row's id.
            ImGui::PushID(int(index));
            const ImVec2 at = ImGui::GetCursorPos();
            if (ImGui::Selectable("##row")) tab.jumpLine = diagnostic.line;
            ImGui::SetCursorPos(at);
            ImGui::PushStyleColor(ImGuiCol_Text, diagnostic.error ? kErrorRowColour : kWarningColour);
            ImGui::TextUnformatted(row.c_str(), row.c_str() + row.size());
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }

    // 19.
    ui::endPanel();
}

}  // namespace studio
