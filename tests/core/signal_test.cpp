#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Signal.h"

namespace brivel {
namespace {

using Args = std::vector<Value>;

TEST(Signal, CallsSlotsInConnectionOrderWithTheArguments) {
    Signal signal;
    std::vector<std::string> calls;
    signal.add([&](const Args& a) { calls.push_back("a" + a[0].asString()); });
    signal.add([&](const Args& a) { calls.push_back("b" + a[0].asString()); });
    signal.fire({Value(7)});
    EXPECT_EQ(calls, (std::vector<std::string>{"a7", "b7"}));
}

TEST(Signal, ConnectAndDisconnectDuringFire) {
    Signal signal;
    std::vector<std::string> calls;
    Connection later;
    Connection self;
    signal.add([&](const Args&) {
        calls.push_back("first");
        // Connected now, called only from the next fire.
        signal.add([&](const Args&) { calls.push_back("added"); });
        later.disconnect();
    });
    self = signal.add([&](const Args&) {
        calls.push_back("self");
        self.disconnect();
        calls.push_back(self.connected() ? "still" : "gone");
    });
    later = signal.add([&](const Args&) { calls.push_back("later"); });

    signal.fire({});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "gone"}));
    calls.clear();
    signal.fire({});
    // "first" adds another slot each time; the one added by the first fire runs now.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(Signal, OnceSlotRunsOnceEvenUnderReentrantFire) {
    Signal signal;
    int onceCalls = 0;
    int otherCalls = 0;
    Connection once = signal.add(
        [&](const Args&) {
            ++onceCalls;
            signal.fire({});  // re-entrant: must not call the once-slot again
        },
        true);
    signal.add([&](const Args&) { ++otherCalls; });
    signal.fire({});
    EXPECT_EQ(onceCalls, 1);
    EXPECT_EQ(otherCalls, 2);  // once from the nested fire, once from the outer one
    EXPECT_FALSE(once.connected());
    signal.fire({});
    EXPECT_EQ(onceCalls, 1);
}

TEST(Signal, ThrowingHandlerStopsTheFireAndReachesTheFirer) {
    Signal signal;
    std::vector<int> calls;
    signal.add([&](const Args&) { calls.push_back(1); });
    Connection thrower = signal.add([&](const Args&) { throw std::runtime_error("boom"); }, true);
    signal.add([&](const Args&) { calls.push_back(3); });
    EXPECT_THROW(signal.fire({}), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_FALSE(thrower.connected());  // a once-slot that threw is already disconnected
    calls.clear();
    signal.fire({});
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Signal, DisconnectAllInsideFireSkipsTheRest) {
    Signal signal;
    std::vector<int> calls;
    auto captured = std::make_shared<int>(5);
    std::weak_ptr<int> watch = captured;
    signal.add([&, captured](const Args&) {
        signal.disconnectAll();
        // The running handler's captures live until it returns.
        calls.push_back(*captured);
        signal.add([&](const Args&) { calls.push_back(9); });
    });
    captured.reset();
    Connection second = signal.add([&](const Args&) { calls.push_back(2); });
    signal.fire({});
    EXPECT_EQ(calls, (std::vector<int>{5}));
    EXPECT_FALSE(second.connected());
    EXPECT_TRUE(watch.expired());  // released when the call returned
    calls.clear();
    signal.fire({});
    EXPECT_EQ(calls, (std::vector<int>{9}));  // connected during disconnectAll's fire, kept
}

TEST(Signal, DisconnectReleasesCapturesAtOnce) {
    Signal signal;
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    Connection c = signal.add([captured](const Args&) {});
    captured.reset();
    EXPECT_FALSE(watch.expired());
    c.disconnect();
    EXPECT_TRUE(watch.expired());
    c.disconnect();  // a second disconnect does nothing
    EXPECT_FALSE(c.connected());
}

TEST(Signal, DroppedHandleKeepsTheSlotAndHandlesOutliveTheSignal) {
    int calls = 0;
    Connection kept;
    {
        Signal signal;
        { Connection dropped = signal.add([&](const Args&) { ++calls; }); }
        kept = signal.add([&](const Args&) {});
        signal.add({});  // an empty callback is skipped silently
        signal.fire({});
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(kept.connected());
    }
    EXPECT_FALSE(kept.connected());
    kept.disconnect();
    EXPECT_FALSE(Connection().connected());
}

TEST(Signal, DestroyedByItsOwnHandler) {
    auto signal = std::make_unique<Signal>();
    int after = 0;
    signal->add([&](const Args&) { signal.reset(); });
    signal->add([&](const Args&) { ++after; });
    signal->fire({});
    EXPECT_EQ(signal, nullptr);
    EXPECT_EQ(after, 0);
}

TEST(Signal, ChurnKeepsOnlyLiveSlots) {
    Signal signal;
    for (int i = 0; i < 1000; ++i) signal.add([](const Args&) {}).disconnect();
    Connection live = signal.add([](const Args&) {});
    EXPECT_LE(signal.slotCount(), 16u);
    signal.fire({});
    EXPECT_EQ(signal.slotCount(), 1u);
    EXPECT_TRUE(live.connected());
}

}  // namespace
}  // namespace brivel
