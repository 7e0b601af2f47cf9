#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brivel {

class DataModel;
struct UiDrawList;

// What the HUD asks of the game session. Any member may be empty; an empty one is not called.
struct GameUiActions {
    std::function<void()> leave;                          // the player confirmed leaving
    std::function<void()> resetCharacter;                 // "Reset Character" or R in the menu
    std::function<void(double)> setVolume;                // 0..1 in steps of 0.1
    std::function<void()> toggleFullscreen;               // the menu's full-screen switch
    std::function<bool()> isFullscreen;                   // read while the menu is drawn
    std::function<void(const std::string&)> sendChat;     // a chat line from the input line
};

// The kinds of modal dialog; 1 to 5 leave the game when the dialog's button is used, any
// other value is a plain notice.
enum class DialogKind : int {
    Notice = 0,
    Error = 1,
    Kicked = 2,
    Banned = 3,
    ShuttingDown = 4,
    ConnectionLost = 5,
};

// The in-game heads-up display: top bar, chat, leaderboard, Esc menu and dialogs. Owns the
// game's GUI system, shares its font atlas with it and sees window input before it. Main
// thread only.
class GameUi {
public:
    GameUi(DataModel& dataModel, GameUiActions actions, double volume);
    ~GameUi();
    GameUi(const GameUi&) = delete;
    GameUi& operator=(const GameUi&) = delete;

    // Bakes the atlas and creates the GUI system; false with the bake's error otherwise.
    bool init(std::string& error);
    // One frame: the game GUI, then the HUD on top, into `list` (cleared first).
    void build(int width, int height, double dt, UiDrawList& list);

    // Window input; true when the HUD or the game GUI consumed it. GLFW's keys, actions and
    // modifier bits; buttons 0 left, 1 right, 2 middle.
    bool onKey(int key, int action, int mods);
    bool onChar(uint32_t codepoint);
    bool onMouseButton(int button, bool down, double x, double y);
    bool onMouseMove(double x, double y);
    bool onScroll(double x, double y, double delta);

    bool wantsCursor() const;
    bool capturesKeyboard() const;
    bool menuOpen() const;
    bool dialogOpen() const;

    // Raises (or replaces) the modal dialog; empty title or text take the kind's defaults.
    void showDialog(DialogKind kind, const std::string& title, const std::string& text);
    void addChatMessage(const std::string& name, const std::string& text);
    void addSystemMessage(const std::string& text);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivel
