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
