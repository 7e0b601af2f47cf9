// Layout of screen GUIs: UDim2 sizes and positions, anchors, list layouts, padding,
// AutomaticSize, scrolling canvases and the deferred write-back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/GuiText.h"
#include "classes/ScrollingFrame.h"
#include "classes/UIComponents.h"
#include "gui/GuiFocus.h"
#include "gui_fixture.h"

namespace brivel {
namespace {

using test::absRect;
using test::GuiFixture;
using test::offset;
using test::scale;

TEST(GuiLayoutTest, PositionsAndSizesFromUDim2AndAnchorPoints) {
    struct Case { UDim2 position; UDim2 size; Vec2 anchor; std::string expected; };
    const Case cases[] = {
        {offset(10, 20), offset(30, 40), {0, 0}, "10,20 30x40"},
        {scale(0.5, 0.5), scale(0.5, 0.25), {0, 0}, "200,100 200x50"},
        {{{0.5, 0}, {0.5, 0}}, offset(100, 50), {0.5, 0.5}, "150,75 100x50"},        // centred
        {{{1, -10}, {1, -10}}, offset(20, 20), {1, 1}, "370,170 20x20"},             // bottom-right corner
        {offset(0, 0), {{0, -20}, {0.5, 0}}, {0, 0}, "0,0 0x100"},                    // negative sizes become 0
        {{{0.25, 5}, {0, -5}}, {{0.5, 10}, {1, -20}}, {0, 0}, "105,-5 210x180"},      // positions may leave the parent
    };
    for (const Case& c : cases) {
        GuiFixture f;
        auto parent = f.add("Frame", offset(0, 0), offset(400, 200));
        auto child = f.add("Frame", c.position, c.size, parent);
        child->AnchorPoint = c.anchor;
        f.frame();
        EXPECT_EQ(absRect(*child), c.expected);
    }
}

TEST(GuiLayoutTest, ScreenGuisTakeTheTopInsetUnlessTheyIgnoreIt) {
    GuiFixture f;
    f.screen->IgnoreGuiInset = false;
    auto full = f.add("Frame", offset(0, 0), scale(1, 1));
    f.frame(800, 600);
    EXPECT_EQ(absRect(*f.screen), "0,56 800x544");
    EXPECT_EQ(absRect(*full), "0,56 800x544");
    f.frame(800, 40);
    EXPECT_EQ(absRect(*f.screen), "0,56 800x0");
    f.screen->IgnoreGuiInset = true;
    f.frame(800, 600);
    EXPECT_EQ(absRect(*full), "0,0 800x600");
}

TEST(GuiLayoutTest, ListLayoutsPlaceChildrenInSortOrderWithPadding) {
    struct Case {
        int32_t fill, horizontal, vertical, sortOrder;
        std::vector<std::string> expected;  // children a, b, c as created
        std::string contentSize;
    };
    // a: 30x20 LayoutOrder 3; b: 50x20 LayoutOrder 1; c: 40x20 LayoutOrder 1; names c < a < b.
    const Case cases[] = {
        {1, 1, 1, 1, {"0,0 30x20", "0,25 50x20", "0,50 40x20"}, "50,70"},        // Vertical, Left, Top, Custom
        {1, 1, 2, 1, {"0,30 30x20", "0,55 50x20", "0,80 40x20"}, "50,70"},       // Bottom
        {1, 2, 0, 1, {"70,15 30x20", "50,40 50x20", "60,65 40x20"}, "50,70"},    // Right, Center
        {1, 1, 1, 2, {"0,50 30x20", "0,0 50x20", "0,25 40x20"}, "50,70"},        // LayoutOrder keeps ties in child order
        {1, 1, 1, 0, {"0,25 30x20", "0,50 50x20", "0,0 40x20"}, "50,70"},        // Name
        {0, 1, 1, 1, {"0,0 30x20", "35,0 50x20", "90,0 40x20"}, "130,20"},       // Horizontal
        {0, 0, 2, 1, {"0,80 30x20", "35,80 50x20", "90,80 40x20"}, "130,20"},    // too wide to centre: starts at 0
    };
    for (const Case& c : cases) {
        GuiFixture f;
        auto parent = f.add("Frame", offset(0, 0), offset(100, 100));
        auto layout = test::make<UIListLayout>("UIListLayout", parent);
        layout->Padding = {0, 5};
        layout->FillDirection = c.fill;
        layout->HorizontalAlignment = c.horizontal;
        layout->VerticalAlignment = c.vertical;
        layout->SortOrder = c.sortOrder;
        auto a = f.add("Frame", offset(99, 99), offset(30, 20), parent);  // own positions have no effect
        auto b = f.add("Frame", offset(0, 0), offset(50, 20), parent);
        auto cc = f.add("Frame", offset(0, 0), offset(40, 20), parent);
        a->LayoutOrder = 3, b->LayoutOrder = 1, cc->LayoutOrder = 1;
        a->setName("b2"), b->setName("c2"), cc->setName("a2");
        f.frame();
        EXPECT_EQ((std::vector<std::string>{absRect(*a), absRect(*b), absRect(*cc)}), c.expected)
            << "fill " << c.fill << " sort " << c.sortOrder;
        EXPECT_EQ(std::to_string(static_cast<int>(layout->AbsoluteContentSize.x)) + "," +
                      std::to_string(static_cast<int>(layout->AbsoluteContentSize.y)),
                  c.contentSize);
    }
}

TEST(GuiLayoutTest, OnlyTheFirstListLayoutAndPaddingCount) {
    GuiFixture f;
    auto parent = f.add("Frame", offset(0, 0), offset(100, 100));
    auto first = test::make<UIListLayout>("UIListLayout", parent);
    auto second = test::make<UIListLayout>("UIListLayout", parent);
    second->FillDirection = 0;
    first->Padding = {0, 10};
    auto a = f.add("Frame", offset(0, 0), offset(20, 20), parent);
    auto b = f.add("Frame", offset(0, 0), offset(20, 20), parent);
    f.frame();
    EXPECT_EQ(absRect(*b), "0,30 20x20");  // vertical, from the first layout
    EXPECT_EQ(first->AbsoluteContentSize, (Vec2{20, 50}));
    EXPECT_EQ(second->AbsoluteContentSize, (Vec2{0, 0}));
    a->Visible = false;
    b->Visible = false;
    f.frame();
    EXPECT_EQ(first->AbsoluteContentSize, (Vec2{0, 0}));

    // Padding larger than the object leaves children a 0 x 0 area.
    auto padded = f.add("Frame", offset(200, 0), offset(30, 30));
    auto padding = test::make<UIPadding>("UIPadding", padded);
    auto ignored = test::make<UIPadding>("UIPadding", padded);
    padding->PaddingLeft = {0, 20}, padding->PaddingRight = {0, 20}, padding->PaddingTop = {0.5, 5};
    padding->PaddingBottom = {0, 20};
    ignored->PaddingLeft = {0, 1};
    auto inner = f.add("Frame", test::scale(1, 1), test::scale(1, 1), padded);
    f.frame();
    EXPECT_EQ(absRect(*inner), "220,20 0x0");
}

TEST(GuiLayoutTest, WriteBackFiresOnlyForChangedValuesAfterTheFrame) {
    GuiFixture f;
    auto frame = f.add("Frame", offset(10, 10), offset(50, 50));
    std::vector<std::string> changes;
    frame->Changed.add([&](const std::vector<Value>& args) {
        changes.push_back(args[0].get<std::string>() + " " + absRect(*frame));
    });
    f.frame();
    EXPECT_EQ(changes, (std::vector<std::string>{"AbsolutePosition 10,10 0x0", "AbsoluteSize 10,10 50x50"}));
    changes.clear();
    f.frame();
    EXPECT_TRUE(changes.empty());
    frame->Rotation = 30;
    f.frame();
    EXPECT_EQ(changes, (std::vector<std::string>{"AbsoluteRotation 10,10 50x50"}));

}

TEST(GuiLayoutTest, HiddenAndDisabledObjectsKeepTheirOldValuesAndPreviewsWriteNothing) {
    GuiFixture f;
    auto frame = f.add("Frame", offset(10, 10), offset(50, 50));
    auto child = f.add("Frame", offset(5, 5), offset(10, 10), frame);
    f.frame();
    EXPECT_EQ(absRect(*child), "15,15 10x10");
    frame->Position = offset(20, 20);
    frame->Visible = false;
    f.frame();
    EXPECT_EQ(absRect(*child), "15,15 10x10");
    frame->Visible = true;
    f.screen->Enabled = false;
    f.frame();
    EXPECT_EQ(absRect(*child), "15,15 10x10");
    EXPECT_EQ(f.gui.objectAt(25, 25), nullptr);

    // A preview of the StarterGui lays out and draws but writes nothing back.
    auto starter = f.model->getService("StarterGui");
    auto screen = test::make<ScreenGui>("ScreenGui", starter);
    auto previewed = f.add("Frame", offset(1, 2), offset(3, 4), screen);
    GuiSystem preview(*f.model, GuiSystem::Source::StarterGui);
    UiDrawList list;
    preview.build(800, 600, 0, list);  // no atlas yet: nothing
    EXPECT_TRUE(list.vertices.empty());
    std::string error;
    ASSERT_TRUE(preview.init(error)) << error;
    preview.build(800, 600, 0, list);
    EXPECT_EQ(list.vertices.size(), 6u + 24u);  // the fill and its four border bands
    EXPECT_EQ(absRect(*previewed), "0,0 0x0");
    EXPECT_EQ(absRect(*screen), "0,0 0x0");
    EXPECT_FALSE(preview.onMouseButton(0, true, 2, 3));
}

TEST(GuiLayoutTest, AutomaticSizeGrowsToChildrenPaddingAndText) {
    struct Case { UDim2 childSize; int32_t automatic; std::string expected; };
    const Case cases[] = {
        {offset(50, 30), 3, "0,0 58x38"},
        {offset(1, 1), 3, "0,0 10x10"},   // never smaller than declared
        {offset(50, 30), 1, "0,0 58x10"},
        {offset(50, 30), 2, "0,0 10x38"},
        {offset(50, 30), 0, "0,0 10x10"},
    };
    for (const Case& c : cases) {
        GuiFixture f;
        auto frame = f.add("Frame", offset(0, 0), offset(10, 10));
        frame->AutomaticSize = c.automatic;
        auto padding = test::make<UIPadding>("UIPadding", frame);
        padding->PaddingLeft = padding->PaddingRight = padding->PaddingTop = padding->PaddingBottom = {0, 4};
        auto child = f.add("Frame", offset(0, 0), c.childSize, frame);
        f.frame();
        EXPECT_EQ(absRect(*frame), c.expected);
        EXPECT_EQ(absRect(*child), "4,4 " + std::to_string(static_cast<int>(c.childSize.x.offset)) + "x" +
                                       std::to_string(static_cast<int>(c.childSize.y.offset)));
    }
}

TEST(GuiLayoutTest, NestedAutomaticSizeAndChildrenThatDependOnTheGrownSize) {
    GuiFixture f;
    // Three nested auto-sized frames around a 40 x 20 box, each with 5 pixels of padding.
    std::shared_ptr<Instance> parent = f.screen;
    std::vector<std::shared_ptr<GuiObject>> frames;
    for (int i = 0; i < 3; ++i) {
        auto frame = f.add("Frame", offset(0, 0), offset(0, 0), parent);
        frame->AutomaticSize = 3;
        auto padding = test::make<UIPadding>("UIPadding", frame);
        padding->PaddingLeft = padding->PaddingRight = padding->PaddingTop = padding->PaddingBottom = {0, 5};
        frames.push_back(frame);
        parent = frame;
    }
    f.add("Frame", offset(0, 0), offset(40, 20), parent);
    // A centred child of the outer frame sits in the middle of its grown size.
    auto centred = f.add("Frame", scale(0.5, 0.5), offset(2, 2), frames[0]);
    centred->AnchorPoint = {0.5, 0.5};
    f.frame();
    EXPECT_EQ(absRect(*frames[0]), "0,0 70x50");
    EXPECT_EQ(absRect(*frames[1]), "5,5 60x40");
    EXPECT_EQ(absRect(*frames[2]), "10,10 50x30");
    EXPECT_EQ(absRect(*centred), "34,24 2x2");

    // A list inside an auto-sized frame is placed in the grown size.
    GuiFixture g;
    auto holder = g.add("Frame", offset(0, 0), offset(10, 10));
    holder->AutomaticSize = 2;
    auto layout = test::make<UIListLayout>("UIListLayout", holder);
    layout->VerticalAlignment = 2;  // Bottom
    auto item = g.add("Frame", offset(0, 0), offset(10, 30), holder);
    g.frame();
    EXPECT_EQ(absRect(*holder), "0,0 10x30");
    EXPECT_EQ(absRect(*item), "0,0 10x30");
}

TEST(GuiLayoutTest, AnObjectThatGrowsInItsParentsSecondPassLaysItsChildrenOutAgain) {
    // A grows along x to its 200 wide child; B (full width of A, growing along y) then becomes
    // 200 wide, grows to its 50 high child, and its full-size child E follows it.
    GuiFixture f;
    auto a = f.add("Frame", offset(0, 0), {{0, 0}, {0, 100}});
    a->AutomaticSize = 1;
    f.add("Frame", offset(0, 0), offset(200, 20), a);
    auto b = f.add("Frame", offset(0, 0), {{1, 0}, {0, 10}}, a);
    b->AutomaticSize = 2;
    f.add("Frame", offset(0, 0), offset(10, 50), b);
    auto e = f.add("Frame", offset(0, 0), scale(1, 1), b);
    f.frame();
    EXPECT_EQ(absRect(*a), "0,0 200x100");
    EXPECT_EQ(absRect(*b), "0,0 200x50");
    EXPECT_EQ(absRect(*e), "0,0 200x50");
}

TEST(GuiLayoutTest, SizesThatChangeWithEveryPassStillLayOutInBoundedTime) {
    // Every level holds a child 10 wider than itself, so every automatic size takes two passes
    // and changes its children's declared sizes: laid out literally, 2^40 passes.
    GuiFixture f;
    std::shared_ptr<Instance> parent = f.screen;
    std::vector<std::shared_ptr<GuiObject>> levels;
    for (int i = 0; i < 40; ++i) {
        auto frame = f.add("Frame", offset(0, 0), scale(1, 0), parent);
        frame->AutomaticSize = 1;
        f.add("Frame", offset(0, 0), {{1, 10}, {0, 1}}, frame);
        levels.push_back(frame);
        parent = frame;
    }
    f.frame();
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i]->AbsoluteSize.x, 0) << i;
    EXPECT_GE(levels[0]->AbsoluteSize.x, 800);
}

TEST(GuiLayoutTest, DeepTreesDoNotExhaustTheStack) {
    GuiFixture f;
    std::shared_ptr<Instance> parent = f.screen;
    std::shared_ptr<GuiObject> last;
    for (int i = 0; i < 3000; ++i) {
        last = f.add("Frame", offset(0, 0), offset(10, 10), parent);
        last->AutomaticSize = 3;
        parent = last;
    }
    f.frame();
    EXPECT_EQ(absRect(*last), "0,0 0x0");  // too deep to show
    EXPECT_GT(f.list.vertices.size(), 0u);
}

TEST(GuiLayoutTest, ScrollingFramesLayOutOnTheirCanvasAndClampTheCanvasPosition) {
    GuiFixture f;
    auto scroller = f.add<ScrollingFrame>("ScrollingFrame", offset(0, 0), offset(100, 100));
    scroller->CanvasSize = {{1, 0}, {0, 400}};
    scroller->CanvasPosition = {0, 300};
    scroller->BorderSizePixel = 0;
    auto child = f.add("Frame", scale(0, 0.5), scale(1, 0.25), scroller);
    f.frame();
    EXPECT_EQ(absRect(*child), "0,-100 100x100");
    EXPECT_EQ(scroller->AbsoluteCanvasSize, (Vec2{100, 400}));
    EXPECT_EQ(scroller->AbsoluteWindowSize, (Vec2{100, 100}));
    EXPECT_EQ(scroller->CanvasPosition, (Vec2{0, 300}));

    // The canvas shrinks below the position: clamped through the property, in the same frame.
    std::vector<std::string> changes;
    scroller->Changed.add([&](const std::vector<Value>& args) { changes.push_back(args[0].get<std::string>()); });
    scroller->CanvasSize = {{1, 0}, {0, 250}};
    f.frame();
    EXPECT_EQ(scroller->CanvasPosition, (Vec2{0, 150}));
    EXPECT_EQ(changes, (std::vector<std::string>{"AbsoluteCanvasSize", "CanvasPosition"}));

    // An automatic canvas grows to the children laid out on the declared canvas.
    scroller->AutomaticCanvasSize = 2;
    scroller->CanvasSize = {{1, 0}, {0, 50}};
    f.add("Frame", offset(0, 0), offset(10, 600), scroller);
    f.frame();
    EXPECT_EQ(scroller->AbsoluteCanvasSize, (Vec2{100, 600}));
}

TEST(GuiLayoutTest, ReadPathsNeverCreateTheGuiService) {
    auto model = DataModel::create();
    auto player = test::make<Player>("Player", model->getService("Players"));
    model->players()->setLocalPlayer(player);
    auto screen = test::make<ScreenGui>("ScreenGui", test::make("PlayerGui", player));
    auto box = test::make<TextBox>("TextBox", screen);
    box->Size = offset(100, 30);
    box->Text = "";
    box->PlaceholderText = "Name";
    GuiSystem gui(*model, GuiSystem::Source::PlayerGui);
    gui.shareAtlas(std::shared_ptr<const ui::Atlas>(&test::bakedAtlas(), [](const ui::Atlas*) {}));
    UiDrawList list;
    gui.build(800, 600, 0, list);
    EXPECT_EQ(absRect(*screen), "0,56 800x544");  // the default inset
    EXPECT_FALSE(gui.capturesKeyboard());
    EXPECT_FALSE(gui.onKey(259, 1, 0));
    EXPECT_EQ(model->findService("GuiService"), nullptr);
    guiCaptureFocus(*box);  // giving the focus makes it
    EXPECT_NE(model->findService("GuiService"), nullptr);
    EXPECT_TRUE(gui.capturesKeyboard());
}

}  // namespace
}  // namespace brivel
