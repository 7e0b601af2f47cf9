#pragma once
// The script editor: one window (a tab of the layout's centre region) per open script, with a
// coloured code area, a header naming the script, the autocomplete popup, the find bar, a status
// line and the checker's findings.
//
// A tab knows its script only by stable id and finds it again every frame, so it follows the
// script through undo, redo and reopening, and says so while the script is gone. Text typed in a
// tab goes straight into the script's `Source` in the frame of the edit (no undo step of the
// editor model); a `Source` changed elsewhere (undo, redo, a reopened project) is taken over by
// the tab. The checker runs once a tab opens and then after each pause of kCheckDelay seconds in
// the tab's changes, never per keystroke. Times are Dear ImGui's (ImGui::GetTime). UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "studio/scripting/Autocomplete.h"
#include "studio/scripting/FindBar.h"
#include "studio/scripting/TextEditor.h"
#include "studio/scripting/tools/LuauDiagnostic.h"
#include "studio/shell/DockLayout.h"

namespace studio {

class Editor;
struct StudioContext;

class ScriptEditorPanel {
public:
    // Seconds without a change in a tab before its text is checked.
    static constexpr double kCheckDelay = 0.35;
    // The edit time of a tab nobody has typed in: long enough ago that its first check is due.
    static constexpr double kNeverEdited = -1.0e30;

    // One open script. Owned by the panel; nothing else keeps a pointer to it.
    struct Tab {
        std::string id;                          // the script's stable id
        TextEditor editor;                       // the code area
        std::string syncedSource;                // the text the code area and `Source` last agreed on
        double lastEditTime = kNeverEdited;      // ImGui time of the last change made in the tab
        bool checkPending = true;                // a check is due
        std::vector<LuauDiagnostic> diagnostics; // the last check's findings
        bool open = true;                        // the window is open; its close button clears it
        bool focusWindow = true;                 // bring the window forward and focus it, then clear
        bool focusEditor = true;                 // focus the code area at its next drawing, then clear
        std::int32_t jumpLine = 0;               // 1-based line to select at the next drawing; 0 none
        bool deleted = false;                    // the id names no live script (set every frame)
        FindState find;                          // the find bar
        AutocompleteState popup;                 // the autocomplete popup
    };

    // No tabs; script windows go to the centre region.
    ScriptEditorPanel();
    ~ScriptEditorPanel();
    ScriptEditorPanel(const ScriptEditorPanel&) = delete;
    ScriptEditorPanel& operator=(const ScriptEditorPanel&) = delete;

    // Once per frame, between the layout's begin and end: serves the editor's open requests,
    // draws every tab into `where`, and drops the tabs whose window was closed. Nothing without an
    // editor in the context.
    void draw(StudioContext& context, ui::DockRegion where);
    // Turns the editor's queued requests into tabs, in queue order, and empties the queue. A
    // request for an id that names no live script is dropped; one for an open script brings its
    // tab forward and selects the requested line.
    void openRequested(StudioContext& context);
    // One tab's window and its frame: synchronisation with `Source`, shortcuts, header, find bar,
    // code area, write-back, the check, the popup, the status line and the findings. A tab whose
    // window is not shown this frame does nothing.
    void drawTab(StudioContext& context, Tab& tab);
    // The findings with the error flag over all tabs.
    int errorCount() const;

    // The Dear ImGui window name of a tab showing `label`: the label, then "###script_" and the id,
    // so the window keeps its place when the script is renamed.
    static std::string windowName(const std::string& label, const std::string& id);
    // What the Output panel's script locations open: the instance at the full name is selected
    // alone and, when it is a script, queued to be shown at the 1-based `line` (0: where it is).
    // False, changing nothing, when the project has no instance of that name.
    static bool openAt(Editor& editor, const std::string& fullName, int line);

    std::vector<std::unique_ptr<Tab>> tabs;            // in the order they were opened
    ui::DockRegion region = ui::DockRegion::Centre;  // as last passed to draw
};

}  // namespace studio
