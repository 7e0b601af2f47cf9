// Defaults, property lists and flags of the user-interface classes as created by name.
#include <cmath>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiBase.h"
#include "classes/GuiText.h"
#include "gui_test_support.h"

namespace brivel {
namespace {

using guitest::create;
using guitest::item;

const Color3 kWhite{1, 1, 1};
const Color3 kBlack{0, 0, 0};
const Color3 kBorder{27.0 / 255.0, 42.0 / 255.0, 53.0 / 255.0};

struct DefaultCase {
    const char* className;
    const char* property;
    Value expected;
};

TEST(GuiDefaults, NewObjectsReportTheirDefaults) {
    const std::vector<DefaultCase> cases = {
        {"Frame", "Name", "Frame"},
        {"Frame", "ClassName", "Frame"},
        {"Frame", "AbsolutePosition", Vec2{0, 0}},
        {"Frame", "AbsoluteSize", Vec2{0, 0}},
        {"Frame", "AbsoluteRotation", 0.0},
        {"Frame", "Position", UDim2{}},
        {"Frame", "Size", UDim2{}},
        {"Frame", "AnchorPoint", Vec2{0, 0}},
        {"Frame", "Rotation", 0.0},
        {"Frame", "BackgroundColor3", kWhite},
        {"Frame", "BackgroundTransparency", 0.0},
        {"Frame", "BorderColor3", kBorder},
        {"Frame", "BorderSizePixel", 1.0},
        {"Frame", "Visible", true},
        {"Frame", "ZIndex", 1.0},
        {"Frame", "LayoutOrder", 0.0},
        {"Frame", "AutomaticSize", item("AutomaticSize", "None")},
        {"Frame", "ClipsDescendants", false},
        {"ScreenGui", "Name", "ScreenGui"},
        {"ScreenGui", "Enabled", true},
        {"ScreenGui", "DisplayOrder", 0.0},
        {"ScreenGui", "IgnoreGuiInset", false},
        {"ScreenGui", "ResetOnSpawn", true},
        {"ScreenGui", "ZIndexBehavior", item("ZIndexBehavior", "Sibling")},
        {"ScreenGui", "AbsoluteSize", Vec2{0, 0}},
        {"TextLabel", "Text", "Label"},
        {"TextLabel", "TextColor3", kBlack},
        {"TextLabel", "TextSize", 14.0},
        {"TextLabel", "TextTransparency", 0.0},
        {"TextLabel", "TextXAlignment", item("TextXAlignment", "Center")},
        {"TextLabel", "TextYAlignment", item("TextYAlignment", "Center")},
        {"TextLabel", "TextWrapped", false},
        {"TextLabel", "TextScaled", false},
        {"TextLabel", "Font", item("Font", "SourceSans")},
        {"TextLabel", "TextStrokeColor3", kBlack},
        {"TextLabel", "TextStrokeTransparency", 1.0},
        {"TextLabel", "LineHeight", 1.0},
        {"TextLabel", "TextBounds", Vec2{0, 0}},
        {"TextLabel", "BackgroundColor3", kWhite},
        {"TextLabel", "BorderSizePixel", 1.0},
        {"TextButton", "Name", "TextButton"},
        {"TextButton", "Text", "Button"},
        {"TextButton", "TextSize", 14.0},
        {"TextButton", "Font", item("Font", "SourceSans")},
        {"TextButton", "TextStrokeTransparency", 1.0},
        {"TextButton", "AutoButtonColor", true},
        {"TextButton", "Modal", false},
        {"TextButton", "Selected", false},
        {"TextBox", "Name", "TextBox"},
        {"TextBox", "Text", "TextBox"},
        {"TextBox", "PlaceholderText", ""},
        {"TextBox", "PlaceholderColor3", Color3{0.7, 0.7, 0.7}},
        {"TextBox", "TextSize", 14.0},
        {"TextBox", "Font", item("Font", "SourceSans")},
        {"TextBox", "TextXAlignment", item("TextXAlignment", "Center")},
        {"TextBox", "TextYAlignment", item("TextYAlignment", "Center")},
        {"TextBox", "TextStrokeTransparency", 1.0},
        {"TextBox", "LineHeight", 1.0},
        {"TextBox", "ClearTextOnFocus", true},
        {"TextBox", "TextEditable", true},
        {"TextBox", "MultiLine", false},
        {"ImageLabel", "Image", ""},
        {"ImageLabel", "ImageColor3", kWhite},
        {"ImageLabel", "ImageTransparency", 0.0},
        {"ImageLabel", "ScaleType", item("ScaleType", "Stretch")},
        {"ImageLabel", "ImageRectOffset", Vec2{0, 0}},
        {"ImageLabel", "ImageRectSize", Vec2{0, 0}},
        {"ImageLabel", "ClipsDescendants", false},
        {"ImageButton", "Image", ""},
        {"ImageButton", "ImageColor3", kWhite},
        {"ImageButton", "ScaleType", item("ScaleType", "Stretch")},
        {"ImageButton", "ImageTransparency", 0.0},
        {"ImageButton", "ImageRectOffset", Vec2{0, 0}},
        {"ImageButton", "ImageRectSize", Vec2{0, 0}},
        {"ImageButton", "AutoButtonColor", true},
        {"ImageButton", "Modal", false},
        {"ImageButton", "Selected", false},
        {"ScrollingFrame", "CanvasSize", UDim2{{0, 0}, {2, 0}}},
        {"ScrollingFrame", "CanvasPosition", Vec2{0, 0}},
        {"ScrollingFrame", "ScrollBarThickness", 12.0},
        {"ScrollingFrame", "ScrollBarImageColor3", kBlack},
        {"ScrollingFrame", "ScrollBarImageTransparency", 0.0},
        {"ScrollingFrame", "ScrollingEnabled", true},
        {"ScrollingFrame", "ScrollingDirection", item("ScrollingDirection", "XY")},
        {"ScrollingFrame", "AutomaticCanvasSize", item("AutomaticSize", "None")},
        {"ScrollingFrame", "AbsoluteCanvasSize", Vec2{0, 0}},
        {"ScrollingFrame", "AbsoluteWindowSize", Vec2{0, 0}},
        {"ScrollingFrame", "ClipsDescendants", true},
        {"UIListLayout", "Padding", UDim{0, 0}},
        {"UIListLayout", "FillDirection", item("FillDirection", "Vertical")},
        {"UIListLayout", "HorizontalAlignment", item("HorizontalAlignment", "Left")},
        {"UIListLayout", "VerticalAlignment", item("VerticalAlignment", "Top")},
        {"UIListLayout", "SortOrder", item("SortOrder", "LayoutOrder")},
        {"UIListLayout", "AbsoluteContentSize", Vec2{0, 0}},
        {"UIPadding", "PaddingTop", UDim{0, 0}},
        {"UIPadding", "PaddingBottom", UDim{0, 0}},
        {"UIPadding", "PaddingLeft", UDim{0, 0}},
        {"UIPadding", "PaddingRight", UDim{0, 0}},
        {"UICorner", "CornerRadius", UDim{0, 8}},
        {"UIStroke", "Color", kBlack},
        {"UIStroke", "Thickness", 1.0},
        {"UIStroke", "Transparency", 0.0},
        {"UIStroke", "Enabled", true},
        {"UIStroke", "ApplyStrokeMode", item("ApplyStrokeMode", "Contextual")},
        {"Attachment", "CFrame", CFrame{}},
        {"Attachment", "Visible", false},
        {"Attachment", "Position", Vec3{0, 0, 0}},
        {"Attachment", "Orientation", Vec3{0, 0, 0}},
        {"Attachment", "WorldCFrame", CFrame{}},
        {"Attachment", "WorldPosition", Vec3{0, 0, 0}},
        {"PlayerGui", "Name", "PlayerGui"},
        {"GuiService", "Name", "GuiService"},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.property);
        auto instance = create(c.className);
        Value actual = instance->getProperty(c.property);
        EXPECT_TRUE(actual == c.expected) << actual.debugString() << " != " << c.expected.debugString();
    }
}

TEST(GuiDefaults, ActiveStartsTrueOnlyForButtonsBoxesAndScrollingFrames) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Frame", false},     {"TextLabel", false},  {"ImageLabel", false},     {"TextButton", true},
        {"ImageButton", true}, {"TextBox", true},    {"ScrollingFrame", true},
    };
    for (const auto& [className, active] : cases) {
        SCOPED_TRACE(className);
        auto object = create<GuiObject>(className);
        EXPECT_EQ(object->Active, active);
        EXPECT_TRUE(object->getProperty("Active") == Value(active));
    }
}

TEST(GuiDefaults, GuiServiceStartsWithoutFocusAndWithTheStandardInset) {
    auto service = create<GuiService>("GuiService");
    EXPECT_TRUE(service->focusedTextBox.expired());
    EXPECT_EQ(service->topInset, 56.0);
    EXPECT_TRUE(service->classInfo().isService);
}

// Every getter returns a value of its property's registered kind, and enum properties name
// their enum type, so no registration passes the wrong ValueType or enum name.
TEST(GuiDefaults, EveryPropertyReadsAsItsRegisteredKind) {
    const char* classes[] = {"ScreenGui",      "Frame",        "TextLabel", "TextButton", "TextBox",
                             "ImageLabel",     "ImageButton",  "ScrollingFrame", "UIListLayout",
                             "UIPadding",      "UICorner",     "UIStroke",  "Attachment"};
    for (const char* className : classes) {
        auto instance = create(className);
        std::vector<const PropertyInfo*> properties;
        instance->classInfo().collectProperties(properties);
        for (const PropertyInfo* property : properties) {
            if (property->name == "Parent") continue;  // nil until parented
            SCOPED_TRACE(std::string(className) + "." + property->name);
            Value value = property->getter(*instance);
            EXPECT_EQ(value.type(), property->type);
            if (property->type == ValueType::EnumItem) {
                ASSERT_NE(property->enumType, nullptr);
                EXPECT_EQ(value.get<EnumValue>().type, property->enumType);
            } else {
                EXPECT_EQ(property->enumType, nullptr);
            }
        }
    }
}

// Laid-out values keep their setters for the engine and are closed to scripts; the attachment's
// world values have no setter at all; everything else is open.
TEST(GuiDefaults, AccessFlagsMatchTheRunTimeValues) {
    const std::set<std::string> scriptReadOnly = {"AbsolutePosition",   "AbsoluteSize",       "AbsoluteRotation",
                                                  "TextBounds",         "AbsoluteCanvasSize", "AbsoluteWindowSize",
                                                  "AbsoluteContentSize"};
    const std::set<std::string> readOnly = {"WorldCFrame", "WorldPosition"};
    const char* classes[] = {"GuiBase2d", "ScreenGui",   "GuiObject",   "GuiButton",      "TextLabel",
                             "TextButton", "TextBox",    "ImageLabel",  "ImageButton",    "ScrollingFrame",
                             "UIListLayout", "UIPadding", "UICorner",   "UIStroke",       "Attachment"};
    size_t seen = 0;
    for (const char* className : classes) {
        const ClassInfo* info = ClassRegistry::find(className);
        ASSERT_NE(info, nullptr) << className;
        for (const PropertyInfo& property : info->properties) {
            SCOPED_TRACE(std::string(className) + "." + property.name);
            EXPECT_EQ(property.scriptReadOnly, scriptReadOnly.count(property.name) == 1);
            EXPECT_EQ(static_cast<bool>(property.setter), readOnly.count(property.name) == 0);
            ++seen;
        }
    }
    // 3 + 5 + 14 + 3 + 13 * 3 + 5 + 6 * 2 + 10 + 6 + 4 + 1 + 5 + 6
    EXPECT_EQ(seen, 113u);
}

std::vector<std::string> propertyNames(const char* className) {
    std::vector<const PropertyInfo*> properties;
    ClassRegistry::find(className)->collectProperties(properties);
    std::vector<std::string> names;
    for (const PropertyInfo* property : properties) names.push_back(property->name);
    return names;
}

std::vector<std::string> instanceProperties() {
    std::vector<std::string> names;
    for (const PropertyInfo& property : ClassRegistry::find("Instance")->properties) names.push_back(property.name);
    return names;
}

const std::vector<std::string> kGuiObjectProperties = {
    "AbsolutePosition", "AbsoluteSize",     "AbsoluteRotation", "Position",    "Size",
    "AnchorPoint",      "Rotation",         "BackgroundColor3", "BackgroundTransparency",
    "BorderColor3",     "BorderSizePixel",  "Visible",          "ZIndex",      "LayoutOrder",
    "AutomaticSize",    "ClipsDescendants", "Active"};

TEST(GuiDefaults, FramePropertiesComeInRegistrationOrder) {
    std::vector<std::string> expected = instanceProperties();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front(), "Name");
    expected.insert(expected.end(), kGuiObjectProperties.begin(), kGuiObjectProperties.end());
    EXPECT_EQ(propertyNames("Frame"), expected);
}

TEST(GuiDefaults, TextButtonPropertiesComeInRegistrationOrder) {
    std::vector<std::string> expected = instanceProperties();
    expected.insert(expected.end(), kGuiObjectProperties.begin(), kGuiObjectProperties.end());
    for (const char* name : {"AutoButtonColor", "Modal", "Selected", "Text", "TextColor3", "TextSize",
                             "TextTransparency", "TextXAlignment", "TextYAlignment", "TextWrapped", "TextScaled",
                             "Font", "TextStrokeColor3", "TextStrokeTransparency", "LineHeight", "TextBounds"}) {
        expected.push_back(name);
    }
    EXPECT_EQ(propertyNames("TextButton"), expected);
}

std::vector<std::string> ownProperties(const char* className) {
    std::vector<std::string> names;
    for (const PropertyInfo& property : ClassRegistry::find(className)->properties) names.push_back(property.name);
    return names;
}

// Each class's own properties, in the order they are registered (and listed to users).
TEST(GuiDefaults, OwnPropertiesOfEveryClassComeInRegistrationOrder) {
    const std::vector<std::string> text = {"Text",           "TextColor3",       "TextSize",
                                           "TextTransparency", "TextXAlignment", "TextYAlignment",
                                           "TextWrapped",    "TextScaled",       "Font",
                                           "TextStrokeColor3", "TextStrokeTransparency", "LineHeight",
                                           "TextBounds"};
    const std::vector<std::string> image = {"Image",     "ImageColor3",     "ImageTransparency",
                                            "ScaleType", "ImageRectOffset", "ImageRectSize"};
    std::vector<std::string> box = text;
    for (const char* name : {"PlaceholderText", "PlaceholderColor3", "ClearTextOnFocus", "TextEditable", "MultiLine"}) {
        box.push_back(name);
    }
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"PlayerGui", {}},
        {"GuiService", {}},
        {"GuiBase2d", {"AbsolutePosition", "AbsoluteSize", "AbsoluteRotation"}},
        {"ScreenGui", {"Enabled", "DisplayOrder", "IgnoreGuiInset", "ResetOnSpawn", "ZIndexBehavior"}},
        {"GuiObject", std::vector<std::string>(kGuiObjectProperties.begin() + 3, kGuiObjectProperties.end())},
        {"GuiButton", {"AutoButtonColor", "Modal", "Selected"}},
        {"Frame", {}},
        {"TextLabel", text},
        {"TextButton", text},
        {"TextBox", box},
        {"ImageLabel", image},
        {"ImageButton", image},
        {"ScrollingFrame",
         {"CanvasSize", "CanvasPosition", "ScrollBarThickness", "ScrollBarImageColor3", "ScrollBarImageTransparency",
          "ScrollingEnabled", "ScrollingDirection", "AutomaticCanvasSize", "AbsoluteCanvasSize",
          "AbsoluteWindowSize"}},
        {"UIComponent", {}},
        {"UILayout", {}},
        {"UIListLayout",
         {"Padding", "FillDirection", "HorizontalAlignment", "VerticalAlignment", "SortOrder", "AbsoluteContentSize"}},
        {"UIPadding", {"PaddingTop", "PaddingBottom", "PaddingLeft", "PaddingRight"}},
        {"UICorner", {"CornerRadius"}},
        {"UIStroke", {"Color", "Thickness", "Transparency", "Enabled", "ApplyStrokeMode"}},
        {"Attachment", {"CFrame", "Visible", "Position", "Orientation", "WorldCFrame", "WorldPosition"}},
    };
    for (const auto& [className, expected] : cases) EXPECT_EQ(ownProperties(className), expected) << className;
}

std::vector<std::string> ownEvents(const char* className) {
    std::vector<std::string> names;
    for (const EventInfo& event : ClassRegistry::find(className)->events) names.push_back(event.name);
    return names;
}

TEST(GuiDefaults, EventsComeInRegistrationOrderAndReachTheirSignals) {
    EXPECT_EQ(ownEvents("GuiObject"),
              (std::vector<std::string>{"MouseEnter", "MouseLeave", "MouseMoved", "MouseWheelForward",
                                        "MouseWheelBackward", "InputBegan", "InputEnded", "InputChanged"}));
    EXPECT_EQ(ownEvents("GuiButton"),
              (std::vector<std::string>{"MouseButton1Click", "MouseButton1Down", "MouseButton1Up",
                                        "MouseButton2Click", "MouseButton2Down", "MouseButton2Up", "Activated"}));
    EXPECT_EQ(ownEvents("TextBox"), (std::vector<std::string>{"Focused", "FocusLost"}));
    for (const char* className : {"ScreenGui", "Frame", "TextLabel", "TextButton", "ImageLabel", "ImageButton",
                                  "ScrollingFrame", "UIComponent", "UILayout", "UIListLayout", "UIPadding",
                                  "UICorner", "UIStroke", "Attachment", "GuiService", "GuiBase2d"}) {
        EXPECT_TRUE(ownEvents(className).empty()) << className;
    }

    auto box = create<TextBox>("TextBox");
    EXPECT_EQ(box->findEvent("FocusLost"), &box->FocusLost);
    EXPECT_EQ(box->findEvent("InputBegan"), &box->InputBegan);
    auto button = create<GuiButton>("ImageButton");
    EXPECT_EQ(button->findEvent("Activated"), &button->Activated);
    EXPECT_EQ(button->findEvent("MouseButton2Up"), &button->MouseButton2Up);
    EXPECT_EQ(create("ImageLabel")->findEvent("Activated"), nullptr);
}

}  // namespace
}  // namespace brivel
