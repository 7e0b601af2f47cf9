#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Coercion.h"
#include "core/Enums.h"
#include "classes/Folder.h"
#include "core/ScriptError.h"

namespace brivel {
namespace {

PropertyInfo property(ValueType type, const char* enumName = nullptr) {
    PropertyInfo p;
    p.name = "Prop";
    p.type = type;
    p.enumType = enumName ? Enums::find(enumName) : nullptr;
    return p;
}

EnumValue item(const char* enumName, int32_t value) { return EnumValue{Enums::find(enumName), value}; }

// Counts the per-property signal and Changed fires of one instance.
struct ChangeLog {
    std::vector<std::string> changed;
    int propertyFires = 0;

    ChangeLog(Instance& instance, const std::string& name) {
        instance.Changed.add([this](const std::vector<Value>& args) { changed.push_back(args.at(0).asString()); });
        instance.propertyChangedSignal(name)->add([this](const std::vector<Value>&) { ++propertyFires; });
    }
};

TEST(Coercion, ConvertsOrRefusesByPropertyType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ValueType type;
        const char* enumName;
        Value input;
        Value expected;      // compared when `error` is empty
        std::string error;   // the text after "Unable to assign property Prop. "
    };
    auto folder = std::make_shared<Folder>();
    const std::vector<Case> cases = {
        {ValueType::Number, nullptr, Value("12abc"), Value(12.0), ""},
        {ValueType::Number, nullptr, Value(" 3.5"), Value(3.5), ""},
        {ValueType::Number, nullptr, Value("0x10"), Value(16.0), ""},
        {ValueType::Number, nullptr, Value("-inf"), Value(-std::numeric_limits<double>::infinity()), ""},
        {ValueType::Number, nullptr, Value("abc"), {}, "number expected, got string"},
        {ValueType::Number, nullptr, Value(""), {}, "number expected, got string"},
        {ValueType::Number, nullptr, Value("1e400"), {}, "number expected, got string"},
        {ValueType::Number, nullptr, Value("1e-310"), Value(1e-310), ""},  // subnormal, still a double
        {ValueType::Number, nullptr, Value("1e-400"), {}, "number expected, got string"},
        {ValueType::Number, nullptr, Value(true), {}, "number expected, got boolean"},
        {ValueType::String, nullptr, Value(0.1), Value("0.1"), ""},
        {ValueType::String, nullptr, Value(1e20), Value("1e+20"), ""},
        {ValueType::String, nullptr, Value(false), {}, "string expected, got boolean"},
        {ValueType::Boolean, nullptr, Value(1.0), {}, "bool expected, got number"},
        {ValueType::Boolean, nullptr, Value("true"), {}, "bool expected, got string"},
        {ValueType::Boolean, nullptr, Value(true), Value(true), ""},
        {ValueType::EnumItem, "PartType", Value(2.9), Value(item("PartType", 2)), ""},
        {ValueType::EnumItem, "PartType", Value(-0.5), Value(item("PartType", 0)), ""},
        {ValueType::EnumItem, "PartType", Value(nan), Value(item("PartType", 0)), ""},
        {ValueType::EnumItem, "PartType", Value("Block"), Value(item("PartType", 1)), ""},
        {ValueType::EnumItem, "PartType", Value(item("PartType", 3)), Value(item("PartType", 3)), ""},
        {ValueType::EnumItem, "PartType", Value("block"), {}, "Enum.PartType expected, got string"},
        {ValueType::EnumItem, "PartType", Value(9.0), {}, "Enum.PartType expected, got number"},
        {ValueType::EnumItem, "PartType", Value(1e20), {}, "Enum.PartType expected, got number"},
        {ValueType::EnumItem, "PartType", Value(item("CameraType", 1)), {}, "Enum.PartType expected, got EnumItem"},
        {ValueType::EnumItem, "Material", Value(true), {}, "Enum.Material expected, got boolean"},
        {ValueType::Instance, nullptr, Value(), Value(), ""},
        {ValueType::Instance, nullptr, Value(folder), Value(folder), ""},
        {ValueType::Instance, nullptr, Value("Folder"), {}, "Instance expected, got string"},
        {ValueType::Table, nullptr, Value(Vec3{1, 2, 3}), Value(Vec3{1, 2, 3}), ""},
        {ValueType::Vector3, nullptr, Value(Color3{1, 2, 3}), {}, "Vector3 expected, got Color3"},
        {ValueType::CFrame, nullptr, Value(CFrame::fromPosition({1, 2, 3})), Value(CFrame::fromPosition({1, 2, 3})), ""},
        {ValueType::UDim2, nullptr, Value(UDim{1, 2}), {}, "UDim2 expected, got UDim"},
        {ValueType::BrickColor, nullptr, Value(194.0), {}, "BrickColor expected, got number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(valueTypeName(c.type)) + " <- " + c.input.debugString());
        Value out;
        std::string error;
        const bool ok = coerceToPropertyType(property(c.type, c.enumName), c.input, out, error);
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(out, c.expected);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "Unable to assign property Prop. " + c.error);
        }
    }
}

TEST(PropertyAccess, ErrorsNameThePropertyAndTheInstance) {
    auto folder = std::make_shared<Folder>();
    folder->Name = "Box";
    auto part = std::make_shared<Part>();
    part->setParent(folder);

    auto message = [&](auto&& action) {
        try {
            action();
        } catch (const ScriptError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { part->getProperty("Nope"); }), "Nope is not a valid member of Part \"Box.Part\"");
    EXPECT_EQ(message([&] { part->setProperty("Nope", Value(1.0)); }), "Nope is not a valid member of Part \"Box.Part\"");
    // Read-only is refused before conversion: a table would not convert to a string either.
    EXPECT_EQ(message([&] { part->setProperty("ClassName", Value(std::make_shared<ValueTable>())); }),
              "Unable to assign property ClassName. Property is read only");
    EXPECT_EQ(message([&] { part->setProperty("Material", Value("Cheese")); }),
              "Unable to assign property Material. Enum.Material expected, got string");
    EXPECT_EQ(part->Material, 256);
}

TEST(PropertyAccess, ReadsAndWritesThroughTheCatalogue) {
    auto part = std::make_shared<Part>();
    part->setProperty("Transparency", Value("0.25"));
    EXPECT_EQ(part->Transparency, 0.25);
    part->setProperty("Material", Value("Neon"));
    EXPECT_EQ(part->getProperty("Material"), Value(item("Material", 288)));
    part->setProperty("Shape", Value(0.0));
    EXPECT_EQ(part->shape(), 0);
    part->setProperty("AssemblyLinearVelocity", Value(Vec3{1, 2, 3}));
    EXPECT_EQ(part->getProperty("AssemblyLinearVelocity"), Value(Vec3{1, 2, 3}));
    part->setProperty("Name", Value(7.0));
    EXPECT_EQ(part->getProperty("Name"), Value("7"));
    EXPECT_EQ(part->getProperty("ClassName"), Value("Part"));
}

TEST(PropertyAccess, SetterRuleThroughSetProperty) {
    auto part = std::make_shared<Part>();
    ChangeLog log(*part, "Transparency");
    part->setProperty("Transparency", Value(0.0));  // the value it already holds
    EXPECT_EQ(log.propertyFires, 0);
    EXPECT_TRUE(log.changed.empty());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 2; ++i) part->setProperty("Transparency", Value(nan));
    EXPECT_EQ(log.propertyFires, 2);
    EXPECT_EQ(log.changed, (std::vector<std::string>{"Transparency", "Transparency"}));
    EXPECT_TRUE(std::isnan(part->Transparency));

    // An equal enum number fires nothing.
    ChangeLog materialLog(*part, "Material");
    part->setProperty("Material", Value(256.0));
    part->setProperty("Material", Value("Plastic"));
    EXPECT_EQ(materialLog.propertyFires, 0);
}

TEST(PropertyAccess, ArchivableFiresNothingAndNameFires) {
    auto folder = std::make_shared<Folder>();
    ChangeLog log(*folder, "Archivable");
    folder->setProperty("Archivable", Value(false));
    folder->setProperty("Archivable", Value(true));
    EXPECT_EQ(log.propertyFires, 0);
    EXPECT_TRUE(log.changed.empty());
    folder->setProperty("Name", Value("Crate"));
    EXPECT_EQ(log.changed, (std::vector<std::string>{"Name"}));
}

TEST(PropertyAccess, EventsAndChangeSignals) {
    auto part = std::make_shared<Part>();
    EXPECT_EQ(part->findEvent("Touched"), &part->Touched);
    EXPECT_EQ(part->findEvent("Changed"), &part->Changed);
    EXPECT_EQ(part->findEvent("touched"), nullptr);
    EXPECT_EQ(part->findEvent("Transparency"), nullptr);

    // A signal of a name that is no property fires only when that name is announced.
    int fires = 0;
    part->propertyChangedSignal("Nothing")->add([&](const std::vector<Value>&) { ++fires; });
    part->setProperty("Transparency", Value(0.5));
    EXPECT_EQ(fires, 0);
    part->firePropertyChanged("Nothing");
    EXPECT_EQ(fires, 1);

    // A destroyed instance still stores values but announces nothing.
    int changed = 0;
    part->propertyChangedSignal("Reflectance")->add([&](const std::vector<Value>&) { ++changed; });
    part->destroy();
    part->setProperty("Reflectance", Value(0.5));
    EXPECT_EQ(part->Reflectance, 0.5);
    EXPECT_EQ(changed, 0);
}

TEST(PropertyAccess, PartFrameAndSizeSetters) {
    auto part = std::make_shared<Part>();
    std::vector<std::string> changed;
    part->Changed.add([&](const std::vector<Value>& args) { changed.push_back(args.at(0).asString()); });
    part->changeMarks = 0;

    CFrame skewed = CFrame::fromPosition({1, 2, 3});
    skewed.rotation.m[0] = 2;  // not orthonormal: the setter repairs it
    part->setProperty("CFrame", Value(skewed));
    EXPECT_EQ(changed, (std::vector<std::string>{"CFrame", "Position", "Orientation"}));
    EXPECT_EQ(part->CFrame.position, (Vec3{1, 2, 3}));
    EXPECT_NEAR(part->CFrame.rotation.m[0], 1.0, 1e-12);
    EXPECT_EQ(part->changeMarks, uint32_t{ChangeTransform});

    changed.clear();
    part->setProperty("CFrame", Value(part->CFrame));
    part->setProperty("Size", Value(Vec3{4, 1, 2}));
    EXPECT_TRUE(changed.empty());
    part->setProperty("Size", Value(Vec3{0, std::numeric_limits<double>::quiet_NaN(), 5}));
    EXPECT_EQ(part->Size, (Vec3{0.001, 0.001, 5}));
    // Too large for the physics world: refused, nothing fires.
    EXPECT_THROW(part->setProperty("Size", Value(Vec3{std::numeric_limits<double>::infinity(), 0.001, 5})), ScriptError);
    EXPECT_EQ(part->Size, (Vec3{0.001, 0.001, 5}));
    part->setProperty("Material", Value("Wood"));
    EXPECT_EQ(changed, (std::vector<std::string>{"Size", "Material"}));
    EXPECT_EQ(part->changeMarks, uint32_t{ChangeTransform | ChangeShape | ChangeMaterial});
}

}  // namespace
}  // namespace brivel
