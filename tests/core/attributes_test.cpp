// Attributes: storage, removal, refused kinds and the order of their events.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Folder.h"
#include "core/ScriptError.h"

namespace brivel {
namespace {

struct AttributeEvents {
    std::vector<std::string> entries;

    explicit AttributeEvents(Instance& instance, const std::string& watched) {
        instance.attributeChangedSignal(watched)->add(
            [this, watched](const std::vector<Value>& args) {
                entries.push_back(watched + " signal" + (args.empty() ? "" : " with arguments"));
            });
        instance.AttributeChanged.add(
            [this](const std::vector<Value>& args) { entries.push_back("AttributeChanged " + args.at(0).get<std::string>()); });
    }
};

TEST(AttributesTest, SetReadAndRemove) {
    auto folder = std::make_shared<Folder>();
    EXPECT_TRUE(folder->getAttribute("Speed").isNil());
    folder->setAttribute("Speed", 5.0);
    folder->setAttribute("Tint", Color3{1, 0, 0});
    EXPECT_TRUE(folder->getAttribute("Speed") == Value(5.0));
    EXPECT_TRUE(folder->getAttribute("Tint") == Value(Color3{1, 0, 0}));
    EXPECT_TRUE(folder->getAttribute("speed").isNil());  // names are case-sensitive

    folder->setAttribute("Speed", Value());
    EXPECT_TRUE(folder->getAttribute("Speed").isNil());
    EXPECT_EQ(folder->attributes.count("Speed"), 0u);
    EXPECT_EQ(folder->attributes.size(), 1u);

    // Removing by the stored key itself: the name stays readable for the events.
    std::vector<std::string> named;
    folder->AttributeChanged.add([&](const std::vector<Value>& args) { named.push_back(args.at(0).get<std::string>()); });
    folder->setAttribute("A long attribute name beyond the short-string buffer", 1.0);
    folder->setAttribute(folder->attributes.begin()->first, Value());
    EXPECT_EQ(named, (std::vector<std::string>{"A long attribute name beyond the short-string buffer",
                                               "A long attribute name beyond the short-string buffer"}));
    EXPECT_EQ(folder->attributes.size(), 1u);
}

TEST(AttributesTest, SignalsFireInOrderUnlessTheValueIsEqual) {
    auto folder = std::make_shared<Folder>();
    AttributeEvents events(*folder, "Speed");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        Value value;
        bool fires;
    };
    const Step steps[] = {
        {5.0, true},
        {5.0, false},        // equal
        {"5", true},         // another kind
        {nan, true},
        {nan, true},         // NaN never equals itself
        {Value(), true},     // removal
        {Value(), true},     // nothing to remove: still fires
    };
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(step++);
        events.entries.clear();
        folder->setAttribute("Speed", s.value);
        if (s.fires) {
            EXPECT_EQ(events.entries, (std::vector<std::string>{"Speed signal", "AttributeChanged Speed"}));
        } else {
            EXPECT_TRUE(events.entries.empty());
        }
    }

    events.entries.clear();
    folder->setAttribute("Other", true);
    EXPECT_EQ(events.entries, (std::vector<std::string>{"AttributeChanged Other"}));
}

TEST(AttributesTest, InstancesAndTablesAreRefused) {
    auto folder = std::make_shared<Folder>();
    folder->setAttribute("Kept", 1.0);
    AttributeEvents events(*folder, "Kept");
    struct Case {
        Value value;
        const char* message;
    };
    const Case cases[] = {
        {Value(std::shared_ptr<Instance>(std::make_shared<Folder>())), "Attribute type not supported: Instance"},
        {Value(std::make_shared<ValueTable>()), "Attribute type not supported: table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            folder->setAttribute("Kept", c.value);
            FAIL() << "accepted";
        } catch (const ScriptError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(folder->getAttribute("Kept") == Value(1.0));
    }
    EXPECT_TRUE(events.entries.empty());
}

TEST(AttributesTest, AttributeSignalIsMadeOnceAndKept) {
    auto folder = std::make_shared<Folder>();
    Signal* first = folder->attributeChangedSignal("A");
    folder->attributeChangedSignal("B");
    EXPECT_EQ(folder->attributeChangedSignal("A"), first);
}

}  // namespace
}  // namespace brivel
