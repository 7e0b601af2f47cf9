#pragma once
// The HUD's private state, shared by its input and drawing code (and its tests).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "gui/Atlas.h"
#include "gui/GameUi.h"
#include "gui/GuiSystem.h"
#include "gui/Painter.h"

namespace brivel {

// A colour as RGBA8, red in the low byte.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// The eight chat name colours (RGBA8, red in the low byte).
extern const uint32_t kNameColors[8];
// The colour of a name: its 32-bit FNV-1a hash modulo 8.
uint32_t nameColor(const std::string& name);

struct GameUi::Impl {
    struct Message {
        std::string name;  // empty for system lines
        std::string text;
        uint32_t nameColor = 0;
        bool system = false;
    };
    // A clickable area of the last frame, in window pixels.
    struct Hit {
        float x = 0, y = 0, w = 0, h = 0;
        int id = 0;
    };

    DataModel& dataModel;
    GameUiActions actions;
    ui::Atlas atlas;
    std::unique_ptr<GuiSystem> guiSystem;
    uint64_t atlasVersion = 1;
    std::vector<Connection> connections;
    std::vector<Hit> hits;
    std::vector<Hit> prevHits;
    double mouseX = -1, mouseY = -1;
    bool buttonConsumed[3] = {false, false, false};
    std::set<int> consumedKeys;
    bool menuOpen = false;
    bool menuConfirmLeave = false;
    bool dialogOpen = false;
    bool dialogLeaves = true;
    int dialogKind = 0;
    std::string dialogTitle, dialogText, dialogButton;
    bool chatVisible = true;
    bool chatInputOpen = false;
    bool leaderboardVisible = true;
    bool leaderboardCollapsed = false;
    bool showFps = false;
    uint32_t suppressChar = 0;
    std::string chatInput;
    int chatScroll = 0;
    double volume = 1;
    double caretTime = 0;
    // The shown frame rate counts real time between builds: the frame step is capped, so below
    // 10 frames a second it would overstate the rate.
    double fpsTime = 0, fps = 0;
    int fpsFrames = 0;
    std::function<double()> clock = steadySeconds;  // seconds; tests replace it
    double lastBuildTime = -1;                       // clock at the previous build, -1 before it
    static double steadySeconds();
    std::deque<Message> messages;

    Impl(DataModel& model, GameUiActions acts, double vol);

    void push(Message message);
    std::string localName() const;
    void sendChat();
    void closeMenu();
    void openMenu();
    void closeDialog();
    void click(int id);
    void changeVolume(double step);
    bool hudKey(int key, int action, int mods);
    bool hudChar(uint32_t codepoint);
    bool hudMouseButton(int button, bool down, double x, double y);
    bool hudScroll(double x, double y, double delta);
    static int hitAt(const std::vector<Hit>& areas, double x, double y);
    bool hovered(int id) const { return hitAt(prevHits, mouseX, mouseY) == id; }
    void addHit(float x, float y, float w, float h, int id) { hits.push_back({x, y, w, h, id}); }

    void build(int width, int height, double dt, UiDrawList& list);
    void drawTopBar(ui::Painter& painter);
    void drawChat(ui::Painter& painter, int width, int height);
    void drawLeaderboard(ui::Painter& painter, int width, int height);
    void drawMenu(ui::Painter& painter, int width, int height);
    void drawDialog(ui::Painter& painter, int width, int height);
};

// The text of a leaderboard cell: "-" for nil, "Yes"/"No", whole numbers with thousands
// separators, other numbers with two decimals, anything else as its string.
std::string leaderboardCell(const Value& value);

}  // namespace brivel
