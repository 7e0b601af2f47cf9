// The play test's input, HUD and player mouse.

#include <imgui.h>

#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/UserInputService.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "gui/GameUi.h"
#include "net/GameWiring.h"
#include "render/AudioEngine.h"
#include "render/Window.h"
#include "studio/projects/play/PlayRuntimeImpl.h"

namespace studio {

namespace {

constexpr int kRelease = 0;
constexpr int kPress = 1;
constexpr int kRepeat = 2;

}  // namespace

void PlayRuntime::setViewportRect(float x, float y, float width, float height) {
    if (!impl) return;
    impl->viewX = x;
    impl->viewY = y;
    impl->viewWidth = width < 1 ? 1.0f : width;
    impl->viewHeight = height < 1 ? 1.0f : height;
}

void PlayRuntime::setFocus(bool focus) {
    const bool changed = focus != focused;
    focused = focus;
    if (!changed || !impl) return;
    auto* input = impl->dataModel->userInputService<brivel::UserInputService>();
    if (input != nullptr) input->injectFocus(focus);
    if (focus) return;
    impl->releaseHeldInput();
}

void PlayRuntime::Impl::releaseHeldInput() {
    if (auto* input = dataModel->userInputService<brivel::UserInputService>()) {
        for (int key : heldKeys) input->injectKey(key, false);
        for (int button : heldButtons) input->injectMouseButton(button, false);
    }
    heldKeys.clear();
    heldButtons.clear();
    cursorKnown = false;
}

void PlayRuntime::onKey(int key, int action, int mods) {
    if (!impl || !focused || state != PlayState::Running) return;
    if (impl->gameUi && impl->gameUi->onKey(key, action, mods)) return;
    if (action == kRepeat) return;
    const int code = brivel::Window::translateKey(key);
    if (action == kPress) {
        if (code != 0) impl->heldKeys.insert(code);
    } else if (action == kRelease) {
        impl->heldKeys.erase(code);
    } else {
        return;
    }
    if (auto* input = impl->dataModel->userInputService<brivel::UserInputService>()) {
        input->injectKey(code, action == kPress);
    }
}

bool PlayRuntime::onChar(std::uint32_t codepoint) {
    if (!impl || !focused || state != PlayState::Running || !impl->gameUi) return false;
    return impl->gameUi->onChar(codepoint);
}

void PlayRuntime::onMouseButton(int button, bool down, double x, double y, bool locked) {
    if (!impl || !focused || state != PlayState::Running || button < 0 || button > 2) return;
    const double localX = impl->localX(x);
    const double localY = impl->localY(y);
    if (down && !locked &&
        (localX < 0 || localY < 0 || localX > impl->viewWidth || localY > impl->viewHeight)) {
        return;
    }
    if (impl->gameUi && impl->gameUi->onMouseButton(button, down, localX, localY)) return;
    if (down) {
        impl->heldButtons.insert(button);
    } else {
        impl->heldButtons.erase(button);
    }
    if (auto* input = impl->dataModel->userInputService<brivel::UserInputService>()) {
        input->injectMouseButton(button, down);
    }
}

void PlayRuntime::onCursor(double x, double y, bool locked) {
    if (!impl || !focused || state != PlayState::Running) return;
    brivel::Vec2 delta;
    if (impl->cursorKnown) delta = brivel::Vec2{x - impl->lastCursorX, y - impl->lastCursorY};
    impl->lastCursorX = x;
    impl->lastCursorY = y;
    impl->cursorKnown = true;
    auto* input = impl->dataModel->userInputService<brivel::UserInputService>();
    if (locked) {
        if (input != nullptr) input->injectMouseMove(input->mouseLocation, delta);
        return;
    }
    const double localX = impl->localX(x);
    const double localY = impl->localY(y);
    if (impl->gameUi && impl->gameUi->onMouseMove(localX, localY)) return;
    if (input != nullptr) input->injectMouseMove(brivel::Vec2{localX, localY}, delta);
}

void PlayRuntime::onScroll(double x, double y, double delta) {
    if (!impl || !focused || state != PlayState::Running) return;
    if (impl->gameUi && impl->gameUi->onScroll(impl->localX(x), impl->localY(y), delta)) return;
    if (auto* input = impl->dataModel->userInputService<brivel::UserInputService>()) input->injectWheel(delta);
}

void PlayRuntime::buildUi(int width, int height, double dt) {
    if (!impl || !impl->gameUi) return;
    impl->gameUi->build(width, height, state == PlayState::Running ? dt : 0.0, impl->drawList);
}

void PlayRuntime::drawUi(ImDrawList* list, float x, float y, int width, int height, double dt, void* device) {
    if (!impl || !impl->gameUi) return;
    buildUi(width, height, dt);
    impl->overlay.draw(list, impl->drawList, x, y, static_cast<float>(width), static_cast<float>(height), device);
}

bool PlayRuntime::wantsLockedCursor() const {
    if (!impl || state != PlayState::Running) return false;
    if (impl->gameUi && impl->gameUi->wantsCursor()) return false;
    const auto* input = impl->dataModel->userInputService<brivel::UserInputService>();
    return input != nullptr && input->mouseBehavior != brivel::MouseBehavior::Default;
}

bool PlayRuntime::wantsHiddenCursor() const {
    if (!impl || state != PlayState::Running) return false;
    if (impl->gameUi && impl->gameUi->wantsCursor()) return false;
    const auto* input = impl->dataModel->userInputService<brivel::UserInputService>();
    return input != nullptr && !input->mouseIconEnabled;
}

void PlayRuntime::Impl::createUi() {
    brivel::GameUiActions actions;
    actions.leave = [this] {
        brivel::Log::write(brivel::LogLevel::Info, "Game", "Player left the game from the menu");
        runtime.leaveRequested = true;
    };
    actions.resetCharacter = [this] { brivel::resetLocalCharacter(*dataModel); };
    actions.setVolume = [this](double volume) {
        if (audio) audio->setMasterVolume(volume);
    };
    // The play view is not a window of its own: there is no full screen to switch to.
    actions.toggleFullscreen = [] {};
    actions.isFullscreen = [] { return false; };
    actions.sendChat = [](const std::string& text) { brivel::Log::write(brivel::LogLevel::Info, "Chat", text); };

    auto hud = std::make_unique<brivel::GameUi>(*dataModel, std::move(actions), options.volume);
    std::string error;
    if (!hud->init(error)) {
        brivel::Log::write(brivel::LogLevel::Warn, "UI", "In-game UI disabled: " + error);
        return;
    }
    gameUi = std::move(hud);
}

void PlayRuntime::Impl::setupLocalPlayerHooks(const std::shared_ptr<brivel::Player>& player) {
    brivel::setupLocalPlayerHooks(parts(), player);
}

void PlayRuntime::Impl::connectMouseEvents() { brivel::connectMouseEvents(parts()); }

void PlayRuntime::Impl::updateMouse() { brivel::updateMouse(parts()); }

}  // namespace studio
