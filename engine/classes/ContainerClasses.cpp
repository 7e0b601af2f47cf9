// Catalogue entries of the classes that structure a game tree: Instance, the data model,
// containers, the services without behaviour of their own, StarterPlayer, Debris, Model and
// Workspace.
#include "classes/Containers.h"
#include "classes/Debris.h"
#include "classes/Folder.h"
#include "classes/Registration.h"
#include "classes/StarterPlayer.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"

namespace brivel {

namespace {

Value count(int64_t v) { return Value(static_cast<double>(v)); }

void registerInstance() {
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
}

void registerDataModel() {
    ClassRegistry::define("DataModel", "Instance", {}, false)
        .prop<DataModel>("PlaceId", ValueType::Number, [](const DataModel& d) { return count(d.PlaceId); })
        .prop<DataModel>("GameId", ValueType::Number, [](const DataModel& d) { return count(d.GameId); })
        .prop<DataModel>("PlaceVersion", ValueType::Number, [](const DataModel& d) { return count(d.PlaceVersion); })
        .prop<DataModel>("JobId", ValueType::String, [](const DataModel& d) { return Value(d.JobId); })
        .event<DataModel>("Loaded", &DataModel::Loaded);
}

void registerWorkspace() {
    field<Model>(ClassRegistry::define("Model", "Instance", factory<Model>(), false), "PrimaryPart",
                 ValueType::Instance, &Model::PrimaryPart);

    ClassInfo& workspace = ClassRegistry::define("Workspace", "Model", factory<Workspace>(), true);
    field<Workspace>(workspace, "Gravity", ValueType::Number, &Workspace::Gravity);
    field<Workspace>(workspace, "FallenPartsDestroyHeight", ValueType::Number, &Workspace::FallenPartsDestroyHeight);
    // Fires on every assignment, also of the camera already current.
    workspace.prop<Workspace>(
        "CurrentCamera", ValueType::Instance,
        [](const Workspace& w) {
            std::shared_ptr<Camera> camera = w.currentCamera.lock();
            return camera ? Value(std::move(camera)) : Value();
        },
        [](Workspace& w, const Value& v) {
            std::shared_ptr<Instance> instance = v.asInstance();
            std::shared_ptr<Camera> camera = std::dynamic_pointer_cast<Camera>(instance);
            if (instance && !camera) throw ScriptError("CurrentCamera must be a Camera");
            w.currentCamera = camera;
            w.firePropertyChanged("CurrentCamera");
        });
    workspace.prop<Workspace>("DistributedGameTime", ValueType::Number, [](const Workspace& w) {
        const DataModel* game = w.dataModel();
        return Value(game ? game->gameTime : 0.0);
    });
}

}  // namespace

void registerContainerClasses() {
    registerInstance();
    registerDataModel();
    ClassRegistry::define("Folder", "Instance", factory<Folder>(), false);
    ClassRegistry::define("Configuration", "Instance", factory<Configuration>(), false);

    const std::pair<const char*, InstanceFactory> bareServices[] = {
        {"ReplicatedStorage", factory<ReplicatedStorage>()},
        {"ReplicatedFirst", factory<ReplicatedFirst>()},
        {"ServerScriptService", factory<ServerScriptService>()},
        {"ServerStorage", factory<ServerStorage>()},
        {"StarterGui", factory<StarterGui>()},
        {"HttpService", factory<HttpService>()},
        {"SoundService", factory<SoundService>()},
    };
    for (const auto& [name, make] : bareServices) ClassRegistry::define(name, "Instance", make, true);

    ClassRegistry::define("StarterPlayerScripts", "Instance", factory<StarterPlayerScripts>(), false);
    ClassRegistry::define("StarterCharacterScripts", "Instance", factory<StarterCharacterScripts>(), false);
    ClassRegistry::define("PlayerScripts", "Instance", factory<PlayerScripts>(), false);

    ClassInfo& starterPlayer = ClassRegistry::define("StarterPlayer", "Instance", factory<StarterPlayer>(), true);
    field<StarterPlayer>(starterPlayer, "CharacterWalkSpeed", ValueType::Number, &StarterPlayer::CharacterWalkSpeed);
    field<StarterPlayer>(starterPlayer, "CharacterJumpPower", ValueType::Number, &StarterPlayer::CharacterJumpPower);

    ClassRegistry::define("Debris", "Instance", factory<Debris>(), true);
    registerWorkspace();
}

}  // namespace brivel
