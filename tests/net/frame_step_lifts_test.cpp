// Anchored parts moved by scripts and tweens carry what rests on them at the frame rates the
// programs run: the game's own frame step (its fixed steps, then Heartbeat and the tweens) at
// several frame lengths, and what rests on a lift is drawn on its top face.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/RunService.h"
#include "classes/Tween.h"
#include "classes/TweenService.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "net/GameParts.h"
#include "net/GameStep.h"
#include "physics/PhysicsWorld.h"

namespace brivel {
namespace {

const Vec3 kBrick{4, 1.2, 2};
constexpr double kLiftTop = 5.5;

// How a lift is moved.
enum class Mover {
    HeartbeatCFrame,  // a Heartbeat handler sets its CFrame from the time it has moved
    SteppedPosition,  // a Stepped handler sets its Position
    LinearTween,      // a linear tween of its CFrame
    EasedTween,       // a tween of its Position, eased in and out
};

// A game with a 12 x 1 x 12 anchored lift whose top is at kLiftTop and bricks stacked on it,
// stepped frame by frame as the programs step it.
struct LiftGame {
    std::shared_ptr<DataModel> game = DataModel::create();
    PhysicsWorld physics;
    GameParts parts;
    double accumulator = 0;
    std::shared_ptr<Part> lift;
    std::vector<std::shared_ptr<Part>> load;

    explicit LiftGame(int bricks) {
        physics.attach(*game);
        parts.dataModel = game.get();
        parts.physics = &physics;
        lift = add(Vec3{12, 1, 12}, Vec3{0, kLiftTop - 0.5, 0}, true);
        for (int i = 0; i < bricks; ++i) load.push_back(add(kBrick, Vec3{0, kLiftTop + kBrick.y * (i + 0.5), 0}, false));
    }

    std::shared_ptr<Part> add(const Vec3& size, const Vec3& position, bool anchored) {
        auto part = std::make_shared<Part>();
        part->setSize(size);
        part->setCFrame(CFrame::fromPosition(position));
        part->Anchored = anchored;
        part->setParent(game->workspace()->shared_from_this());
        return part;
    }

    // A frame that came `elapsed` seconds after the last, its step capped as the programs cap it;
    // returns the game time it advanced.
    double frame(double elapsed) {
        const double dt = gameFrameStep(elapsed, accumulator);
        beginGameStep(parts, dt);
        runFixedSteps(parts, accumulator, dt);
        finishGameStep(parts, dt);
        return dt;
    }

    RunService& run() { return *game->runService<RunService>(); }
    TweenService& tweens() { return *std::static_pointer_cast<TweenService>(game->getService("TweenService")); }
};

// The frame lengths a run of frames takes: a steady rate, or one that wavers as a loaded
// machine's does.
std::function<double(int)> steady(double rate) {
    return [rate](int) { return 1 / rate; };
}
std::function<double(int)> wavering(double rate) {
    return [rate](int frame) { return (1 + 0.3 * std::sin(frame * 2.1)) / rate; };
}
// Frames of 8 to 24 ms, in no order, as a program drawing with software GL shows.
std::function<double(int)> jittering() {
    return [](int frame) { return 0.008 + 0.016 * ((frame * 7919) % 101) / 100.0; };
}


struct FrameRate {
    const char* name;
    std::function<double(int)> frameLength;
};

struct RideCase {
    Mover mover;
    Vec3 velocity;
    int bricks;
};

struct Ride {
    double hop = 0;       // the farthest the bottom brick rose above or sank into the lift's top
    double slip = 0;      // the farthest the load moved across the lift's top
    double tilt = 0;      // the farthest a brick of the load strayed from its place over the one below
    double drawnGap = 0;  // the farthest the drawn bottom brick was from the drawn lift's top, after the frames
    double landed = 0;    // how far the bottom brick rests from its place once the lift has stopped
    bool scriptsSeeTheirFrame = true;
};

// Moves the lift at `velocity` for 1.5 s, measuring while it moves at its speed from 0.25 s on (a
// lift that starts sideways or downwards at once leaves its load to catch up first), then lets it
// stand for 2.5 s (a lift that stops at once throws its load up, to land on it again), all in the
// game's time (below 15 frames a second it runs slower than real time).
Ride ride(const RideCase& c, const FrameRate& rate) {
    LiftGame g(c.bricks);
    for (int i = 0; i < 30; ++i) g.frame(1.0 / 60);
    const Vec3 start = g.lift->CFrame.position;
    const Vec3 goal = start + c.velocity * 1.5;
    double moved = 0;
    CFrame set = g.lift->CFrame;
    Connection mover;
    std::shared_ptr<Tween> tween;
    switch (c.mover) {
        case Mover::HeartbeatCFrame:
            mover = g.run().Heartbeat.add([&](const std::vector<Value>& args) {
                moved = std::min(moved + args.at(0).asNumber(), 1.5);
                set = CFrame::fromPosition(start + c.velocity * moved);
                g.lift->setCFrame(set);
            });
            break;
        case Mover::SteppedPosition:
            mover = g.run().Stepped.add([&](const std::vector<Value>& args) {
                moved = std::min(moved + args.at(1).asNumber(), 1.5);
                g.lift->setPosition(start + c.velocity * moved);
                set = g.lift->CFrame;
            });
            break;
        case Mover::LinearTween:
        case Mover::EasedTween: {
            TweenInfo info;
            info.Time = 1.5;
            const bool linear = c.mover == Mover::LinearTween;
            info.EasingStyle = linear ? 0 : 3;      // Linear, Quad
            info.EasingDirection = linear ? 1 : 2;  // Out, InOut
            tween = linear ? g.tweens().create(g.lift, info, {{"CFrame", Value(CFrame::fromPosition(goal))}})
                           : g.tweens().create(g.lift, info, {{"Position", Value(goal)}});
            tween->play();
            break;
        }
    }
    const auto restOffsets = [&] {
        std::vector<Vec3> offsets;
        for (const auto& brick : g.load) offsets.push_back(brick->CFrame.position - g.lift->CFrame.position);
        return offsets;
    }();
    Ride out;
    double elapsed = 0;
    for (int frame = 0; elapsed < 4; ++frame) {
        elapsed += g.frame(rate.frameLength(frame));
        if (c.mover == Mover::HeartbeatCFrame || c.mover == Mover::SteppedPosition) {
            out.scriptsSeeTheirFrame = out.scriptsSeeTheirFrame && g.lift->CFrame == set;
        }
        const CFrame& lift = g.lift->drawnFrame();
        const Vec3 bottom = g.load[0]->drawnFrame().position - lift.position;
        if (elapsed <= 1.45) out.drawnGap = std::max(out.drawnGap, std::abs(bottom.y - restOffsets[0].y));
        // A lift that starts down faster than its load can fall leaves it to land on it again.
        if (elapsed < (c.velocity.y < 0 ? 0.5 : 0.25) || elapsed > 1.45) continue;
        out.hop = std::max(out.hop, std::abs(bottom.y - restOffsets[0].y));
        for (size_t i = 0; i < g.load.size(); ++i) {
            const Vec3 offset = g.load[i]->CFrame.position - lift.position;
            out.slip = std::max(out.slip, std::hypot(offset.x - restOffsets[i].x, offset.z - restOffsets[i].z));
            if (i > 0) {
                const Vec3 over = g.load[i]->CFrame.position - g.load[i - 1]->CFrame.position;
                const Vec3 was = restOffsets[i] - restOffsets[i - 1];
                out.tilt = std::max(out.tilt, std::hypot(over.x - was.x, over.y - was.y, over.z - was.z));
            }
        }
    }
    mover.disconnect();
    out.landed = std::abs(g.load[0]->CFrame.position.y - g.lift->CFrame.position.y - restOffsets[0].y);
    return out;
}

const char* moverName(Mover mover) {
    switch (mover) {
        case Mover::HeartbeatCFrame: return "HeartbeatCFrame";
        case Mover::SteppedPosition: return "SteppedPosition";
        case Mover::LinearTween: return "LinearTween";
        case Mover::EasedTween: return "EasedTween";
    }
    return "?";
}

void PrintTo(const RideCase& c, std::ostream* out) {
    *out << moverName(c.mover) << " at (" << c.velocity.x << ", " << c.velocity.y << ", " << c.velocity.z << "), "
         << c.bricks << " bricks";
}
void PrintTo(const FrameRate& r, std::ostream* out) { *out << r.name; }

class LiftsAtFrameRates : public ::testing::TestWithParam<std::tuple<RideCase, FrameRate>> {};

TEST_P(LiftsAtFrameRates, TheLoadRidesOnTheTopFace) {
    const auto& [c, rate] = GetParam();
    const Ride r = ride(c, rate);
    EXPECT_LT(r.hop, 0.2);
    EXPECT_TRUE(r.scriptsSeeTheirFrame);
    EXPECT_LT(r.landed, 0.05);
    if (c.velocity.y != 0) {
        EXPECT_LT(r.slip, 0.1);
        EXPECT_LT(r.tilt, 0.1);
    } else {
        // Started sideways at once, the load slides until friction has brought it up to speed:
        // v^2 / (2 mu g) for Plastic on Plastic (mu 0.3), 0.85 studs at 10 studs/s. Bricks stacked
        // on the lowest start at the edge of slipping on each other.
        const double speed = std::hypot(c.velocity.x, c.velocity.z);
        EXPECT_LT(r.slip, 1.4 * speed * speed / (2 * 0.3 * 196.2) + 0.1);
        EXPECT_LT(r.tilt, 0.25);
    }
    // What rests on the lift is drawn on its top face in every frame, but where the lift starts
    // down faster than the load can fall after it.
    if (c.velocity.y >= 0) {
        EXPECT_LT(r.drawnGap, 0.1);
    }
}

const RideCase kRides[] = {
    {Mover::HeartbeatCFrame, Vec3{0, 10, 0}, 1},  {Mover::HeartbeatCFrame, Vec3{0, 40, 0}, 1},
    {Mover::HeartbeatCFrame, Vec3{0, 40, 0}, 3},  {Mover::HeartbeatCFrame, Vec3{10, 0, 0}, 1},
    {Mover::HeartbeatCFrame, Vec3{0, -10, 0}, 3}, {Mover::SteppedPosition, Vec3{0, 40, 0}, 1},
    {Mover::LinearTween, Vec3{0, 40, 0}, 3},      {Mover::LinearTween, Vec3{0, 10, 0}, 1},
    {Mover::EasedTween, Vec3{0, 20, 0}, 3},       {Mover::EasedTween, Vec3{0, 40, 0}, 1},
    {Mover::LinearTween, Vec3{0, 0, 10}, 3},
};

const FrameRate kRates[] = {
    {"TenFps", steady(10)},           {"FifteenFps", steady(15)}, {"WaveringTwentyFps", wavering(19.8)},
    {"ThirtyFps", steady(30)},        {"SixtyFps", steady(60)},   {"WaveringSixtyFps", wavering(60)},
    {"HundredFortyFourFps", steady(144)}, {"WaveringHundredFortyFourFps", wavering(144)},
    {"JitteringSixtyFps", jittering()},
};

INSTANTIATE_TEST_SUITE_P(Frames, LiftsAtFrameRates, ::testing::Combine(::testing::ValuesIn(kRides), ::testing::ValuesIn(kRates)),
                         [](const auto& test) {
                             const RideCase& c = std::get<0>(test.param);
                             std::string name = moverName(c.mover);
                             const Vec3& v = c.velocity;
                             name += v.y > 0 ? "Up" : v.y < 0 ? "Down" : v.x != 0 ? "AlongX" : "AlongZ";
                             name += std::to_string(static_cast<int>(std::abs(v.x + v.y + v.z)));
                             name += "With" + std::to_string(c.bricks) + "Bricks";
                             return name + "At" + std::get<1>(test.param).name;
                         });

// The step a frame gives the game: no more than its fixed steps cover beyond what waits in the
// accumulator.
TEST(GameFrameStep, CoversNoMoreThanTheFixedStepsRun) {
    struct Case {
        double elapsed, accumulator, step;
    };
    const Case cases[] = {
        {1.0 / 60, 0, 1.0 / 60},                // a frame at 60 a second
        {0.01, 0.005, 0.01},                    // a short frame
        {0.1, 0, 4.0 / 60},                     // ten frames a second: four steps' worth
        {0.1, 0.01, 4.0 / 60 - 0.01},           // less what already waits
        {0.5, 0, 4.0 / 60},                     // a stall
        {-0.01, 0, 0},                          // a clock that went back
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(gameFrameStep(c.elapsed, c.accumulator), c.step, 1e-12) << c.elapsed << " after " << c.accumulator;
    }
    // Frames of any length: the game's clock stays within a fixed step of the physics'.
    LiftGame g(0);
    int steps = 0;
    for (int frame = 0; frame < 200; ++frame) {
        const double dt = gameFrameStep(jittering()(frame) * (frame % 3 == 0 ? 12 : 1), g.accumulator);
        beginGameStep(g.parts, dt);
        steps += runFixedSteps(g.parts, g.accumulator, dt);
        finishGameStep(g.parts, dt);
        ASSERT_NEAR(g.game->gameTime, steps * kFixedGameStep + g.accumulator, 1e-9) << frame;
        ASSERT_LT(g.accumulator, kFixedGameStep + 1e-12);
    }
}

struct Reversals {
    double thrown = 0;  // the highest the bottom brick rose off the lift's top
    double seen = 0;    // the farthest the lift's body was from its CFrame as its script read it
    double apart = 0;   // the farthest the lift was drawn from its CFrame after a frame
    double move = 0;    // the farthest its script moved it in one frame
};

// A lift that a Heartbeat handler moves up and down at 20 studs/s, reversing every 1.2 s, with a
// column of two bricks on it; frames of `frameLength` seconds, capped as the programs cap them.
Reversals reverse(double frameLength) {
    LiftGame g(2);
    for (int i = 0; i < 30; ++i) g.frame(1.0 / 60);
    const Vec3 start = g.lift->CFrame.position;
    double time = 0;
    CFrame set = g.lift->CFrame;
    Reversals out;
    Connection mover = g.run().Heartbeat.add([&](const std::vector<Value>& args) {
        time += args.at(0).asNumber();
        out.seen = std::max(out.seen, (g.lift->drawnFrame().position - g.lift->CFrame.position).length());
        const double phase = std::fmod(time, 2.4);
        const CFrame next = CFrame::fromPosition(start + Vec3{0, 20 * (phase < 1.2 ? phase : 2.4 - phase), 0});
        out.move = std::max(out.move, (next.position - set.position).length());
        set = next;
        g.lift->setCFrame(set);
    });
    const double restY = g.load[0]->CFrame.position.y - g.lift->CFrame.position.y;
    while (time < 6) {
        g.frame(frameLength);
        out.apart = std::max(out.apart, (g.lift->drawnFrame().position - set.position).length());
        out.thrown = std::max(out.thrown, g.load[0]->CFrame.position.y - g.lift->drawnFrame().position.y - restY);
    }
    mover.disconnect();
    return out;
}

// Slowed to ten frames a second, the game runs slower than real time instead of dropping physics
// time: the lift's body follows its script as closely as at sixty, and throws its load no higher.
TEST(GameFrameStep, ASlowedLiftStaysInStepWithItsScript) {
    const Reversals fast = reverse(1.0 / 60);
    const Reversals slow = reverse(0.1);
    SCOPED_TRACE(testing::Message() << "thrown " << fast.thrown << " / " << slow.thrown << ", seen " << fast.seen << " / "
                                    << slow.seen << ", apart " << fast.apart << " / " << slow.apart << " (a frame's move "
                                    << fast.move << " / " << slow.move << ")");
    // 20 studs/s reversed to -20 throws a load (2 * 20)^2 / (2 g) = 4.08 studs off the lift at most.
    EXPECT_LT(fast.thrown, 4.3);
    EXPECT_LT(slow.thrown, fast.thrown + 0.2);
    // Moves reach the body a frame after the script makes them: as the script reads its CFrame in
    // Heartbeat, the body is within a frame's move of it; drawn after the script has moved it again,
    // within two.
    for (const Reversals* r : {&fast, &slow}) {
        EXPECT_LT(r->seen, r->move + 0.05);
        EXPECT_LT(r->apart, 2 * r->move + 0.05);
    }
}

}  // namespace
}  // namespace brivel
