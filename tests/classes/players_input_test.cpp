// The input service turning window input into input objects and signals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/InputObject.h"
#include "classes/UserInputService.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;

// Records each input signal as "<signal> type/state/key at (x, y, z) delta (dx, dy, dz)".
struct InputLog {
    std::vector<std::string> entries;

    explicit InputLog(UserInputService& service) {
        record(service.InputBegan, "Began");
        record(service.InputEnded, "Ended");
        record(service.InputChanged, "Changed");
        service.WindowFocused.add([this](const std::vector<Value>&) { entries.push_back("Focused"); });
        service.WindowFocusReleased.add([this](const std::vector<Value>&) { entries.push_back("FocusReleased"); });
    }

    void record(Signal& signal, const std::string& label) {
        signal.add([this, label](const std::vector<Value>& args) {
            ASSERT_EQ(args.size(), 2u);
            EXPECT_TRUE(args[1] == Value(false));
            auto input = std::dynamic_pointer_cast<InputObject>(args[0].asInstance());
            ASSERT_NE(input, nullptr);
            entries.push_back(label + " " + std::to_string(static_cast<int>(input->userInputType)) + "/" +
                              std::to_string(static_cast<int>(input->userInputState)) + "/" + std::to_string(input->keyCode) + " at " +
                              input->position.toString() + " delta " + input->delta.toString());
        });
    }
};

TEST(PlayersInputTest, KeysFireOnlyWhenTheirHeldStateChanges) {
    auto service = create<UserInputService>("UserInputService");
    InputLog log(*service);
    service->injectMouseMove(Vec2{10, 20}, Vec2{1, 2});
    log.entries.clear();

    service->injectKey(0, true);     // no key
    service->injectKey(97, true);
    service->injectKey(97, true);    // already held
    service->injectKey(98, false);   // not held
    service->injectKey(97, false);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Began 8/0/97 at 10, 20, 0 delta 0, 0, 0",
                                                     "Ended 8/2/97 at 10, 20, 0 delta 0, 0, 0"}));
    EXPECT_TRUE(service->heldKeys.empty());
}

TEST(PlayersInputTest, PointerButtonsMovesAndWheel) {
    auto service = create<UserInputService>("UserInputService");
    InputLog log(*service);
    service->injectMouseButton(3, true);  // no such button
    service->injectMouseButton(1, true);
    service->injectMouseButton(1, true);
    service->injectMouseMove(Vec2{5, 6}, Vec2{1, 1});
    service->injectMouseMove(Vec2{7, 8}, Vec2{2, 2});
    service->injectWheel(-1);
    service->injectMouseButton(1, false);
    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "Began 1/0/0 at 0, 0, 0 delta 0, 0, 0",
                               "Changed 4/1/0 at 5, 6, 0 delta 1, 1, 0",
                               "Changed 4/1/0 at 7, 8, 0 delta 2, 2, 0",
                               "Changed 3/1/0 at 7, 8, -1 delta 0, 0, -1",
                               "Ended 1/2/0 at 7, 8, 0 delta 0, 0, 0",
                           }));
    EXPECT_EQ(service->mouseDelta, (Vec2{3, 3}));
}

TEST(PlayersInputTest, LosingFocusReleasesEverythingHeldFirst) {
    auto service = create<UserInputService>("UserInputService");
    service->injectKey(120, true);
    service->injectKey(40, true);
    service->injectMouseButton(0, true);
    InputLog log(*service);
    service->injectFocus(false);
    service->injectFocus(true);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Ended 8/2/40 at 0, 0, 0 delta 0, 0, 0",
                                                     "Ended 8/2/120 at 0, 0, 0 delta 0, 0, 0",
                                                     "Ended 0/2/0 at 0, 0, 0 delta 0, 0, 0", "FocusReleased",
                                                     "Focused"}));
    EXPECT_TRUE(service->heldKeys.empty());
    EXPECT_FALSE(service->mouseButtonsDown[0]);
}

TEST(PlayersInputTest, ReleaseAllEndsHeldKeysThenButtonsAndButtonQueriesReadTheHeldFlags) {
    auto service = create<UserInputService>("UserInputService");
    // Handlers run inside the injection and already see the new held state.
    std::vector<std::string> seen;
    service->InputBegan.add([&](const std::vector<Value>&) {
        seen.push_back(std::to_string(service->heldKeys.count(119)) +
                       std::to_string(service->isMouseButtonPressed(UserInputType::MouseButton2)));
    });
    service->injectKey(119, true);  // W
    service->injectKey(97, true);   // A
    service->injectMouseButton(1, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "10", "11"}));

    struct Case { UserInputType type; bool pressed; };
    for (const Case& c : {Case{UserInputType::MouseButton1, false}, Case{UserInputType::MouseButton2, true},
                          Case{UserInputType::MouseButton3, false}, Case{UserInputType::Keyboard, false},
                          Case{UserInputType::MouseWheel, false}}) {
        EXPECT_EQ(service->isMouseButtonPressed(c.type), c.pressed) << static_cast<int>(c.type);
    }

    InputLog log(*service);
    service->releaseAll();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Ended 8/2/97 at 0, 0, 0 delta 0, 0, 0",
                                                     "Ended 8/2/119 at 0, 0, 0 delta 0, 0, 0",
                                                     "Ended 1/2/0 at 0, 0, 0 delta 0, 0, 0"}));
    EXPECT_TRUE(service->heldKeys.empty());
    EXPECT_FALSE(service->isMouseButtonPressed(UserInputType::MouseButton2));
    log.entries.clear();
    service->releaseAll();  // nothing held: nothing fires
    EXPECT_TRUE(log.entries.empty());
}

}  // namespace
}  // namespace brivel
