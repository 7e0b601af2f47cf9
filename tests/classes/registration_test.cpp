#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "classes/Registration.h"
#include "core/BasePart.h"
#include "classes/Folder.h"

namespace brivel {
namespace {

// A block of properties shared by several classes, held as a second base.
struct LabelBlock {
    std::string Text;
};

// An instance with one member of each kind the member-backed templates handle. It binds the
// Folder record; its test properties live in a catalogue record of the test's own.
class Gadget : public Instance, public LabelBlock {
public:
    Gadget() : Instance("Folder") {}
    int32_t Count = 0;
    long long Big = 0;
    int64_t Wide = 0;
    enum class Shape : int32_t { Ball, Block, Cylinder };
    Shape Form = Shape::Block;
    int32_t Kind = 1;  // a PartType item value
    std::weak_ptr<Instance> Target;
    std::weak_ptr<BasePart> Part;
    CFrame Frame;
};

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        field<Gadget>(info, "Count", ValueType::Number, &Gadget::Count);
        field<Gadget>(info, "Big", ValueType::Number, &Gadget::Big);
        field<Gadget>(info, "Wide", ValueType::Number, &Gadget::Wide);
        field<Gadget>(info, "Form", ValueType::EnumItem, &Gadget::Form, "PartType");
        field<Gadget>(info, "Kind", ValueType::EnumItem, &Gadget::Kind, "PartType");
        field<Gadget>(info, "Target", ValueType::Instance, &Gadget::Target);
        roField<Gadget>(info, "Part", ValueType::Instance, &Gadget::Part);
        field<Gadget>(info, "Frame", ValueType::CFrame, &Gadget::Frame);
        groField<Gadget, LabelBlock>(info, "Text", ValueType::String, &LabelBlock::Text);
        gadget->Changed.add([this](const std::vector<Value>& args) { changes.push_back(args.at(0).asString()); });
    }

    void set(const char* name, const Value& value) { info.findProperty(name)->setter(*gadget, value); }
    Value get(const char* name) { return info.findProperty(name)->getter(*gadget); }

    ClassInfo info;
    std::shared_ptr<Gadget> gadget = std::make_shared<Gadget>();
    std::vector<std::string> changes;
};

TEST_F(Registration, RecordsTypesEnumAndScriptAccess) {
    ASSERT_EQ(info.properties.size(), 9u);
    EXPECT_EQ(info.findProperty("Kind")->enumType, Enums::find("PartType"));
    EXPECT_EQ(info.findProperty("Count")->enumType, nullptr);
    EXPECT_FALSE(info.findProperty("Target")->scriptReadOnly);
    EXPECT_TRUE(info.findProperty("Part")->scriptReadOnly);
    EXPECT_TRUE(info.findProperty("Text")->scriptReadOnly);
    EXPECT_TRUE(info.findProperty("Part")->setter);  // engine code may still assign it
    EXPECT_EQ(get("Kind"), Value(EnumValue{Enums::find("PartType"), 1}));
}

TEST_F(Registration, IntegersRoundHalvesAwayFromZeroAndSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double input;
        double stored;
    };
    const Case cases[] = {{2.5, 3}, {-2.5, -3}, {3.4, 3}, {1e20, 2147483647.0}, {-1e20, -2147483648.0},
                          {std::numeric_limits<double>::infinity(), 2147483647.0}, {nan, 0}};
    for (const Case& c : cases) {
        set("Count", Value(c.input));
        EXPECT_EQ(get("Count"), Value(c.stored)) << c.input;
    }
    set("Big", Value(-2.5));
    EXPECT_EQ(gadget->Big, -3);
    set("Big", Value(1e300));
    EXPECT_EQ(gadget->Big, std::numeric_limits<long long>::max());
    set("Wide", Value(-1e300));
    EXPECT_EQ(gadget->Wide, std::numeric_limits<int64_t>::min());

    // 3.4 rounds to the 3 already held: nothing fires.
    set("Count", Value(3.0));
    changes.clear();
    set("Count", Value(3.4));
    EXPECT_TRUE(changes.empty());
}

TEST_F(Registration, EqualValuesAreSilentAndChangesFireOnce) {
    set("Frame", Value(CFrame{}));
    set("Text", Value(""));
    set("Kind", Value(EnumValue{Enums::find("CameraType"), 1}));  // same number, other type
    EXPECT_TRUE(changes.empty());

    set("Frame", Value(CFrame::fromPosition({0, 1, 0})));
    set("Text", Value("hello"));
    set("Kind", Value(EnumValue{Enums::find("PartType"), 2}));
    set("Form", Value(EnumValue{Enums::find("PartType"), 1}));  // Block already
    set("Form", Value(EnumValue{Enums::find("PartType"), 2}));
    EXPECT_EQ(gadget->Form, Gadget::Shape::Cylinder);
    EXPECT_EQ(get("Form"), Value(EnumValue{Enums::find("PartType"), 2}));
    EXPECT_EQ(changes, (std::vector<std::string>{"Frame", "Text", "Kind", "Form"}));
    EXPECT_EQ(gadget->Text, "hello");
    EXPECT_EQ(gadget->Kind, 2);
    // A setter handed another kind of value changes nothing.
    EXPECT_THROW(set("Count", Value("5")), std::bad_variant_access);
    EXPECT_EQ(gadget->Count, 0);
}

TEST_F(Registration, ReferencesToGoneInstancesEqualNil) {
    auto folder = std::make_shared<Folder>();
    set("Target", Value(folder));
    EXPECT_EQ(get("Target"), Value(folder));
    set("Target", Value(folder));
    folder.reset();
    EXPECT_EQ(get("Target"), Value());
    changes.clear();
    set("Target", Value());
    set("Target", Value(5.0));  // holds no instance: counts as nil
    EXPECT_TRUE(changes.empty());
}

TEST_F(Registration, PartReferencesRefuseOtherClasses) {
    auto part = std::make_shared<Part>();
    set("Part", Value(part));
    auto folder = std::make_shared<Folder>();
    try {
        set("Part", Value(folder));
        FAIL() << "a Folder was accepted";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: Folder is not the expected type");
    }
    EXPECT_EQ(gadget->Part.lock(), part);
    set("Part", Value());
    EXPECT_TRUE(gadget->Part.expired());
    EXPECT_EQ(changes, (std::vector<std::string>{"Part", "Part"}));
}

TEST(RegistrationFactory, MakesANewInstanceEachCall) {
    InstanceFactory makeFolder = factory<Folder>();
    auto a = makeFolder();
    auto b = makeFolder();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->className(), "Folder");
}

}  // namespace
}  // namespace brivel
