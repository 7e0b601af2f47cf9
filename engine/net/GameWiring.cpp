#include "net/GameWiring.h"

#include <optional>
#include <vector>

#include "classes/Animator.h"
#include "classes/Humanoid.h"
#include "classes/InputObject.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/UserInputService.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "net/GameParts.h"
#include "script/host/CoreScripts.h"

namespace brivel {

namespace {

constexpr double kMouseReach = 1000;

// The input object a signal of the input service carries first, or null.
std::shared_ptr<InputObject> inputArgument(const std::vector<Value>& args) {
    if (args.empty()) return nullptr;
    return std::dynamic_pointer_cast<InputObject>(args[0].asInstance());
}

}  // namespace

void trackAnimators(const GameParts& parts) {
    std::vector<std::weak_ptr<Animator>>* animators = parts.animators;
    for (const std::shared_ptr<Instance>& descendant : parts.dataModel->getDescendants()) {
        if (auto animator = std::dynamic_pointer_cast<Animator>(descendant)) animators->push_back(animator);
    }
    parts.connections->push_back(parts.dataModel->DescendantAdded.add([animators](const std::vector<Value>& args) {
        if (args.empty()) return;
        if (auto animator = std::dynamic_pointer_cast<Animator>(args[0].asInstance())) animators->push_back(animator);
    }));
}

void setupLocalPlayerHooks(const GameParts& parts, const std::shared_ptr<Player>& player) {
    CoreScripts* coreScripts = parts.coreScripts;
    player->mouse = parts.mouse;
    coreScripts->installPlayerScripts(*player);
    parts.connections->push_back(player->CharacterAdded.add([coreScripts](const std::vector<Value>& args) {
        if (args.empty()) return;
        if (auto model = std::dynamic_pointer_cast<Model>(args[0].asInstance())) coreScripts->installCharacterScripts(*model);
    }));
    if (std::shared_ptr<Model> character = player->character()) coreScripts->installCharacterScripts(*character);
}

void connectMouseEvents(const GameParts& parts) {
    auto* input = parts.dataModel->userInputService<UserInputService>();
    if (input == nullptr) return;
    // The handlers hold the mouse only weakly: the game owns it and may drop it first.
    std::weak_ptr<Mouse> weakMouse = parts.mouse;
    parts.connections->push_back(input->InputBegan.add([weakMouse](const std::vector<Value>& args) {
        std::shared_ptr<InputObject> object = inputArgument(args);
        std::shared_ptr<Mouse> mouse = weakMouse.lock();
        if (!object || !mouse) return;
        if (object->userInputType == UserInputType::MouseButton1) mouse->Button1Down.fire({});
        if (object->userInputType == UserInputType::MouseButton2) mouse->Button2Down.fire({});
    }));
    parts.connections->push_back(input->InputEnded.add([weakMouse](const std::vector<Value>& args) {
        std::shared_ptr<InputObject> object = inputArgument(args);
        std::shared_ptr<Mouse> mouse = weakMouse.lock();
        if (!object || !mouse) return;
        if (object->userInputType == UserInputType::MouseButton1) mouse->Button1Up.fire({});
        if (object->userInputType == UserInputType::MouseButton2) mouse->Button2Up.fire({});
    }));
    parts.connections->push_back(input->InputChanged.add([weakMouse](const std::vector<Value>& args) {
        std::shared_ptr<InputObject> object = inputArgument(args);
        std::shared_ptr<Mouse> mouse = weakMouse.lock();
        if (!object || !mouse) return;
        if (object->userInputType == UserInputType::MouseMovement) {
            mouse->Move.fire({});
        } else if (object->userInputType == UserInputType::MouseWheel) {
            if (object->position.z > 0) {
                mouse->WheelForward.fire({});
            } else {
                mouse->WheelBackward.fire({});
            }
        }
    }));
}

void updateMouse(const GameParts& parts) {
    Workspace* workspace = parts.dataModel->workspace();
    auto* input = parts.dataModel->userInputService<UserInputService>();
    Mouse* mouse = parts.mouse.get();
    if (workspace == nullptr || input == nullptr || mouse == nullptr) return;
    std::shared_ptr<Camera> camera = workspace->camera();

    Vec2 point = input->mouseLocation;
    if (input->mouseBehavior == MouseBehavior::LockCenter) {
        point = Vec2{camera->ViewportSize.x / 2, camera->ViewportSize.y / 2};
    }
    Ray ray = camera->viewportPointToRay(point.x, point.y, 0);

    RaycastQuery query;
    query.filterType = 0;  // Exclude
    if (std::shared_ptr<Instance> filter = mouse->TargetFilter.lock()) query.instances.push_back(filter);
    query.respectCanCollide = false;
    std::optional<RaycastHit> hit = workspace->raycast(ray.origin, ray.direction * kMouseReach, query);

    mouse->X = point.x;
    mouse->Y = point.y;
    mouse->ViewSizeX = camera->ViewportSize.x;
    mouse->ViewSizeY = camera->ViewportSize.y;
    mouse->Origin = CFrame::lookAt(ray.origin, ray.origin + ray.direction, Vec3{0, 1, 0});
    mouse->ray = ray;
    Vec3 hitPosition = hit ? hit->position : ray.origin + ray.direction * kMouseReach;
    mouse->Hit = CFrame{mouse->Origin.rotation, hitPosition};
    mouse->Target = hit ? std::dynamic_pointer_cast<BasePart>(hit->instance) : std::shared_ptr<BasePart>();
}

bool resetLocalCharacter(DataModel& dataModel) {
    Players* players = dataModel.players<Players>();
    if (players == nullptr) return false;
    std::shared_ptr<Player> local = players->LocalPlayer.lock();
    if (!local) return false;
    std::shared_ptr<Model> character = local->character();
    if (!character) return false;
    auto humanoid = std::static_pointer_cast<Humanoid>(character->findFirstChildWhichIsA("Humanoid"));
    if (!humanoid || !(humanoid->Health > 0)) return false;
    humanoid->setHealth(0);
    return true;
}

}  // namespace brivel
