// Cloning: structure, references into and out of the copied subtree, and property fidelity.
#include <pthread.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Humanoid.h"
#include "classes/InputObject.h"
#include "classes/ValueObjects.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "classes/Folder.h"
#include "classes/JointInstance.h"
#include "core/Model.h"
#include "classes/WeldConstraint.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;

std::vector<std::string> childNames(const Instance& instance) {
    std::vector<std::string> names;
    for (const auto& child : instance.children()) names.push_back(child->Name);
    return names;
}

std::shared_ptr<Instance> child(const std::shared_ptr<Instance>& parent, const char* name) {
    std::shared_ptr<Instance> found = parent->findFirstChild(name);
    if (!found) throw std::logic_error(std::string("no child ") + name);
    return found;
}

TEST(CloneTest, CopiesTheArchivableSubtreeInOrderWithoutParent) {
    auto holder = create<Folder>("Folder");
    auto model = create<Model>("Model");
    model->setParent(holder);
    model->setAttribute("Team", "Red");
    model->setAttribute("Score", 3.0);
    for (const char* name : {"A", "B", "C"}) {
        auto folder = create<Folder>("Folder");
        folder->setName(name);
        folder->setParent(model);
    }
    auto hidden = child(model, "B");
    create<Folder>("Folder")->setParent(hidden);
    hidden->Archivable = false;

    int attributeEvents = 0;
    std::shared_ptr<Instance> copy = model->clone();
    ASSERT_NE(copy, nullptr);
    copy->AttributeChanged.add([&](const std::vector<Value>&) { ++attributeEvents; });
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(childNames(*copy), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(copy->getDescendants().size(), 2u);
    EXPECT_EQ(copy->attributes, model->attributes);
    EXPECT_EQ(attributeEvents, 0);
    EXPECT_EQ(childNames(*model), (std::vector<std::string>{"A", "B", "C"}));  // the source is untouched
}

TEST(CloneTest, NothingIsCopiedForUnarchivableOrUncreatableInstances) {
    auto folder = create<Folder>("Folder");
    folder->Archivable = false;
    EXPECT_EQ(folder->clone(), nullptr);
    EXPECT_EQ(std::make_shared<InputObject>()->clone(), nullptr);
    EXPECT_EQ(DataModel::create()->clone(), nullptr);
}

TEST(CloneTest, ReferencesIntoTheSubtreeLeadToTheCopies) {
    auto outside = ClassRegistry::create("Part");
    auto model = create<Model>("Model");
    auto part = ClassRegistry::create("Part");
    part->setName("Handle");
    auto inner = create<ObjectValue>("ObjectValue");
    inner->setName("Inner");
    auto outer = create<ObjectValue>("ObjectValue");
    outer->setName("Outer");
    // The values come before the part they point at, so the copies must exist before any
    // property is set.
    inner->setParent(model);
    outer->setParent(model);
    part->setParent(model);
    inner->setProperty("Value", part);
    outer->setProperty("Value", outside);
    model->setProperty("PrimaryPart", part);

    std::shared_ptr<Instance> copy = model->clone();
    ASSERT_NE(copy, nullptr);
    std::shared_ptr<Instance> partCopy = child(copy, "Handle");
    ASSERT_NE(partCopy, part);
    EXPECT_EQ(child(copy, "Inner")->getProperty("Value").asInstance(), partCopy);
    EXPECT_EQ(child(copy, "Outer")->getProperty("Value").asInstance(), outside);
    EXPECT_EQ(copy->getProperty("PrimaryPart").asInstance(), partCopy);
}

TEST(CloneTest, CopiesKeepTheSourceStateExactly) {
    auto model = create<Model>("Model");

    auto part = std::dynamic_pointer_cast<BasePart>(ClassRegistry::create("Part"));
    ASSERT_NE(part, nullptr);
    part->setName("Body");
    const Color3 color{0.123, 0.456, 0.789};  // no palette colour
    part->setProperty("Color", color);
    part->setProperty("CFrame", CFrame::fromPosition(Vec3{1, 2, 3}));
    part->setParent(model);

    auto other = std::dynamic_pointer_cast<BasePart>(ClassRegistry::create("Part"));
    other->setName("Other");
    other->setProperty("CFrame", CFrame::fromPosition(Vec3{5, 2, 3}));
    other->setParent(model);

    auto weld = std::dynamic_pointer_cast<WeldConstraint>(ClassRegistry::create("WeldConstraint"));
    ASSERT_NE(weld, nullptr);
    weld->setParent(model);
    weld->setProperty("Part0", part);
    weld->setProperty("Part1", other);
    ASSERT_TRUE(weld->offsetValid);
    const CFrame captured = weld->offset;
    other->setProperty("CFrame", CFrame::fromPosition(Vec3{50, 0, 0}));  // moved after the capture

    auto humanoid = create<Humanoid>("Humanoid");
    humanoid->setProperty("MaxHealth", 200.0);
    humanoid->setProperty("Health", 150.0);
    humanoid->setParent(model);

    std::shared_ptr<Instance> copy = model->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(child(copy, "Body")->getProperty("Color") == Value(color));
    auto humanoidCopy = std::dynamic_pointer_cast<Humanoid>(child(copy, "Humanoid"));
    EXPECT_EQ(humanoidCopy->MaxHealth, 200);
    EXPECT_EQ(humanoidCopy->Health, 150);
    auto weldCopy = std::dynamic_pointer_cast<WeldConstraint>(child(copy, "WeldConstraint"));
    EXPECT_TRUE(weldCopy->offsetValid);
    EXPECT_TRUE(weldCopy->offset == captured);
    EXPECT_EQ(weldCopy->getProperty("Part1").asInstance(), child(copy, "Other"));

    auto lighting = ClassRegistry::create("Lighting");
    lighting->setProperty("ClockTime", 25.25);
    std::shared_ptr<Instance> lightingCopy = lighting->clone();
    ASSERT_NE(lightingCopy, nullptr);
    EXPECT_EQ(lightingCopy->getProperty("ClockTime").get<double>(), lighting->getProperty("ClockTime").get<double>());
    EXPECT_EQ(lightingCopy->getProperty("TimeOfDay").get<std::string>(),
              lighting->getProperty("TimeOfDay").get<std::string>());
}

TEST(CloneTest, RefusedValueKeepsTheDefaultAndTheNextPropertyFollows) {
    auto weld = std::dynamic_pointer_cast<JointInstance>(ClassRegistry::create("Weld"));
    ASSERT_NE(weld, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    weld->C0 = CFrame::fromPosition(Vec3{nan, 0, 0});  // written past the setter, which refuses it
    weld->C1 = CFrame::fromPosition(Vec3{0, 4, 0});
    auto copy = std::dynamic_pointer_cast<JointInstance>(weld->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->C0 == CFrame{});
    EXPECT_TRUE(copy->C1 == weld->C1);
}

// Runs `work` on a thread with a small stack, where recursion per tree level would overflow.
void onSmallStack(void (*work)(void*), void* context) {
    struct Call {
        void (*work)(void*);
        void* context;
    } call{work, context};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* raw) -> void* {
                      auto* c = static_cast<Call*>(raw);
                      c->work(c->context);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(CloneTest, DeepChainsCloneWithoutRecursion) {
    constexpr int kDepth = 4000;
    auto root = create<Folder>("Folder");
    std::shared_ptr<Instance> tip = root;
    for (int i = 0; i < kDepth; ++i) {
        auto next = create<Folder>("Folder");
        next->setParent(tip);
        tip = next;
    }
    struct Context {
        std::shared_ptr<Instance> source;
        std::shared_ptr<Instance> copy;
    } context{root, nullptr};
    onSmallStack([](void* raw) {
        auto* c = static_cast<Context*>(raw);
        c->copy = c->source->clone();
    }, &context);
    ASSERT_NE(context.copy, nullptr);
    int depth = 0;
    for (const Instance* node = context.copy.get(); !node->children().empty(); node = node->children()[0].get()) {
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
}

}  // namespace
}  // namespace brivel
