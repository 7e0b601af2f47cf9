// Assignments to the user-interface properties: rounding, change firing, blocks and catalogue
// shape.
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiBase.h"
#include "classes/GuiImage.h"
#include "classes/GuiText.h"
#include "classes/ScrollingFrame.h"
#include "classes/UIComponents.h"
#include "core/ScriptError.h"
#include "gui_test_support.h"

namespace brivel {
namespace {

using guitest::ChangeLog;
using guitest::create;
using guitest::item;
using Names = std::vector<std::string>;

TEST(GuiProperties, IntegerPropertiesRoundHalvesAwayFromZero) {
    struct Case {
        double assigned;
        double stored;
    };
    const Case cases[] = {{2.5, 3}, {-2.5, -3}, {1.4, 1}, {-1.6, -2}, {7, 7}};
    const std::pair<const char*, const char*> properties[] = {
        {"ScreenGui", "DisplayOrder"}, {"Frame", "ZIndex"}, {"Frame", "LayoutOrder"}};
    for (const auto& [className, property] : properties) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(className) + "." + property + " = " + std::to_string(c.assigned));
            auto object = create(className);
            object->setProperty(property, c.assigned);
            EXPECT_TRUE(object->getProperty(property) == Value(c.stored));
            // The same integer again, or a number rounding to it, changes nothing.
            ChangeLog log(*object);
            object->setProperty(property, c.stored);
            object->setProperty(property, c.stored + 0.4);
            EXPECT_EQ(log.names, Names{});
        }
    }
}

TEST(GuiProperties, IntegerPropertiesTakeNaNAndHugeNumbersWithoutOverflow) {
    auto frame = create<GuiObject>("Frame");
    frame->setProperty("ZIndex", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(frame->ZIndex, 0);
    frame->setProperty("ZIndex", 1e300);
    EXPECT_EQ(frame->ZIndex, std::numeric_limits<int32_t>::max());
    frame->setProperty("LayoutOrder", -std::numeric_limits<double>::infinity());
    EXPECT_EQ(frame->LayoutOrder, std::numeric_limits<int32_t>::min());
}

TEST(GuiProperties, EqualValuesFireNothingAndNaNFiresEveryTime) {
    const std::pair<const char*, const char*> properties[] = {
        {"Frame", "BackgroundTransparency"}, {"ImageLabel", "ImageTransparency"},
        {"TextLabel", "TextSize"},           {"UIStroke", "Thickness"}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [className, property] : properties) {
        SCOPED_TRACE(std::string(className) + "." + property);
        auto object = create(className);
        const Value current = object->getProperty(property);
        ChangeLog log(*object);
        object->setProperty(property, current);
        EXPECT_EQ(log.take(), Names{});
        for (int i = 0; i < 3; ++i) object->setProperty(property, nan);
        EXPECT_EQ(log.take(), Names(3, property));
        EXPECT_TRUE(std::isnan(object->getProperty(property).get<double>()));
    }
}

TEST(GuiProperties, VectorComponentsCompareByIeeeEquality) {
    auto frame = create("Frame");
    ChangeLog log(*frame);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    frame->setProperty("Size", UDim2{{0, 10}, {0, 20}});
    frame->setProperty("Size", UDim2{{0, 10}, {0, 20}});
    frame->setProperty("AnchorPoint", Vec2{0.5, nan});
    frame->setProperty("AnchorPoint", Vec2{0.5, nan});
    frame->setProperty("BackgroundColor3", Color3{1, 1, 1});
    EXPECT_EQ(log.names, (Names{"Size", "AnchorPoint", "AnchorPoint"}));
}

TEST(GuiProperties, EnumSettersCompareOnlyTheItemNumber) {
    auto screen = create<ScreenGui>("ScreenGui");
    const PropertyInfo* behavior = screen->classInfo().findProperty("ZIndexBehavior");
    ChangeLog log(*screen);
    // Sibling is 1; so is TextYAlignment.Center, an item of another enum with the same number.
    behavior->setter(*screen, item("TextYAlignment", "Center"));
    EXPECT_EQ(log.take(), Names{});
    behavior->setter(*screen, item("TextYAlignment", "Top"));
    EXPECT_EQ(log.take(), Names{"ZIndexBehavior"});
    EXPECT_EQ(screen->ZIndexBehavior, 0);
    // Read back with the property's own enum type, whatever type was stored.
    EXPECT_TRUE(screen->getProperty("ZIndexBehavior") == item("ZIndexBehavior", "Global"));

    // By name, the catalogue converts first: an item of another type is refused.
    EXPECT_THROW(screen->setProperty("ZIndexBehavior", item("TextYAlignment", "Center")), ScriptError);
    screen->setProperty("ZIndexBehavior", item("ZIndexBehavior", "Sibling"));
    EXPECT_EQ(log.take(), Names{"ZIndexBehavior"});
    EXPECT_EQ(screen->ZIndexBehavior, 1);

    auto scrolling = create("ScrollingFrame");
    EXPECT_EQ(scrolling->getProperty("AutomaticCanvasSize").get<EnumValue>().type->name, "AutomaticSize");
}

TEST(GuiProperties, TextIsComparedByBytesAndKeptPerInstance) {
    auto first = create<TextLabel>("TextLabel");
    auto second = create<TextLabel>("TextLabel");
    ChangeLog log(*first);
    first->setProperty("Text", "Label");
    EXPECT_EQ(log.take(), Names{});
    first->setProperty("Text", "label");
    EXPECT_EQ(log.take(), Names{"Text"});
    EXPECT_EQ(first->Text, "label");
    EXPECT_EQ(second->Text, "Label");
    // Bytes after a NUL count too.
    first->setProperty("Text", std::string("label\0x", 7));
    EXPECT_EQ(log.take(), Names{"Text"});

    auto button = create<TextButton>("TextButton");
    ChangeLog buttonLog(*button);
    int ownSignal = 0;
    Connection connection =
        button->propertyChangedSignal("Text")->add([&ownSignal](const std::vector<Value>&) { ++ownSignal; });
    button->setProperty("Text", "Go");
    EXPECT_EQ(button->Text, "Go");
    EXPECT_EQ(buttonLog.names, Names{"Text"});
    EXPECT_EQ(ownSignal, 1);
    connection.disconnect();
}

TEST(GuiProperties, TextNumbersAreStoredUnclamped) {
    auto label = create<TextLabel>("TextLabel");
    ChangeLog log(*label);
    label->setProperty("TextSize", 14.0);
    label->setProperty("TextSize", 0.0);
    label->setProperty("TextSize", -3.0);
    label->setProperty("TextStrokeTransparency", 7.0);
    EXPECT_EQ(label->TextSize, -3.0);
    EXPECT_EQ(label->TextStrokeTransparency, 7.0);
    EXPECT_EQ(log.names, (Names{"TextSize", "TextSize", "TextStrokeTransparency"}));
}

TEST(GuiProperties, EachTextClassHasItsOwnTextRecords) {
    for (const char* className : {"TextLabel", "TextButton", "TextBox"}) {
        const ClassInfo* info = ClassRegistry::find(className);
        const PropertyInfo* text = info->findProperty("Text");
        ASSERT_NE(text, nullptr) << className;
        EXPECT_TRUE(&info->properties.front() <= text && text <= &info->properties.back()) << className;
    }
    for (const char* className : {"ImageLabel", "ImageButton"}) {
        const ClassInfo* info = ClassRegistry::find(className);
        const PropertyInfo* image = info->findProperty("Image");
        ASSERT_NE(image, nullptr) << className;
        EXPECT_TRUE(&info->properties.front() <= image && image <= &info->properties.back()) << className;
    }
    EXPECT_EQ(ClassRegistry::find("Frame")->findProperty("Text"), nullptr);
    EXPECT_EQ(ClassRegistry::find("TextLabel")->findProperty("Image"), nullptr);
}

TEST(GuiProperties, BlocksAreReachedByCrossCast) {
    struct Case {
        const char* className;
        bool text;
        bool image;
    };
    const Case cases[] = {{"Frame", false, false},      {"TextLabel", true, false},  {"TextButton", true, false},
                          {"TextBox", true, false},     {"ImageLabel", false, true}, {"ImageButton", false, true},
                          {"ScrollingFrame", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        auto object = create<GuiObject>(c.className);
        auto* text = dynamic_cast<TextProps*>(object.get());
        auto* image = dynamic_cast<ImageProps*>(object.get());
        EXPECT_EQ(text != nullptr, c.text);
        EXPECT_EQ(image != nullptr, c.image);
        if (text) {
            object->setProperty("TextColor3", Color3{1, 0, 0});
            EXPECT_EQ(text->TextColor3, (Color3{1, 0, 0}));
        }
        if (image) {
            object->setProperty("ImageRectSize", Vec2{16, 8});
            EXPECT_EQ(image->ImageRectSize, (Vec2{16, 8}));
        }
    }
}

TEST(GuiProperties, EngineCodeWritesLaidOutValuesThroughTheCatalogue) {
    struct Case {
        const char* className;
        const char* property;
    };
    const Case cases[] = {{"Frame", "AbsoluteSize"},
                          {"ScreenGui", "AbsolutePosition"},
                          {"TextLabel", "TextBounds"},
                          {"ScrollingFrame", "AbsoluteWindowSize"},
                          {"ScrollingFrame", "AbsoluteCanvasSize"},
                          {"UIListLayout", "AbsoluteContentSize"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.property);
        auto object = create(c.className);
        EXPECT_TRUE(object->classInfo().findProperty(c.property)->scriptReadOnly);
        ChangeLog log(*object);
        object->setProperty(c.property, Vec2{120, 40});
        object->setProperty(c.property, Vec2{120, 40});
        EXPECT_TRUE(object->getProperty(c.property) == Value(Vec2{120, 40}));
        EXPECT_EQ(log.names, Names{c.property});
    }
    auto frame = create("Frame");
    frame->setProperty("AbsoluteRotation", 45.0);
    EXPECT_TRUE(frame->getProperty("AbsoluteRotation") == Value(45.0));
}

TEST(GuiProperties, ADirectSetterCallWithTheWrongKindChangesNothing) {
    struct Case {
        const char* className;
        const char* property;
        Value wrong;
    };
    const Case cases[] = {
        {"Frame", "Visible", Value("no")},
        {"Frame", "ZIndex", Value(true)},
        {"TextLabel", "Text", Value(5.0)},                  // a member of the text block
        {"ImageButton", "ImageColor3", Value(Vec3{1, 0, 0})},  // a member of the image block
        {"ScreenGui", "ZIndexBehavior", Value(1.0)},
        {"Attachment", "Position", Value(CFrame{})},
        {"Attachment", "Orientation", Value(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.property);
        auto object = create(c.className);
        const PropertyInfo* property = object->classInfo().findProperty(c.property);
        ASSERT_NE(property, nullptr);
        const Value before = property->getter(*object);
        ChangeLog log(*object);
        EXPECT_THROW(property->setter(*object, c.wrong), std::bad_variant_access);
        EXPECT_TRUE(property->getter(*object) == before);
        EXPECT_EQ(log.names, Names{});
    }
}

TEST(GuiProperties, LayoutBaseExistsOnlyInTheCatalogue) {
    auto list = create("UIListLayout");
    EXPECT_TRUE(list->classInfo().isA("UILayout"));
    EXPECT_TRUE(list->classInfo().isA("UIComponent"));
    EXPECT_NE(dynamic_cast<UIComponent*>(list.get()), nullptr);
    for (const char* className : {"UIPadding", "UICorner", "UIStroke"}) {
        auto component = create(className);
        EXPECT_TRUE(component->classInfo().isA("UIComponent")) << className;
        EXPECT_FALSE(component->classInfo().isA("UILayout")) << className;
    }
    for (const char* abstractClass : {"UILayout", "UIComponent", "GuiBase2d", "GuiObject", "GuiButton"}) {
        EXPECT_NE(ClassRegistry::find(abstractClass), nullptr) << abstractClass;
        EXPECT_EQ(ClassRegistry::create(abstractClass), nullptr) << abstractClass;
    }
}

TEST(GuiProperties, ButtonsAreGuiButtonsAndLabelsAreNot) {
    EXPECT_TRUE(create("ImageButton")->classInfo().isA("GuiButton"));
    EXPECT_TRUE(create("TextButton")->classInfo().isA("GuiButton"));
    EXPECT_FALSE(create("ImageLabel")->classInfo().isA("GuiButton"));
    EXPECT_FALSE(create("TextBox")->classInfo().isA("GuiButton"));
    EXPECT_TRUE(create("TextBox")->classInfo().isA("GuiObject"));
    EXPECT_FALSE(create("ScreenGui")->classInfo().isA("GuiObject"));
    EXPECT_TRUE(create("ScreenGui")->classInfo().isA("GuiBase2d"));
}

}  // namespace
}  // namespace brivel
