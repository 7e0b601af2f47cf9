#pragma once
// The "Properties" window: the selection's script-visible properties grouped under five headings,
// one editing widget per value type, the attributes of a single selection, and the game settings
// when nothing is selected.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "studio/shell/base/PackageFiles.h"

namespace brivel {
class DataModel;
class Instance;
class Value;
struct PropertyInfo;
}  // namespace brivel

namespace studio {

struct StudioContext;

// The editing widget a property row gets, by the value type of the property as read.
enum class PropertyWidget : std::int32_t {
    Checkbox,        // boolean
    Number,          // number: a drag field
    Text,            // string
    ContentId,       // string named like a content id: the text field with a picker and a check line
    Vector2,         // two drag fields
    Vector3,         // three drag fields
    CFrame,          // position and orientation drag fields
    Color,           // colour editor
    EnumCombo,       // combo of the enum type's items
    Reference,       // instance reference picker
    BrickColorCombo, // palette combo
    UDim,            // scale and offset drag fields
    UDim2,           // two rows of scale and offset
    ReadOnlyText,    // any other type: its debug text
};

// The widget for a property whose value, as read, is `value`.
PropertyWidget propertyWidget(const brivel::PropertyInfo& property, const brivel::Value& value);
// True for a string property holding a content id: its name ends with "Id" or "ID", or is "Image".
bool isContentIdProperty(const std::string& name);
// The package paths whose lower-cased extension is one of `extensions`, in path order, leaving out
// everything under "terrain/".
std::vector<std::string> packageFilesWithExt(const PackageFiles& files, const char* const* extensions,
                                             std::size_t count);
// True for the properties the panel never lists.
bool hiddenProperty(const std::string& name);
// "Transform", "Appearance", "Text", "Behavior" or "Data".
const char* groupOf(const std::string& name);

// The studio's one properties panel. It keeps no copy of the scene: it reads the selection again
// every frame and changes it only through the editor, each widget interaction one undo step. An
// interaction in progress ends, leaving no step behind, when the selection changes or undo, redo
// or a new project replaces the data model. UI thread only.
class PropertiesPanel {
public:
    // A row of the last frame: a property (or, with `attribute` set, an attribute) with the
    // widget it got and the rectangle of that widget in screen pixels. The attributes' add row is
    // an attribute row with an empty name whose rectangle is its "Add" button's.
    struct Row {
        std::string name;
        PropertyWidget widget = PropertyWidget::ReadOnlyText;
        bool mixed = false;
        bool attribute = false;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        float buttonX = 0;  // an attribute row: the centre of its remove button "x"
    };

    bool editActive = false;   // an undo step opened by a widget of this panel is in progress
    bool editChanged = false;  // the widget changed a value since that step was opened
    std::string filter;        // the "Filter properties" box
    std::string newAttributeName;       // the add row's name
    std::int32_t newAttributeType = 0;  // the add row's type: 0 number, 1 string, 2 boolean
    std::string referenceFilter;        // the reference picker's filter, kept between openings

    // Draws the window; `open` is the shell's flag.
    void draw(StudioContext& context, bool* open);
    // One property row for the selection; true when a value was applied this frame.
    bool drawProperty(StudioContext& context, const brivel::PropertyInfo& property,
                      const std::vector<std::shared_ptr<brivel::Instance>>& selection);
    // The undo grouping rule for the widget just drawn.
    void trackEdit(StudioContext& context, const std::string& changeName, bool changed);
    // Assigns the value to each instance, logging each failure.
    void applyToAll(StudioContext& context, const std::string& property, const brivel::Value& value,
                    const std::vector<std::shared_ptr<brivel::Instance>>& instances);
    // The "Attributes" section of a single selected instance.
    void drawAttributes(StudioContext& context, const std::shared_ptr<brivel::Instance>& instance);
    // The game settings and project facts, when nothing is selected.
    void drawGameSettings(StudioContext& context);

    // The rows the last frame drew, in order.
    const std::vector<Row>& rowsShown() const { return shown_; }

private:
    // Opens a step for a pick, remembering what it belongs to.
    void beginStep(StudioContext& context, const std::string& changeName);
    // Ends an interaction whose selection or data model went away, without leaving a step behind.
    void endStaleEdit(StudioContext& context);
    void noteRow(const std::string& name, PropertyWidget widget, bool mixed, bool attribute);
    void drawRunNote(const brivel::Instance& script);
    // The reference picker's popup content; true with `picked` set when an entry was chosen.
    bool referencePicker(StudioContext& context, const std::shared_ptr<brivel::Instance>& current,
                         brivel::Value& picked);

    std::vector<Row> shown_;
    // What the open step belongs to: the data model and the selection it was opened at, and the
    // step's id.
    std::weak_ptr<brivel::DataModel> editModel_;
    std::uint64_t editSelection_ = 0;
    std::uint64_t editStep_ = 0;
};

}  // namespace studio
