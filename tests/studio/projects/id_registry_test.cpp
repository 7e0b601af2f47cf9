// Stable ids beside the instances, and subtree documents: copy and paste, duplication and model
// files, with ids kept or renewed.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "classes/Folder.h"
#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "place_test_support.h"

namespace {

using namespace placetest;
using brivel::Instance;
using brivel::Value;
using studio::IdRegistry;
using studio::PlaceWriter;

bool isStableId(const std::string& id) {
    if (id.size() != 16) return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST(IdRegistryTest, IdsStayWithTheirInstances) {
    IdRegistry ids;
    const auto folder = std::make_shared<brivel::Folder>();
    const std::string id = ids.ensureId(folder.get());
    EXPECT_TRUE(isStableId(id)) << id;
    EXPECT_EQ(ids.ensureId(folder.get()), id);
    EXPECT_EQ(ids.find(folder.get()), id);
    EXPECT_EQ(ids.resolve(id), folder);

    // Many instances, no two alike.
    std::vector<std::shared_ptr<Instance>> many;
    std::set<std::string> seen = {id};
    for (int i = 0; i < 2000; ++i) {
        many.push_back(std::make_shared<brivel::Folder>());
        EXPECT_TRUE(seen.insert(ids.ensureId(many.back().get())).second);
    }

    // An instance no shared pointer owns cannot get one.
    brivel::Folder unowned;
    EXPECT_THROW(ids.ensureId(&unowned), std::bad_weak_ptr);
    EXPECT_EQ(ids.find(&unowned), "");
    EXPECT_EQ(ids.find(nullptr), "");
    EXPECT_EQ(ids.resolve("no such id"), nullptr);
}

TEST(IdRegistryTest, AssignGivesAnIdOnlyWhenItIsFree) {
    IdRegistry ids;
    const auto a = std::make_shared<brivel::Folder>();
    const auto b = std::make_shared<brivel::Folder>();
    ids.assign(a, "first");
    EXPECT_EQ(ids.find(a.get()), "first");
    // Held by a live instance: the holder keeps it, and b keeps what it had.
    ids.assign(b, "b-own");
    ids.assign(b, "first");
    EXPECT_EQ(ids.find(b.get()), "b-own");
    EXPECT_EQ(ids.resolve("first"), a);
    // Moving to another id frees the old one.
    ids.assign(a, "second");
    EXPECT_EQ(ids.find(a.get()), "second");
    EXPECT_EQ(ids.resolve("first"), nullptr);
    ids.assign(b, "first");
    EXPECT_EQ(ids.find(b.get()), "first");
    // Empty instance or id: nothing happens.
    ids.assign(nullptr, "third");
    ids.assign(a, "");
    EXPECT_EQ(ids.resolve("third"), nullptr);
    EXPECT_EQ(ids.find(a.get()), "second");
    ids.clear();
    EXPECT_EQ(ids.find(a.get()), "");
    EXPECT_EQ(ids.size(), 0u);
}

// Take gives the id whoever holds it: the holder, live or destroyed, gets a fresh one; the taker's
// old id is free.
TEST(IdRegistryTest, TakeGivesAnIdEvenWhenItIsHeld) {
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "held by a destroyed instance" : "held by a live instance");
        IdRegistry ids;
        const auto holder = std::make_shared<brivel::Folder>();
        const auto taker = std::make_shared<brivel::Folder>();
        ids.assign(holder, "0123456789abcdef");
        const std::string old = ids.ensureId(taker.get());
        if (destroyed) holder->destroy();
        ids.take(taker, "0123456789abcdef");
        EXPECT_EQ(ids.find(taker.get()), "0123456789abcdef");
        EXPECT_EQ(ids.resolve("0123456789abcdef"), taker);
        EXPECT_EQ(ids.resolve(old), nullptr);
        const std::string fresh = ids.find(holder.get());
        EXPECT_TRUE(isStableId(fresh)) << fresh;
        EXPECT_NE(fresh, "0123456789abcdef");
        EXPECT_NE(fresh, old);
        // Taking what it holds, or with nothing given, changes nothing.
        ids.take(taker, "0123456789abcdef");
        ids.take(nullptr, "0123456789abcdef");
        ids.take(holder, "");
        EXPECT_EQ(ids.find(taker.get()), "0123456789abcdef");
        EXPECT_EQ(ids.find(holder.get()), fresh);
    }
}

TEST(IdRegistryTest, GoneAndDestroyedInstancesFreeTheirIds) {
    IdRegistry ids;
    auto gone = std::make_shared<brivel::Folder>();
    const std::string goneId = ids.ensureId(gone.get());
    const Instance* goneAddress = gone.get();
    gone.reset();
    EXPECT_EQ(ids.resolve(goneId), nullptr);
    // Whatever lives at that address now is a new instance without an id.
    const auto successor = std::make_shared<brivel::Folder>();
    if (successor.get() == goneAddress) {
        EXPECT_EQ(ids.find(successor.get()), "");
    }
    EXPECT_NE(ids.ensureId(successor.get()), goneId);
    // The freed id may be given again.
    const auto heir = std::make_shared<brivel::Folder>();
    ids.assign(heir, goneId);
    EXPECT_EQ(ids.resolve(goneId), heir);

    // Destroyed but still held elsewhere: no longer found by id.
    const auto destroyed = std::make_shared<brivel::Folder>();
    const std::string destroyedId = ids.ensureId(destroyed.get());
    destroyed->destroy();
    EXPECT_EQ(ids.resolve(destroyedId), nullptr);

    // Pruning drops the dead entries and keeps the live ones.
    for (int i = 0; i < 10; ++i) ids.ensureId(std::make_shared<brivel::Folder>().get());
    const std::size_t before = ids.size();
    ids.prune();
    EXPECT_EQ(ids.size(), before - 10);
    EXPECT_EQ(ids.resolve(goneId), heir);
    EXPECT_NE(ids.find(successor.get()), "");
}

// A workspace holding Model "Car" with two parts, a weld between them, a script and a pointer to
// a part outside the car.
struct Scene {
    std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    std::shared_ptr<Instance> workspace = service(*model, "Workspace");
    std::shared_ptr<Instance> outside = make("Part", "Outside", workspace);
    std::shared_ptr<Instance> car = make("Model", "Car", workspace);
    std::shared_ptr<Instance> body = make("Part", "Body", car);
    std::shared_ptr<Instance> wheel = make("Part", "Wheel", car);
    std::shared_ptr<Instance> weld = make("WeldConstraint", "Weld", car);
    std::shared_ptr<Instance> script = make("Script", "Drive", car);
    std::shared_ptr<Instance> pointer = make("ObjectValue", "Pointer", car);
    std::shared_ptr<Instance> hidden = make("Folder", "Hidden", car);
    IdRegistry ids;

    Scene() {
        car->setProperty("PrimaryPart", Value(body));
        weld->setProperty("Part0", Value(body));
        weld->setProperty("Part1", Value(wheel));
        pointer->setProperty("Value", Value(outside));
        hidden->Archivable = false;
        std::static_pointer_cast<brivel::LuaSourceContainer>(script)->Source = "print('vroom')";
        wheel->setAttribute("Size", Value(2.0));
    }
};

TEST(SubtreeTest, CopiesWriteOneInstanceWithSourcesInline) {
    Scene scene;
    const Json document = PlaceWriter::writeSubtree(scene.car, scene.ids, false);
    EXPECT_EQ(document["__keepIds"], false);
    EXPECT_EQ(document.begin().key(), "__keepIds");
    EXPECT_EQ(document["class"], "Model");
    EXPECT_EQ(document["id"], scene.ids.find(scene.car.get()));
    const Json& children = document["children"];
    ASSERT_EQ(children.size(), 5u);  // not the hidden folder
    EXPECT_EQ(children[3]["sourceText"], "print('vroom')");
    EXPECT_FALSE(children[3].contains("source"));
    EXPECT_EQ(children[1]["attributes"]["Size"], 2.0);
    // Inside references are written, the one leaving the subtree is not.
    EXPECT_EQ(document["properties"]["PrimaryPart"]["ref"], children[0]["id"]);
    EXPECT_EQ(children[2]["properties"]["Part1"]["ref"], children[1]["id"]);
    EXPECT_FALSE(children[4].contains("properties"));
    EXPECT_EQ(scene.ids.find(scene.outside.get()), "");
    // Every written instance has an id now, and writing again gives the same document.
    for (const auto& instance : {scene.body, scene.wheel, scene.weld, scene.script, scene.pointer})
        EXPECT_TRUE(isStableId(scene.ids.find(instance.get())));
    EXPECT_EQ(PlaceWriter::writeSubtree(scene.car, scene.ids, false).dump(1, '\t'), document.dump(1, '\t'));
    EXPECT_EQ(PlaceWriter::writeSubtree(scene.car, scene.ids, true)["__keepIds"], true);

    // The root is written even when it is not archivable.
    EXPECT_EQ(PlaceWriter::writeSubtree(scene.hidden, scene.ids, false)["name"], "Hidden");
}

TEST(SubtreeTest, PastedCopiesPointAtEachOther) {
    Scene scene;
    const Json document = PlaceWriter::writeSubtree(scene.car, scene.ids, false);
    std::string error;
    const auto copy = PlaceWriter::readSubtree(document, scene.workspace, scene.ids, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_NE(copy, scene.car);
    EXPECT_EQ(copy->parent(), scene.workspace);
    const auto body = copy->findFirstChild("Body");
    const auto wheel = copy->findFirstChild("Wheel");
    EXPECT_EQ(copy->getProperty("PrimaryPart").asInstance(), body);
    const auto weld = copy->findFirstChild("Weld");
    EXPECT_EQ(weld->getProperty("Part0").asInstance(), body);
    EXPECT_EQ(weld->getProperty("Part1").asInstance(), wheel);
    EXPECT_TRUE(copy->findFirstChild("Pointer")->getProperty("Value").isNil());
    EXPECT_EQ(std::static_pointer_cast<brivel::LuaSourceContainer>(copy->findFirstChild("Drive"))->Source,
              "print('vroom')");
    EXPECT_FALSE(copy->findFirstChild("Hidden"));
    // The originals are untouched.
    EXPECT_EQ(scene.weld->getProperty("Part1").asInstance(), scene.wheel);

    // Without a parent the copy stands alone.
    const auto loose = PlaceWriter::readSubtree(document, nullptr, scene.ids, error);
    ASSERT_TRUE(loose) << error;
    EXPECT_EQ(loose->parent(), nullptr);
}

TEST(SubtreeTest, IdsAreKeptOnlyWhenAskedAndFree) {
    Scene scene;
    const Json keep = PlaceWriter::writeSubtree(scene.car, scene.ids, true);
    const Json renew = PlaceWriter::writeSubtree(scene.car, scene.ids, false);
    const std::string carId = scene.ids.find(scene.car.get());
    const std::string wheelId = scene.ids.find(scene.wheel.get());
    std::string error;

    // Not asked: the copies have no ids until the next walk gives them fresh ones.
    const auto fresh = PlaceWriter::readSubtree(renew, scene.workspace, scene.ids, error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_EQ(scene.ids.find(fresh.get()), "");
    const std::string freshId = PlaceWriter::writeSubtree(fresh, scene.ids, false)["id"];
    EXPECT_NE(freshId, carId);
    EXPECT_TRUE(isStableId(freshId));

    // Asked while the originals live: they keep their ids and the copies get none.
    const auto twin = PlaceWriter::readSubtree(keep, scene.workspace, scene.ids, error);
    ASSERT_TRUE(twin) << error;
    EXPECT_EQ(scene.ids.find(twin.get()), "");
    EXPECT_EQ(scene.ids.find(twin->findFirstChild("Wheel").get()), "");
    EXPECT_EQ(scene.ids.resolve(carId), scene.car);

    // Asked after the originals are gone (cut, then pasted): the copies take the ids.
    scene.car->destroy();
    scene.car.reset();
    scene.wheel.reset();
    const auto pasted = PlaceWriter::readSubtree(keep, scene.workspace, scene.ids, error);
    ASSERT_TRUE(pasted) << error;
    EXPECT_EQ(scene.ids.find(pasted.get()), carId);
    EXPECT_EQ(scene.ids.resolve(wheelId), pasted->findFirstChild("Wheel"));
}

TEST(SubtreeTest, KeptIdsMustHaveTheFormTheRegistryGives) {
    // A model file from outside asks to keep ids that would name files outside the scripts
    // folder, or hold bytes no path may: those instances get fresh ids, the well-formed one keeps its.
    Scene scene;
    const Json document = Json::parse(R"({"class": "Folder", "name": "Outside", "__keepIds": true, "id": "x/../../y",
        "children": [{"class": "Script", "name": "Long", "id": ")" + std::string(600, 'a') + R"("},
                     {"class": "Script", "name": "Control", "id": "abc\u0001def0123456789"},
                     {"class": "Script", "name": "Capital", "id": "0123456789ABCDEF"},
                     {"class": "Script", "name": "Fine", "id": "00000000000000c3"}]})");
    std::string error;
    const auto root = PlaceWriter::readSubtree(document, scene.workspace, scene.ids, error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(scene.ids.find(root.get()), "");
    for (const char* name : {"Long", "Control", "Capital"}) {
        const auto script = root->findFirstChild(name);
        ASSERT_TRUE(script) << name;
        EXPECT_EQ(scene.ids.find(script.get()), "") << name;
        EXPECT_TRUE(isStableId(scene.ids.ensureId(script.get()))) << name;
    }
    EXPECT_EQ(scene.ids.find(root->findFirstChild("Fine").get()), "00000000000000c3");

    EXPECT_TRUE(IdRegistry::isWellFormed("00000000000000c3"));
    for (const std::string& id : std::vector<std::string>{"", "x/../../y", "0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0",
                                 std::string("0123456789abcde\0", 16)})
        EXPECT_FALSE(IdRegistry::isWellFormed(id)) << id;
}

TEST(SubtreeTest, AttachIdsPairsByClassAndNameInOrder) {
    const auto model = brivel::DataModel::create();
    const auto storage = service(*model, "ReplicatedStorage");
    const auto first = make("Folder", "Twin", storage);
    const auto second = make("Folder", "Twin", storage);
    const auto other = make("Model", "Twin", storage);
    const auto inner = make("Part", "Inner", second);
    const Json document = Json::parse(R"({"services": {
        "Lighting": {"children": [{"class": "Folder", "name": "Twin", "id": "0000000000000000"}]},
        "HttpService": {},
        "ReplicatedStorage": {"children": [
            {"class": "Folder", "name": "Twin", "id": "0000000000000001"},
            {"class": "Model", "name": "Twin", "id": "0000000000000003"},
            {"class": "Part", "name": "Missing", "id": "00000000000000aa",
             "children": [{"class": "Folder", "name": "Twin", "id": "00000000000000dd"}]},
            {"class": "Folder", "name": "Twin", "id": "0000000000000002",
             "children": [{"class": "Part", "id": "00000000000000ff", "name": "Inner"}]},
            {"class": "Folder", "name": "Twin", "id": "0000000000000004"},
            {"class": "Folder", "name": "Twin"},
            5,
            {"name": "Classless", "id": "00000000000000ee"}
        ]}}})");
    IdRegistry ids;
    EXPECT_EQ(PlaceWriter::attachIds(*model, document, ids), 0u);
    EXPECT_EQ(ids.find(first.get()), "0000000000000001");
    EXPECT_EQ(ids.find(second.get()), "0000000000000002");
    EXPECT_EQ(ids.find(other.get()), "0000000000000003");
    EXPECT_EQ(ids.find(inner.get()), "00000000000000ff");
    EXPECT_EQ(ids.size(), 4u);

    // Documents without services, or with services the model lacks, change nothing.
    IdRegistry untouched;
    for (const char* text : {R"({"format": 1})", R"({"services": []})", R"([1, 2])",
                             R"({"services": {"NoSuchService": {"children": [{"class": "Folder", "id": "x"}]}}})"})
        PlaceWriter::attachIds(*model, Json::parse(text), untouched);
    EXPECT_EQ(untouched.size(), 0u);
}

TEST(SubtreeTest, BadDocumentsFailReadably) {
    Scene scene;
    const Json good = PlaceWriter::writeSubtree(scene.body, scene.ids, true);
    const std::size_t idsBefore = scene.ids.size();
    struct Case {
        Json document;
        std::string error;
    };
    // A model file whose array holds a number passes each element here.
    const std::vector<Case> cases = {
        {Json(5), "a subtree must be a JSON object, not a number"},
        {Json::array(), "a subtree must be a JSON object, not an array"},
        {Json("text"), "a subtree must be a JSON object, not a string"},
        {Json(nullptr), "a subtree must be a JSON object, not null"},
        {Json::object(), "place.json: ServerStorage: every instance needs a \"class\""},
        {Json::parse(R"({"class": "Gadget", "id": "a"})"),
         "place.json: ServerStorage/Gadget: unknown or non-creatable class 'Gadget'"},
        {Json::parse(R"({"class": "Workspace"})"), "place.json: ServerStorage/Workspace: services cannot be nested"},
        {Json::parse(R"({"class": "Model", "properties": {"PrimaryPart": {"ref": "elsewhere"}}})"),
         "place.json: ServerStorage/Model.PrimaryPart: unknown ref 'elsewhere'"},
        {Json::parse(R"({"class": "Folder", "__keepIds": true,
                         "children": [{"class": "Part", "id": "a"}, {"class": "Part", "id": "a"}]})"),
         "place.json: ServerStorage/Folder/Part: duplicate id 'a'"},
        {Json::object({{"class", "Folder"}, {"name", "\xFF"}}),
         "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(PlaceWriter::readSubtree(c.document, scene.workspace, scene.ids, error), nullptr) << c.error;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(scene.ids.size(), idsBefore);
    EXPECT_EQ(scene.workspace->children().size(), 3u);  // camera, Outside, Car

    // A parent that refuses the instance: the failure comes back as text.
    std::string error;
    const auto locked = make("Folder", "Locked", nullptr);
    locked->destroy();
    EXPECT_EQ(PlaceWriter::readSubtree(good, locked, scene.ids, error), nullptr);
    EXPECT_FALSE(error.empty());
    // A "__keepIds" that is no boolean counts as false.
    Json odd = good;
    odd["__keepIds"] = "yes";
    const auto copy = PlaceWriter::readSubtree(odd, scene.workspace, scene.ids, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(scene.ids.find(copy.get()), "");
}

}  // namespace
