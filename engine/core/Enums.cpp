#include "core/Enums.h"

#include <initializer_list>
#include <utility>

namespace brivel {

namespace {

void addType(std::vector<EnumType>& types, const char* name, std::initializer_list<EnumItemInfo> items) {
    types.push_back(EnumType{name, std::vector<EnumItemInfo>(items)});
}

EnumType buildKeyCode() {
    EnumType type{"KeyCode",
                  {{"Unknown", 0},       {"Backspace", 8},     {"Tab", 9},            {"Return", 13},
                   {"Escape", 27},       {"Space", 32},        {"Zero", 48},          {"One", 49},
                   {"Two", 50},          {"Three", 51},        {"Four", 52},          {"Five", 53},
                   {"Six", 54},          {"Seven", 55},        {"Eight", 56},         {"Nine", 57},
                   {"Delete", 127},      {"Up", 273},          {"Down", 274},         {"Right", 275},
                   {"Left", 276},        {"Insert", 277},      {"Home", 278},         {"End", 279},
                   {"PageUp", 280},      {"PageDown", 281},    {"RightShift", 303},   {"LeftShift", 304},
                   {"RightControl", 305}, {"LeftControl", 306}, {"RightAlt", 307},    {"LeftAlt", 308}}};
    // Letters carry their lower-case ASCII code, which is what the window reports for them.
    for (int code = 97; code <= 122; ++code)
        type.items.push_back({std::string(1, char(code - 32)), code});
    for (int code = 282; code <= 293; ++code)
        type.items.push_back({"F" + std::to_string(code - 281), code});
    return type;
}

std::vector<EnumType> buildEnums() {
    std::vector<EnumType> types;
    types.reserve(27);
    addType(types, "PartType", {{"Ball", 0}, {"Block", 1}, {"Cylinder", 2}, {"Wedge", 3}});
    addType(types, "Material",
            {{"Plastic", 256},      {"SmoothPlastic", 272}, {"Neon", 288},          {"Wood", 512},
             {"WoodPlanks", 528},   {"Marble", 784},        {"Slate", 800},         {"Concrete", 816},
             {"Granite", 832},      {"Brick", 848},         {"Pebble", 864},        {"Cobblestone", 880},
             {"CorrodedMetal", 1040}, {"DiamondPlate", 1056}, {"Foil", 1072},       {"Metal", 1088},
             {"Grass", 1280},       {"Sand", 1296},         {"Fabric", 1312},       {"Ice", 1536},
             {"Glass", 1568},       {"Air", 1792}});
    addType(types, "CameraType",
            {{"Fixed", 0}, {"Attach", 1}, {"Watch", 2}, {"Track", 3}, {"Follow", 4}, {"Custom", 5},
             {"Scriptable", 6}, {"Orbital", 7}});
    addType(types, "HumanoidStateType",
            {{"FallingDown", 0}, {"Ragdoll", 1}, {"GettingUp", 2}, {"Jumping", 3}, {"Swimming", 4},
             {"Freefall", 5}, {"Flying", 6}, {"Landed", 7}, {"Running", 8}, {"RunningNoPhysics", 10},
             {"StrafingNoPhysics", 11}, {"Climbing", 12}, {"Seated", 13}, {"PlatformStanding", 14},
             {"Dead", 15}, {"Physics", 16}, {"None", 18}});
    addType(types, "UserInputType",
            {{"MouseButton1", 0}, {"MouseButton2", 1}, {"MouseButton3", 2}, {"MouseWheel", 3},
             {"MouseMovement", 4}, {"Touch", 7}, {"Keyboard", 8}, {"Focus", 9}, {"Gamepad1", 12},
             {"TextInput", 20}, {"None", 22}});
    addType(types, "UserInputState", {{"Begin", 0}, {"Change", 1}, {"End", 2}, {"Cancel", 3}, {"None", 4}});
    addType(types, "MouseBehavior", {{"Default", 0}, {"LockCenter", 1}, {"LockCurrentPosition", 2}});
    addType(types, "RaycastFilterType", {{"Exclude", 0}, {"Include", 1}});
    addType(types, "AnimationPriority",
            {{"Idle", 0}, {"Movement", 1}, {"Action", 2}, {"Action2", 3}, {"Action3", 4}, {"Action4", 5},
             {"Core", 1000}});
    addType(types, "RunContext", {{"Legacy", 0}, {"Server", 1}, {"Client", 2}});
    addType(types, "EasingStyle",
            {{"Linear", 0}, {"Sine", 1}, {"Back", 2}, {"Quad", 3}, {"Quart", 4}, {"Quint", 5}, {"Bounce", 6},
             {"Elastic", 7}, {"Exponential", 8}, {"Circular", 9}, {"Cubic", 10}});
    addType(types, "EasingDirection", {{"In", 0}, {"Out", 1}, {"InOut", 2}});
    addType(types, "PlaybackState",
            {{"Begin", 0}, {"Delayed", 1}, {"Playing", 2}, {"Paused", 3}, {"Completed", 4}, {"Cancelled", 5}});
    addType(types, "NormalId",
            {{"Right", 0}, {"Top", 1}, {"Back", 2}, {"Left", 3}, {"Bottom", 4}, {"Front", 5}});
    addType(types, "AutomaticSize", {{"None", 0}, {"X", 1}, {"Y", 2}, {"XY", 3}});
    addType(types, "FillDirection", {{"Horizontal", 0}, {"Vertical", 1}});
    addType(types, "HorizontalAlignment", {{"Center", 0}, {"Left", 1}, {"Right", 2}});
    addType(types, "VerticalAlignment", {{"Center", 0}, {"Top", 1}, {"Bottom", 2}});
    addType(types, "SortOrder", {{"Name", 0}, {"Custom", 1}, {"LayoutOrder", 2}});
    addType(types, "TextXAlignment", {{"Left", 0}, {"Right", 1}, {"Center", 2}});
    addType(types, "TextYAlignment", {{"Top", 0}, {"Center", 1}, {"Bottom", 2}});
    addType(types, "ScaleType", {{"Stretch", 0}, {"Slice", 1}, {"Tile", 2}, {"Fit", 3}, {"Crop", 4}});
    addType(types, "ScrollingDirection", {{"X", 1}, {"Y", 2}, {"XY", 4}});
    addType(types, "ApplyStrokeMode", {{"Contextual", 0}, {"Border", 1}});
    addType(types, "ZIndexBehavior", {{"Global", 0}, {"Sibling", 1}});
    addType(types, "Font",
            {{"Legacy", 0},           {"Arial", 1},            {"ArialBold", 2},        {"SourceSans", 3},
             {"SourceSansBold", 4},   {"SourceSansLight", 5},  {"SourceSansItalic", 6}, {"Code", 10},
             {"Highway", 11},         {"SciFi", 12},           {"Arcade", 13},          {"Fantasy", 14},
             {"Antique", 15},         {"SourceSansSemibold", 16}, {"Gotham", 17},       {"GothamMedium", 18},
             {"GothamBold", 19},      {"GothamBlack", 20},     {"FredokaOne", 26},      {"Nunito", 35},
             {"Oswald", 36},          {"Roboto", 39},          {"RobotoCondensed", 40}, {"RobotoMono", 41},
             {"Ubuntu", 45},          {"BuilderSans", 46},     {"BuilderSansMedium", 47}, {"BuilderSansBold", 48},
             {"BuilderSansExtraBold", 49}});
    types.push_back(buildKeyCode());
    return types;
}

// Built once under the language's guarded initialisation; never changed afterwards, so the
// addresses of types and items stay valid for the whole run.
const std::vector<EnumType>& catalogue() {
    static const std::vector<EnumType> types = buildEnums();
    return types;
}

} // namespace

const EnumItemInfo* EnumType::byName(std::string_view itemName) const {
    for (const EnumItemInfo& item : items)
        if (item.name == itemName)
            return &item;
    return nullptr;
}

const EnumItemInfo* EnumType::byValue(int value) const {
    for (const EnumItemInfo& item : items)
        if (item.value == value)
            return &item;
    return nullptr;
}

const EnumType* Enums::find(std::string_view name) {
    for (const EnumType& type : catalogue())
        if (type.name == name)
            return &type;
    return nullptr;
}

const std::vector<const EnumType*>& Enums::all() {
    static const std::vector<const EnumType*> list = [] {
        std::vector<const EnumType*> pointers;
        for (const EnumType& type : catalogue())
            pointers.push_back(&type);
        return pointers;
    }();
    return list;
}

} // namespace brivel
