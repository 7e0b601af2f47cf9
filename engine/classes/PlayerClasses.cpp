// Catalogue entries of the player, run service, input and mouse classes.
#include "core/BasePart.h"
#include "classes/InputObject.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Registration.h"
#include "core/Model.h"
#include "classes/Players.h"
#include "classes/RunService.h"
#include "classes/UserInputService.h"

namespace brivel {

namespace {

template <class T>
Value weakValue(const std::weak_ptr<T>& reference) {
    std::shared_ptr<T> held = reference.lock();
    return held ? Value(std::shared_ptr<Instance>(std::move(held))) : Value();
}

Value constant(bool value) {
    return Value(value);
}

}  // namespace

void registerPlayerClasses() {
    ClassInfo& players = ClassRegistry::define("Players", "Instance", factory<Players>(), true);
    players.prop<Players>("LocalPlayer", ValueType::Instance,
                          [](const Players& p) { return weakValue(p.LocalPlayer); });
    field<Players>(players, "RespawnTime", ValueType::Number, &Players::RespawnTime);
    field<Players>(players, "CharacterAutoLoads", ValueType::Boolean, &Players::CharacterAutoLoads);
    roField<Players>(players, "MaxPlayers", ValueType::Number, &Players::MaxPlayers);
    players.event<Players>("PlayerAdded", &Players::PlayerAdded)
        .event<Players>("PlayerRemoving", &Players::PlayerRemoving);

    ClassInfo& player = ClassRegistry::define("Player", "Instance", factory<Player>(), false);
    roField<Player>(player, "UserId", ValueType::Number, &Player::UserId);
    field<Player>(player, "DisplayName", ValueType::String, &Player::DisplayName);
    player.prop<Player>(
        "Character", ValueType::Instance, [](const Player& p) { return weakValue(p.Character); },
        [](Player& p, const Value& v) {
            std::shared_ptr<Instance> instance = v.asInstance();
            std::shared_ptr<Model> model = std::dynamic_pointer_cast<Model>(instance);
            if (instance && !model) {
                throw ScriptError("Invalid value: " + instance->className() + " is not the expected type");
            }
            p.setCharacter(model);
        });
    player.event<Player>("CharacterAdded", &Player::CharacterAdded)
        .event<Player>("CharacterRemoving", &Player::CharacterRemoving);

    // Two names of one signal are one event.
    ClassRegistry::define("RunService", "Instance", factory<RunService>(), true)
        .event<RunService>("Heartbeat", &RunService::Heartbeat)
        .event<RunService>("PostSimulation", &RunService::Heartbeat)
        .event<RunService>("RenderStepped", &RunService::RenderStepped)
        .event<RunService>("PreRender", &RunService::RenderStepped)
        .event<RunService>("Stepped", &RunService::Stepped)
        .event<RunService>("PreSimulation", &RunService::Stepped);

    ClassInfo& input = ClassRegistry::define("UserInputService", "Instance", factory<UserInputService>(), true);
    field<UserInputService>(input, "MouseBehavior", ValueType::EnumItem, &UserInputService::mouseBehavior,
                            "MouseBehavior");
    field<UserInputService>(input, "MouseIconEnabled", ValueType::Boolean, &UserInputService::mouseIconEnabled);
    input.prop<UserInputService>("MouseEnabled", ValueType::Boolean, [](const UserInputService&) { return constant(true); })
        .prop<UserInputService>("KeyboardEnabled", ValueType::Boolean,
                                [](const UserInputService&) { return constant(true); })
        .prop<UserInputService>("TouchEnabled", ValueType::Boolean,
                                [](const UserInputService&) { return constant(false); })
        .prop<UserInputService>("GamepadEnabled", ValueType::Boolean,
                                [](const UserInputService&) { return constant(false); })
        .event<UserInputService>("InputBegan", &UserInputService::InputBegan)
        .event<UserInputService>("InputEnded", &UserInputService::InputEnded)
        .event<UserInputService>("InputChanged", &UserInputService::InputChanged)
        .event<UserInputService>("WindowFocused", &UserInputService::WindowFocused)
        .event<UserInputService>("WindowFocusReleased", &UserInputService::WindowFocusReleased);

    ClassInfo& inputObject = ClassRegistry::define("InputObject", "Instance", {}, false);
    const EnumType* keyCodes = Enums::find("KeyCode");
    inputObject.prop<InputObject>("KeyCode", ValueType::EnumItem, [keyCodes](const InputObject& object) {
        return Value(EnumValue{keyCodes, object.keyCode});
    });
    inputObject.properties.back().enumType = keyCodes;
    roField<InputObject>(inputObject, "UserInputType", ValueType::EnumItem, &InputObject::userInputType,
                         "UserInputType");
    roField<InputObject>(inputObject, "UserInputState", ValueType::EnumItem, &InputObject::userInputState,
                         "UserInputState");
    roField<InputObject>(inputObject, "Position", ValueType::Vector3, &InputObject::position);
    roField<InputObject>(inputObject, "Delta", ValueType::Vector3, &InputObject::delta);

    ClassInfo& mouse = ClassRegistry::define("Mouse", "Instance", {}, false);
    roField<Mouse>(mouse, "Hit", ValueType::CFrame, &Mouse::Hit);
    roField<Mouse>(mouse, "Target", ValueType::Instance, &Mouse::Target);
    field<Mouse>(mouse, "TargetFilter", ValueType::Instance, &Mouse::TargetFilter);
    roField<Mouse>(mouse, "Origin", ValueType::CFrame, &Mouse::Origin);
    roField<Mouse>(mouse, "X", ValueType::Number, &Mouse::X);
    roField<Mouse>(mouse, "Y", ValueType::Number, &Mouse::Y);
    roField<Mouse>(mouse, "ViewSizeX", ValueType::Number, &Mouse::ViewSizeX);
    roField<Mouse>(mouse, "ViewSizeY", ValueType::Number, &Mouse::ViewSizeY);
    field<Mouse>(mouse, "Icon", ValueType::String, &Mouse::Icon);
    mouse.event<Mouse>("Button1Down", &Mouse::Button1Down)
        .event<Mouse>("Button1Up", &Mouse::Button1Up)
        .event<Mouse>("Button2Down", &Mouse::Button2Down)
        .event<Mouse>("Button2Up", &Mouse::Button2Up)
        .event<Mouse>("Move", &Mouse::Move)
        .event<Mouse>("WheelForward", &Mouse::WheelForward)
        .event<Mouse>("WheelBackward", &Mouse::WheelBackward)
        .event<Mouse>("Idle", &Mouse::Idle);
}

}  // namespace brivel
