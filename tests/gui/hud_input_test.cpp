// The HUD's state and input: chat typing and history, keys, menus, dialogs, clicks, the wheel,
// and the hand-over of keys to a focused text box.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiText.h"
#include "gui/GuiFocus.h"
#include "hud_fixture.h"

namespace brivel {
namespace {

using test::HudFixture;

constexpr int kSlash = 47, kTab = 258, kEscape = 256, kEnter = 257, kKeypadEnter = 335, kBackspace = 259;
constexpr int kSpace = 32, kL = 76, kR = 82, kA = 65, kControl = 2;

TEST(HudInputTest, SlashOpensTheChatWithoutTypingItself) {
    HudFixture f;
    EXPECT_TRUE(f.press(kSlash));
    EXPECT_TRUE(f.hud->capturesKeyboard());
    EXPECT_TRUE(f.hud->wantsCursor());
    EXPECT_TRUE(f.hud->onChar('/'));
    EXPECT_TRUE(f.hud->onChar('a'));
    EXPECT_TRUE(f.hud->onChar('/'));  // only the first one is swallowed
    EXPECT_EQ(f.state().chatInput, "a/");
    EXPECT_TRUE(f.release(kSlash));  // its release was consumed with the press

    // Only printable ASCII reaches the line, at most 200 bytes.
    for (const uint32_t c : {9u, 10u, 13u, 127u, 0xe9u, 0x4e2du}) EXPECT_TRUE(f.hud->onChar(c));
    EXPECT_EQ(f.state().chatInput, "a/");
    f.type(std::string(250, 'x'));
    EXPECT_EQ(f.state().chatInput.size(), 200u);

    // Closed, characters are not consumed.
    EXPECT_TRUE(f.press(kEscape));
    EXPECT_FALSE(f.hud->onChar('b'));
}

TEST(HudInputTest, EnterSendsTheTrimmedLineAndEchoesIt) {
    HudFixture f;
    f.press(kSlash);
    f.type("   ");
    f.press(kEnter);
    EXPECT_FALSE(f.state().chatInputOpen);
    EXPECT_TRUE(f.state().messages.empty());
    EXPECT_TRUE(f.sent.empty());

    f.press(kSlash);
    f.type("  hello  ");
    f.press(kKeypadEnter);
    ASSERT_EQ(f.sent, std::vector<std::string>{"hello"});
    ASSERT_EQ(f.state().messages.size(), 1u);
    EXPECT_EQ(f.state().messages[0].name, "Ana");
    EXPECT_EQ(f.state().messages[0].text, "hello");
    EXPECT_EQ(f.state().messages[0].nameColor, nameColor("Ana"));
    EXPECT_TRUE(f.state().chatInput.empty());

    // Without a local player the echo is from "Player".
    f.model->players()->LocalPlayer.reset();
    f.press(kSlash);
    f.type("x");
    f.press(kEnter);
    EXPECT_EQ(f.state().messages.back().name, "Player");
}

TEST(HudInputTest, BackspaceAndEscapeWhileTyping) {
    HudFixture f;
    f.press(kSlash);
    f.type("one two  ");
    f.state().caretTime = 3;
    f.hud->onKey(kBackspace, 2, kControl);  // a repeat acts too
    EXPECT_EQ(f.state().chatInput, "one ");
    EXPECT_EQ(f.state().caretTime, 0);
    f.press(kBackspace);
    EXPECT_EQ(f.state().chatInput, "one");
    f.press(kBackspace, kControl);
    EXPECT_EQ(f.state().chatInput, "");
    f.press(kBackspace, kControl);  // nothing left: nothing happens
    EXPECT_EQ(f.state().chatInput, "");

    f.type("keep");
    EXPECT_TRUE(f.press(kEscape));
    EXPECT_FALSE(f.state().chatInputOpen);
    EXPECT_EQ(f.state().chatInput, "keep");
    f.press(kSlash);
    f.type("/ it");
    EXPECT_EQ(f.state().chatInput, "keep it");
    EXPECT_TRUE(f.press(kA));  // every key is consumed while typing
}

TEST(HudInputTest, KeysWithNothingOpen) {
    HudFixture f;
    EXPECT_FALSE(f.press(kA));
    EXPECT_FALSE(f.release(kA));
    EXPECT_TRUE(f.press(kTab));
    EXPECT_FALSE(f.state().leaderboardVisible);
    EXPECT_TRUE(f.release(kTab));
    EXPECT_FALSE(f.hud->onKey(kTab, 2, 0));  // repeats do not act
    EXPECT_FALSE(f.state().leaderboardVisible);
    EXPECT_FALSE(f.hud->capturesKeyboard());
    EXPECT_FALSE(f.hud->wantsCursor());
}

TEST(HudInputTest, MenuKeys) {
    HudFixture f;
    f.press(kSlash);
    f.press(kEscape);  // closes the chat input
    EXPECT_TRUE(f.press(kEscape));
    EXPECT_TRUE(f.hud->menuOpen());
    EXPECT_FALSE(f.state().chatInputOpen);

    // A key pressed in the menu is consumed, and so is its release after the menu closed.
    EXPECT_TRUE(f.press(kA));
    f.press(kEscape);
    EXPECT_FALSE(f.hud->menuOpen());
    EXPECT_TRUE(f.release(kA));
    EXPECT_FALSE(f.release(kA));

    f.press(kEscape);
    f.press(kL);
    EXPECT_TRUE(f.state().menuConfirmLeave);
    f.press(kEscape);  // back to the main page
    EXPECT_TRUE(f.hud->menuOpen());
    EXPECT_FALSE(f.state().menuConfirmLeave);
    f.press(kL);
    f.press(kEnter);
    EXPECT_EQ(f.leaves, 1);
    EXPECT_TRUE(f.hud->menuOpen());  // the menu stays

    f.press(kEscape);
    f.press(kR);
    EXPECT_EQ(f.resets, 1);
    EXPECT_FALSE(f.hud->menuOpen());
}

TEST(HudInputTest, DialogsAndTheirKeys) {
    struct Case {
        DialogKind kind;
        const char* title;
        const char* text;
        const char* button;
        bool leaves;
    };
    const Case cases[] = {
        {DialogKind::Notice, "Notice", "", "OK", false},
        {DialogKind::Error, "Something went wrong", "An unexpected error occurred.", "Leave Game", true},
        {DialogKind::Kicked, "You were kicked", "You have been removed from this experience.", "Leave Game", true},
        {DialogKind::Banned, "You are banned", "You have been banned from this experience.", "Leave Game", true},
        {DialogKind::ShuttingDown, "Server shutting down", "This server is shutting down. Please rejoin in a moment.",
         "Leave Game", true},
        {DialogKind::ConnectionLost, "Connection lost", "You were disconnected from the server.", "Leave Game", true},
        {static_cast<DialogKind>(9), "Notice", "", "OK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        HudFixture f;
        f.press(kEscape);
        f.hud->showDialog(c.kind, "", "");
        EXPECT_EQ(f.state().dialogTitle, c.title);
        EXPECT_EQ(f.state().dialogText, c.text);
        EXPECT_EQ(f.state().dialogButton, c.button);
        EXPECT_FALSE(f.hud->menuOpen());
        EXPECT_TRUE(f.hud->capturesKeyboard());
        EXPECT_TRUE(f.press(kA));
        EXPECT_TRUE(f.release(kA));
        EXPECT_TRUE(f.press(kEscape));
        EXPECT_EQ(f.hud->dialogOpen(), !c.leaves);  // Escape closes only a dialog that leaves
        EXPECT_EQ(f.leaves, c.leaves ? 1 : 0);
        f.hud->showDialog(c.kind, "Custom", "Why");
        EXPECT_EQ(f.state().dialogTitle, "Custom");
        EXPECT_EQ(f.state().dialogText, "Why");
        EXPECT_TRUE(f.press(kSpace));
        EXPECT_FALSE(f.hud->dialogOpen());
        EXPECT_EQ(f.leaves, c.leaves ? 2 : 0);
    }
    HudFixture f;
    f.hud->showDialog(DialogKind::Kicked, "", "");
    f.press(kEnter);
    EXPECT_EQ(f.leaves, 1);
}

TEST(HudInputTest, HistoryKeeps150MessagesAndNewOnesScrollToTheNewest) {
    HudFixture f;
    for (int i = 0; i < 151; ++i) f.hud->addChatMessage("n", std::to_string(i));
    ASSERT_EQ(f.state().messages.size(), 150u);
    EXPECT_EQ(f.state().messages.front().text, "1");
    f.state().chatScroll = 6;
    f.hud->addSystemMessage("sys");
    EXPECT_EQ(f.state().chatScroll, 0);
    EXPECT_TRUE(f.state().messages.back().system);
    EXPECT_EQ(f.state().messages.back().name, "");

    EXPECT_EQ(nameColor(""), test::rgba(245, 205, 48, 255));
    EXPECT_EQ(nameColor("a"), kNameColors[0xe40c292cu % 8]);  // FNV-1a of "a"
}

TEST(HudInputTest, PlayersJoiningAndLeavingAreAnnounced) {
    HudFixture f;
    auto bob = test::make<Player>("Player");
    bob->setName("Bob");
    bob->DisplayName = "Bobby";
    bob->setParent(f.model->getService("Players"));
    bob->setParent(nullptr);
    ASSERT_EQ(f.state().messages.size(), 2u);
    EXPECT_EQ(f.state().messages[0].text, "Bob joined the game.");
    EXPECT_EQ(f.state().messages[1].text, "Bob left the game.");
    EXPECT_TRUE(f.state().messages[1].system);

    f.hud.reset();  // disconnects: later players reach no HUD
    bob->setParent(f.model->getService("Players"));
}

TEST(HudInputTest, VolumeButtonsStepByATenth) {
    struct Case {
        double start;
        int id;
        double result;
    };
    for (const Case c : {Case{0.95, 15, 1.0}, Case{0.05, 14, 0.0}, Case{0.5, 15, 0.6}, Case{1.0, 15, 1.0},
                         Case{0.3, 14, 0.2}}) {
        HudFixture f(c.start);
        f.press(kEscape);
        f.frame();
        EXPECT_TRUE(f.clickId(c.id));
        ASSERT_EQ(f.volumes.size(), 1u);
        EXPECT_DOUBLE_EQ(f.volumes[0], c.result);
        EXPECT_DOUBLE_EQ(f.state().volume, c.result);
    }
    EXPECT_EQ(HudFixture(7).state().volume, 1);
    EXPECT_EQ(HudFixture(-2).state().volume, 0);
}

TEST(HudInputTest, MenuButtonsRouteTheirClicks) {
    HudFixture f;
    f.frame();
    EXPECT_TRUE(f.clickId(1));
    EXPECT_TRUE(f.hud->menuOpen());
    EXPECT_TRUE(f.hud->wantsCursor());
    f.frame();
    EXPECT_TRUE(f.clickId(9));  // the panel blocks the click
    EXPECT_TRUE(f.hud->menuOpen());
    EXPECT_TRUE(f.click(2, 700));  // outside the panel
    EXPECT_FALSE(f.hud->menuOpen());

    struct Case {
        int id;
        bool staysOpen;
    };
    for (const Case c : {Case{10, false}, Case{11, false}, Case{12, false}, Case{16, true}, Case{17, true}}) {
        f.press(kEscape);
        f.frame();
        f.clickId(c.id);
        EXPECT_EQ(f.hud->menuOpen(), c.staysOpen) << c.id;
        if (c.staysOpen) f.press(kEscape);
    }
    EXPECT_EQ(f.resets, 1);
    EXPECT_EQ(f.toggles, 1);
    EXPECT_TRUE(f.state().showFps);

    f.press(kEscape);
    f.frame();
    f.clickId(13);
    f.frame();
    f.clickId(19);
    EXPECT_FALSE(f.state().menuConfirmLeave);
    f.frame();
    f.clickId(13);
    f.frame();
    f.clickId(18);
    EXPECT_EQ(f.leaves, 1);
    f.frame();
    f.clickId(1);  // the menu button closes the confirmation too
    EXPECT_FALSE(f.hud->menuOpen());
    EXPECT_FALSE(f.state().menuConfirmLeave);
}

TEST(HudInputTest, ClicksOnTheBarChatAndLeaderboard) {
    HudFixture f;
    f.frame();
    // A right click on an element is consumed without acting; so is its release.
    const auto [mx, my] = f.centreOf(1);
    EXPECT_TRUE(f.hud->onMouseButton(1, true, mx, my));
    EXPECT_TRUE(f.hud->onMouseButton(1, false, mx, my));
    EXPECT_FALSE(f.hud->menuOpen());
    EXPECT_FALSE(f.click(700, 600));  // empty space
    EXPECT_FALSE(f.hud->onMouseButton(3, true, mx, my));

    f.clickId(4);
    EXPECT_TRUE(f.state().chatInputOpen);
    f.frame();
    EXPECT_TRUE(f.clickId(4));
    EXPECT_TRUE(f.state().chatInputOpen);
    EXPECT_FALSE(f.click(700, 600));  // a click elsewhere closes the input
    EXPECT_FALSE(f.state().chatInputOpen);

    f.clickId(4);
    f.clickId(2);  // hiding the chat closes the input
    EXPECT_FALSE(f.state().chatVisible);
    EXPECT_FALSE(f.state().chatInputOpen);
    f.clickId(3);
    EXPECT_FALSE(f.state().leaderboardVisible);
    f.clickId(3);
    f.frame();
    f.clickId(6);
    EXPECT_TRUE(f.state().leaderboardCollapsed);

    // With a dialog every press is consumed and only its button acts.
    f.hud->showDialog(DialogKind::Notice, "", "");
    f.frame();
    EXPECT_TRUE(f.click(1, 1));
    EXPECT_TRUE(f.hud->dialogOpen());
    EXPECT_TRUE(f.clickId(20));
    EXPECT_FALSE(f.hud->dialogOpen());
    EXPECT_EQ(f.leaves, 0);
}

TEST(HudInputTest, TheWheelScrollsTheChatOnly) {
    HudFixture f;
    f.frame();
    const auto [x, y] = f.centreOf(5);
    EXPECT_TRUE(f.hud->onScroll(x, y, 1));
    EXPECT_TRUE(f.hud->onScroll(x, y, 1));
    EXPECT_EQ(f.state().chatScroll, 4);
    EXPECT_TRUE(f.hud->onScroll(x, y, -1));
    EXPECT_EQ(f.state().chatScroll, 2);
    f.frame();  // drawing clamps it: there are no lines
    EXPECT_EQ(f.state().chatScroll, 0);
    EXPECT_FALSE(f.hud->onScroll(700, 600, 1));
    f.press(kEscape);
    EXPECT_TRUE(f.hud->onScroll(700, 600, 1));
    EXPECT_TRUE(f.hud->onMouseMove(700, 600));
    f.press(kEscape);
    EXPECT_FALSE(f.hud->onMouseMove(700, 600));
}

TEST(HudInputTest, AFocusedTextBoxTakesKeysBeforeTheHudButNotUnderTheMenu) {
    HudFixture f;
    auto screen = test::make<ScreenGui>("ScreenGui", f.player->findFirstChild("PlayerGui"));
    auto box = test::make<TextBox>("TextBox", screen);
    box->Size = test::offset(200, 30);
    f.frame();
    guiCaptureFocus(*box);
    EXPECT_TRUE(f.hud->capturesKeyboard());
    EXPECT_TRUE(f.press(kSlash));
    EXPECT_TRUE(f.hud->onChar('/'));
    EXPECT_TRUE(f.press(kTab));
    EXPECT_FALSE(f.state().chatInputOpen);
    EXPECT_TRUE(f.state().leaderboardVisible);
    EXPECT_EQ(box->Text, "/");

    f.state().menuOpen = true;  // opened by the top-bar button
    EXPECT_TRUE(f.press(kTab));
    EXPECT_FALSE(f.hud->onChar('q'));  // the HUD types nothing here, and the box gets nothing
    EXPECT_EQ(box->Text, "/");
    EXPECT_TRUE(f.press(kEscape));
    EXPECT_FALSE(f.hud->menuOpen());
}

TEST(HudInputTest, InitBakesTheAtlasAndMakesTheGuiSystem) {
    HudFixture f(0.5, false);
    std::string error;
    ASSERT_TRUE(f.hud->init(error)) << error;
    EXPECT_NE(f.state().guiSystem, nullptr);
    f.frame();
    EXPECT_EQ(f.list.atlasVersion, 1u);
    EXPECT_EQ(f.list.atlasWidth, 2048);
    EXPECT_EQ(f.list.atlasPixels, f.state().atlas.pixels.data());

    // Without a GUI system keys and the wheel fall through.
    HudFixture bare(0.5, false);
    EXPECT_FALSE(bare.hud->capturesKeyboard());
    EXPECT_FALSE(bare.hud->onScroll(700, 600, 1));
    EXPECT_FALSE(bare.hud->onMouseButton(0, true, 700, 600));
}

}  // namespace
}  // namespace brivel
