#include "core/DataModel.h"

#include <stdexcept>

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
    return game;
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
