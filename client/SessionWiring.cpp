#include "classes/Animator.h"
#include "classes/Humanoid.h"
#include "classes/InputObject.h"
#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/UserInputService.h"
#include "client/GameSessionImpl.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "core/Workspace.h"
#include "platform/ClientConfig.h"
#include "render/AudioEngine.h"
#include "render/Window.h"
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

void GameSession::Impl::createUi() {
    GameUiActions actions;
    actions.leave = [this] {
        Log::write(LogLevel::Info, "Game", "Player left the game from the menu");
        quitRequested = true;
    };
    actions.resetCharacter = [this] { resetCharacter(); };
    actions.setVolume = [this](double volume) {
        if (audio) audio->setMasterVolume(volume);
    };
    actions.toggleFullscreen = [this] {
        if (window) window->toggleFullscreen();
    };
    actions.isFullscreen = [this] { return window && window->isFullscreen(); };
    actions.sendChat = [this](const std::string& text) {
        Log::write(LogLevel::Info, "Chat", text);
        sendTempMultiplayerChat(text);
    };

    auto hud = std::make_unique<GameUi>(*dataModel, std::move(actions), config.masterVolume);
    std::string error;
    if (!hud->init(error)) {
        Log::write(LogLevel::Warn, "UI", "In-game UI disabled: " + error);
        return;
    }
    gameUi = std::move(hud);
    if (!window) return;
    GameUi* ui = gameUi.get();
    window->uiHooks.onKey = [ui](int key, int action, int mods) { return ui->onKey(key, action, mods); };
    window->uiHooks.onChar = [ui](uint32_t codepoint) { return ui->onChar(codepoint); };
    window->uiHooks.onMouseButton = [ui](int button, bool down, double x, double y) {
        return ui->onMouseButton(button, down, x, y);
    };
    window->uiHooks.onMouseMove = [ui](double x, double y) { return ui->onMouseMove(x, y); };
    window->uiHooks.onScroll = [ui](double x, double y, double delta) { return ui->onScroll(x, y, delta); };
}

void GameSession::Impl::resetCharacter() {
    Players* players = dataModel->players<Players>();
    if (players == nullptr) return;
    std::shared_ptr<Player> local = players->LocalPlayer.lock();
    if (!local) return;
    std::shared_ptr<Model> character = local->character();
    if (!character) return;
    auto humanoid = std::static_pointer_cast<Humanoid>(character->findFirstChildWhichIsA("Humanoid"));
    if (!humanoid || !(humanoid->Health > 0)) return;
    Log::write(LogLevel::Info, "Game", "Character reset from the menu");
    humanoid->setHealth(0);
}

DialogKind GameSession::Impl::dialogKindFromName(const std::string& name) {
    if (name == "ban" || name == "banned") return DialogKind::Banned;
    if (name == "kick" || name == "kicked") return DialogKind::Kicked;
    if (name == "shutdown") return DialogKind::ShuttingDown;
    if (name == "disconnect" || name == "disconnected") return DialogKind::ConnectionLost;
    if (name == "error") return DialogKind::Error;
    return DialogKind::Notice;
}

void GameSession::Impl::trackAnimators() {
    for (const std::shared_ptr<Instance>& descendant : dataModel->getDescendants()) {
        if (auto animator = std::dynamic_pointer_cast<Animator>(descendant)) animators.push_back(animator);
    }
    connections.push_back(dataModel->DescendantAdded.add([this](const std::vector<Value>& args) {
        if (args.empty()) return;
        if (auto animator = std::dynamic_pointer_cast<Animator>(args[0].asInstance())) animators.push_back(animator);
    }));
}

void GameSession::Impl::setupLocalPlayerHooks(const std::shared_ptr<Player>& player) {
    player->mouse = mouse;
    coreScripts->installPlayerScripts(*player);
    connections.push_back(player->CharacterAdded.add([this](const std::vector<Value>& args) {
        if (args.empty()) return;
        if (auto model = std::dynamic_pointer_cast<Model>(args[0].asInstance())) coreScripts->installCharacterScripts(*model);
    }));
    if (std::shared_ptr<Model> character = player->character()) coreScripts->installCharacterScripts(*character);
}

void GameSession::Impl::connectMouseEvents() {
    auto* input = dataModel->userInputService<UserInputService>();
    if (input == nullptr) return;
    connections.push_back(input->InputBegan.add([this](const std::vector<Value>& args) {
        std::shared_ptr<InputObject> object = inputArgument(args);
        if (!object) return;
        if (object->userInputType == UserInputType::MouseButton1) mouse->Button1Down.fire({});
        if (object->userInputType == UserInputType::MouseButton2) mouse->Button2Down.fire({});
    }));
    connections.push_back(input->InputEnded.add([this](const std::vector<Value>& args) {
        std::shared_ptr<InputObject> object = inputArgument(args);
        if (!object) return;
        if (object->userInputType == UserInputType::MouseButton1) mouse->Button1Up.fire({});
        if (object->userInputType == UserInputType::MouseButton2) mouse->Button2Up.fire({});
    }));
    connections.push_back(input->InputChanged.add([this](const std::vector<Value>& args) {
        std::shared_ptr<InputObject> object = inputArgument(args);
        if (!object) return;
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

void GameSession::Impl::updateMouse() {
    Workspace* workspace = dataModel->workspace();
    auto* input = dataModel->userInputService<UserInputService>();
    if (workspace == nullptr || input == nullptr || !mouse) return;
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

}  // namespace brivel
