// Catalogue entries of the tree's own classes: Instance, Folder and Model.
#include <memory>

#include "core/ClassRegistry.h"
#include "core/Folder.h"
#include "core/Instance.h"
#include "core/Model.h"

namespace brivel {

namespace {

template <class T>
InstanceFactory makeFactory() {
    return [] { return std::shared_ptr<Instance>(std::make_shared<T>()); };
}

}  // namespace

void registerTreeClasses() {
    ClassRegistry::define("Instance", "", {}, false)
        .prop<Instance>(
            "Name", ValueType::String, [](const Instance& i) { return Value(i.Name); },
            [](Instance& i, const Value& v) { i.setName(v.get<std::string>()); })
        .prop<Instance>("ClassName", ValueType::String, [](const Instance& i) { return Value(i.className()); })
        .prop<Instance>(
            "Parent", ValueType::Instance,
            [](const Instance& i) {
                std::shared_ptr<Instance> parent = i.parent();
                return parent ? Value(std::move(parent)) : Value();
            },
            [](Instance& i, const Value& v) { i.setParent(v.asInstance()); })
        // Archivable changes fire nothing.
        .prop<Instance>(
            "Archivable", ValueType::Boolean, [](const Instance& i) { return Value(i.Archivable); },
            [](Instance& i, const Value& v) { i.Archivable = v.get<bool>(); })
        .event<Instance>("Changed", &Instance::Changed)
        .event<Instance>("ChildAdded", &Instance::ChildAdded)
        .event<Instance>("ChildRemoved", &Instance::ChildRemoved)
        .event<Instance>("DescendantAdded", &Instance::DescendantAdded)
        .event<Instance>("DescendantRemoving", &Instance::DescendantRemoving)
        .event<Instance>("AncestryChanged", &Instance::AncestryChanged)
        .event<Instance>("Destroying", &Instance::Destroying)
        .event<Instance>("AttributeChanged", &Instance::AttributeChanged);

    ClassRegistry::define("Folder", "Instance", makeFactory<Folder>(), false);
    ClassRegistry::define("Model", "Instance", makeFactory<Model>(), false);
}

}  // namespace brivel
