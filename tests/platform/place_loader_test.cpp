#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Model.h"
#include "classes/WeldConstraint.h"
#include "platform/PlaceLoader.h"

namespace brivel {
namespace {

struct Loaded {
    std::shared_ptr<DataModel> game = DataModel::create();
    PlaceInfo info;
    std::string error;
    bool ok = false;
};

Loaded load(const std::string& text, const std::map<std::string, std::string>& files = {}) {
    Loaded result;
    result.ok = PlaceLoader::load(*result.game, text, files, result.info, result.error);
    return result;
}

// A place whose Workspace holds the given children.
std::string inWorkspace(const std::string& children) {
    return R"({"services": {"Workspace": {"children": [)" + children + "]}}}";
}

std::vector<std::string> childNames(const Instance& parent) {
    std::vector<std::string> names;
    for (const auto& child : parent.children()) names.push_back(child->Name);
    return names;
}

TEST(PlaceLoaderTest, FailuresNameTheirPlace) {
    struct Case {
        std::string text;
        std::string error;  // after "place.json: "; a trailing '*' matches any rest
    };
    const std::vector<Case> cases = {
        {R"({"format": 2, "services": {}})", "unsupported place format 2"},
        {R"({"format": 1e300, "services": {}})", "unsupported place format 2147483647"},
        {R"({"format": -1e300, "services": {}})", "unsupported place format -2147483648"},
        {R"({"format": 18446744073709551615, "services": {}})", "unsupported place format 2147483647"},
        {R"({"format": true, "services": {}})", "[json.exception.type_error.302] type must be number, but is boolean"},
        {R"({"name": 5, "services": {}})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"services": []})", "place.json requires a \"services\" object"},
        {R"([1])", "place.json requires a \"services\" object"},
        {R"({"services": {)", "[json.exception.parse_error.*"},
        {R"({"services": {"Part": {}}})", "unknown service 'Part'"},
        {R"({"services": {"Lighting": []}})", "Lighting must be an object"},
        {R"({"services": {"Lighting": {"children": {}}}})", "Lighting.children must be an array"},
        {inWorkspace(R"({"name": "x"})"), "Workspace: every instance needs a \"class\""},
        {inWorkspace(R"({"class": 3})"), "Workspace: every instance needs a \"class\""},
        {inWorkspace(R"({"class": "Gadget"})"), "Workspace/Gadget: unknown or non-creatable class 'Gadget'"},
        {inWorkspace(R"({"class": "BasePart", "name": "B"})"), "Workspace/B: unknown or non-creatable class 'BasePart'"},
        {R"({"services": {"ReplicatedStorage": {"children": [{"class": "Workspace"}]}}})",
         "ReplicatedStorage/Workspace: services cannot be nested"},
        {inWorkspace(R"({"class": "Folder", "id": "a"}, {"class": "Model", "name": "M", "id": "a"})"),
         "Workspace/M: duplicate id 'a'"},
        {inWorkspace(R"({"class": "Folder", "id": 5})"),
         "[json.exception.type_error.302] type must be string, but is number"},
        {inWorkspace(R"({"class": "Folder", "properties": [1]})"), "Workspace/Folder.properties must be an object"},
        {inWorkspace(R"({"class": "Folder", "properties": {"Size": [1, 1, 1]}})"),
         "Workspace/Folder.Size: Folder has no property 'Size'"},
        {inWorkspace(R"({"class": "Folder", "properties": {"ClassName": "Model"}})"),
         "Workspace/Folder.ClassName: property is read-only"},
        {inWorkspace(R"({"class": "Folder", "properties": {"Parent": null}})"),
         "Workspace/Folder.Parent: property is read-only"},
        {R"({"services": {"Workspace": {"properties": {"DistributedGameTime": 1}}}})",
         "Workspace.DistributedGameTime: property is read-only"},
        {inWorkspace(R"({"class": "Part", "properties": {"Anchored": 1}})"),
         "Workspace/Part.Anchored: expected a boolean"},
        {inWorkspace(R"({"class": "Part", "properties": {"Size": [1, "2", 3]}})"),
         "Workspace/Part.Size: [json.exception.type_error.302] type must be number, but is string"},
        {inWorkspace(R"({"class": "Model", "properties": {"PrimaryPart": "p1"}})"),
         "Workspace/Model.PrimaryPart: instance references are written as {\"ref\": \"id\"}"},
        {inWorkspace(R"({"class": "Model", "properties": {"PrimaryPart": {"ref": 1}}})"),
         "Workspace/Model.PrimaryPart: instance references are written as {\"ref\": \"id\"}"},
        {inWorkspace(R"({"class": "Model", "properties": {"PrimaryPart": {"ref": "nowhere"}}})"),
         "Workspace/Model.PrimaryPart: unknown ref 'nowhere'"},
        {R"({"services": {"Workspace": {"properties": {"CurrentCamera": {"ref": "p"}}, "children": [)"
         R"({"class": "Part", "id": "p"}]}}})",
         "Workspace.CurrentCamera: CurrentCamera must be a Camera"},
        {inWorkspace(R"({"class": "Folder", "attributes": {"ok": 1, "bad": {}}})"),
         "Workspace/Folder.attributes.bad: attributes must be booleans, numbers or strings"},
        {inWorkspace(R"({"class": "Folder", "attributes": {"gone": null}})"),
         "Workspace/Folder.attributes.gone: attributes must be booleans, numbers or strings"},
        {inWorkspace(R"({"class": "Folder", "attributes": [true, [1]]})"),
         "Workspace/Folder.attributes.1: attributes must be booleans, numbers or strings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Loaded loaded = load(c.text);
        EXPECT_FALSE(loaded.ok);
        const std::string expected = "place.json: " + c.error;
        if (expected.back() == '*') {
            EXPECT_EQ(loaded.error.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << loaded.error;
        } else {
            EXPECT_EQ(loaded.error, expected);
        }
        EXPECT_EQ(loaded.game->gameName, "");
    }
}

TEST(PlaceLoaderTest, BuildsServicesChildrenPropertiesAndAttributes) {
    Loaded loaded;
    const std::shared_ptr<Instance> lighting = loaded.game->getService("Lighting");
    const std::shared_ptr<Instance> workspace = loaded.game->getService("Workspace");
    std::vector<std::size_t> childrenAtAttach;
    int workspaceChildAdded = 0;
    workspace->DescendantAdded.add(
        [&](const std::vector<Value>& args) {
            if (args[0].asInstance()->Name == "Tower") childrenAtAttach.push_back(args[0].asInstance()->children().size());
        },
        false);
    workspace->ChildAdded.add([&](const std::vector<Value>&) { ++workspaceChildAdded; }, false);

    const std::string text = R"({
      "services": {
        "Lighting": {"children": [{"class": "Folder", "name": "Sky"}]},
        "Workspace": {
          "properties": {"Gravity": 50},
          "children": [
            {"class": "Model", "name": "Tower", "children": [
              {"class": "Part", "name": "Base",
               "properties": {"Anchored": true, "Size": [4, 1, 2], "CFrame": [0, 5, 0], "Color": "#ff0000",
                              "Material": "Glass"}},
              {"class": "Part", "name": "Top"},
              {"class": "Folder"}
            ]},
            {"class": "Folder", "name": "Tags",
             "attributes": {"flag": true, "count": 3, "label": "x"},
             "children": [
               {"class": "Folder", "name": "List", "attributes": ["a", 2]},
               {"class": "Folder", "name": "Single", "attributes": 7}
             ]}
          ]
        }
      }
    })";
    loaded.ok = PlaceLoader::load(*loaded.game, text, {}, loaded.info, loaded.error);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.info.format, 1);
    EXPECT_EQ(loaded.info.name, "Untitled");
    EXPECT_EQ(loaded.game->gameName, "Untitled");

    EXPECT_EQ(loaded.game->getService("Lighting"), lighting);
    EXPECT_EQ(childNames(*lighting), (std::vector<std::string>{"Sky"}));
    EXPECT_EQ(workspace->getProperty("Gravity"), Value(50.0));

    const auto tower = workspace->findFirstChild("Tower");
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->className(), "Model");
    EXPECT_EQ(childNames(*tower), (std::vector<std::string>{"Base", "Top", "Folder"}));
    // The model entered the tree once, already holding its parts.
    EXPECT_EQ(childrenAtAttach, (std::vector<std::size_t>{3}));
    const auto base = tower->findFirstChild("Base");
    EXPECT_EQ(base->getProperty("Anchored"), Value(true));
    EXPECT_EQ(base->getProperty("Size"), Value(Vec3{4, 1, 2}));
    EXPECT_EQ(base->getProperty("CFrame"), Value(CFrame::fromPosition({0, 5, 0})));
    EXPECT_EQ(base->getProperty("Color"), Value(Color3{1, 0, 0}));
    EXPECT_EQ(base->getProperty("Material").asNumber(), 1568);
    EXPECT_EQ(tower->findFirstChild("Top")->getProperty("Anchored"), Value(false));

    const auto tags = workspace->findFirstChild("Tags");
    EXPECT_EQ(tags->getAttribute("flag"), Value(true));
    EXPECT_EQ(tags->getAttribute("count"), Value(3.0));
    EXPECT_EQ(tags->getAttribute("label"), Value("x"));
    const auto list = tags->findFirstChild("List");
    EXPECT_EQ(list->getAttribute("0"), Value("a"));
    EXPECT_EQ(list->getAttribute("1"), Value(2.0));
    EXPECT_EQ(tags->findFirstChild("Single")->getAttribute(""), Value(7.0));
    // Camera, Tower and Tags: each top-level entry was attached once.
    EXPECT_EQ(workspaceChildAdded, 2);
}

TEST(PlaceLoaderTest, NameFormatAndPropertyOrder) {
    const Loaded named = load(R"({"format": 1, "name": "Obby", "services": {}})");
    ASSERT_TRUE(named.ok) << named.error;
    EXPECT_EQ(named.info.name, "Obby");
    EXPECT_EQ(named.game->gameName, "Obby");

    const Loaded future = load(R"({"format": 2, "name": "Next", "services": {}})");
    EXPECT_FALSE(future.ok);
    EXPECT_EQ(future.info.format, 2);
    EXPECT_EQ(future.game->gameName, "");

    // Properties apply in byte-wise order of their names: Anchored fails before CFrame and Size.
    const Loaded ordered = load(inWorkspace(R"({"class": "Part", "properties": {"Size": 1, "CFrame": 2, "Anchored": 3}})"));
    EXPECT_EQ(ordered.error, "place.json: Workspace/Part.Anchored: expected a boolean");
    const Loaded second = load(inWorkspace(R"({"class": "Part", "properties": {"Size": 1, "CFrame": 2}})"));
    EXPECT_EQ(second.error.rfind("place.json: Workspace/Part.CFrame: ", 0), 0u) << second.error;
    // Services too: Lighting's failure comes before Workspace's.
    const Loaded services = load(R"({"services": {"Workspace": 1, "Lighting": 2}})");
    EXPECT_EQ(services.error, "place.json: Lighting must be an object");

    // Except MaxHealth, which bounds Health and so goes first: a health above the default
    // maximum reads back as written.
    const Loaded humanoid = load(inWorkspace(R"({"class": "Humanoid", "properties": {"Health": 200, "MaxHealth": 250}})"));
    ASSERT_TRUE(humanoid.ok) << humanoid.error;
    const auto health = humanoid.game->findService("Workspace")->findFirstChild("Humanoid");
    EXPECT_EQ(health->getProperty("MaxHealth").asNumber(), 250);
    EXPECT_EQ(health->getProperty("Health").asNumber(), 200);
    const Loaded badMaximum = load(inWorkspace(R"({"class": "Humanoid", "properties": {"Health": true, "MaxHealth": "x"}})"));
    EXPECT_EQ(badMaximum.error, "place.json: Workspace/Humanoid.MaxHealth: expected a number");
}

TEST(PlaceLoaderTest, ReferencesResolveAfterTheWholeFile) {
    const Loaded loaded = load(R"({"services": {
        "Workspace": {"properties": {"CurrentCamera": {"ref": "cam"}}, "children": [
          {"class": "Model", "name": "Car", "properties": {"PrimaryPart": {"ref": "chassis"}}, "children": [
            {"class": "Part", "name": "Chassis", "id": "chassis"}]},
          {"class": "Model", "name": "Empty", "properties": {"PrimaryPart": null}},
          {"class": "Camera", "name": "Second", "id": "cam"}]},
        "Lighting": {"children": [{"class": "Model", "properties": {"PrimaryPart": {"ref": "wheel"}}}]},
        "ReplicatedStorage": {"children": [{"class": "Part", "name": "Wheel", "id": "wheel"}]}
    }})");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const auto workspace = loaded.game->findService("Workspace");
    const auto car = workspace->findFirstChild("Car");
    EXPECT_EQ(car->getProperty("PrimaryPart").asInstance(), car->findFirstChild("Chassis"));
    EXPECT_TRUE(workspace->findFirstChild("Empty")->getProperty("PrimaryPart").isNil());
    EXPECT_EQ(workspace->getProperty("CurrentCamera").asInstance(), workspace->findFirstChild("Second"));
    // A reference across services, to an id defined in a later service.
    const auto wheel = loaded.game->findService("ReplicatedStorage")->findFirstChild("Wheel");
    EXPECT_EQ(loaded.game->findService("Lighting")->findFirstChild("Model")->getProperty("PrimaryPart").asInstance(),
              wheel);
}

TEST(PlaceLoaderTest, InterfaceClassesTakeTheirValues) {
    const Loaded loaded = load(R"({"services": {"StarterGui": {"children": [
        {"class": "ScreenGui", "name": "Hud", "properties": {"ResetOnSpawn": false}, "children": [
          {"class": "Frame", "properties": {"Size": {"scale": [1, 0.5]}, "Position": [0, 10, 0, 20],
                                            "BackgroundColor3": {"rgb": [0, 128, 255]}, "ZIndex": 3},
           "children": [{"class": "TextLabel", "properties": {"Text": "Score"}}]}]}]}}})");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const auto hud = loaded.game->findService("StarterGui")->findFirstChild("Hud");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->getProperty("ResetOnSpawn"), Value(false));
    const auto frame = hud->findFirstChild("Frame");
    EXPECT_EQ(frame->getProperty("Size"), Value(UDim2{{1, 0}, {0.5, 0}}));
    EXPECT_EQ(frame->getProperty("Position"), Value(UDim2{{0, 10}, {0, 20}}));
    EXPECT_EQ(frame->getProperty("BackgroundColor3"), Value(Color3{0, 128.0 / 255, 1}));
    EXPECT_EQ(frame->getProperty("ZIndex").asNumber(), 3);
    EXPECT_EQ(frame->findFirstChild("TextLabel")->getProperty("Text"), Value("Score"));
}

TEST(PlaceLoaderTest, WeldsCaptureTheirOffsetOnceBothPartsAreAssigned) {
    // The welds come before their parts, so both references resolve after the parts are placed.
    const Loaded loaded = load(inWorkspace(R"(
        {"class": "WeldConstraint", "name": "Joined", "properties": {"Part0": {"ref": "a"}, "Part1": {"ref": "b"}}},
        {"class": "WeldConstraint", "name": "Half", "properties": {"Part0": {"ref": "a"}}},
        {"class": "WeldConstraint", "name": "Loose"},
        {"class": "Part", "id": "a", "properties": {"CFrame": {"position": [0, 5, 0], "rotation": [0, 90, 0]}}},
        {"class": "Part", "id": "b", "properties": {"CFrame": [3, 7, 0]}})"));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const auto workspace = loaded.game->findService("Workspace");
    auto weld = [&](const char* name) { return std::dynamic_pointer_cast<WeldConstraint>(workspace->findFirstChild(name)); };
    const auto joined = weld("Joined");
    ASSERT_NE(joined, nullptr);
    ASSERT_TRUE(joined->offsetValid);
    const CFrame a = workspace->children()[4]->getProperty("CFrame").get<CFrame>();
    const CFrame expected = a.inverse() * CFrame::fromPosition({3, 7, 0});
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(joined->offset.rotation.m[i], expected.rotation.m[i], 1e-12) << i;
    EXPECT_NEAR((joined->offset.position - expected.position).length(), 0, 1e-12);
    EXPECT_NEAR(joined->offset.position.z, 3, 1e-12);  // (3, 2, 0) seen from a part turned a quarter about Y
    EXPECT_FALSE(weld("Half")->offsetValid);
    EXPECT_FALSE(weld("Loose")->offsetValid);
}

TEST(PlaceLoaderTest, StarterScriptContainersAreReusedOnlyUnderStarterPlayer) {
    Loaded loaded;
    const auto starterPlayer = loaded.game->getService("StarterPlayer");
    const auto playerScripts = starterPlayer->findFirstChildOfClass("StarterPlayerScripts");
    const auto characterScripts = starterPlayer->findFirstChildOfClass("StarterCharacterScripts");
    ASSERT_NE(playerScripts, nullptr);
    ASSERT_NE(characterScripts, nullptr);
    loaded.ok = PlaceLoader::load(*loaded.game, R"({"services": {
        "StarterPlayer": {"children": [
          {"class": "StarterCharacterScripts", "children": [{"class": "Folder", "name": "C"}]},
          {"class": "StarterPlayerScripts", "name": "Renamed", "children": [{"class": "Folder", "name": "P"}]}]},
        "ReplicatedStorage": {"children": [{"class": "StarterPlayerScripts"}]}
    }})",
                                  {}, loaded.info, loaded.error);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(starterPlayer->children().size(), 2u);
    EXPECT_EQ(starterPlayer->children()[0], playerScripts);  // kept its place
    EXPECT_EQ(playerScripts->Name, "Renamed");
    EXPECT_EQ(childNames(*playerScripts), (std::vector<std::string>{"P"}));
    EXPECT_EQ(childNames(*characterScripts), (std::vector<std::string>{"C"}));
    const auto storage = loaded.game->findService("ReplicatedStorage");
    ASSERT_EQ(storage->children().size(), 1u);
    EXPECT_NE(storage->children()[0], playerScripts);
}

TEST(PlaceLoaderTest, ScriptSourcesComeFromThePackageFirst) {
    if (!ClassRegistry::find("Script") || !ClassRegistry::find("ModuleScript"))
        GTEST_SKIP() << "script classes are not registered";
    const std::map<std::string, std::string> files = {{"scripts/main.lua", "print('package')"}};
    const Loaded loaded = load(R"json({"services": {"ServerScriptService": {"children": [
        {"class": "Script", "name": "Main", "source": "scripts/main.lua", "sourceText": "print('inline')"},
        {"class": "ModuleScript", "name": "Lib", "sourceText": "return {}"},
        {"class": "Script", "name": "Empty"}]}}})json",
                               files);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const auto service = loaded.game->findService("ServerScriptService");
    auto source = [&](const char* name) {
        auto* script = dynamic_cast<LuaSourceContainer*>(service->findFirstChild(name).get());
        return script ? script->Source : std::string("<missing>");
    };
    EXPECT_EQ(source("Main"), "print('package')");
    EXPECT_EQ(source("Lib"), "return {}");
    EXPECT_EQ(source("Empty"), "");

    const Loaded missing = load(R"json({"services": {"ServerScriptService": {"children": [
        {"class": "Script", "source": "Scripts/main.lua", "sourceText": "print(1)"}]}}})json",
                                files);
    EXPECT_EQ(missing.error,
              "place.json: ServerScriptService/Script: source file 'Scripts/main.lua' is not in the package");
}

TEST(PlaceLoaderTest, InstanceCapAndNestingLimit) {
    // Entries that reuse the starter container count without building new instances.
    auto entries = [](int count) {
        std::string text = R"({"services": {"StarterPlayer": {"children": [)";
        text.reserve(text.size() + static_cast<std::size_t>(count) * 34 + 8);
        for (int i = 0; i < count; ++i) text += i ? R"(,{"class":"StarterPlayerScripts"})" : R"({"class":"StarterPlayerScripts"})";
        return text + "]}}}";
    };
    const Loaded full = load(entries(500000));
    EXPECT_TRUE(full.ok) << full.error;
    const Loaded over = load(entries(500001));
    EXPECT_EQ(over.error, "place.json: place contains too many instances");

    auto chain = [](int depth) {
        std::string text = R"({"services": {"Workspace": {"children": [)";
        for (int i = 0; i < depth; ++i) text += i + 1 < depth ? R"({"class":"Folder","children":[)" : R"({"class":"Folder"})";
        for (int i = 0; i + 1 < depth; ++i) text += "]}";
        return text + "]}}}";
    };
    const Loaded deepest = load(chain(1000));
    ASSERT_TRUE(deepest.ok) << deepest.error;
    int depth = 0;
    for (auto node = deepest.game->findService("Workspace")->findFirstChild("Folder"); node && depth < 2000;
         node = node->findFirstChild("Folder"))
        ++depth;
    EXPECT_EQ(depth, 1000);
    const Loaded tooDeep = load(chain(1001));
    EXPECT_EQ(tooDeep.error, "place.json: instances nested too deeply");
}

}  // namespace
}  // namespace brivel

namespace brivel {
namespace {

TEST(PlaceLoaderTest, ReferenceCyclesDoNotOutliveTheModel) {
    // Values naming their own ancestor or themselves; the second place fails after the references
    // that close the cycles are set.
    const std::string cycles = R"({"class": "Model", "id": "m", "children": [
        {"class": "ObjectValue", "name": "Self", "id": "self", "properties": {"Value": {"ref": "self"}}},
        {"class": "ObjectValue", "name": "Up", "properties": {"Value": {"ref": "m"}}}]})";
    const std::vector<std::string> places = {
        inWorkspace(cycles),
        inWorkspace(cycles + R"(, {"class": "ObjectValue", "properties": {"Value": {"ref": "gone"}}})"),
    };
    for (const std::string& text : places) {
        std::weak_ptr<Instance> model, value, workspace, root;
        {
            Loaded loaded = load(text);
            EXPECT_EQ(loaded.ok, text == places[0]) << loaded.error;
            workspace = loaded.game->getService("Workspace");
            const std::shared_ptr<Instance> found = workspace.lock()->findFirstChild("Model");
            ASSERT_NE(found, nullptr);
            model = found;
            value = found->findFirstChild("Self");
            root = loaded.game->shared_from_this();
            ASSERT_FALSE(value.expired());
            // And one naming the data model itself.
            found->findFirstChild("Up")->setProperty("Value", Value(root.lock()));
        }
        EXPECT_TRUE(model.expired());
        EXPECT_TRUE(value.expired());
        EXPECT_TRUE(workspace.expired());
        EXPECT_TRUE(root.expired());
    }
}

}  // namespace
}  // namespace brivel

namespace brivel {
namespace {

TEST(PlaceLoaderTest, ReleasingTheModelRunsNoHandlers) {
    int calls = 0;
    {
        Loaded loaded = load(inWorkspace(R"({"class": "ObjectValue", "id": "v", "properties": {"Value": {"ref": "v"}}})"));
        ASSERT_TRUE(loaded.ok) << loaded.error;
        const auto value = loaded.game->getService("Workspace")->findFirstChild("ObjectValue");
        ASSERT_NE(value, nullptr);
        value->Destroying.add([&](const std::vector<Value>&) { ++calls; });
        value->Changed.add([&](const std::vector<Value>&) { ++calls; });
        value->propertyChangedSignal("Parent")->add([&](const std::vector<Value>&) { ++calls; });
        loaded.game->getService("Workspace")->DescendantRemoving.add([&](const std::vector<Value>&) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace brivel
