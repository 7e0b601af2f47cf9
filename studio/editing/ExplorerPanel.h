#pragma once
// The "Explorer" window: the edited game's instance tree under the saved services, one row per
// instance, with selection, inline rename, the row menu, drag and drop, a filter and reveal.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace brivel {
class Instance;
}

namespace studio {

struct StudioContext;

// The studio's one explorer. It keeps no copy of the scene: every frame it walks the editor's data
// model and changes it only through the editor's operations. Rows are keyed by the instances'
// stable ids, so their open state and the rename target survive undo and redo. UI thread only.
class ExplorerPanel {
public:
    // One row of the last frame's tree, in drawing order. The rectangle is the row's in screen
    // pixels, empty (all 0) when the list clipper skipped it.
    struct Row {
        std::weak_ptr<brivel::Instance> instance;
        int depth = 0;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };

    std::string filter;       // text of the filter box
    std::string renameKey;    // row key under inline rename; empty when none
    std::string renameText;   // text of the inline rename field
    bool renameFocus = false;  // give the rename field the keyboard focus in the next frame
    // The editor's selectionRevision seen last; all bits set so the first frame counts as a change.
    std::uint64_t seenSelectionRevision = ~std::uint64_t{0};
    // Rows forced open in this frame (the ancestors of a new selection). Not owning.
    std::set<const brivel::Instance*> revealed;
    bool scrollToSelection = false;  // scroll the first selected row into view when it is laid out

    // Draws the window; `open` is the shell's flag, cleared by the close button.
    void draw(StudioContext& context, bool* open);
    // Whether the instance's row is shown under the current filter: its Name or class name holds
    // the filter (ASCII case ignored), or a descendant's does.
    bool matchesFilter(const brivel::Instance& instance) const;
    // Starts inline renaming of the instance's row; a null instance or a service does nothing.
    void beginRename(StudioContext& context, const std::shared_ptr<brivel::Instance>& instance);
    // The items of a row's right-click menu.
    void contextMenu(StudioContext& context, const std::shared_ptr<brivel::Instance>& instance);
    // The items that insert a new object under `parent` (empty: the kind's default parent): the
    // insert kinds, then the "All classes" submenu, which keeps to the main window below its menu
    // bar. Each returns true when an entry was chosen.
    static bool insertMenuItems(StudioContext& context, const std::shared_ptr<brivel::Instance>& parent);
    static bool insertKindItems(StudioContext& context, const std::shared_ptr<brivel::Instance>& parent);
    static bool allClassesMenu(StudioContext& context, const std::shared_ptr<brivel::Instance>& parent);
    // The instance's class icon at the height of one text line.
    static void classBadge(const brivel::Instance& instance);
    // Writes the instance's subtree into the package as "models/<Name>.json" (or "-2", "-3", ...),
    // marks the project changed and says so in the output log. Not an undo step.
    static void saveAsModel(StudioContext& context, const std::shared_ptr<brivel::Instance>& instance);

    // The rows of the last frame, in order.
    const std::vector<Row>& rowsShown() const { return shown_; }

private:
    // A row laid out for this frame; holds its instance for the frame so edits made while drawing
    // cannot free it.
    struct Pending {
        std::shared_ptr<brivel::Instance> instance;
        std::string key;
        int depth = 0;
        bool hasChildren = false;
    };

    // Appends the rows of a service's shown subtree, consulting and forcing the open state.
    void collect(StudioContext& context, const std::shared_ptr<brivel::Instance>& root);
    // Draws one laid-out row.
    void drawNode(StudioContext& context, const Pending& row);

    std::vector<Pending> rows_;
    std::unordered_set<const brivel::Instance*> matched_;   // under a filter: the rows it shows
    std::unordered_set<const brivel::Instance*> selected_;  // the selection as the frame began
    std::vector<Row> shown_;
    // A press on an already selected row: what its release does when no drag started.
    std::string pressKey_;       // the row's key; empty when none waits
    bool pressToggle_ = false;   // Ctrl or Shift: toggle the row off; else select it alone
    bool pressDragged_ = false;  // a drag started from the pressed row
};

}  // namespace studio
