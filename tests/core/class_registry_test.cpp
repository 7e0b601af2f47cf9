#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ClassRegistry.h"
#include "classes/Folder.h"
#include "core/Instance.h"

namespace brivel {
namespace {

PropertyInfo& addProperty(ClassInfo& c, const char* name) {
    c.prop<Instance>(name, ValueType::Number, [](const Instance&) { return Value(0); });
    return c.properties.back();
}

std::vector<std::string> names(const std::vector<const PropertyInfo*>& props) {
    std::vector<std::string> out;
    for (const PropertyInfo* p : props) out.push_back(p->name);
    return out;
}

TEST(ClassRegistry, TreeClassesAreRegistered) {
    EXPECT_EQ(ClassRegistry::find(""), nullptr);
    EXPECT_EQ(ClassRegistry::find("NoSuchClass"), nullptr);
    EXPECT_EQ(ClassRegistry::create("NoSuchClass"), nullptr);
    EXPECT_EQ(ClassRegistry::create("Instance"), nullptr);  // abstract

    auto folder = ClassRegistry::create("Folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Name, "Folder");
    EXPECT_EQ(folder->classInfo().findProperty("ClassName")->getter(*folder), Value("Folder"));
    EXPECT_EQ(ClassRegistry::create("Model")->className(), "Model");

    std::vector<ClassInfo*> all = ClassRegistry::all();
    ASSERT_FALSE(all.empty());
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1]->name, all[i]->name);
    for (const ClassInfo* c : all) {
        EXPECT_TRUE(c->isA("Instance")) << c->name;
        EXPECT_TRUE(c->isA(c->name));
        const ClassInfo* root = c;
        while (root->base) root = root->base;
        EXPECT_EQ(root->name, "Instance");
    }

    const ClassInfo* instance = ClassRegistry::find("Instance");
    std::vector<const PropertyInfo*> props;
    ClassRegistry::find("Folder")->collectProperties(props);
    EXPECT_EQ(names(props), (std::vector<std::string>{"Name", "ClassName", "Parent", "Archivable"}));
    EXPECT_EQ(instance->findProperty("ClassName")->setter, nullptr);  // read-only
    std::vector<std::string> events;
    for (const EventInfo& e : instance->events) events.push_back(e.name);
    EXPECT_EQ(events, (std::vector<std::string>{"Changed", "ChildAdded", "ChildRemoved", "DescendantAdded",
                                                "DescendantRemoving", "AncestryChanged", "Destroying",
                                                "AttributeChanged"}));
    EXPECT_EQ(&ClassRegistry::find("Model")->findEvent("Destroying")->accessor(*folder), &folder->Destroying);
}

TEST(ClassRegistry, PropertiesAndEventsAlongTheBaseChain) {
    ClassCatalogue catalogue([] {});
    ClassInfo& a = catalogue.define("Alpha", "", {}, false);
    addProperty(a, "X");
    PropertyInfo& alphaY = addProperty(a, "Y");
    a.event<Instance>("Fired", &Instance::Changed);
    ClassInfo& b = catalogue.define("Beta", "Alpha", {}, false);
    addProperty(b, "Y");
    addProperty(b, "Z");
    b.event<Instance>("Fired", &Instance::ChildAdded);
    ClassInfo& c = catalogue.define("Gamma", "Beta", [] { return std::make_shared<Folder>(); }, true);
    addProperty(c, "W");

    auto check = [&] {
        std::vector<const PropertyInfo*> props;
        c.collectProperties(props);
        EXPECT_EQ(names(props), (std::vector<std::string>{"X", "Y", "Y", "Z", "W"}));
        EXPECT_EQ(props[1], &alphaY);
        EXPECT_EQ(c.findProperty("Y"), &b.properties[0]);  // the derived class hides the base's
        EXPECT_EQ(a.findProperty("Y"), &alphaY);
        EXPECT_EQ(c.findProperty("X"), &a.properties[0]);
        EXPECT_EQ(c.findProperty("y"), nullptr);
        EXPECT_EQ(c.findProperty(""), nullptr);
        EXPECT_EQ(c.findEvent("Fired"), &b.events[0]);
        EXPECT_EQ(a.findEvent("Fired"), &a.events[0]);
        EXPECT_EQ(c.findEvent("fired"), nullptr);
        EXPECT_TRUE(c.isA("Alpha"));
        EXPECT_TRUE(c.isA("Gamma"));
        EXPECT_FALSE(c.isA("alpha"));
        EXPECT_FALSE(c.isA("GAMMA"));
        EXPECT_FALSE(a.isA("Beta"));
    };
    check();                         // walking the chain
    catalogue.ensureRegistered();    // builds the name index
    check();
    EXPECT_NE(catalogue.create("Gamma"), nullptr);
    EXPECT_EQ(catalogue.create("Beta"), nullptr);
    EXPECT_TRUE(catalogue.find("Gamma")->isService);
}

TEST(ClassRegistry, AllIsInByteOrder) {
    ClassCatalogue catalogue([] {});
    for (const char* name : {"b", "Zed", "B", "_x", "a", "B2"}) catalogue.define(name, "", {}, false);
    std::vector<std::string> order;
    for (const ClassInfo* c : catalogue.all()) order.push_back(c->name);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "B2", "Zed", "_x", "a", "b"}));
}

TEST(ClassRegistry, MissingBaseThrowsAndLeavesTheClassWithoutBase) {
    ClassCatalogue* self = nullptr;
    ClassCatalogue catalogue([&] {
        self->define("Root", "", {}, false);
        try {
            self->define("Orphan", "Later", {}, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Base class not registered: Later");
        }
        ClassInfo* orphan = self->find("Orphan");
        ASSERT_NE(orphan, nullptr);
        EXPECT_EQ(orphan->base, nullptr);

        // Defining again keeps the record and its properties, and attaches the base.
        addProperty(*orphan, "P");
        ClassInfo& again = self->define("Orphan", "Root", {}, false);
        EXPECT_EQ(&again, orphan);
        EXPECT_EQ(again.properties.size(), 1u);
        EXPECT_EQ(again.base, self->find("Root"));
    });
    self = &catalogue;
    ASSERT_NE(catalogue.find("Orphan"), nullptr);
    EXPECT_NE(catalogue.find("Orphan")->findProperty("P"), nullptr);
}

TEST(ClassRegistry, RegisteredCatalogueIsSealed) {
    ClassCatalogue catalogue([] {});
    ClassInfo& root = catalogue.define("Root", "", {}, false);
    addProperty(root, "P");
    catalogue.ensureRegistered();
    const PropertyInfo* p = root.findProperty("P");
    ASSERT_EQ(p, &root.properties[0]);
    // A late member would move the list the name index points into.
    EXPECT_THROW(addProperty(root, "Q"), std::logic_error);
    EXPECT_THROW(root.event<Instance>("Late", &Instance::Changed), std::logic_error);
    EXPECT_THROW(catalogue.define("Late", "Root", {}, false), std::logic_error);
    EXPECT_EQ(root.properties.size(), 1u);
    EXPECT_EQ(root.findProperty("P"), p);
    EXPECT_EQ(root.findProperty("P")->name, "P");
    EXPECT_EQ(catalogue.find("Late"), nullptr);

    // The process-wide catalogue is sealed the same way.
    EXPECT_THROW(ClassRegistry::define("Late", "Instance", {}, false), std::logic_error);
    EXPECT_THROW(addProperty(*ClassRegistry::find("Folder"), "Late"), std::logic_error);
}

TEST(ClassRegistry, InstallingTheRegistrationAgain) {
    ClassCatalogue catalogue(nullptr);
    EXPECT_EQ(catalogue.find("Anything"), nullptr);  // nothing installed: empty, still open
    static ClassCatalogue* target = nullptr;
    target = &catalogue;
    auto registration = +[] { target->define("Thing", "", {}, false); };
    catalogue.setRegistration(registration);
    EXPECT_NE(catalogue.find("Thing"), nullptr);
    catalogue.setRegistration(registration);  // the same one: nothing happens
    EXPECT_THROW(catalogue.setRegistration(+[] {}), std::logic_error);
    EXPECT_NE(catalogue.find("Thing"), nullptr);
}

TEST(ClassRegistry, FailedRegistrationIsRetriedFromCleanRecords) {
    int runs = 0;
    ClassCatalogue* self = nullptr;
    ClassCatalogue catalogue([&] {
        ++runs;
        addProperty(self->define("Base", "", {}, false), "P");
        if (runs == 1) self->define("Derived", "Missing", {}, false);
        // A lookup from inside the registration sees what is defined so far.
        EXPECT_NE(self->find("Base"), nullptr);
    });
    self = &catalogue;
    EXPECT_THROW(catalogue.find("Base"), std::logic_error);
    ClassInfo* base = catalogue.find("Base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(base->properties.size(), 1u);
    EXPECT_EQ(catalogue.find("Derived"), nullptr);
    catalogue.all();
    EXPECT_EQ(runs, 2);
}

TEST(ClassRegistry, ConcurrentFirstUsersWaitForOneRegistration) {
    std::atomic<int> runs{0};
    ClassCatalogue* self = nullptr;
    ClassCatalogue catalogue([&] {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 50; ++i) self->define("C" + std::to_string(i), "", {}, false);
    });
    self = &catalogue;
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            if (catalogue.find("C49")) ++found;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(found.load(), 4);
}

}  // namespace
}  // namespace brivel
