// The HUD's state, input routing and chat.
#include "gui/GameUi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "classes/Player.h"
#include "classes/Players.h"
#include "core/DataModel.h"
#include "gui/GameUiImpl.h"
#include "gui/InputCodes.h"
#include "gui/UiDrawList.h"

namespace brivel {

namespace {

using namespace input;

constexpr size_t kMaxMessages = 150;
constexpr size_t kMaxChatInput = 200;

bool isEnter(int key) { return key == kKeyEnter || key == kKeyKeypadEnter; }

struct DialogDefaults {
    const char* title;
    const char* text;
};

// Titles and texts of the kinds 1 to 5.
constexpr DialogDefaults kDialogDefaults[5] = {
    {"Something went wrong", "An unexpected error occurred."},
    {"You were kicked", "You have been removed from this experience."},
    {"You are banned", "You have been banned from this experience."},
    {"Server shutting down", "This server is shutting down. Please rejoin in a moment."},
    {"Connection lost", "You were disconnected from the server."},
};

}  // namespace

const uint32_t kNameColors[8] = {rgba(253, 41, 67, 255),   rgba(1, 162, 255, 255),   rgba(2, 184, 87, 255),
                                 rgba(180, 128, 255, 255), rgba(218, 133, 65, 255), rgba(245, 205, 48, 255),
                                 rgba(232, 186, 200, 255), rgba(215, 197, 154, 255)};

uint32_t nameColor(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return kNameColors[hash % 8];
}

GameUi::Impl::Impl(DataModel& model, GameUiActions acts, double vol)
    : dataModel(model), actions(std::move(acts)), volume(std::clamp(std::isnan(vol) ? 0.0 : vol, 0.0, 1.0)) {
    atlas.width = 2048;
    atlas.height = 1024;
}

void GameUi::Impl::push(Message message) {
    messages.push_back(std::move(message));
    while (messages.size() > kMaxMessages) messages.pop_front();
    chatScroll = 0;
}

std::string GameUi::Impl::localName() const {
    if (const Players* players = dataModel.players())
        if (const auto local = players->LocalPlayer.lock()) return local->Name;
    return "Player";
}

void GameUi::Impl::sendChat() {
    std::string text = std::move(chatInput);
    chatInput.clear();
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    const std::string name = localName();
    push({name, text, nameColor(name), false});
    if (actions.sendChat) actions.sendChat(text);
}

void GameUi::Impl::closeMenu() {
    menuOpen = false;
    menuConfirmLeave = false;
}

void GameUi::Impl::openMenu() {
    menuOpen = true;
    menuConfirmLeave = false;
    chatInputOpen = false;
}

void GameUi::Impl::closeDialog() {
    dialogOpen = false;
    if (dialogLeaves && actions.leave) actions.leave();
}

void GameUi::Impl::changeVolume(double step) {
    double v = std::round((volume + step) * 10) / 10;
    v = std::clamp(v, 0.0, 1.0);
    volume = v;
    if (actions.setVolume) actions.setVolume(v);
}

void GameUi::Impl::click(int id) {
    switch (id) {
        case 1:
            if (menuOpen) closeMenu();
            else openMenu();
            break;
        case 2:
            chatVisible = !chatVisible;
            if (!chatVisible) chatInputOpen = false;
            break;
        case 3: leaderboardVisible = !leaderboardVisible; break;
        case 4:
            chatVisible = true;
            chatInputOpen = true;
            caretTime = 0;
            break;
        case 6: leaderboardCollapsed = !leaderboardCollapsed; break;
        case 8:
        case 10:
        case 11: closeMenu(); break;
        case 12:
            closeMenu();
            if (actions.resetCharacter) actions.resetCharacter();
            break;
        case 13: menuConfirmLeave = true; break;
        case 14: changeVolume(-0.1); break;
        case 15: changeVolume(0.1); break;
        case 16:
            if (actions.toggleFullscreen) actions.toggleFullscreen();
            break;
        case 17: showFps = !showFps; break;
        case 18:
            if (actions.leave) actions.leave();
            break;
        case 19: menuConfirmLeave = false; break;
        case 20: closeDialog(); break;
        default: break;  // 5, 7, 9, 21: areas that only block the click
    }
}

int GameUi::Impl::hitAt(const std::vector<Hit>& areas, double x, double y) {
    for (auto it = areas.rbegin(); it != areas.rend(); ++it)
        if (it->x <= x && x < it->x + it->w && it->y <= y && y < it->y + it->h) return it->id;
    return 0;
}

bool GameUi::Impl::hudKey(int key, int action, int mods) {
    if (action == kActionRelease && consumedKeys.erase(key)) return true;
    if (dialogOpen) {
        if (action != kActionPress) return true;
        if (isEnter(key) || key == kKeySpace || (key == kKeyEscape && dialogLeaves)) closeDialog();
        return true;
    }
    if (chatInputOpen) {
        if (action == kActionRelease) return true;
        if (action == kActionPress) consumedKeys.insert(key);
        if (action == kActionPress && isEnter(key)) {
            sendChat();
            chatInputOpen = false;
        } else if (action == kActionPress && key == kKeyEscape) {
            chatInputOpen = false;
        } else if (key == kKeyBackspace && !chatInput.empty()) {
            if (mods & kModControl) {
                const size_t end = chatInput.find_last_not_of(' ');
                const size_t space = end == std::string::npos ? std::string::npos : chatInput.rfind(' ', end);
                chatInput.resize(space == std::string::npos ? 0 : space + 1);
            } else {
                chatInput.pop_back();
            }
            caretTime = 0;
        }
        return true;
    }
    if (menuOpen) {
        if (action != kActionPress) return true;
        consumedKeys.insert(key);
        if (key == kKeyEscape) {
            if (menuConfirmLeave) menuConfirmLeave = false;
            else closeMenu();
        } else if (menuConfirmLeave) {
            if (isEnter(key) && actions.leave) actions.leave();
        } else if (key == kKeyL) {
            menuConfirmLeave = true;
        } else if (key == kKeyR) {
            closeMenu();
            if (actions.resetCharacter) actions.resetCharacter();
        }
        return true;
    }
    if (action != kActionPress) return false;
    if (key == kKeySlash) {
        chatVisible = true;
        chatInputOpen = true;
        caretTime = 0;
        suppressChar = '/';
    } else if (key == kKeyTab) {
        leaderboardVisible = !leaderboardVisible;
    } else if (key == kKeyEscape) {
        openMenu();
    } else {
        return false;
    }
    consumedKeys.insert(key);
    return true;
}

bool GameUi::Impl::hudChar(uint32_t codepoint) {
    if (!chatInputOpen) return false;
    const uint32_t swallow = suppressChar;
    suppressChar = 0;
    if (codepoint >= 32 && codepoint <= 126 && chatInput.size() < kMaxChatInput && codepoint != swallow) {
        chatInput.push_back(static_cast<char>(codepoint));
        caretTime = 0;
    }
    return true;
}

bool GameUi::Impl::hudMouseButton(int button, bool down, double x, double y) {
    mouseX = x;
    mouseY = y;
    if (button < 0 || button > 2) return false;
    if (!down) return std::exchange(buttonConsumed[button], false);
    const int id = hitAt(hits, x, y);
    if (dialogOpen) {
        if (button == 0 && id == 20) closeDialog();
        buttonConsumed[button] = true;
        return true;
    }
    const bool consumed = id != 0 || menuOpen;
    if (button == 0) {
        if (chatInputOpen && id != 4) chatInputOpen = false;
        if (id != 0) click(id);
    }
    buttonConsumed[button] = consumed;
    return consumed;
}

bool GameUi::Impl::hudScroll(double x, double y, double delta) {
    mouseX = x;
    mouseY = y;
    if (menuOpen || dialogOpen) return true;
    const int id = hitAt(hits, x, y);
    if (id != 4 && id != 5) return false;
    chatScroll = std::max(0, delta > 0 ? chatScroll + 2 : chatScroll - 2);
    return true;
}

double GameUi::Impl::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void GameUi::Impl::build(int width, int height, double dt, UiDrawList& list) {
    list.clear();
    list.atlasPixels = atlas.pixels.empty() ? nullptr : atlas.pixels.data();
    list.atlasWidth = atlas.width;
    list.atlasHeight = atlas.height;
    list.atlasVersion = atlasVersion;
    caretTime += dt;
    const double now = clock();
    if (lastBuildTime >= 0) {
        fpsFrames += 1;
        fpsTime += std::max(now - lastBuildTime, 0.0);
    }
    lastBuildTime = now;
    if (fpsTime >= 0.5) {
        fps = fpsFrames / fpsTime;
        fpsFrames = 0;
        fpsTime = 0;
    }
    if (width < 1 || height < 1) return;
    if (guiSystem) guiSystem->build(width, height, dt, list);
    if (!list.batches.empty()) list.useTexture(nullptr);
    prevHits.swap(hits);
    hits.clear();
    ui::Painter painter{&list, &atlas};
    drawChat(painter, width, height);
    drawLeaderboard(painter, width, height);
    drawTopBar(painter);
    drawMenu(painter, width, height);
    drawDialog(painter, width, height);
    list.closeBatch();
}

GameUi::GameUi(DataModel& dataModel, GameUiActions actions, double volume)
    : impl_(std::make_unique<Impl>(dataModel, std::move(actions), volume)) {
    Players* players = dataModel.players();
    if (!players) return;
    Impl* impl = impl_.get();
    auto announce = [impl](const char* suffix) {
        return [impl, suffix](const std::vector<Value>& args) {
            if (args.empty()) return;
            if (const auto player = std::dynamic_pointer_cast<Player>(args[0].asInstance()))
                impl->push({"", player->Name + suffix, 0, true});
        };
    };
    impl->connections.push_back(players->PlayerAdded.add(announce(" joined the game.")));
    impl->connections.push_back(players->PlayerRemoving.add(announce(" left the game.")));
}

GameUi::~GameUi() {
    for (Connection& connection : impl_->connections) connection.disconnect();
}

bool GameUi::init(std::string& error) {
    Impl& s = *impl_;
    if (!ui::bakeAtlas(s.atlas, error)) return false;
    s.guiSystem = std::make_unique<GuiSystem>(s.dataModel, GuiSystem::Source::PlayerGui);
    s.guiSystem->shareAtlas(std::shared_ptr<const ui::Atlas>(&s.atlas, [](const ui::Atlas*) {}));
    return true;
}

void GameUi::build(int width, int height, double dt, UiDrawList& list) { impl_->build(width, height, dt, list); }

namespace {
bool routesToGui(const GameUi::Impl& s) {
    return !s.dialogOpen && !s.menuOpen && !s.chatInputOpen && s.guiSystem && s.guiSystem->capturesKeyboard();
}
}  // namespace

bool GameUi::onKey(int key, int action, int mods) {
    if (routesToGui(*impl_)) return impl_->guiSystem->onKey(key, action, mods);
    return impl_->hudKey(key, action, mods);
}

bool GameUi::onChar(uint32_t codepoint) {
    if (routesToGui(*impl_)) return impl_->guiSystem->onChar(codepoint);
    return impl_->hudChar(codepoint);
}

bool GameUi::onMouseButton(int button, bool down, double x, double y) {
    if (impl_->hudMouseButton(button, down, x, y)) return true;
    return impl_->guiSystem && impl_->guiSystem->onMouseButton(button, down, x, y);
}

bool GameUi::onMouseMove(double x, double y) {
    Impl& s = *impl_;
    s.mouseX = x;
    s.mouseY = y;
    const bool gui = s.guiSystem && s.guiSystem->onMouseMove(x, y);
    return s.menuOpen || s.dialogOpen || gui;
}

bool GameUi::onScroll(double x, double y, double delta) {
    if (impl_->hudScroll(x, y, delta)) return true;
    return impl_->guiSystem && impl_->guiSystem->onScroll(x, y, delta);
}

bool GameUi::wantsCursor() const {
    const Impl& s = *impl_;
    if (s.dialogOpen || s.menuOpen || s.chatInputOpen) return true;
    return s.guiSystem && s.guiSystem->wantsCursor();
}

bool GameUi::capturesKeyboard() const {
    const Impl& s = *impl_;
    if (s.dialogOpen || s.menuOpen || s.chatInputOpen) return true;
    return s.guiSystem && s.guiSystem->capturesKeyboard();
}

bool GameUi::menuOpen() const { return impl_->menuOpen; }
bool GameUi::dialogOpen() const { return impl_->dialogOpen; }

void GameUi::showDialog(DialogKind kind, const std::string& title, const std::string& text) {
    Impl& s = *impl_;
    const int value = static_cast<int>(kind);
    const bool leaves = value >= 1 && value <= 5;
    const char* defaultTitle = leaves ? kDialogDefaults[value - 1].title : "Notice";
    const char* defaultText = leaves ? kDialogDefaults[value - 1].text : "";
    s.dialogKind = value;
    s.dialogLeaves = leaves;
    s.dialogTitle = title.empty() ? defaultTitle : title;
    s.dialogText = text.empty() ? defaultText : text;
    s.dialogButton = leaves ? "Leave Game" : "OK";
    s.dialogOpen = true;
    s.chatInputOpen = false;
    s.menuOpen = false;
    s.menuConfirmLeave = false;
}

void GameUi::addChatMessage(const std::string& name, const std::string& text) {
    impl_->push({name, text, nameColor(name), false});
}

void GameUi::addSystemMessage(const std::string& text) { impl_->push({"", text, 0, true}); }

}  // namespace brivel
