// The place writer: the exact text, what is written and what is left out, references and their
// scope, script files, the forms the reader takes besides the written one, and the values that
// cannot be stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "classes/InputObject.h"
#include "classes/Scripts.h"
#include "core/BrickColor.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/Workspace.h"
#include "place_test_support.h"

namespace {

using namespace placetest;
using brivel::Instance;
using brivel::Value;
using studio::PlaceWriter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Text indented with four blanks per level, as the writer's tabs.
std::string tabbed(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size();) {
        if (lineStart && text.compare(i, 4, "    ") == 0) {
            out += '\t';
            i += 4;
            continue;
        }
        lineStart = text[i] == '\n';
        out += text[i++];
    }
    return out;
}

// Every {"ref": id} of the document, and every "id".
void collectIds(const Json& value, std::vector<std::string>& refs, std::set<std::string>& ids) {
    if (value.is_object()) {
        if (value.size() == 1 && value.contains("ref")) refs.push_back(value["ref"]);
        if (const auto id = value.find("id"); id != value.end() && id->is_string()) ids.insert(*id);
    }
    if (value.is_structured())
        for (const Json& child : value) collectIds(child, refs, ids);
}

TEST(PlaceWriterTest, WritesTheExactTextForm) {
    const auto model = brivel::DataModel::create();
    studio::IdRegistry ids;
    const auto starter = model->findService("StarterPlayer");
    ids.assign(starter->findFirstChild("StarterPlayerScripts"), "0000000000000001");
    ids.assign(starter->findFirstChild("StarterCharacterScripts"), "0000000000000002");
    const auto brick = make("Part", "Brick", service(*model, "Workspace"));
    brick->setProperty("Anchored", Value(true));
    brick->setProperty("Size", Value(brivel::Vec3{3, 1.5, 2}));
    brick->setProperty("CFrame", Value(brivel::CFrame::fromPosition({0, 0.5, -1})));
    ids.assign(brick, "00000000000000a1");
    const auto note = make("StringValue", "Note \xC3\xA9", service(*model, "ReplicatedStorage"));
    note->setProperty("Value", Value(std::string("tab\there \"q\" \\ \x01\x1f\b\f\r\n")));
    note->setAttribute("Count", Value(3.0));
    note->setAttribute("Flag", Value(false));
    note->setAttribute("Zone", Value(std::string("north")));
    ids.assign(note, "00000000000000b2");

    const std::string expected = tabbed(R"({
    "format": 1,
    "name": "Golden",
    "services": {
        "Lighting": {},
        "Players": {},
        "ReplicatedFirst": {},
        "ReplicatedStorage": {
            "children": [
                {
                    "attributes": {
                        "Count": 3.0,
                        "Flag": false,
                        "Zone": "north"
                    },
                    "class": "StringValue",
                    "id": "00000000000000b2",
                    "name": "Note é",
                    "properties": {
                        "Value": "tab\there \"q\" \\ \u0001\u001f\b\f\r\n"
                    }
                }
            ]
        },
        "ServerScriptService": {},
        "ServerStorage": {},
        "SoundService": {},
        "StarterGui": {},
        "StarterPlayer": {
            "children": [
                {
                    "class": "StarterPlayerScripts",
                    "id": "0000000000000001",
                    "name": "StarterPlayerScripts"
                },
                {
                    "class": "StarterCharacterScripts",
                    "id": "0000000000000002",
                    "name": "StarterCharacterScripts"
                }
            ]
        },
        "Workspace": {
            "children": [
                {
                    "class": "Part",
                    "id": "00000000000000a1",
                    "name": "Brick",
                    "properties": {
                        "Anchored": true,
                        "CFrame": [
                            0.0,
                            0.5,
                            -1.0,
                            1.0,
                            0.0,
                            0.0,
                            0.0,
                            1.0,
                            0.0,
                            0.0,
                            0.0,
                            1.0
                        ],
                        "Size": [
                            3.0,
                            1.5,
                            2.0
                        ]
                    }
                }
            ]
        }
    }
})");
    const studio::PlaceWriteResult result = write(*model, ids, {}, "Golden");
    EXPECT_EQ(result.placeJson, expected);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_TRUE(result.scriptFiles.empty());
    // Unchanged, the same model writes the same bytes.
    EXPECT_EQ(write(*model, ids, {}, "Golden").placeJson, result.placeJson);
}

TEST(PlaceWriterTest, SavedServicesOnlyAndNeverThePlayers) {
    const auto model = brivel::DataModel::create();
    // A new model: its services equal their defaults.
    studio::IdRegistry ids;
    Json document = Json::parse(write(*model, ids).placeJson);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : document["services"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Lighting", "Players", "ReplicatedFirst", "ReplicatedStorage",
                                              "ServerScriptService", "ServerStorage", "SoundService", "StarterGui",
                                              "StarterPlayer", "Workspace"}));
    EXPECT_EQ(document["services"]["Workspace"], Json::object());
    EXPECT_EQ(PlaceWriter::savedServices().front(), "Workspace");
    EXPECT_EQ(PlaceWriter::savedServices().size(), 10u);

    // Players keeps its properties but not its children; a reference to one of them is left out,
    // and so is everything under services that are not saved.
    const auto player = make("Player", "Visitor", service(*model, "Players"));
    model->findService("Players")->setProperty("CharacterAutoLoads", Value(false));
    const auto pointer = make("ObjectValue", "Pointer", service(*model, "Workspace"));
    pointer->setProperty("Value", Value(player));
    make("Folder", "Transient", service(*model, "RunService"));
    const studio::PlaceWriteResult result = write(*model, ids);
    document = Json::parse(result.placeJson);
    EXPECT_EQ(document["services"]["Players"], Json::parse(R"({"properties": {"CharacterAutoLoads": false}})"));
    EXPECT_FALSE(document["services"].contains("RunService"));
    EXPECT_FALSE(findWritten(document["services"]["Workspace"], "Pointer")->contains("properties"));
    EXPECT_TRUE(ids.find(player.get()).empty());
    EXPECT_TRUE(result.warnings.empty());
}

TEST(PlaceWriterTest, ReferencesNameOnlyInstancesOfTheDocument) {
    const auto model = brivel::DataModel::create();
    const auto workspace = service(*model, "Workspace");
    // Written before its target, which gets its id from the reference.
    const auto early = make("ObjectValue", "Early", workspace);
    const auto target = make("Part", "Target", workspace);
    early->setProperty("Value", Value(target));
    const auto hidden = make("Part", "Hidden", workspace);
    hidden->Archivable = false;
    const auto underHidden = make("Part", "UnderHidden", hidden);
    const auto camera = std::static_pointer_cast<Instance>(static_cast<brivel::Workspace&>(*workspace).camera());
    const auto otherModel = brivel::DataModel::create();
    const auto elsewhere = make("Part", "Elsewhere", service(*otherModel, "Workspace"));

    struct Case {
        const char* name;
        std::shared_ptr<Instance> target;
        bool written;
    };
    const std::vector<Case> cases = {
        {"ToTarget", target, true},          {"ToCamera", camera, false},    {"ToHidden", hidden, false},
        {"ToUnderHidden", underHidden, false}, {"ToOtherModel", elsewhere, false}, {"ToNothing", nullptr, false},
    };
    for (const Case& c : cases)
        make("ObjectValue", c.name, service(*model, "ReplicatedStorage"))->setProperty("Value", Value(c.target));
    studio::IdRegistry ids;
    const studio::PlaceWriteResult result = write(*model, ids);
    const Json document = Json::parse(result.placeJson);
    for (const Case& c : cases) {
        const Json* written = findWritten(document["services"]["ReplicatedStorage"], c.name);
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(written->contains("properties"), c.written) << c.name;
    }
    const Json reference = Json::parse(R"({"ref": ")" + ids.find(target.get()) + R"("})");
    EXPECT_EQ((*findWritten(document["services"]["ReplicatedStorage"], "ToTarget"))["properties"]["Value"], reference);
    EXPECT_EQ((*findWritten(document["services"]["Workspace"], "Early"))["properties"]["Value"], reference);
    EXPECT_FALSE(findWritten(document["services"]["Workspace"], "Hidden"));
    EXPECT_FALSE(findWritten(document["services"]["Workspace"], "Camera"));
    EXPECT_TRUE(ids.find(camera.get()).empty());

    // Every reference names an id of the same document, so the loader resolves them all.
    std::vector<std::string> refs;
    std::set<std::string> written;
    collectIds(document, refs, written);
    EXPECT_EQ(refs.size(), 2u);
    for (const std::string& ref : refs) EXPECT_TRUE(written.contains(ref)) << ref;
    studio::IdRegistry loadedIds;
    const auto loaded = load(result.placeJson, loadedIds);
    const auto loadedTarget = loaded->findService("Workspace")->findFirstChild("Target");
    EXPECT_EQ(loaded->findService("ReplicatedStorage")->findFirstChild("ToTarget")->getProperty("Value").asInstance(),
              loadedTarget);
    EXPECT_EQ(loaded->findService("Workspace")->findFirstChild("Early")->getProperty("Value").asInstance(), loadedTarget);
}

TEST(PlaceWriterTest, SkippedPropertiesNeverAppear) {
    struct Case {
        const char* className;
        const char* property;
        bool skipped;
    };
    const std::vector<Case> cases = {
        {"Part", "Position", true},         {"Part", "Orientation", true},   {"Part", "Rotation", true},
        {"Part", "BrickColor", true},       {"Part", "Velocity", true},      {"Part", "Name", true},
        {"Part", "Parent", true},           {"Part", "LocalTransparencyModifier", true},
        {"Part", "CFrame", false},          {"Part", "Color", false},        {"Script", "Disabled", true},
        {"Script", "Source", true},         {"Script", "Enabled", false},    {"Frame", "Position", false},
        {"Frame", "Rotation", false},       {"Frame", "AbsoluteSize", true}, {"Frame", "AbsolutePosition", true},
        {"TextLabel", "TextBounds", true},  {"ScreenGui", "AbsoluteSize", true},
        {"UIListLayout", "AbsoluteContentSize", true},                       {"Attachment", "WorldCFrame", true},
        {"Attachment", "Position", true},   {"Attachment", "CFrame", false}, {"Sound", "Playing", true},
    };
    for (const Case& c : cases) {
        const auto instance = brivel::ClassRegistry::create(c.className);
        ASSERT_TRUE(instance) << c.className;
        EXPECT_EQ(PlaceWriter::isSkippedProperty(*instance, c.property), c.skipped) << c.className << "." << c.property;
    }
    for (const char* name : {"Parent", "ClassName", "Name", "Position", "Orientation", "Rotation", "BrickColor",
                             "Velocity", "Disabled", "Source", "LocalTransparencyModifier", "CurrentCamera"})
        EXPECT_TRUE(PlaceWriter::isSkippedProperty(name)) << name;
    EXPECT_FALSE(PlaceWriter::isSkippedProperty("Size"));
    EXPECT_FALSE(PlaceWriter::isSkippedProperty("AbsoluteSize"));

    // In a written place: a moved, turned, recoloured and pushed part shows only the state behind
    // its views; a GUI object's Position and Rotation are its own.
    const auto model = brivel::DataModel::create();
    const auto part = make("Part", "Part", service(*model, "Workspace"));
    part->setProperty("Position", Value(brivel::Vec3{1, 2, 3}));
    part->setProperty("Orientation", Value(brivel::Vec3{0, 45, 0}));
    part->setProperty("BrickColor", Value(brivel::BrickColorValue{brivel::BrickColors::byName("Bright red")->number}));
    part->setProperty("Velocity", Value(brivel::Vec3{0, 5, 0}));
    const auto screen = make("ScreenGui", "Screen", service(*model, "StarterGui"));
    const auto frame = make("Frame", "Frame", screen);
    frame->setProperty("Position", Value(brivel::UDim2{{0.5, 0}, {0, 10}}));
    frame->setProperty("Rotation", Value(15.0));
    studio::IdRegistry ids;
    const Json document = Json::parse(write(*model, ids).placeJson);
    std::vector<std::string> partKeys, frameKeys;
    for (const auto& [key, value] : (*findWritten(document["services"]["Workspace"], "Part"))["properties"].items())
        partKeys.push_back(key);
    for (const auto& [key, value] : (*findWritten(document["services"]["StarterGui"], "Frame"))["properties"].items())
        frameKeys.push_back(key);
    EXPECT_EQ(partKeys, (std::vector<std::string>{"AssemblyLinearVelocity", "CFrame", "Color"}));
    EXPECT_EQ(frameKeys, (std::vector<std::string>{"Position", "Rotation"}));
}

TEST(PlaceWriterTest, EncodesEachKindInItsOneForm) {
    const auto model = brivel::DataModel::create();
    const auto inside = make("Part", "Inside", service(*model, "Workspace"));
    const auto outside = make("Part", "Outside", service(*model, "Workspace"));
    studio::IdRegistry ids;
    const studio::InstanceScope scope = {inside.get()};
    const brivel::EnumType* material = brivel::Enums::find("Material");
    brivel::CFrame turned = brivel::CFrame::fromEulerYXZ(0, std::numbers::pi / 2, 0);
    turned.position = {1, 2, 3};

    struct Case {
        Value value;
        const char* written;  // null: not written
    };
    const std::vector<Case> cases = {
        {Value(true), "true"},
        {Value(2.0), "2.0"},
        {Value(0.1), "0.1"},
        {Value(-1e300), "-1e+300"},
        {Value(std::string("a\"b")), R"("a\"b")"},
        {Value(brivel::Vec2{1, -0.5}), "[1.0,-0.5]"},
        {Value(brivel::Vec3{1, 2, 3.25}), "[1.0,2.0,3.25]"},
        {Value(turned), "[1.0,2.0,3.0,6.123233995736766e-17,0.0,1.0,0.0,1.0,-0.0,-1.0,0.0,6.123233995736766e-17]"},
        {Value(brivel::Color3{1, 0.5, 0}), "[1.0,0.5,0.0]"},
        {Value(brivel::EnumValue{material, material->byName("Wood")->value}), R"("Wood")"},
        {Value(brivel::BrickColorValue{21}), "21"},
        {Value(brivel::UDim{0.5, 10}), "[0.5,10.0]"},
        {Value(brivel::UDim2{{0.5, 10}, {1, -4}}), "[0.5,10.0,1.0,-4.0]"},
        {Value(inside), nullptr},  // replaced below: its id is random
        // Left out.
        {Value(), nullptr},
        {Value(std::make_shared<brivel::ValueTable>()), nullptr},
        {Value(kNaN), nullptr},
        {Value(kInfinity), nullptr},
        {Value(brivel::Vec2{kNaN, 0}), nullptr},
        {Value(brivel::Vec3{0, -kInfinity, 0}), nullptr},
        {Value(brivel::CFrame::fromPosition({0, 0, kNaN})), nullptr},
        {Value(brivel::Color3{0, kNaN, 0}), nullptr},
        {Value(brivel::UDim{kInfinity, 0}), nullptr},
        {Value(brivel::UDim2{{0, 0}, {0, kNaN}}), nullptr},
        {Value(brivel::EnumValue{nullptr, 1}), nullptr},
        {Value(brivel::EnumValue{material, 99999}), nullptr},
        {Value(std::string("\xC3(")), nullptr},
        {Value(std::shared_ptr<Instance>()), nullptr},
        {Value(outside), nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Json out = "untouched";
        const bool written = PlaceWriter::encodeValue(c.value, ids, &scope, out);
        if (c.value.type() == brivel::ValueType::Instance && c.value.asInstance() == inside) {
            ASSERT_TRUE(written);
            EXPECT_EQ(out, Json::parse(R"({"ref": ")" + ids.find(inside.get()) + R"("})"));
            continue;
        }
        EXPECT_EQ(written, c.written != nullptr) << i << ": " << c.value.debugString();
        EXPECT_EQ(out.dump(), written ? std::string(c.written) : std::string("\"untouched\"")) << i;
    }
    // Without a scope any instance may be referenced.
    Json out;
    EXPECT_TRUE(PlaceWriter::encodeValue(Value(outside), ids, nullptr, out));
    EXPECT_EQ(out["ref"], ids.find(outside.get()));
}

TEST(PlaceWriterTest, TheReaderTakesWiderFormsAndTheWriterGivesTheOne) {
    struct Case {
        const char* className;
        const char* property;
        const char* given;
        const char* written;
    };
    // The frame looking from the origin along +X.
    studio::IdRegistry unused;
    Json lookingAlongX;
    ASSERT_TRUE(PlaceWriter::encodeValue(Value(brivel::CFrame::lookAt({0, 0, 0}, {5, 0, 0})), unused, nullptr,
                                         lookingAlongX));
    const std::string lookAtText = lookingAlongX.dump();
    const std::string woodNumber = std::to_string(brivel::Enums::find("Material")->byName("Wood")->value);
    const std::vector<Case> cases = {
        {"Part", "CFrame", "[1, 2, 3]", "[1.0,2.0,3.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0]"},
        {"Part", "CFrame", R"({"position": [1, 2, 3]})", "[1.0,2.0,3.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0]"},
        {"Part", "CFrame", R"({"lookAt": [5, 0, 0]})", lookAtText.c_str()},
        {"Part", "CFrame", R"({"position": [0, 1, 0], "rotation": [0, 180, 0]})",
         "[0.0,1.0,0.0,-1.0,0.0,1.2246467991473532e-16,0.0,1.0,0.0,-1.2246467991473532e-16,0.0,-1.0]"},
        // Twelve numbers of a scaled matrix come back orthonormal.
        {"Part", "CFrame", "[0, 7, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4]", "[0.0,7.0,0.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0]"},
        {"Part", "Color", R"("#ff8000")", "[1.0,0.5019607843137255,0.0]"},
        {"Part", "Color", R"("ff8000")", "[1.0,0.5019607843137255,0.0]"},
        {"Part", "Color", R"({"rgb": [255, 0, 51]})", "[1.0,0.0,0.2]"},
        {"Part", "Color", R"("Bright red")", nullptr},  // the palette entry's colour, checked below
        {"Part", "Material", woodNumber.c_str(), R"("Wood")"},
        {"Part", "Transparency", "1", "1.0"},
        {"Frame", "Size", R"({"scale": [0.5, 0.25], "offset": [10, 20]})", "[0.5,10.0,0.25,20.0]"},
        {"Frame", "Size", R"({"scale": [1, 1]})", "[1.0,0.0,1.0,0.0]"},
        {"Frame", "Position", R"({"offset": [3, 4, 5]})", nullptr},  // a wrong member reads as zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string text = R"({"services": {"ReplicatedStorage": {"children": [{"class": ")" +
                                 std::string(c.className) + R"(", "id": "x", "properties": {")" + c.property +
                                 "\": " + c.given + "}}]}}}";
        studio::IdRegistry ids;
        const auto loaded = load(text, ids);
        const Json document = Json::parse(write(*loaded, ids).placeJson);
        const Json& entry = document["services"]["ReplicatedStorage"]["children"][0];
        const auto instance = loaded->findService("ReplicatedStorage")->children().front();
        if (c.written) {
            ASSERT_TRUE(entry.contains("properties")) << entry.dump();
            EXPECT_EQ(entry["properties"][c.property].dump(), c.written) << c.given;
        } else if (std::string(c.property) == "Color") {
            EXPECT_EQ(instance->getProperty("Color").get<brivel::Color3>(),
                      brivel::BrickColors::byName("Bright red")->color);
            EXPECT_TRUE(entry["properties"]["Color"].is_array());
        } else {
            EXPECT_FALSE(entry.contains("properties")) << c.given;
        }
    }
}

TEST(PlaceWriterTest, ScriptFilesAreNamedByNameAndId) {
    const auto model = brivel::DataModel::create();
    const auto storage = service(*model, "ServerScriptService");
    const auto first = make("Script", "Main", storage);
    const auto second = make("Script", "Main", storage);
    const auto snowman = make("ModuleScript", "\xE2\x98\x83", storage);
    const auto local = make("LocalScript", "My Local.Script", service(*model, "StarterGui"));
    std::static_pointer_cast<brivel::LuaSourceContainer>(first)->Source = "print(1)\r\n";
    std::static_pointer_cast<brivel::LuaSourceContainer>(second)->Source = "print(2)";
    // A file holds the bytes as they are, even those that are not UTF-8.
    std::static_pointer_cast<brivel::LuaSourceContainer>(snowman)->Source = "return {\xFF}";

    studio::IdRegistry ids;
    const studio::PlaceWriteResult files = write(*model, ids);
    EXPECT_TRUE(files.warnings.empty());
    const std::string firstPath = "scripts/Main-" + ids.find(first.get()) + ".luau";
    const std::string secondPath = "scripts/Main-" + ids.find(second.get()) + ".luau";
    const std::string snowmanPath = "scripts/Unnamed-" + ids.find(snowman.get()) + ".luau";
    const std::string localPath = "scripts/My_Local_Script-" + ids.find(local.get()) + ".luau";
    EXPECT_EQ(files.scriptFiles, (std::map<std::string, std::string>{{firstPath, "print(1)\r\n"},
                                                                     {secondPath, "print(2)"},
                                                                     {snowmanPath, "return {\xFF}"},
                                                                     {localPath, ""}}));
    const Json document = Json::parse(files.placeJson);
    const Json& scripts = document["services"]["ServerScriptService"]["children"];
    EXPECT_EQ(scripts[0]["source"], firstPath);
    EXPECT_EQ(scripts[1]["source"], secondPath);
    EXPECT_FALSE(scripts[0].contains("sourceText"));
    studio::IdRegistry loadedIds;
    const auto loaded = load(files.placeJson, loadedIds, files.scriptFiles);
    EXPECT_EQ(std::static_pointer_cast<brivel::LuaSourceContainer>(
                  loaded->findService("ServerScriptService")->children()[2])->Source, "return {\xFF}");

    // Another folder.
    const studio::PlaceWriteResult elsewhere = write(*model, ids, {.scriptsFolder = "src"});
    EXPECT_EQ(elsewhere.scriptFiles.begin()->first.rfind("src/", 0), 0u);

    // Inline sources: no files; a source that is not UTF-8 cannot be held by the document.
    const studio::PlaceWriteResult inlined = write(*model, ids, {.inlineSources = true});
    EXPECT_TRUE(inlined.scriptFiles.empty());
    const Json inlineDocument = Json::parse(inlined.placeJson);
    const Json& inlineScripts = inlineDocument["services"]["ServerScriptService"]["children"];
    EXPECT_EQ(inlineScripts[0]["sourceText"], "print(1)\r\n");
    EXPECT_FALSE(inlineScripts[0].contains("source"));
    EXPECT_FALSE(inlineScripts[2].contains("sourceText"));
    EXPECT_EQ(inlined.warnings, (std::vector<std::string>{"ServerScriptService.\xE2\x98\x83: source is not valid "
                                                          "UTF-8; skipped"}));
}

TEST(PlaceWriterTest, WhatCannotBeStoredIsLeftOutWithAWarning) {
    const auto model = brivel::DataModel::create();
    const auto workspace = service(*model, "Workspace");
    const auto folder = make("Folder", "Box", workspace);
    folder->setAttribute("Good", Value(1.5));
    folder->setAttribute("Nan", Value(kNaN));
    folder->setAttribute("Vector", Value(brivel::Vec3{1, 2, 3}));
    folder->setAttribute("Colour", Value(brivel::Color3{1, 0, 0}));
    folder->setAttribute("Broken", Value(std::string("\xE0\x80\x80")));
    folder->setAttribute("\xFF", Value(true));
    const auto badName = make("Part", "Bad\xC0\xAFName", folder);
    const auto label = make("StringValue", "Label", folder);
    label->setProperty("Value", Value(std::string("\xED\xA0\x80")));  // a surrogate
    const auto brick = make("Part", "Brick", folder);
    brick->setProperty("Material", Value(brivel::EnumValue{brivel::Enums::find("Material"), 99999}));
    brick->setProperty("Transparency", Value(kNaN));
    const auto input = std::make_shared<brivel::InputObject>();
    input->setParent(folder);
    make("RunService", "Nested", folder);

    studio::IdRegistry ids;
    studio::PlaceWriteResult result;
    std::string error;
    ASSERT_TRUE(PlaceWriter::write(*model, ids, "Place \xFF", {}, result, error)) << error;
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "the place name is not valid UTF-8; saved without it",
                                   "Workspace.Box: attribute 'Broken' is not valid UTF-8; skipped",
                                   "Workspace.Box: attribute 'Colour' has a type place.json cannot store; skipped",
                                   "Workspace.Box: attribute 'Nan' has a type place.json cannot store; skipped",
                                   "Workspace.Box: attribute 'Vector' has a type place.json cannot store; skipped",
                                   "Workspace.Box: attribute '\xFF' is not valid UTF-8; skipped",
                                   "Workspace.Box.Bad\xC0\xAFName: name is not valid UTF-8; saved without it",
                                   "Workspace.Box.Label: property Value has a value place.json cannot store; skipped",
                                   "Workspace.Box.Brick: property Material has a value place.json cannot store; skipped",
                                   "Workspace.Box.InputObject: class InputObject cannot be saved; skipped",
                                   "Workspace.Box.Nested: class RunService cannot be saved; skipped",
                               }));
    const Json document = Json::parse(result.placeJson);
    EXPECT_FALSE(document.contains("name"));
    const Json& box = document["services"]["Workspace"]["children"][0];
    EXPECT_EQ(box["attributes"], Json::parse(R"({"Good": 1.5})"));
    ASSERT_EQ(box["children"].size(), 3u);
    EXPECT_FALSE(box["children"][0].contains("name"));
    EXPECT_FALSE(box["children"][1].contains("properties"));
    EXPECT_FALSE(box["children"][2].contains("properties"));  // NaN transparency: left out in silence

    // The place still opens; the nameless part is named after its class.
    studio::IdRegistry loadedIds;
    const auto loaded = load(result.placeJson, loadedIds);
    EXPECT_TRUE(loaded->findService("Workspace")->findFirstChild("Box")->findFirstChild("Part"));
    EXPECT_EQ(loaded->gameName, "Untitled");
}

// Whatever the writer leaves out of a saved service, bar what the user marked not Archivable and
// the edit camera itself, is named in a warning, itself or through the instance that held it.
TEST(PlaceWriterTest, NoInstanceIsLeftOutInSilence) {
    const auto model = brivel::DataModel::create();
    const auto workspace = service(*model, "Workspace");
    const auto camera = std::static_pointer_cast<Instance>(static_cast<brivel::Workspace&>(*workspace).camera());
    // Put inside the edit camera by the engine itself, as nothing in the editor can.
    const auto baseplate = make("Part", "Baseplate", camera);
    make("StringValue", "Label", baseplate);
    make("Part", "Second", camera);
    const auto hidden = make("Part", "Hidden", camera);
    hidden->Archivable = false;
    const auto box = make("Folder", "Box", service(*model, "ReplicatedStorage"));
    make("RunService", "Nested", box);
    std::shared_ptr<Instance> parent = service(*model, "ServerStorage");
    for (int level = 1; level <= 1002; ++level) parent = make("Folder", "L" + std::to_string(level), parent);
    make("Part", "Kept", workspace);

    studio::IdRegistry ids;
    const studio::PlaceWriteResult result = write(*model, ids);
    EXPECT_EQ(std::count(result.warnings.begin(), result.warnings.end(),
                         "Workspace.Camera.Baseplate: inside the edit camera, which is never saved; skipped"),
              1);
    EXPECT_EQ(std::count(result.warnings.begin(), result.warnings.end(),
                         "Workspace.Camera.Second: inside the edit camera, which is never saved; skipped"),
              1);
    for (const std::string& warning : result.warnings) EXPECT_EQ(warning.find("Hidden"), std::string::npos) << warning;

    // Every instance that can be saved is written or named.
    std::vector<std::string> refs;
    std::set<std::string> written;
    collectIds(Json::parse(result.placeJson), refs, written);
    std::vector<Instance*> subtree;
    for (const std::string& name : PlaceWriter::savedServices()) {
        if (name == "Players") continue;
        if (const auto found = model->findService(name))
            for (const auto& child : found->children()) child->collectSubtree(subtree);
    }
    int checked = 0;
    for (Instance* instance : subtree) {
        bool archivable = true;
        for (Instance* node = instance; node && archivable; node = node->parentRaw()) archivable = node->Archivable;
        if (!archivable || instance == camera.get()) continue;
        ++checked;
        const std::string id = ids.find(instance);
        if (!id.empty() && written.contains(id)) continue;
        bool named = false;
        for (Instance* node = instance; node && !named; node = node->parentRaw()) {
            const std::string prefix = node->getFullName() + ": ";
            named = std::any_of(result.warnings.begin(), result.warnings.end(),
                                [&](const std::string& warning) { return warning.rfind(prefix, 0) == 0; });
        }
        EXPECT_TRUE(named) << instance->getFullName() << " is left out in silence";
    }
    EXPECT_GT(checked, 1000);
}

TEST(PlaceWriterTest, AnIdTheDocumentCannotHoldFailsTheWrite) {
    // Ids come from the registry, which takes any text it is given.
    const auto model = brivel::DataModel::create();
    const auto script = make("Script", "Main", service(*model, "ServerScriptService"));
    studio::IdRegistry ids;
    ids.assign(script, "bad\xFF");
    studio::PlaceWriteResult result;
    result.placeJson = "old";
    std::string error;
    EXPECT_FALSE(PlaceWriter::write(*model, ids, "Place", {}, result, error));
    EXPECT_EQ(error, "place.json encoding failed: [json.exception.type_error.316] invalid UTF-8 byte at index 3: 0xFF");
    EXPECT_EQ(result.placeJson, "");
    EXPECT_EQ(result.scriptFiles.size(), 1u);  // what the walk added stays
}

TEST(PlaceWriterTest, InstancesTooDeepToLoadAreNotWritten) {
    const auto model = brivel::DataModel::create();
    std::shared_ptr<Instance> parent = service(*model, "Workspace");
    std::vector<std::shared_ptr<Instance>> chain;
    for (int level = 1; level <= 1002; ++level) {
        parent = make("Folder", "L" + std::to_string(level), parent);
        chain.push_back(parent);
    }
    const auto pointer = make("ObjectValue", "Pointer", service(*model, "ReplicatedStorage"));
    pointer->setProperty("Value", Value(chain[1000]));  // the 1001st level

    studio::IdRegistry ids;
    const studio::PlaceWriteResult result = write(*model, ids);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].ends_with(".L1000.L1001: nested too deeply to be saved; skipped")) << result.warnings[0];
    EXPECT_TRUE(ids.find(chain[1000].get()).empty());
    studio::IdRegistry loadedIds;
    const auto loaded = load(result.placeJson, loadedIds);
    EXPECT_TRUE(loadedIds.resolve(ids.find(chain[999].get())));
    EXPECT_FALSE(Json::parse(result.placeJson)["services"]["ReplicatedStorage"]["children"][0].contains("properties"));
}

}  // namespace
