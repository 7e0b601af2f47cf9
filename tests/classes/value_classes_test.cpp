// Value objects: defaults, conversion, and a Changed event that carries the value.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/ValueObjects.h"
#include "core/ClassRegistry.h"
#include "classes/Folder.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;
using testing::EventLog;

TEST(ValueClassesTest, CreatedByNameWithTheirDefaults) {
    struct Row {
        const char* className;
        ValueType type;
        Value initial;
    };
    const Row rows[] = {
        {"StringValue", ValueType::String, std::string()},
        {"NumberValue", ValueType::Number, 0.0},
        {"IntValue", ValueType::Number, 0.0},
        {"BoolValue", ValueType::Boolean, false},
        {"ObjectValue", ValueType::Instance, Value()},
        {"Vector3Value", ValueType::Vector3, Vec3{}},
        {"CFrameValue", ValueType::CFrame, CFrame{}},
        {"Color3Value", ValueType::Color3, Color3{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.className);
        auto object = ClassRegistry::create(row.className);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->classInfo().isA("ValueBase"));
        const PropertyInfo* property = object->classInfo().findProperty("Value");
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->type, row.type);
        Value value = object->getProperty("Value");
        EXPECT_EQ(value.type(), row.initial.type());
        EXPECT_TRUE(value == row.initial);
    }
    EXPECT_EQ(ClassRegistry::create("ValueBase"), nullptr);
    EXPECT_EQ(ClassRegistry::find("ValueBase")->properties.size(), 0u);
}

TEST(ValueClassesTest, IntValueTruncatesTowardZero) {
    struct Case {
        double assigned;
        double stored;
        int changes;
    };
    const Case cases[] = {{2.7, 2, 1}, {2.2, 2, 0}, {-2.7, -2, 1}, {-0.5, 0, 1}, {1e300, 1e300, 1}};
    auto intValue = create<IntValue>("IntValue");
    auto numberValue = create<NumberValue>("NumberValue");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        int changes = 0;
        Connection connection = intValue->Changed.add([&](const std::vector<Value>&) { ++changes; });
        intValue->setProperty("Value", c.assigned);
        EXPECT_EQ(intValue->value.get<double>(), c.stored);
        EXPECT_EQ(changes, c.changes);
        connection.disconnect();

        numberValue->setProperty("Value", c.assigned);
        EXPECT_EQ(numberValue->value.get<double>(), c.assigned);
    }
}

TEST(ValueClassesTest, ChangedCarriesTheValueAndFiresOnlyForValue) {
    auto text = create<StringValue>("StringValue");
    EventLog log;
    log.listen(*text->propertyChangedSignal("Value"), "Value changed");
    log.listen(*text->propertyChangedSignal("Name"), "Name changed");
    log.listenWithArgument(text->Changed, "Changed");

    text->setProperty("Value", "hello");
    text->setProperty("Value", "hello");  // equal: nothing
    text->setProperty("Name", "Label");
    text->setParent(create<Folder>("Folder"));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Value changed", "Changed hello", "Name changed"}));

    // NaN never equals the held value, so it is announced every time.
    auto number = create<NumberValue>("NumberValue");
    int changes = 0;
    number->Changed.add([&](const std::vector<Value>& args) {
        ASSERT_EQ(args.size(), 1u);
        EXPECT_TRUE(std::isnan(args[0].get<double>()));
        ++changes;
    });
    number->setProperty("Value", std::numeric_limits<double>::quiet_NaN());
    number->setProperty("Value", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(changes, 2);
}

TEST(ValueClassesTest, DestroyedValueObjectStoresSilently) {
    auto text = create<StringValue>("StringValue");
    text->destroy();
    int fired = 0;
    text->Changed.add([&](const std::vector<Value>&) { ++fired; });
    text->setProperty("Value", "after");
    EXPECT_EQ(text->value.get<std::string>(), "after");
    EXPECT_EQ(fired, 0);
}

TEST(ValueClassesTest, ObjectValueKeepsItsInstanceAlive) {
    auto holder = create<ObjectValue>("ObjectValue");
    auto parent = create<Folder>("Folder");
    auto target = create<Folder>("Folder");
    target->setParent(parent);
    std::weak_ptr<Instance> watch = target;
    holder->setProperty("Value", target);
    target->setParent(nullptr);
    target.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(holder->getProperty("Value").asInstance(), watch.lock());
    holder->setProperty("Value", Value());
    EXPECT_TRUE(watch.expired());
}

// References that would make an ObjectValue keep itself alive (to itself, to an ancestor that owns
// it) do not: the instances go with their last outside holder, and the reference reads the
// instance for as long as it lives.
TEST(ValueClassesTest, ObjectValueNeverKeepsItselfAlive) {
    struct Case {
        const char* name;
        int target;  // 0: the value itself, 1: its parent, 2: its grandparent
        bool parentFirst;  // the value is parented before its Value is set
    };
    for (const Case& c : {Case{"itself", 0, false}, Case{"parent", 1, false}, Case{"parent, set after", 1, true},
                          Case{"grandparent", 2, false}, Case{"grandparent, set after", 2, true}}) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<Instance> watchModel, watchPart, watchValue;
        {
            auto model = create<Instance>("Model");
            auto part = create<Instance>("Part");
            auto value = create<ObjectValue>("ObjectValue");
            part->setParent(model);
            const std::shared_ptr<Instance> target = c.target == 0 ? std::shared_ptr<Instance>(value)
                                                   : c.target == 1 ? part
                                                                   : model;
            if (c.parentFirst) value->setParent(part);
            value->setProperty("Value", target);
            if (!c.parentFirst) value->setParent(part);
            EXPECT_EQ(value->getProperty("Value").asInstance(), target);
            watchModel = model;
            watchPart = part;
            watchValue = value;
        }
        EXPECT_TRUE(watchModel.expired());
        EXPECT_TRUE(watchPart.expired());
        EXPECT_TRUE(watchValue.expired());
    }
}

// Moving the value out from under its instance makes the reference keep the instance alive again;
// an instance held by nobody else is gone and reads as nil.
TEST(ValueClassesTest, ObjectValueOwnsAnAncestorAgainOnceMovedOut) {
    auto folder = create<Folder>("Folder");
    auto value = create<ObjectValue>("ObjectValue");
    std::weak_ptr<Instance> watch = folder;
    value->setParent(folder);
    value->setProperty("Value", folder);
    auto outside = create<Folder>("Folder");
    value->setParent(outside);
    folder.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(value->getProperty("Value").asInstance(), watch.lock());

    value->setParent(watch.lock());  // under its instance again, which only it held
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(value->getProperty("Value").isNil());
    EXPECT_EQ(value->parent(), nullptr);
}

// Once destroyed, an ObjectValue keeps nothing alive, so values naming each other go with their
// last outside holder; the reference still reads while its instance lives.
TEST(ValueClassesTest, DestroyedObjectValueKeepsNothingAlive) {
    std::weak_ptr<Instance> watchA, watchB;
    {
        auto a = create<ObjectValue>("ObjectValue");
        auto b = create<ObjectValue>("ObjectValue");
        a->setProperty("Value", b);
        b->setProperty("Value", a);
        watchA = a;
        watchB = b;
        a->destroy();
        EXPECT_EQ(a->getProperty("Value").asInstance(), b);
        b->setProperty("Value", a);  // unchanged: no event, and still only one way strong
        a->setProperty("Value", Value());
        a->setProperty("Value", b);  // set after destroy: held weakly too
        EXPECT_EQ(a->getProperty("Value").asInstance(), b);
    }
    EXPECT_TRUE(watchA.expired());
    EXPECT_TRUE(watchB.expired());

    auto holder = create<ObjectValue>("ObjectValue");
    auto target = create<Folder>("Folder");
    std::weak_ptr<Instance> watchTarget = target;
    holder->setProperty("Value", target);
    holder->destroy();
    EXPECT_EQ(holder->getProperty("Value").asInstance(), target);
    target.reset();
    EXPECT_TRUE(watchTarget.expired());
    EXPECT_TRUE(holder->getProperty("Value").isNil());
}

// A clone of a model whose value names the model is freed with its last holder, and its value
// names the copy.
TEST(ValueClassesTest, CloneOfASelfNamingModelIsFreed) {
    auto model = create<Instance>("Model");
    auto value = create<ObjectValue>("ObjectValue");
    value->setParent(model);
    value->setProperty("Value", model);
    std::weak_ptr<Instance> watch;
    {
        std::shared_ptr<Instance> copy = model->clone();
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->children().size(), 1u);
        EXPECT_EQ(copy->children()[0]->getProperty("Value").asInstance(), copy);
        watch = copy;
    }
    EXPECT_TRUE(watch.expired());
}

TEST(ValueClassesTest, ValueOfAnotherKindIsRefusedBeforeTheSetter) {
    auto vector = create<Vector3Value>("Vector3Value");
    int fired = 0;
    vector->Changed.add([&](const std::vector<Value>&) { ++fired; });
    EXPECT_ANY_THROW(vector->setProperty("Value", "not a vector"));
    EXPECT_TRUE(vector->value == Value(Vec3{}));
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace brivel
