// The HUD's drawing: rectangles and texts of the top bar, chat, leaderboard, menu and dialog,
// read back from the draw list.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/ValueObjects.h"
#include "hud_fixture.h"

namespace brivel {
namespace {

using test::DrawnFrame;
using test::HudFixture;
using test::rgba;

constexpr uint32_t kText = rgba(240, 242, 246, 255);
constexpr uint32_t kMuted = rgba(165, 170, 182, 255);
constexpr uint32_t kPlaceholder = rgba(120, 124, 134, 255);
constexpr uint32_t kInk = rgba(20, 22, 28, 255);
constexpr uint32_t kAccent = rgba(0, 132, 255, 255);
constexpr uint32_t kButton = rgba(18, 20, 26, 165);
constexpr uint32_t kButtonHover = rgba(40, 44, 54, 220);

TEST(HudDrawTest, TopBarButtonsMarksHoverAndFpsBadge) {
    HudFixture f;
    auto frame = f.frame();
    for (const float x : {12.0f, 58.0f, 104.0f}) EXPECT_TRUE(frame.hasRect(x, 10, 40, 36, kButton)) << x;
    // The chat and the leaderboard are on, the menu is not.
    EXPECT_FALSE(frame.hasRect(24, 42, 16, 2, kAccent));
    EXPECT_TRUE(frame.hasRect(70, 42, 16, 2, kAccent));
    EXPECT_TRUE(frame.hasRect(116, 42, 16, 2, kAccent));
    EXPECT_FALSE(frame.hasText("FPS"));

    // Hover comes from the previous frame's areas.
    f.hud->onMouseMove(20, 20);
    frame = f.frame();
    EXPECT_TRUE(frame.hasRect(12, 10, 40, 36, kButtonHover));

    // The rate counts the real time between frames, not the frame step.
    double now = 100;
    f.state().clock = [&now] { return now; };
    f.state().showFps = true;
    f.state().fpsFrames = 0;
    f.state().fpsTime = 0;
    f.state().lastBuildTime = -1;
    f.frame(1280, 720, 1.0 / 60);  // starts the count
    for (int i = 0; i < 30; ++i) {
        now += 1.0 / 60;
        f.frame(1280, 720, 1.0 / 60);  // exactly half a second at 60 Hz
    }
    now += 1.0 / 60;
    frame = f.frame(1280, 720, 1.0 / 60);
    const auto* badge = frame.find("60 FPS", kText);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->face, 1);
    EXPECT_FLOAT_EQ(badge->y, std::floor(28 - f.bold().cellHeight / 2.0f));
    EXPECT_TRUE(frame.hasRect(150, 10, ui::textWidth(f.bold(), "60 FPS") + 20, 36, kButton));

    // A slow client: each frame takes 0.28 s of real time while its step is capped at 0.1 s.
    for (int i = 0; i < 4; ++i) {
        now += 0.28;
        frame = f.frame(1280, 720, 0.1);
    }
    EXPECT_NE(frame.find("4 FPS", kText), nullptr);
    EXPECT_EQ(frame.find("10 FPS", kText), nullptr);
}

TEST(HudDrawTest, ChatPanelSizeEmptyStateAndInputLine) {
    HudFixture f;
    const int lineH = f.body().cellHeight + 1;
    const int nLines = std::clamp(static_cast<int>(230.4 / lineH), 4, 10);
    const float panelH = static_cast<float>(nLines * lineH + 16);
    auto frame = f.frame(1280, 720);
    EXPECT_TRUE(frame.hasRect(12, 56, 420, panelH, rgba(18, 20, 26, 140)));
    const auto* empty = frame.find("No messages yet.", kMuted);
    ASSERT_NE(empty, nullptr);
    EXPECT_FLOAT_EQ(empty->y, std::floor(56 + panelH - 8 - lineH));
    const float y0 = 56 + panelH + 6;
    EXPECT_TRUE(frame.hasRect(12, y0, 420, 32, kButton));
    const auto* hint = frame.find("Press / to chat", kMuted);
    ASSERT_NE(hint, nullptr);
    EXPECT_FLOAT_EQ(hint->x, 24);
    EXPECT_FALSE(frame.hasText("Type a message and press Enter"));

    // Narrow and short windows: 260 wide, at least 4 lines; wide and tall: 420 and at most 10.
    frame = f.frame(500, 100);
    EXPECT_TRUE(frame.hasRect(12, 56, 260, 4.0f * lineH + 16, rgba(18, 20, 26, 140)));
    frame = f.frame(3000, 3000);
    EXPECT_TRUE(frame.hasRect(12, 56, 420, 10.0f * lineH + 16, rgba(18, 20, 26, 140)));

    // Open and empty: the light field, the placeholder and the caret.
    f.hud->onKey(47, 1, 0);
    frame = f.frame(1280, 720);
    EXPECT_TRUE(frame.hasRect(12, y0, 420, 32, rgba(255, 255, 255, 235)));
    EXPECT_TRUE(frame.hasRect(12, 56, 420, panelH, rgba(18, 20, 26, 200)));
    EXPECT_NE(frame.find("Type a message and press Enter", kPlaceholder), nullptr);
    const float ty = y0 + (32 - f.body().cellHeight) / 2.0f;
    EXPECT_TRUE(frame.hasRect(25, ty + 2, 1.5f, f.body().cellHeight - 4.0f, kInk));
    frame = f.frame(1280, 720, 0.6);  // the caret blinks off
    EXPECT_EQ(frame.countColor(kInk), 0u);

    // A long line shows its end.
    f.type(std::string(60, 'a') + "END");
    frame = f.frame(1280, 720);
    const test::DrawnText* typed = nullptr;
    for (const auto& t : frame.texts)
        if (t.color == kInk) typed = &t;
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text.substr(typed->text.size() - 3), "END");
    EXPECT_LT(typed->text.size(), 63u);
    EXPECT_LE(ui::textWidth(f.body(), typed->text), 420 - 28);
    EXPECT_GT(ui::textWidth(f.body(), "a" + typed->text), 420 - 28);

    // Closed with typed text, that text shows muted.
    f.hud->onKey(256, 1, 0);
    frame = f.frame(1280, 720);
    EXPECT_NE(frame.find(std::string(60, 'a') + "END", kMuted), nullptr);
}

TEST(HudDrawTest, ChatLinesAreBottomAlignedAndScrollIsClamped) {
    HudFixture f;
    const int lineH = f.body().cellHeight + 1;
    const int nLines = std::clamp(static_cast<int>(230.4 / lineH), 4, 10);
    f.hud->addSystemMessage("first");
    f.hud->addChatMessage("Bo", "second");
    auto frame = f.frame(1280, 720);
    const auto* first = frame.find("first", kMuted);
    const auto* second = frame.find("second", kText);
    const auto* prefix = frame.find("Bo:", nameColor("Bo"));
    ASSERT_TRUE(first && second && prefix);
    EXPECT_FLOAT_EQ(first->y, 64.0f + (nLines - 2) * lineH);
    EXPECT_FLOAT_EQ(second->y, first->y + lineH);
    EXPECT_FLOAT_EQ(prefix->x, 20);
    EXPECT_FLOAT_EQ(second->x, 20 + ui::textWidth(f.bold(), "Bo: "));
    EXPECT_FALSE(frame.hasText("No messages yet."));
    // Each line has a shadow underneath.
    EXPECT_NE(frame.find("second", rgba(0, 0, 0, 200)), nullptr);

    // Scrolled back past the oldest line: pulled back so the oldest lines fill the panel.
    for (int i = 0; i < 30; ++i) f.hud->addSystemMessage("line" + std::to_string(i));
    f.state().chatScroll = 100;
    frame = f.frame(1280, 720);
    EXPECT_EQ(f.state().chatScroll, 32 - nLines);
    const auto* top = frame.find("first", kMuted);
    ASSERT_NE(top, nullptr);
    EXPECT_FLOAT_EQ(top->y, 64);
    EXPECT_FALSE(frame.hasText("line29"));
    f.state().chatScroll = 0;
    frame = f.frame(1280, 720);
    EXPECT_NE(frame.find("line29", kMuted), nullptr);
    EXPECT_FALSE(frame.hasText("first"));
}

TEST(HudDrawTest, AWideNamePrefixIsCutAndLongTextWraps) {
    HudFixture f;
    const std::string name(40, 'W');
    f.hud->addChatMessage(name, "hi there");
    auto frame = f.frame(1280, 720);
    const float textW = 420 - 16;
    const std::string cut = ui::Painter{nullptr, &f.state().atlas}.ellipsize(f.bold(), name + ": ", textW / 2);
    ASSERT_NE(cut.find("..."), std::string::npos);
    const auto* prefix = frame.find(cut, nameColor(name));
    const auto* line = frame.find("hi there", kText);
    ASSERT_TRUE(prefix && line);
    EXPECT_FLOAT_EQ(line->x, 20 + ui::textWidth(f.bold(), cut));

    // A message longer than the panel wraps onto further lines, bottom-aligned.
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    f.hud->addChatMessage("Al", words);
    frame = f.frame(1280, 720);
    size_t wrapped = 0;
    for (const auto& t : frame.texts)
        if (t.color == kText && t.text.rfind("word", 0) == 0) ++wrapped;
    EXPECT_GE(wrapped, 3u);
}

struct Board : HudFixture {
    std::shared_ptr<Player> addPlayer(const std::string& name) {
        auto p = test::make<Player>("Player");
        p->setName(name);
        p->setParent(model->getService("Players"));
        return p;
    }
    void stat(const std::shared_ptr<Player>& p, const char* className, const std::string& name, const Value& value) {
        auto stats = p->findFirstChild("leaderstats");
        if (!stats) {
            stats = test::make("Folder", p);
            stats->setName("leaderstats");
        }
        auto v = test::make<ValueBase>(className, stats);
        v->setName(name);
        v->setValue(value);
    }
};

TEST(HudDrawTest, LeaderboardWithoutStatsSortsByName) {
    Board f;
    f.addPlayer("Zed");
    f.addPlayer("Al");
    f.addPlayer("Alb");
    auto frame = f.frame(1280, 720);
    const float panelX = 1280 - 12 - 194;
    EXPECT_TRUE(frame.hasRect(panelX, 10, 194, 34 + 28 * 4 + 6, rgba(18, 20, 26, 200)));
    EXPECT_NE(frame.find("Players (4)", kText), nullptr);
    const float cx = panelX + 194 - 18;  // the arrow at the right edge, pointing up
    EXPECT_TRUE(frame.hasRect(cx - 5, 24, 10, 6, kMuted));
    const char* order[] = {"Al", "Alb", "Ana", "Zed"};
    for (int i = 0; i < 4; ++i) {
        const float rowY = 47.0f + 28 * i;
        const auto* row = frame.find(order[i], kText);
        ASSERT_NE(row, nullptr) << order[i];
        EXPECT_FLOAT_EQ(row->y, std::floor(rowY + (28 - f.body().cellHeight) / 2.0f)) << order[i];
        EXPECT_EQ(row->face, std::string(order[i]) == "Ana" ? 1 : 0);
        EXPECT_TRUE(frame.hasRect(panelX + 13, rowY + 10, 8, 8, nameColor(order[i])));
    }
    // The local player's row is highlighted.
    EXPECT_TRUE(frame.hasRect(panelX + 4, 47 + 28 * 2, 194 - 8, 28, rgba(0, 132, 255, 60)));

    f.state().leaderboardCollapsed = true;
    frame = f.frame(1280, 720);
    EXPECT_TRUE(frame.hasRect(panelX, 10, 194, 34, rgba(18, 20, 26, 200)));
    EXPECT_EQ(frame.find("Zed", kText), nullptr);
    for (const auto& hit : f.state().hits) EXPECT_NE(hit.id, 7);
}

TEST(HudDrawTest, LeaderboardColumnsValuesAndOrder) {
    Board f;
    auto bo = f.addPlayer("Bo");
    auto cy = f.addPlayer("Cy");
    auto ana = f.player;
    f.stat(ana, "NumberValue", "Points", 2.5);
    f.stat(bo, "IntValue", "Points", 1000000);
    f.stat(bo, "NumberValue", "Kills", -42);
    f.stat(cy, "StringValue", "Points", "lots");
    f.stat(cy, "BoolValue", "Alive", true);
    f.stat(cy, "NumberValue", "Deaths", 3);
    f.stat(cy, "NumberValue", "Fifth", 1);
    cy->DisplayName = "Cyrus";
    auto frame = f.frame(1280, 720);
    const float panelW = 76 * 4 + 194, panelX = 1280 - 12 - panelW, colBase = panelX + 182;
    EXPECT_TRUE(frame.hasRect(panelX, 10, panelW, 34 + 28 * 3 + 6, rgba(18, 20, 26, 200)));
    EXPECT_FALSE(frame.hasText("Fifth"));
    const char* columns[] = {"Points", "Kills", "Alive", "Deaths"};
    for (int j = 0; j < 4; ++j) {
        const auto* title = frame.find(columns[j], kMuted);
        ASSERT_NE(title, nullptr) << columns[j];
        EXPECT_FLOAT_EQ(title->x, std::floor(colBase + 76 * (j + 1) - ui::textWidth(f.bold(), columns[j])));
    }
    // Higher points first; a string sorts after every number.
    const std::vector<std::vector<std::string>> rows = {{"Bo", "1,000,000", "-42", "-", "-"},
                                                        {"Ana", "2.50", "-", "-", "-"},
                                                        {"Cyrus", "lots", "-", "Yes", "3"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        const float nameY = std::floor(47.0f + 28 * i + (28 - f.body().cellHeight) / 2.0f);
        const auto* name = frame.find(rows[i][0], kText);
        ASSERT_NE(name, nullptr) << rows[i][0];
        EXPECT_FLOAT_EQ(name->y, nameY);
        for (size_t j = 1; j < 5; ++j) {
            const float x = std::floor(colBase + 76 * j - ui::textWidth(f.body(), rows[i][j]));
            EXPECT_TRUE(frame.hasTextAt(rows[i][j], kText, x, nameY)) << rows[i][0] << " column " << j;
        }
    }
    // The arrow sits before the first column.
    EXPECT_TRUE(frame.hasRect(colBase - 15, 24, 10, 6, kMuted));
}

TEST(HudDrawTest, LeaderboardCellTexts) {
    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {{Value(), "-"},         {Value(true), "Yes"},     {Value(false), "No"},
                          {Value(2.5), "2.50"},   {Value(1e6), "1,000,000"}, {Value(-42), "-42"},
                          {Value(999), "999"},    {Value(1234567.0000000001), "1,234,567"},
                          {Value(1e15), "1000000000000000.00"}, {Value("abc"), "abc"}, {Value(-0.25), "-0.25"}};
    for (const auto& c : cases) EXPECT_EQ(leaderboardCell(c.value), c.text) << c.text;
}

TEST(HudDrawTest, ManyPlayersFillAtMostTheRowsThatFit) {
    Board f;
    for (int i = 0; i < 39; ++i) f.addPlayer("P" + std::to_string(100 + i));
    f.frame(1280, 720);
    bool found = false;
    for (const auto& hit : f.state().hits)
        if (hit.id == 7) {
            found = true;
            EXPECT_FLOAT_EQ(hit.h, 28 * 14 + 6);
        }
    EXPECT_TRUE(found);
}

TEST(HudDrawTest, MenuMainPage) {
    HudFixture f(0);
    f.hud->onKey(256, 1, 0);
    auto frame = f.frame(1280, 720);
    EXPECT_TRUE(frame.hasRect(0, 0, 1280, 720, rgba(0, 0, 0, 120)));
    const float panelH = f.title().cellHeight + 2 * f.body().cellHeight + f.bold().cellHeight + 380.0f;
    const float px = 440, py = std::floor((720 - panelH) / 2);
    EXPECT_TRUE(frame.hasRect(px, py, 400, panelH, rgba(24, 26, 33, 245)));
    const auto* title = frame.find("Game Menu", kText);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->face, 2);
    EXPECT_NE(frame.find("Brivel", kMuted), nullptr);
    for (const char* label : {"Resume", "Reset Character", "Leave Game", "Settings", "Volume", "Fullscreen (F11)",
                              "Show FPS", "0%", "/ chat  -  Tab leaderboard  -  F11 fullscreen"})
        EXPECT_TRUE(frame.hasText(label)) << label;
    float y = py + 24 + f.title().cellHeight + 4 + f.body().cellHeight + 18;
    EXPECT_TRUE(frame.hasRect(px + 24, y, 352, 42, rgba(0, 132, 255, 255)));
    EXPECT_TRUE(frame.hasRect(px + 24, y + 52, 352, 42, rgba(255, 255, 255, 26)));
    EXPECT_TRUE(frame.hasRect(px + 24, y + 104, 352, 42, rgba(214, 58, 58, 255)));
    // Volume 0 draws a 6-pixel fill; the full-screen switch follows the callback.
    y += 156 + 4 + 10 + f.bold().cellHeight + 8;
    EXPECT_TRUE(frame.hasRect(px + 400 - 198, y + 17, 6, 6, kAccent));
    EXPECT_TRUE(frame.hasRect(px + 400 - 70, y + 48, 46, 24, rgba(255, 255, 255, 40)));
    EXPECT_TRUE(frame.hasRect(px + 400 - 70 + 12 - 9, y + 51, 18, 18, kText));
    f.fullscreen = true;
    f.state().volume = 1;
    frame = f.frame(1280, 720);
    EXPECT_TRUE(frame.hasRect(px + 400 - 198, y + 17, 90, 6, kAccent));
    EXPECT_TRUE(frame.hasText("100%"));
    EXPECT_TRUE(frame.hasRect(px + 400 - 70 + 34 - 9, y + 51, 18, 18, kText));

    // A named game, a narrow window and a low one.
    f.model->gameName = "Obby";
    frame = f.frame(300, 200);
    EXPECT_NE(frame.find("Obby", kMuted), nullptr);
    EXPECT_TRUE(frame.hasRect(16, 16, 268, panelH, rgba(24, 26, 33, 245)));
}

TEST(HudDrawTest, MenuLeaveConfirmation) {
    HudFixture f;
    f.hud->onKey(256, 1, 0);
    f.hud->onKey(76, 1, 0);
    auto frame = f.frame(1280, 200);
    const float px = 440, py = std::floor((200 - 170) / 2.0f);  // centred without a limit
    EXPECT_TRUE(frame.hasRect(px, py, 400, 170, rgba(24, 26, 33, 245)));
    EXPECT_NE(frame.find("Leave game?", kText), nullptr);
    EXPECT_NE(frame.find("You will be disconnected from this game.", kMuted), nullptr);
    const float bw = (400 - 58) / 2.0f;
    EXPECT_TRUE(frame.hasRect(px + 24, py + 104, bw, 42, rgba(255, 255, 255, 26)));
    EXPECT_TRUE(frame.hasRect(px + 34 + bw, py + 104, bw, 42, rgba(214, 58, 58, 255)));
    EXPECT_TRUE(frame.hasText("Cancel"));
    EXPECT_FALSE(frame.hasText("Game Menu"));
    f.hud->onMouseMove(px + 40, py + 110);
    frame = f.frame(1280, 200);
    EXPECT_TRUE(frame.hasRect(px + 24, py + 104, bw, 42, rgba(255, 255, 255, 48)));
}

TEST(HudDrawTest, DialogLooksFollowTheKind) {
    struct Case {
        DialogKind kind;
        const char* glyph;
        uint32_t accent;
        const char* label;
        uint32_t button;
    };
    const uint32_t danger = rgba(214, 58, 58, 255), warning = rgba(224, 142, 58, 255);
    const Case cases[] = {{DialogKind::Notice, "i", kAccent, "Notice", kAccent},
                          {DialogKind::Error, "!", danger, "Error", danger},
                          {DialogKind::Kicked, "!", warning, "Kicked", warning},
                          {DialogKind::Banned, "x", danger, "Banned", danger},
                          {DialogKind::ShuttingDown, "!", kAccent, "Shutting down", kAccent},
                          {DialogKind::ConnectionLost, "!", warning, "Disconnected", warning}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HudFixture f;
        f.hud->showDialog(c.kind, "", "");
        auto frame = f.frame(1280, 720);
        EXPECT_TRUE(frame.hasRect(0, 0, 1280, 720, rgba(0, 0, 0, 170)));
        const int lines = 1;  // every default text fits on one line
        const float panelH = f.title().cellHeight + lines * (f.body().cellHeight + 3) + 186.0f;
        const float px = 410, py = std::floor((720 - panelH) / 2);
        EXPECT_TRUE(frame.hasRect(px, py, 460, panelH, rgba(26, 28, 36, 252)));
        EXPECT_TRUE(frame.hasRect(px, py, 460, 6, c.accent));
        EXPECT_TRUE(frame.hasRect(px + 53 - 20, py + 46 - 20, 40, 40, c.accent));
        EXPECT_TRUE(frame.hasRect(px + 53 - 27, py + 46 - 27, 54, 54, (c.accent & 0xffffffu) | 48u << 24));
        EXPECT_NE(frame.find(c.glyph, kText), nullptr);
        EXPECT_NE(frame.find(c.label, c.accent), nullptr);
        EXPECT_NE(frame.find(f.state().dialogTitle, kText), nullptr);
        const float bx = px + 460 - 26 - 200, by = py + panelH - 64;
        EXPECT_TRUE(frame.hasRect(bx, by, 200, 44, c.button));
        EXPECT_NE(frame.find(f.state().dialogButton, kText), nullptr);
        // Hovered, each channel is lifted by 28.
        f.hud->onMouseMove(bx + 5, by + 5);
        frame = f.frame(1280, 720);
        uint32_t lifted = 0xffu << 24;
        for (int s = 0; s < 24; s += 8) lifted |= std::min((c.button >> s & 0xffu) + 28u, 255u) << s;
        EXPECT_TRUE(frame.hasRect(bx, by, 200, 44, lifted));
    }
}

TEST(HudDrawTest, DialogTextLinesGrowThePanel) {
    HudFixture f;
    auto panelHeight = [&](const std::string& text) {
        f.hud->showDialog(DialogKind::Notice, "T", text);
        f.frame(300, 720);
        for (const auto& hit : f.state().hits)
            if (hit.id == 20) return hit.y + 64;  // the button sits 64 above the bottom
        return -1.0f;
    };
    const float one = panelHeight("short");
    const float empty = panelHeight("");
    EXPECT_FLOAT_EQ(one, empty);
    std::string five;
    const float textW = 268 - 52;
    while (ui::wrapText(ui::Painter{nullptr, &f.state().atlas}, f.body(), five, textW, textW).size() < 5) five += "words ";
    while (ui::wrapText(ui::Painter{nullptr, &f.state().atlas}, f.body(), five + "x", textW, textW).size() == 5 &&
           five.size() < 2000)
        five += "x";
    const float taller = panelHeight(five);
    // Both panels are centred, so the button moves down by half the growth plus the growth.
    const float grow = 4.0f * (f.body().cellHeight + 3);
    EXPECT_NEAR(taller - one, grow - std::floor(grow / 2), 1.0f);
    auto frame = f.frame(300, 720);
    EXPECT_TRUE(frame.hasRect(16, std::floor((720 - (f.title().cellHeight + 5 * (f.body().cellHeight + 3) + 186.0f)) / 2),
                              268, f.title().cellHeight + 5 * (f.body().cellHeight + 3) + 186.0f, rgba(26, 28, 36, 252)));
}

TEST(HudDrawTest, TheHudDrawsOverTheGameGuiAndNothingWhenMinimised) {
    HudFixture f;
    auto screen = test::make<ScreenGui>("ScreenGui", f.player->findFirstChild("PlayerGui"));
    auto frameObject = test::make<GuiObject>("Frame", screen);
    frameObject->Size = test::offset(50, 50);
    frameObject->Position = test::offset(600, 400);
    frameObject->BackgroundColor3 = Color3{1, 0, 0};
    auto frame = f.frame(1280, 720);
    ASSERT_FALSE(frame.shapes.empty());
    EXPECT_EQ(frame.shapes.front().color, rgba(255, 0, 0, 255));  // the game GUI first
    EXPECT_TRUE(f.list.batches.empty());

    f.hud->build(0, 720, 0.1, f.list);
    EXPECT_TRUE(f.list.vertices.empty());
    EXPECT_EQ(f.list.atlasVersion, 1u);
}

}  // namespace
}  // namespace brivel
