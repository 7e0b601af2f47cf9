// Input on screen GUIs: hit testing, hover, presses and clicks, the wheel, and text box focus
// and editing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiText.h"
#include "classes/InputObject.h"
#include "classes/ScrollingFrame.h"
#include "core/ScriptError.h"
#include "gui/GuiFocus.h"
#include "gui_fixture.h"

namespace brivel {
namespace {

using test::GuiFixture;
using test::offset;

constexpr int kPress = 1, kRelease = 0, kRepeat = 2;
constexpr int kEscape = 256, kEnter = 257, kBackspace = 259, kLetterA = 65;

// Records signals as "<name>:<signal>(<arguments>)".
struct EventLog {
    std::vector<std::string> entries;

    void watch(const std::string& name, Signal& signal, const std::string& label) {
        signal.add([this, name, label](const std::vector<Value>& args) {
            std::string text = name + ":" + label + "(";
            for (size_t i = 0; i < args.size(); ++i) {
                if (i) text += ",";
                if (auto input = std::dynamic_pointer_cast<InputObject>(args[i].asInstance())) {
                    text += "input " + std::to_string(static_cast<int>(input->userInputType)) + "/" +
                            std::to_string(static_cast<int>(input->userInputState));
                } else {
                    text += args[i].debugString();
                }
            }
            entries.push_back(text + ")");
        });
    }
    void watchObject(const std::string& name, GuiObject& object) {
        watch(name, object.InputBegan, "InputBegan");
        watch(name, object.InputEnded, "InputEnded");
        watch(name, object.MouseEnter, "Enter");
        watch(name, object.MouseLeave, "Leave");
        if (auto* button = dynamic_cast<GuiButton*>(&object)) {
            watch(name, button->MouseButton1Down, "Down1");
            watch(name, button->MouseButton1Up, "Up1");
            watch(name, button->MouseButton1Click, "Click1");
            watch(name, button->MouseButton2Down, "Down2");
            watch(name, button->MouseButton2Up, "Up2");
            watch(name, button->MouseButton2Click, "Click2");
            watch(name, button->Activated, "Activated");
        }
        if (auto* box = dynamic_cast<TextBox*>(&object)) {
            watch(name, box->Focused, "Focused");
            watch(name, box->FocusLost, "FocusLost");
        }
    }
    std::vector<std::string> take() { return std::exchange(entries, {}); }
};

TEST(GuiInputTest, AClickNeedsThePressAndReleaseOnTheSameButton) {
    GuiFixture f;
    auto button = f.add("TextButton", offset(0, 0), offset(50, 50));
    f.frame();
    EventLog log;
    log.watchObject("b", *button);
    EXPECT_TRUE(f.gui.onMouseButton(0, true, 10, 10));
    EXPECT_TRUE(f.gui.onMouseButton(0, false, 20, 20));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b:InputBegan(input 0/0)", "b:Down1(10,10)", "b:InputEnded(input 0/2)",
                                                    "b:Up1(20,20)", "b:Click1()", "b:Activated(input 0/2,1)"}));
    // Released outside: no click, and the release is still consumed like its press.
    EXPECT_TRUE(f.gui.onMouseButton(0, true, 10, 10));
    EXPECT_TRUE(f.gui.onMouseButton(0, false, 300, 300));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b:InputBegan(input 0/0)", "b:Down1(10,10)", "b:Up1(300,300)"}));
    // The right button clicks too; the middle one only begins and ends.
    f.gui.onMouseButton(1, true, 10, 10);
    f.gui.onMouseButton(1, false, 10, 10);
    f.gui.onMouseButton(2, true, 10, 10);
    f.gui.onMouseButton(2, false, 10, 10);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b:InputBegan(input 1/0)", "b:Down2(10,10)", "b:InputEnded(input 1/2)",
                                                    "b:Up2(10,10)", "b:Click2()", "b:InputBegan(input 2/0)",
                                                    "b:InputEnded(input 2/2)"}));
    EXPECT_FALSE(f.gui.onMouseButton(3, true, 10, 10));
    EXPECT_TRUE(log.take().empty());
    // A button destroyed between press and release hears nothing; the release is still consumed.
    EXPECT_TRUE(f.gui.onMouseButton(0, true, 10, 10));
    log.take();
    button->destroy();
    EXPECT_TRUE(f.gui.onMouseButton(0, false, 10, 10));
    EXPECT_TRUE(log.take().empty());
}

TEST(GuiInputTest, TheTopMostButtonUnderThePointerTakesThePress) {
    GuiFixture f;
    auto lower = f.add("TextButton", offset(0, 0), offset(50, 50));
    auto upper = f.add("TextButton", offset(25, 25), offset(50, 50));
    f.frame();
    EventLog log;
    log.watchObject("lower", *lower);
    log.watchObject("upper", *upper);
    f.gui.onMouseButton(0, true, 30, 30);
    f.gui.onMouseButton(0, false, 30, 30);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"upper:InputBegan(input 0/0)", "upper:Down1(30,30)",
                                                    "upper:InputEnded(input 0/2)", "upper:Up1(30,30)", "upper:Click1()",
                                                    "upper:Activated(input 0/2,1)"}));
    EXPECT_EQ(f.gui.objectAt(30, 30), upper);
    EXPECT_EQ(f.gui.objectAt(75, 30), nullptr);  // the right edge lies outside
    EXPECT_EQ(f.gui.objectAt(74.9, 74.9), upper);
}

TEST(GuiInputTest, PressesRunDownToTheFirstObjectThatTakesInput) {
    GuiFixture f;
    auto frame = f.add("Frame", offset(0, 0), offset(100, 100));
    frame->Active = true;
    auto label = f.add("TextLabel", offset(0, 0), offset(50, 50), frame);
    auto screenFrame = f.add("Frame", offset(200, 0), offset(50, 50));
    f.frame();
    EventLog log;
    log.watchObject("frame", *frame);
    log.watchObject("label", *label);
    log.watchObject("plain", *screenFrame);
    EXPECT_TRUE(f.gui.onMouseButton(0, true, 10, 10));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"label:InputBegan(input 0/0)", "frame:InputBegan(input 0/0)"}));
    EXPECT_TRUE(f.gui.onMouseButton(0, false, 10, 10));
    // Nothing that takes input: every object hears it, and nothing is consumed.
    EXPECT_FALSE(f.gui.onMouseButton(0, true, 210, 10));
    EXPECT_FALSE(f.gui.onMouseButton(0, false, 210, 10));
    EXPECT_FALSE(f.gui.onMouseButton(0, true, 500, 500));
    EXPECT_FALSE(f.gui.onMouseButton(0, false, 500, 500));
    // A modal button drawn in the last frame consumes presses on empty screen.
    auto modal = f.add<GuiButton>("TextButton", offset(300, 0), offset(10, 10));
    modal->Modal = true;
    f.frame();
    EXPECT_TRUE(f.gui.wantsCursor());
    EXPECT_TRUE(f.gui.onMouseButton(0, true, 500, 500));
    EXPECT_TRUE(f.gui.onMouseButton(0, false, 500, 500));
}

TEST(GuiInputTest, HoverEntersAndLeavesEveryObjectUnderThePointer) {
    GuiFixture f;
    auto below = f.add("Frame", offset(0, 0), offset(100, 100));
    auto above = f.add("Frame", offset(50, 50), offset(100, 100));
    f.frame();
    EventLog log;
    log.watchObject("below", *below);
    log.watchObject("above", *above);
    EXPECT_FALSE(f.gui.onMouseMove(60, 60));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"above:Enter(60,60)", "below:Enter(60,60)"}));
    f.gui.onMouseMove(70, 70);
    EXPECT_TRUE(log.take().empty());
    f.gui.onMouseMove(20, 20);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"above:Leave(20,20)"}));
    f.gui.onMouseMove(400, 400);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"below:Leave(400,400)"}));
    // An object moving under a still pointer is entered at the end of the frame.
    below->Position = offset(350, 350);
    f.frame();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"below:Enter(400,400)"}));
}

TEST(GuiInputTest, TheWheelScrollsTheTopMostScrollableFrame) {
    GuiFixture f;
    auto scroller = f.add<ScrollingFrame>("ScrollingFrame", offset(0, 0), offset(100, 100));
    scroller->CanvasSize = {{1, 0}, {0, 400}};
    scroller->CanvasPosition = {0, 100};
    f.frame();
    EXPECT_TRUE(f.gui.onScroll(50, 50, 1));
    EXPECT_EQ(scroller->CanvasPosition, (Vec2{0, 52}));
    f.gui.onScroll(50, 50, 1);
    f.gui.onScroll(50, 50, 1);
    EXPECT_EQ(scroller->CanvasPosition, (Vec2{0, 0}));
    f.gui.onScroll(50, 50, -2);
    EXPECT_EQ(scroller->CanvasPosition, (Vec2{0, 96}));
    // A canvas no larger than the window does not scroll; the frame is active, so the wheel is consumed.
    scroller->CanvasSize = {{1, 0}, {1, 0}};
    f.frame();
    EXPECT_TRUE(f.gui.onScroll(50, 50, 1));
    EXPECT_EQ(scroller->CanvasPosition, (Vec2{0, 0}));
    EXPECT_FALSE(f.gui.onScroll(500, 500, 1));
}

TEST(GuiInputTest, FocusMovesBetweenTextBoxesByClicks) {
    GuiFixture f;
    auto first = f.add<TextBox>("TextBox", offset(0, 0), offset(100, 30));
    auto second = f.add<TextBox>("TextBox", offset(0, 50), offset(100, 30));
    first->Text = "keep";
    first->ClearTextOnFocus = false;
    second->Text = "old";
    f.frame();
    EventLog log;
    log.watchObject("first", *first);
    log.watchObject("second", *second);
    second->Focused.add([&](const std::vector<Value>&) { log.entries.push_back("second text '" + second->Text + "'"); });

    f.gui.onMouseButton(0, true, 10, 10);
    f.gui.onMouseButton(0, false, 10, 10);
    EXPECT_EQ(guiFocusedTextBox(*f.model), first);
    EXPECT_TRUE(f.gui.capturesKeyboard());
    EXPECT_EQ(first->Text, "keep");
    log.take();
    f.gui.onMouseButton(0, true, 10, 60);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"first:FocusLost(false,input 0/0)", "second:InputBegan(input 0/0)",
                                                    "second:Focused()", "second text ''"}));
    f.gui.onMouseButton(0, false, 10, 60);
    log.take();
    // A press elsewhere takes the focus away.
    f.gui.onMouseButton(0, true, 500, 500);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"second:FocusLost(false,input 0/0)"}));
    EXPECT_EQ(guiFocusedTextBox(*f.model), nullptr);
    EXPECT_FALSE(f.gui.capturesKeyboard());
}

TEST(GuiInputTest, TextBoxesEditAtTheirEnd) {
    struct Case { std::string text; int key; int action; int mods; bool editable; std::string expected; };
    const Case cases[] = {
        {"ab\xc3\xa9", kBackspace, kPress, 0, true, "ab"},          // a two-byte character goes whole
        {"abc", kBackspace, kRepeat, 0, true, "ab"},
        {"one word  ", kBackspace, kPress, 2, true, "one "},       // Control: the spaces and the word
        {"word", kBackspace, kPress, 2, true, ""},
        {"", kBackspace, kPress, 0, true, ""},
        {"abc", kBackspace, kPress, 0, false, "abc"},
        {"abc", kBackspace, kRelease, 0, true, "abc"},
        {"abc", kLetterA, kPress, 0, true, "abc"},                  // keys are not characters
    };
    for (const Case& c : cases) {
        GuiFixture f;
        auto box = f.add<TextBox>("TextBox", offset(0, 0), offset(100, 30));
        box->ClearTextOnFocus = false;
        guiCaptureFocus(*box);
        box->Text = c.text;
        box->TextEditable = c.editable;
        EXPECT_TRUE(f.gui.onKey(c.key, c.action, c.mods));  // every key is consumed while focused
        EXPECT_EQ(box->Text, c.expected) << c.text;
    }
}

TEST(GuiInputTest, EnterEscapeAndTyping) {
    GuiFixture f;
    auto box = f.add<TextBox>("TextBox", offset(0, 0), offset(100, 30));
    EventLog log;
    log.watchObject("box", *box);
    EXPECT_FALSE(f.gui.onKey(kEnter, kPress, 0));  // no focus: not consumed
    EXPECT_FALSE(f.gui.onChar('a'));

    guiCaptureFocus(*box);
    EXPECT_EQ(box->Text, "");  // cleared on focus
    for (uint32_t c : {uint32_t('h'), uint32_t('i'), 10u, 127u, 0xE9u, 0x20ACu, 0x1F600u, 0x110000u}) {
        EXPECT_TRUE(f.gui.onChar(c));
    }
    EXPECT_EQ(box->Text, "hi\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    box->MultiLine = true;
    f.gui.onKey(kEnter, kPress, 1);
    EXPECT_EQ(box->Text.back(), '\n');
    log.take();
    f.gui.onKey(kEscape, kPress, 0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"box:FocusLost(false,input 8/0)"}));

    guiCaptureFocus(*box);
    box->MultiLine = false;
    box->Text = std::string(16384, 'x');
    f.gui.onChar('y');
    EXPECT_EQ(box->Text.size(), 16384u);
    log.take();
    f.gui.onKey(kEnter, kPress, 1);  // Shift+Enter in a single-line box submits
    EXPECT_EQ(log.take(), (std::vector<std::string>{"box:FocusLost(true,input 8/0)"}));
}

TEST(GuiInputTest, FocusFunctionsOutsideTheGame) {
    GuiFixture f;
    auto loose = test::make<TextBox>("TextBox");
    EXPECT_THROW(
        {
            try {
                guiCaptureFocus(*loose);
            } catch (const ScriptError& error) {
                EXPECT_STREQ(error.what(), "CaptureFocus: the TextBox is not in the game");
                throw;
            }
        },
        ScriptError);
    guiReleaseFocus(*loose, false, nullptr);  // nothing to do

    auto box = f.add<TextBox>("TextBox", offset(0, 0), offset(100, 30));
    guiCaptureFocus(*box);
    box->setParent(nullptr);  // moved out of the game: the focus is stale
    EXPECT_EQ(guiFocusedTextBox(*f.model), nullptr);
    EXPECT_FALSE(f.gui.capturesKeyboard());
}

TEST(GuiInputTest, APreviewHandlesNoInput) {
    GuiFixture f;
    auto screen = test::make<ScreenGui>("ScreenGui", f.model->getService("StarterGui"));
    screen->IgnoreGuiInset = true;
    f.add("TextButton", offset(0, 0), offset(100, 100), screen);
    auto box = f.add<TextBox>("TextBox", offset(0, 0), offset(100, 30));
    guiCaptureFocus(*box);
    GuiSystem preview(*f.model, GuiSystem::Source::StarterGui);
    preview.shareAtlas(std::shared_ptr<const ui::Atlas>(&test::bakedAtlas(), [](const ui::Atlas*) {}));
    UiDrawList list;
    preview.build(800, 600, 0, list);
    EXPECT_NE(preview.objectAt(10, 10), nullptr);
    EXPECT_FALSE(preview.onMouseButton(0, true, 10, 10));
    EXPECT_FALSE(preview.onMouseButton(0, false, 10, 10));
    EXPECT_FALSE(preview.onMouseMove(10, 10));
    EXPECT_FALSE(preview.onScroll(10, 10, 1));
    EXPECT_FALSE(preview.onKey(kBackspace, kPress, 0));
    EXPECT_FALSE(preview.onChar('a'));
    EXPECT_FALSE(preview.capturesKeyboard());
    EXPECT_FALSE(preview.wantsCursor());
}

}  // namespace
}  // namespace brivel
