#include "classes/Player.h"
#include "client/GameSessionImpl.h"
#include "client/LeaveSignals.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "net/GameParts.h"
#include "net/GameWiring.h"
#include "platform/ClientConfig.h"
#include "render/AudioEngine.h"
#include "render/Window.h"

namespace brivel {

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

bool GameSession::Impl::leftOnSignal() {
    const int signal = LeaveOnSignals::received();
    if (signal == 0) return false;
    if (!quitRequested) Log::write(LogLevel::Info, "Game", format("Player left the game on signal %d", signal));
    quitRequested = true;
    return true;
}

void GameSession::Impl::resetCharacter() {
    if (resetLocalCharacter(*dataModel)) Log::write(LogLevel::Info, "Game", "Character reset from the menu");
}

DialogKind GameSession::Impl::dialogKindFromName(const std::string& name) {
    if (name == "ban" || name == "banned") return DialogKind::Banned;
    if (name == "kick" || name == "kicked") return DialogKind::Kicked;
    if (name == "shutdown") return DialogKind::ShuttingDown;
    if (name == "disconnect" || name == "disconnected") return DialogKind::ConnectionLost;
    if (name == "error") return DialogKind::Error;
    return DialogKind::Notice;
}

void GameSession::Impl::trackAnimators() { brivel::trackAnimators(parts()); }

void GameSession::Impl::setupLocalPlayerHooks(const std::shared_ptr<Player>& player) {
    brivel::setupLocalPlayerHooks(parts(), player);
}

void GameSession::Impl::connectMouseEvents() { brivel::connectMouseEvents(parts()); }

void GameSession::Impl::updateMouse() { brivel::updateMouse(parts()); }

}  // namespace brivel
