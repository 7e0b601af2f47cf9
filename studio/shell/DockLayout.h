#pragma once
// The studio's panel layout: Dear ImGui 1.86 has no docking, so the panels sit in five fixed,
// resizable regions of the main window, each with a tab strip when it holds panels.
//
//   +------+-----------------+------------+
//   |      |                 |  RightTop  |
//   | Left |     Centre      |            |
//   |      |                 +------------+
//   |      +-----------------+ RightBottom|
//   |      |     Bottom      |            |
//   +------+-----------------+------------+
//
// A panel draws itself between ui::beginPanel and ui::endPanel instead of ImGui::Begin and
// ImGui::End. Only a region's front tab is drawn; any other panel of the region counts as a hidden
// tab and beginPanel returns false for it, as Begin does for a collapsed window. A region without
// panels gives its room to its neighbours; the centre always stays. The split ratios and the front
// tabs are kept in the Dear ImGui settings (the "[Studio][Layout]" entry of "layout.ini"). A panel
// is known by its window's identity, as Dear ImGui knows it: a name with "###" keeps its place and
// tab when the label before the "###" changes.
//
// Per frame, on the UI thread: begin(area), the panels, end(). Outside begin/end (and in tests
// that draw a panel alone) beginPanel is a plain Dear ImGui window.

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace studio::ui {

enum class DockRegion : int { Left = 0, Centre = 1, RightTop = 2, RightBottom = 3, Bottom = 4 };
inline constexpr int kDockRegionCount = 5;

// True while a popup is open, a modal among them. Dear ImGui 1.86 closes every popup over a
// window that takes the focus, and opening a popup at the root level closes the open ones: a
// focus or a new modal waits while this holds.
bool anyPopupOpen();

// The region a panel lives in by its window name: "Viewport" the centre; "Explorer" and "Brivel"
// right top; "Properties" right bottom; "Toolbox" and "Terrain Editor" left; "Output" and
// "Validation" bottom; any other name (script windows among them) the centre.
DockRegion homeRegionOf(std::string_view panelName);

// A screen rectangle in pixels.
struct DockRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// Split ratios, each the share of the split area the named side takes, as the default layout
// splits them: the right column of the whole width, the left column of what remains, the bottom
// of the height beside the left column, the lower right of the right column's height.
struct DockRatios {
    float right = 0.22f;
    float left = 0.2f;
    float bottom = 0.24f;
    float rightBottom = 0.55f;
};

class DockLayout {
public:
    DockLayout() = default;
    // Detaches from the settings of the context it was attached to, when that is still current.
    ~DockLayout();
    DockLayout(const DockLayout&) = delete;
    DockLayout& operator=(const DockLayout&) = delete;

    // Registers the layout's entry with the current Dear ImGui context's settings; call before
    // the settings are loaded. Once per context.
    void attach();
    // The default layout: default ratios, and no front tab chosen (each region then shows the
    // first of its panels to be drawn). Marks the settings as changed.
    void reset();
    // Sizes (splitter width, smallest region) are multiplied by this; the theme's scale.
    void setScale(float scale) { scale_ = scale; }

    // Starts a frame of the layout over the area (screen pixels): places the regions from the
    // panels the last frame drew, and draws the splitters between them, which the user drags.
    void begin(const DockRect& area);
    // Ends the frame: draws each region's tab strip (a click brings a tab to the front, the tab's
    // close button clears the panel's `open` flag).
    void end();

    // The panel calls: see ui::beginPanel. `region` overrides the panel's home region.
    bool beginPanel(const char* name, bool* open, DockRegion region, int windowFlags);
    void endPanel();

    // Makes the panel its region's front tab and gives its window the keyboard focus in the next
    // frame that draws it with no popup open (focusing a window would close the popups). A name the
    // last frame drew in no region is an ordinary window, which gets the focus when it exists, or,
    // while a popup is open, at the first begin() without one.
    void focusPanel(const char* name);

    DockRatios ratios;

    // What the layout shows, for the shell and for tests.
    const std::string& frontTab(DockRegion region) const;
    // The region's rectangle of the current frame (tab strip included); empty for a region
    // without panels.
    DockRect regionRect(DockRegion region) const;
    // The tab of the panel in its region's strip as the last finished frame drew it; empty when it
    // had none.
    DockRect tabRect(std::string_view name) const;
    // The names of the panels the last finished frame drew in the region, in drawing order.
    const std::vector<std::string>& tabsOf(DockRegion region) const;
    // The layout of the current context (between begin and end), or null.
    static DockLayout* current();

    // The "[Studio][Layout]" entry's lines, and reading one line of it back.
    std::string settingsText() const;
    void readSettingsLine(std::string_view line);

private:
    struct Region {
        DockRect rect;                        // this frame's rectangle, tab strip included
        std::string front;                    // the front tab's name
        std::vector<std::string> lastTabs;    // panels drawn last frame, in order
        std::vector<std::string> tabs;        // panels drawn this frame, in order
        std::vector<bool*> openFlags;         // each drawn panel's flag, parallel to `tabs`
        std::vector<DockRect> tabRects;       // the strip's tabs as last drawn, parallel to `lastTabs`
        bool selectFront = true;              // the tab strip must be told the front tab
    };
    struct OpenPanel {
        bool begun = false;  // ImGui::Begin was called and needs its End
    };

    void placeRegions(const DockRect& area);
    void drawSplitters(const DockRect& area);
    void drawTabStrip(int index);
    float splitterSize() const;
    float minimumSize() const;
    void markChanged();

    std::array<Region, kDockRegionCount> regions_;
    std::vector<OpenPanel> openPanels_;
    std::string focusRequest_;    // the panel to give the keyboard focus when it is next drawn
    int focusRequestFrames_ = 0;  // frames the request still waits for its panel
    std::string windowFocusRequest_;  // an ordinary window to focus once no popup is open
    DockRect area_;
    float scale_ = 1.0f;
    bool inFrame_ = false;
    ImGuiContext* context_ = nullptr;
};

// The text of a layout file as Dear ImGui may be given it: a "[Table]" entry whose column count
// lies outside 1 to 64 is left out with its lines, and so is a line of a table entry that orders
// a column outside the entry's columns. Dear ImGui 1.86 sizes a table's record by that count and
// indexes by that order unchecked, so a hand-made or damaged file would write outside its memory
// (it never writes such entries itself). Everything else stays byte for byte.
std::string readableLayoutText(std::string_view text);

// Begins a panel window: with a current layout, in its home region (or `region`), returning false
// (draw nothing more) when it is not its region's front tab; without one, ImGui::Begin(name,
// open, windowFlags). Always pair with endPanel, whatever it returned.
bool beginPanel(const char* name, bool* open, int windowFlags = 0);
bool beginPanel(const char* name, bool* open, DockRegion region, int windowFlags = 0);
void endPanel();

}  // namespace studio::ui
