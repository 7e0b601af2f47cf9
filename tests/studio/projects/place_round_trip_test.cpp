// What the studio writes, the client's place loader reads: every class of the catalogue with
// non-default values, and the sample game, written, loaded and written again.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "core/BrickColor.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "place_test_support.h"

namespace {

using namespace placetest;
using brivel::Instance;
using brivel::PropertyInfo;
using brivel::Value;
using brivel::ValueType;

// The properties the writer may write for this instance.
std::vector<const PropertyInfo*> writable(const Instance& instance) {
    std::vector<const PropertyInfo*> all, kept;
    instance.classInfo().collectProperties(all);
    for (const PropertyInfo* property : all) {
        if (instance.classInfo().findProperty(property->name) != property || !property->setter) continue;
        if (property->type == ValueType::Nil || property->type == ValueType::Table) continue;
        if (studio::PlaceWriter::isSkippedProperty(instance, property->name)) continue;
        kept.push_back(property);
    }
    return kept;
}

// A value of the property's type that differs from `current`.
Value otherValue(const PropertyInfo& property, const Value& current, const std::shared_ptr<Instance>& target) {
    switch (property.type) {
    case ValueType::Boolean:
        return !current.get<bool>();
    case ValueType::Number: {
        const double number = current.get<double>();
        return number == 0 ? 0.375 : number * 0.75 + 0.125;
    }
    case ValueType::String:
        return std::string("Non-default \xE2\x9C\x93 \"quoted\"\n\tline \\ \x01\x7f\b\f\r/");
    case ValueType::Vector2: {
        const brivel::Vec2& v = current.get<brivel::Vec2>();
        return brivel::Vec2{v.x + 1.5, v.y - 2.25};
    }
    case ValueType::Vector3: {
        const brivel::Vec3& v = current.get<brivel::Vec3>();
        return brivel::Vec3{v.x + 1.5, v.y - 2.25, v.z + 1.0 / 3};
    }
    case ValueType::CFrame: {
        brivel::CFrame frame = brivel::CFrame::fromEulerYXZ(0.3, -1.1, 2.0);
        frame.position = {1.5, 2.5, -3.5};
        return frame;
    }
    case ValueType::Color3: {
        const brivel::Color3 color{1.0 / 3, 0.5, 0.9};
        return current.get<brivel::Color3>() == color ? brivel::Color3{0.1, 0.2, 0.3} : color;
    }
    case ValueType::EnumItem: {
        const brivel::EnumValue& item = current.get<brivel::EnumValue>();
        const brivel::EnumType* type = property.enumType ? property.enumType : item.type;
        if (!type || type->items.size() < 2) return current;
        std::size_t index = 0;
        while (index < type->items.size() && type->items[index].value != item.value) ++index;
        return brivel::EnumValue{type, type->items[(index + 1) % type->items.size()].value};
    }
    case ValueType::BrickColor: {
        const int red = brivel::BrickColors::byName("Bright red")->number;
        const int blue = brivel::BrickColors::byName("Bright blue")->number;
        return brivel::BrickColorValue{current.get<brivel::BrickColorValue>().number == red ? blue : red};
    }
    case ValueType::UDim: {
        const brivel::UDim& u = current.get<brivel::UDim>();
        return brivel::UDim{u.scale + 0.25, u.offset + 7};
    }
    case ValueType::UDim2: {
        const brivel::UDim2& u = current.get<brivel::UDim2>();
        return brivel::UDim2{{u.x.scale + 0.5, u.x.offset - 3}, {u.y.scale + 0.25, u.y.offset + 12}};
    }
    case ValueType::Instance:
        return target;
    case ValueType::Nil:
    case ValueType::Table:
        break;
    }
    return current;
}

// Gives every writable property of the instance a non-default value where its setter takes one;
// the number that took, their kinds added to `kinds`.
int setOtherValues(Instance& instance, const std::shared_ptr<Instance>& target, std::set<ValueType>& kinds) {
    int changed = 0;
    for (const PropertyInfo* property : writable(instance)) {
        if (property->name == "Archivable") continue;  // would leave the instance out of the place
        const Value before = property->getter(instance);
        try {
            instance.setProperty(property->name, otherValue(*property, before, target));
        } catch (const std::exception&) {
            continue;  // the setter refuses this value; the default stays
        }
        if (!(property->getter(instance) == before)) {
            ++changed;
            kinds.insert(property->type);
        }
    }
    return changed;
}

bool nearlyEqual(const brivel::CFrame& a, const brivel::CFrame& b) {
    for (int i = 0; i < 9; ++i)
        if (std::abs(a.rotation.m[i] - b.rotation.m[i]) > 1e-12) return false;
    return std::abs(a.position.x - b.position.x) < 1e-12 && std::abs(a.position.y - b.position.y) < 1e-12 &&
           std::abs(a.position.z - b.position.z) < 1e-12;
}

// Every instance below the saved services of `original` has a twin of the same id in `copy`
// with equal properties (references to the twins of their targets), attributes and source.
void expectSameProperties(const Instance& instance, const Instance& twin, studio::IdRegistry& originalIds,
                          studio::IdRegistry& copyIds) {
    for (const PropertyInfo* property : writable(instance)) {
        const Value expected = property->getter(instance);
        const Value actual = property->getter(twin);
        const std::string where = instance.getFullName() + "." + property->name;
        if (property->type == ValueType::CFrame) {
            EXPECT_TRUE(nearlyEqual(actual.get<brivel::CFrame>(), expected.get<brivel::CFrame>())) << where;
        } else if (property->type == ValueType::Instance) {
            const std::shared_ptr<Instance> target = expected.asInstance();
            const std::string targetId = target ? originalIds.find(target.get()) : std::string();
            EXPECT_EQ(actual.asInstance(), targetId.empty() ? nullptr : copyIds.resolve(targetId)) << where;
        } else {
            EXPECT_TRUE(actual == expected) << where << ": " << actual.debugString() << " instead of "
                                            << expected.debugString();
        }
    }
}

// The saved services of `copy` have the properties of those of `original`, and every instance
// below them has a twin of the same id in `copy` with equal properties (references to the twins
// of their targets), attributes and source.
void expectSameTrees(brivel::DataModel& original, studio::IdRegistry& originalIds, brivel::DataModel& copy,
                     studio::IdRegistry& copyIds) {
    int compared = 0;
    for (const std::string& name : studio::PlaceWriter::savedServices()) {
        const std::shared_ptr<Instance> root = original.findService(name);
        ASSERT_TRUE(root && copy.findService(name)) << name;
        expectSameProperties(*root, *copy.findService(name), originalIds, copyIds);
        if (name == "Players") continue;
        for (const std::shared_ptr<Instance>& instance : root->getDescendants()) {
            const std::string id = originalIds.find(instance.get());
            if (id.empty()) continue;  // not written: the camera
            const std::shared_ptr<Instance> twin = copyIds.resolve(id);
            ASSERT_TRUE(twin) << instance->getFullName();
            EXPECT_EQ(twin->className(), instance->className());
            EXPECT_EQ(twin->getFullName(), instance->getFullName());
            EXPECT_EQ(twin->attributes, instance->attributes) << instance->getFullName();
            if (const auto* script = dynamic_cast<const brivel::LuaSourceContainer*>(instance.get())) {
                EXPECT_EQ(dynamic_cast<const brivel::LuaSourceContainer&>(*twin).Source, script->Source);
            }
            expectSameProperties(*instance, *twin, originalIds, copyIds);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(PlaceRoundTripTest, EveryClassOfTheCatalogueReadsBackAsWritten) {
    const std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    const auto catalogue = make("Folder", "Catalogue", service(*model, "Workspace"));
    const auto target = make("Part", "Target", catalogue);

    std::vector<std::string> classes;
    std::set<ValueType> kinds;
    int changed = 0;
    for (const brivel::ClassInfo* info : brivel::ClassRegistry::all()) {
        if (!info->factory || info->isService) continue;
        const std::shared_ptr<Instance> instance = info->factory();
        instance->setName("The" + info->name);
        instance->setParent(catalogue);
        changed += setOtherValues(*instance, target, kinds);
        if (auto* script = dynamic_cast<brivel::LuaSourceContainer*>(instance.get()))
            script->Source = "print(\"" + info->name + "\")\n-- \xC3\xA9t\xC3\xA9\n";
        instance->setAttribute("Flag", Value(true));
        instance->setAttribute("Count", Value(2.5));
        instance->setAttribute("Label", Value(std::string("\xF0\x9F\x99\x82 ") + info->name));
        classes.push_back(info->name);
    }
    // The saved services' own properties, Players' included; a clock past midnight stays as it is.
    for (const std::string& name : studio::PlaceWriter::savedServices())
        changed += setOtherValues(*model->findService(name), target, kinds);
    model->findService("Lighting")->setProperty("ClockTime", Value(26.5));
    // A health above the default maximum only survives when the maximum is read first.
    const std::shared_ptr<Instance> humanoid = catalogue->findFirstChild("TheHumanoid");
    ASSERT_TRUE(humanoid);
    humanoid->setProperty("MaxHealth", Value(250.0));
    humanoid->setProperty("Health", Value(200.0));
    ASSERT_GT(classes.size(), 40u);
    ASSERT_GT(changed, 300);
    // Every kind of value a property of the catalogue can hold is among them. (The one BrickColor
    // property is a view of a part's Color and never written; the value tests cover that form.)
    EXPECT_EQ(kinds, (std::set<ValueType>{ValueType::Boolean, ValueType::Number, ValueType::String, ValueType::Vector2,
                                          ValueType::Vector3, ValueType::CFrame, ValueType::Color3, ValueType::EnumItem,
                                          ValueType::Instance, ValueType::UDim, ValueType::UDim2}));

    studio::IdRegistry ids;
    const studio::PlaceWriteResult first = write(*model, ids);
    EXPECT_TRUE(first.warnings.empty()) << first.warnings.front();
    const Json document = Json::parse(first.placeJson);
    // The text is exactly the JSON library's own print of the document.
    EXPECT_EQ(document.dump(1, '\t'), first.placeJson);
    for (const std::string& name : classes)
        EXPECT_TRUE(findWritten(document["services"]["Workspace"], "The" + name)) << name;

    studio::IdRegistry loadedIds;
    const auto loaded = load(first.placeJson, loadedIds, first.scriptFiles);
    const studio::PlaceWriteResult second = write(*loaded, loadedIds);
    EXPECT_EQ(placeDifference(first.placeJson, second.placeJson), "");
    EXPECT_EQ(second.scriptFiles, first.scriptFiles);
    EXPECT_EQ(loaded->findService("Workspace")->findFirstChild("Catalogue")->findFirstChild("TheHumanoid")
                  ->getProperty("Health").asNumber(), 200);
    expectSameTrees(*model, ids, *loaded, loadedIds);

    // Inline sources (the editor's undo snapshots) read back the same way.
    const studio::PlaceWriteResult inlined = write(*model, ids, {.inlineSources = true});
    EXPECT_TRUE(inlined.scriptFiles.empty());
    studio::IdRegistry inlinedIds;
    const auto fromInline = load(inlined.placeJson, inlinedIds);
    EXPECT_EQ(placeDifference(inlined.placeJson, write(*fromInline, inlinedIds, {.inlineSources = true}).placeJson), "");
    expectSameTrees(*model, ids, *fromInline, inlinedIds);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(PlaceRoundTripTest, TheSampleGameReadsBackEqual) {
    const std::string folder = std::string(BRIVEL_SOURCE_DIR) + "/data/sample/";
    const std::string text = readFile(folder + "place.json");
    ASSERT_FALSE(text.empty());
    const std::map<std::string, std::string> files = {
        {"scripts/Showcase.lua", readFile(folder + "scripts/Showcase.lua")}};

    const std::shared_ptr<brivel::DataModel> sample = brivel::DataModel::create();
    brivel::PlaceInfo info;
    std::string error;
    ASSERT_TRUE(brivel::PlaceLoader::load(*sample, text, files, info, error)) << error;

    studio::IdRegistry ids;
    const studio::PlaceWriteResult first = write(*sample, ids, {}, info.name);
    EXPECT_TRUE(first.warnings.empty());
    ASSERT_EQ(first.scriptFiles.size(), 1u);
    EXPECT_EQ(first.scriptFiles.begin()->second, files.begin()->second);

    studio::IdRegistry loadedIds;
    const auto loaded = load(first.placeJson, loadedIds, first.scriptFiles);
    EXPECT_EQ(loaded->gameName, "Sample Place");
    EXPECT_EQ(placeDifference(first.placeJson, write(*loaded, loadedIds, {}, info.name).placeJson), "");
    expectSameTrees(*sample, ids, *loaded, loadedIds);
    // Everything the sample holds came through, the rotated ramp and the light inside the beacon too.
    const auto workspace = loaded->findService("Workspace");
    EXPECT_EQ(workspace->getDescendants().size(), sample->findService("Workspace")->getDescendants().size());
    EXPECT_TRUE(workspace->findFirstChild("Beacon")->findFirstChildOfClass("PointLight"));
    EXPECT_EQ(loaded->findService("Lighting")->getProperty("ClockTime").asNumber(), 14);
}

}  // namespace
