#include "core/DataModel.h"

#include <stdexcept>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/Workspace.h"

namespace brivel {

namespace {

constexpr const char* kStandardServices[] = {
    "Workspace",  "Players",    "Lighting",         "ReplicatedStorage", "ReplicatedFirst",
    "ServerScriptService", "ServerStorage", "StarterPlayer", "StarterGui", "SoundService",
    "RunService", "UserInputService", "TweenService", "Debris", "HttpService",
};

void addStarterContainer(const std::shared_ptr<Instance>& starterPlayer, const char* className) {
    std::shared_ptr<Instance> container = ClassRegistry::create(className);
    if (!container) throw std::logic_error(std::string("Class not registered: ") + className);
    container->setName(className);
    container->setParent(starterPlayer);
}

// Disconnects every handler of the instance, its class's own events included.
void cutSignals(Instance& instance) {
    instance.disconnectAllSignals();
    for (const ClassInfo* info = &instance.classInfo(); info; info = info->base)
        for (const EventInfo& event : info->events) event.accessor(instance).disconnectAll();
}

// Sets every assignable instance reference of the instance to nil.
void dropReferences(Instance& instance) {
    std::vector<const PropertyInfo*> properties;
    instance.classInfo().collectProperties(properties);
    for (const PropertyInfo* property : properties) {
        if (property->type != ValueType::Instance || !property->setter || property->isView) continue;
        try {
            property->setter(instance, Value());
        } catch (...) {
            // A reference that refuses nil keeps its value; nothing else can be done here.
        }
    }
}

}  // namespace

DataModel::DataModel() : Instance("DataModel") { Name = "Game"; }

std::shared_ptr<DataModel> DataModel::create() {
    auto game = std::make_shared<DataModel>();
    for (const char* name : kStandardServices) game->getService(name);
    if (Workspace* workspace = game->workspace()) workspace->camera();
    if (std::shared_ptr<Instance> starterPlayer = game->findService("StarterPlayer")) {
        addStarterContainer(starterPlayer, "StarterPlayerScripts");
        addStarterContainer(starterPlayer, "StarterCharacterScripts");
    }
    // Handed out through an owner of its own: when the last holder lets go, the tree is taken
    // apart and its references dropped first, so a value naming its own ancestor, itself or the
    // game never keeps the tree alive. As when the tree is simply freed, no handler runs: the
    // signals are cut before anything changes.
    DataModel* raw = game.get();
    return std::shared_ptr<DataModel>(raw, [tree = std::move(game)](DataModel* model) mutable {
        std::vector<std::shared_ptr<Instance>> nodes = model->getDescendants();
        for (const auto& node : nodes) cutSignals(*node);
        cutSignals(*model);
        try {
            model->destroy();
        } catch (...) {
            // Only a handler could throw, and none is connected.
        }
        for (const auto& node : nodes) dropReferences(*node);
        dropReferences(*model);
        nodes.clear();
        tree.reset();
    });
}

std::shared_ptr<Instance> DataModel::findService(std::string_view className) const {
    for (const auto& child : children()) {
        const ClassInfo& info = child->classInfo();
        if (info.isService && info.name == className) return child;
    }
    return nullptr;
}

std::shared_ptr<Instance> DataModel::getService(std::string_view className) {
    if (std::shared_ptr<Instance> existing = findService(className)) return existing;
    const ClassInfo* info = ClassRegistry::find(className);
    if (!info || !info->isService || !info->factory) return nullptr;
    std::shared_ptr<Instance> service = info->factory();
    if (!service) return nullptr;
    service->setName(info->name);
    service->setParent(shared_from_this());
    service->parentLocked = true;
    // A handler of the parenting's events may have destroyed or moved the service already; the
    // cache then must not keep a pointer that nothing in this tree keeps alive.
    if (service->parentRaw() == this && !service->isDestroyed()) cacheService(service);
    return service;
}

Workspace* DataModel::workspace() const { return static_cast<Workspace*>(cached(ServiceSlot::Workspace)); }

Instance* DataModel::cached(ServiceSlot slot) const {
    // A destroyed service is forgotten; one whose destroy was abandoned by a throwing handler
    // is still the live service.
    std::shared_ptr<Instance> service = services_[static_cast<size_t>(slot)].lock();
    return service && !service->isDestroyed() ? service.get() : nullptr;
}

void DataModel::cacheService(const std::shared_ptr<Instance>& service) {
    static constexpr std::pair<const char*, ServiceSlot> kSlots[] = {
        {"Workspace", ServiceSlot::Workspace},   {"Players", ServiceSlot::Players},
        {"Lighting", ServiceSlot::Lighting},     {"RunService", ServiceSlot::RunService},
        {"UserInputService", ServiceSlot::UserInputService}, {"TweenService", ServiceSlot::TweenService},
        {"Debris", ServiceSlot::Debris},
    };
    for (const auto& [name, slot] : kSlots) {
        if (service->className() == name) services_[static_cast<size_t>(slot)] = service;
    }
}

}  // namespace brivel

namespace brivel {

DataModel* Instance::dataModel() const {
    const Instance* top = this;
    while (top->parentRaw()) top = top->parentRaw();
    return dynamic_cast<DataModel*>(const_cast<Instance*>(top));
}

}  // namespace brivel
