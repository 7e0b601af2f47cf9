// What players build stands at the game's step: stacks of bricks, walls and pyramids hold, welded
// assemblies keep their shape, and anchored parts moved by scripts carry what rests on them.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/WeldConstraint.h"
#include "physics/WorldImpl.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

const Vec3 kBrick{4, 1.2, 2};

double distance(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// A scene of loose parts on an anchored floor whose top is at 0.
struct Build {
    PhysicsScene scene;
    std::vector<std::shared_ptr<Part>> parts;

    Build() { scene.floor(); }

    void add(const Vec3& size, const Vec3& position) { parts.push_back(scene.add(size, position)); }

    std::vector<Vec3> positions() const {
        std::vector<Vec3> out;
        for (const auto& part : parts) out.push_back(part->CFrame.position);
        return out;
    }

    // The farthest any part moved from `from` over `seconds`.
    double farthestMove(const std::vector<Vec3>& from, double seconds) {
        double farthest = 0;
        const int steps = static_cast<int>(seconds / kStep + 0.5);
        for (int i = 0; i < steps; ++i) {
            scene.world.step(kStep);
            for (size_t k = 0; k < parts.size(); ++k) farthest = std::max(farthest, distance(parts[k]->CFrame.position, from[k]));
        }
        return farthest;
    }
};

void column(Build& build, int count, const Vec3& size) {
    for (int i = 0; i < count; ++i) build.add(size, Vec3{0, size.y * (i + 0.5), 0});
}

// Rows of five bricks, every other row shifted by half a brick and one brick shorter.
void runningBondWall(Build& build, int rows) {
    for (int row = 0; row < rows; ++row) {
        const bool even = row % 2 == 0;
        for (int i = 0; i < (even ? 5 : 4); ++i) build.add(kBrick, Vec3{(even ? -8.0 : -6.0) + 4 * i, kBrick.y * (row + 0.5), 0});
    }
}

// Each row one brick shorter than the one below, centred on it.
void pyramid(Build& build, int rows) {
    for (int row = 0; row < rows; ++row) {
        const int count = rows - row;
        for (int i = 0; i < count; ++i) build.add(kBrick, Vec3{-(count - 1) * 2.0 + 4 * i, kBrick.y * (row + 0.5), 0});
    }
}

struct StandingCase {
    const char* name;
    std::function<void(Build&)> build;
};

void PrintTo(const StandingCase& c, std::ostream* out) { *out << c.name; }

class StructuresStand : public ::testing::TestWithParam<StandingCase> {};

// No part of the structure moves more than 0.1 studs in 5 s.
TEST_P(StructuresStand, NoPartMovesMoreThanATenthOfAStudInFiveSeconds) {
    Build build;
    GetParam().build(build);
    const std::vector<Vec3> start = build.positions();
    EXPECT_LT(build.farthestMove(start, 5), 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, StructuresStand,
    ::testing::Values(StandingCase{"AColumnOfTenBricks", [](Build& b) { column(b, 10, kBrick); }},
                      StandingCase{"AColumnOfFiveCubes", [](Build& b) { column(b, 5, Vec3{2, 2, 2}); }},
                      StandingCase{"ARunningBondWallOfTenRows", [](Build& b) { runningBondWall(b, 10); }},
                      StandingCase{"APyramidOfTenRows", [](Build& b) { pyramid(b, 10); }}),
    [](const auto& test) { return std::string(test.param.name); });

// Three rows of bricks laid side by side, once settled, do not creep.
TEST(BuilderScenes, APileAtRestStaysStillForTenSeconds) {
    Build build;
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) build.add(kBrick, Vec3{-6.0 + 4 * i, kBrick.y * (row + 0.5), -2.0 + 2 * k});
        }
    }
    build.scene.run(1);
    const std::vector<Vec3> settled = build.positions();
    EXPECT_LT(build.farthestMove(settled, 10), 0.01);
}

// A body with four ball wheels welded under it, dropped from 21 studs: once it has landed the
// wheels stay where the welds hold them, and the car comes to rest.
TEST(BuilderScenes, AWeldedCarKeepsItsWheelsInPlaceAndComesToRest) {
    PhysicsScene scene;
    scene.floor();
    auto body = scene.add(Vec3{8, 1.2, 4}, Vec3{0, 21, 0});
    std::vector<std::shared_ptr<Part>> wheels;
    std::vector<CFrame> offsets;
    for (const Vec3& at : {Vec3{-3, 19.9, 2}, Vec3{-3, 19.9, -2}, Vec3{3, 19.9, 2}, Vec3{3, 19.9, -2}}) {
        auto wheel = scene.add(Vec3{2, 2, 2}, at);
        wheel->Shape = Part::ShapeBall;
        auto weld = std::make_shared<WeldConstraint>();
        weld->Part0 = body;
        weld->Part1 = wheel;
        weld->captureOffset();
        weld->setParent(scene.workspace.shared_from_this());
        wheels.push_back(wheel);
        offsets.push_back(weld->offset);
    }
    auto wheelError = [&] {
        double error = 0;
        for (size_t i = 0; i < wheels.size(); ++i) {
            error = std::max(error, distance((body->CFrame * offsets[i]).position, wheels[i]->CFrame.position));
        }
        return error;
    };
    scene.run(2);
    ASSERT_LT(body->CFrame.position.y, 3) << "the car has not landed";
    double error = 0;
    for (int i = 0; i < 180; ++i) {
        scene.world.step(kStep);
        error = std::max(error, wheelError());
    }
    EXPECT_LT(error, 0.05);
    EXPECT_FALSE(scene.world.isAwake(*body));
}

// An anchored platform moved a little each step, as a script moves a lift, with a brick resting
// on its top face.
struct Lift {
    PhysicsScene scene;
    std::shared_ptr<Part> platform = scene.add(Vec3{10, 1, 10}, Vec3{0, 5, 0}, true);
    std::shared_ptr<Part> brick = scene.add(kBrick, Vec3{0, 5.5 + kBrick.y / 2, 0});

    Lift() { scene.run(0.5); }

    // Moves the platform at `velocity` for `seconds`; returns how far the brick's underside ever
    // was from the platform's top, and from its place on it across the top.
    std::pair<double, double> ride(const Vec3& velocity, double seconds) {
        const Vec3 place = brick->CFrame.position - platform->CFrame.position;
        double height = 0, across = 0;
        for (int i = 0; i < static_cast<int>(seconds / kStep + 0.5); ++i) {
            platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + velocity * kStep));
            scene.world.step(kStep);
            const Vec3 offset = brick->CFrame.position - platform->CFrame.position;
            height = std::max(height, std::abs(offset.y - place.y));
            across = std::max(across, std::hypot(offset.x - place.x, offset.z - place.z));
        }
        return {height, across};
    }
};

struct LiftCase {
    const char* name;
    Vec3 velocity;
    double slip;  // how far the brick may slide across the top while it takes up the speed
};

void PrintTo(const LiftCase& c, std::ostream* out) { *out << c.name; }

class LiftsCarry : public ::testing::TestWithParam<LiftCase> {};

TEST_P(LiftsCarry, TheBrickStaysOnTheTopFace) {
    Lift lift;
    const auto [height, across] = lift.ride(GetParam().velocity, 2);
    EXPECT_LT(height, 0.1);
    EXPECT_LT(across, GetParam().slip);
}

// Started sideways at once, the brick slides until friction has brought it up to speed (about
// 0.9 studs at 10 studs/s), then rides.
INSTANTIATE_TEST_SUITE_P(Builds, LiftsCarry,
                         ::testing::Values(LiftCase{"UpAtTenStudsASecond", Vec3{0, 10, 0}, 0.1},
                                           LiftCase{"UpAtFortyStudsASecond", Vec3{0, 40, 0}, 0.1},
                                           LiftCase{"SidewaysAtTenStudsASecond", Vec3{10, 0, 0}, 1.5}),
                         [](const auto& test) { return std::string(test.param.name); });

// A column of six bricks on a lift rising at 20 studs/s while a script changes the lift every
// frame: it goes on carrying the column, which stays in its place on it.
struct LiftChange {
    const char* name;
    std::function<void(Part&, int)> change;  // the change of frame i
};

void PrintTo(const LiftChange& c, std::ostream* out) { *out << c.name; }

class ChangingLiftsCarry : public ::testing::TestWithParam<LiftChange> {};

TEST_P(ChangingLiftsCarry, AColumnOfSixKeepsItsPlace) {
    PhysicsScene scene;
    auto platform = scene.add(Vec3{12, 1, 12}, Vec3{0, 5, 0}, true);
    std::vector<std::shared_ptr<Part>> column;
    for (int i = 0; i < 6; ++i) column.push_back(scene.add(kBrick, Vec3{0, 5.5 + kBrick.y * (i + 0.5), 0}));
    scene.run(1);
    auto rise = [&] {
        platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + Vec3{0, 20 * kStep, 0}));
        scene.world.step(kStep);
    };
    // Where each brick rides once the lift is under way.
    for (int i = 0; i < 30; ++i) rise();
    std::vector<Vec3> place;
    for (const auto& brick : column) place.push_back(brick->CFrame.position - platform->drawnFrame().position);
    double farthest = 0;
    for (int i = 0; i < 60; ++i) {
        GetParam().change(*platform, i);
        rise();
        // A lift that grows lifts the column by half of what it grew.
        const double grown = (platform->Size.y - 1) / 2;
        for (size_t k = 0; k < column.size(); ++k) {
            const Vec3 offset = column[k]->CFrame.position - platform->drawnFrame().position - Vec3{0, grown, 0};
            farthest = std::max(farthest, distance(offset, place[k]));
        }
    }
    EXPECT_LT(farthest, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ChangingLiftsCarry,
    ::testing::Values(
        LiftChange{"Material", [](Part& p, int i) { p.Material = i % 2 ? 256 : 512; p.firePropertyChanged("Material"); }},
        LiftChange{"Size", [](Part& p, int) { p.setSize(p.Size + Vec3{0.01, 0.01, 0.01}); }},
        LiftChange{"CanCollideOffAndOnAgain", [](Part& p, int) {
                       p.CanCollide = false;
                       p.firePropertyChanged("CanCollide");
                       p.CanCollide = true;
                       p.firePropertyChanged("CanCollide");
                   }},
        LiftChange{"CanTouch", [](Part& p, int i) { p.CanTouch = i % 2 == 0; p.firePropertyChanged("CanTouch"); }},
        LiftChange{"Transparency", [](Part& p, int i) { p.Transparency = i % 2 ? 0.5 : 0; p.firePropertyChanged("Transparency"); }},
        LiftChange{"Color", [](Part& p, int i) { p.Color = i % 2 ? Color3{1, 0, 0} : Color3{0, 0, 1}; p.firePropertyChanged("Color"); }}),
    [](const auto& test) { return std::string(test.param.name); });

// A platform shaken under what rests on it, as a script shakes it, moved every frame faster than
// friction lets the load follow: the load stays where it was rather than walking one way.
struct Shake {
    const char* name;
    std::function<Vec3(int)> offset;  // where the platform is in frame i, from where it started
    int bricks;
    // How far the load may end from where it was, along the shake: a load that starts at rest
    // under a platform that moves a whole shake at once takes up speed in the first move's
    // direction and sheds it in the next, for friction gives and takes the same speed each frame;
    // so it creeps that way at half the speed friction gives in a frame, mu g dt / 2 (0.49
    // studs/s for Plastic), and not the other.
    double creep;
};

void PrintTo(const Shake& c, std::ostream* out) { *out << c.name; }

class ShakenPlatforms : public ::testing::TestWithParam<Shake> {};

TEST_P(ShakenPlatforms, LeaveTheirLoadWhereItWas) {
    PhysicsScene scene;
    const Vec3 centre{0, 5, 0};
    auto platform = scene.add(Vec3{40, 1, 40}, centre, true);
    std::vector<std::shared_ptr<Part>> load;
    for (int i = 0; i < GetParam().bricks; ++i) load.push_back(scene.add(kBrick, Vec3{0, 5.5 + kBrick.y * (i + 0.5), 0}));
    scene.run(1);
    std::vector<Vec3> start;
    for (const auto& brick : load) start.push_back(brick->CFrame.position);
    const Vec3 first = GetParam().offset(1);
    const Vec3 axis = first * (1 / std::sqrt(first.x * first.x + first.z * first.z));
    double farthest = 0;
    for (int i = 1; i <= 120; ++i) {
        platform->setCFrame(CFrame::fromPosition(centre + GetParam().offset(i)));
        scene.world.step(kStep);
        for (size_t k = 0; k < load.size(); ++k) {
            const Vec3 moved = load[k]->CFrame.position - start[k];
            const double along = moved.x * axis.x + moved.z * axis.z;
            farthest = std::max(farthest, std::max(-along, along - GetParam().creep));
            farthest = std::max(farthest, std::abs(moved.x * axis.z - moved.z * axis.x));
        }
    }
    EXPECT_LT(farthest, 0.5);
}

Vec3 alternate(int frame, const Vec3& first) { return frame % 2 ? first * 0.25 : Vec3{}; }
Vec3 sine(int frame, const Vec3& axis) { return axis * (0.25 * std::sin(2 * std::numbers::pi * 7.5 * frame * kStep)); }

// Moved 0.25 studs and back on alternate frames (15 studs/s either way), starting either way;
// and moved along a sine of 0.25 studs at 7.5 Hz.
INSTANTIATE_TEST_SUITE_P(
    Builds, ShakenPlatforms,
    ::testing::Values(Shake{"ABrickPlusFirstAlongX", [](int i) { return alternate(i, Vec3{1, 0, 0}); }, 1, 0.98},
                      Shake{"ABrickMinusFirstAlongX", [](int i) { return alternate(i, Vec3{-1, 0, 0}); }, 1, 0.98},
                      Shake{"ABrickPlusFirstAlongZ", [](int i) { return alternate(i, Vec3{0, 0, 1}); }, 1, 0.98},
                      Shake{"ABrickMinusFirstAlongZ", [](int i) { return alternate(i, Vec3{0, 0, -1}); }, 1, 0.98},
                      Shake{"AColumnOfThreePlusFirstAlongX", [](int i) { return alternate(i, Vec3{1, 0, 0}); }, 3, 0.98},
                      Shake{"AColumnOfThreeMinusFirstAlongZ", [](int i) { return alternate(i, Vec3{0, 0, -1}); }, 3, 0.98},
                      Shake{"ABrickOnASineAlongX", [](int i) { return sine(i, Vec3{1, 0, 0}); }, 1, 0},
                      Shake{"ABrickOnASineAlongZ", [](int i) { return sine(i, Vec3{0, 0, 1}); }, 1, 0},
                      Shake{"AColumnOfThreeOnASineAlongX", [](int i) { return sine(i, Vec3{1, 0, 0}); }, 3, 0},
                      Shake{"AColumnOfThreeOnASineAlongZ", [](int i) { return sine(i, Vec3{0, 0, 1}); }, 3, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// A lift going down, brought up to speed gently enough that its load follows it: the load rides
// on its top face however thin it is, where fast parts sweep their motion (a thin plate sweeps
// from 3 studs/s).
struct DescentCase {
    const char* name;
    Vec3 size;
    double speed;
};

void PrintTo(const DescentCase& c, std::ostream* out) { *out << c.name; }

class LiftsGoingDownCarry : public ::testing::TestWithParam<DescentCase> {};

TEST_P(LiftsGoingDownCarry, TheLoadRidesOnTheTopFace) {
    PhysicsScene scene;
    auto platform = scene.add(Vec3{12, 1, 12}, Vec3{0, 100, 0}, true);
    const Vec3 size = GetParam().size;
    auto load = scene.add(size, Vec3{0, 100.5 + size.y / 2, 0});
    scene.run(1);
    double speed = 0, farthest = 0;
    for (int i = 0; i < 120; ++i) {
        speed = std::min(GetParam().speed, speed + 100 * kStep);  // half of gravity
        platform->setCFrame(CFrame::fromPosition(platform->CFrame.position - Vec3{0, speed * kStep, 0}));
        scene.world.step(kStep);
        const double gap = (load->CFrame.position.y - size.y / 2) - (platform->drawnFrame().position.y + 0.5);
        if (speed == GetParam().speed) farthest = std::max(farthest, std::abs(gap));
    }
    EXPECT_LT(farthest, 0.05);
    EXPECT_NEAR(load->AssemblyLinearVelocity.y, -GetParam().speed, 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, LiftsGoingDownCarry,
                         ::testing::Values(DescentCase{"APlateAtTenStudsASecond", Vec3{4, 0.2, 4}, 10},
                                           DescentCase{"ABrickAtFortyStudsASecond", kBrick, 40},
                                           DescentCase{"ACubeAtNinetyStudsASecond", Vec3{2, 2, 2}, 90}),
                         [](const auto& test) { return std::string(test.param.name); });

// A lift that a script sets where it stands for a frame (a shake at its turn, a lift at a floor)
// and then moves on follows its moves again at once: taking the next move over the time since the
// one before, it went at half speed and a step behind ever after.
TEST(BuilderScenes, ALiftThatStandsForAFrameFollowsItsMovesAgainAtOnce) {
    PhysicsScene scene;
    auto platform = scene.add(Vec3{12, 1, 12}, Vec3{0, 5, 0}, true);
    scene.run(0.5);
    double behind = 0;
    for (int i = 1; i <= 60; ++i) {
        if (i != 30) platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + Vec3{0, 20 * kStep, 0}));
        scene.world.step(kStep);
        behind = std::max(behind, std::abs(platform->drawnFrame().position.y - platform->CFrame.position.y));
    }
    EXPECT_LT(behind, 1e-4);
}

// A platform starting from rest at 99 studs/s, at the height where the contact points of a brick
// newly set on it come out fewest: the brick keeps its contact points and rides.
TEST(BuilderScenes, ALiftStartingAtFullSpeedKeepsWhatRestsOnItOnTop) {
    PhysicsScene scene;
    auto platform = scene.add(Vec3{10, 1, 10}, Vec3{0, 0, 0}, true);
    auto brick = scene.add(kBrick, Vec3{0, 0.5 + kBrick.y / 2, 0});
    scene.run(2);
    double lowest = 0;
    for (int i = 0; i < 30; ++i) {
        platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + Vec3{0, 99 * kStep, 0}));
        scene.world.step(kStep);
        lowest = std::min(lowest, brick->CFrame.position.y - kBrick.y / 2 - (platform->CFrame.position.y + 0.5));
    }
    EXPECT_GT(lowest, -0.05);
}

// A cube on a turntable turned a quarter turn a second: friction holds it where it is on the
// table, rather than letting it creep outwards turn by turn.
TEST(BuilderScenes, ATurntableKeepsWhatRestsOnItAtItsPlace) {
    PhysicsScene scene;
    auto table = scene.add(Vec3{20, 1, 20}, Vec3{0, 5, 0}, true);
    auto cube = scene.add(Vec3{2, 1.2, 2}, Vec3{7, 6.1, 0});
    scene.run(1);
    double farthest = 0;
    for (int i = 1; i <= 240; ++i) {
        table->setCFrame(CFrame::fromPosition(Vec3{0, 5, 0}) * CFrame::fromAxisAngle(Vec3{0, 1, 0}, std::numbers::pi / 2 * i * kStep));
        scene.world.step(kStep);
        farthest = std::max(farthest, std::abs(std::hypot(cube->CFrame.position.x, cube->CFrame.position.z) - 7));
    }
    EXPECT_LT(farthest, 0.2);
}

// A jump of the platform (10 studs in one step) is not a motion: the brick is not thrown at the
// speed of the jump but stays behind and falls.
TEST(BuilderScenes, AJumpOfAnAnchoredPartLeavesWhatRestedOnItBehind) {
    Lift lift;
    lift.platform->setCFrame(CFrame::fromPosition(lift.platform->CFrame.position + Vec3{0, 10, 0}));
    double fastest = 0;
    for (int i = 0; i < 30; ++i) {
        lift.scene.world.step(kStep);
        fastest = std::max(fastest, lift.brick->AssemblyLinearVelocity.y);
    }
    EXPECT_LT(fastest, 1);
    EXPECT_LT(lift.brick->CFrame.position.y, 5);
}

// A building site in small, solved by `threads` threads: walls, a pyramid and welded bricks, with
// balls thrown through it all; and, unless `bricksOnly`, columns of wedges and of cylinders and two
// stacks on one lift that rises. Returns every part's frame after two seconds.
std::vector<CFrame> buildingSite(unsigned threads, bool bricksOnly) {
    PhysicsWorldLimits limits;
    limits.threads = threads;
    PhysicsScene scene(PhysicsWorldSettings{}, limits);
    scene.floor();
    std::vector<std::shared_ptr<Part>> parts;
    const auto add = [&](const Vec3& size, const Vec3& at, int shape = Part::ShapeBlock) {
        auto part = std::make_shared<Part>();
        part->Shape = shape;
        part->setSize(size);
        part->setCFrame(CFrame::fromPosition(at));
        part->setParent(scene.workspace.shared_from_this());
        parts.push_back(part);
        return part;
    };
    for (int wall = 0; wall < 4; ++wall) {
        for (int row = 0; row < 8; ++row) {
            for (int i = 0; i < 5; ++i) add(kBrick, Vec3{(row % 2 == 0 ? -8.0 : -6.0) + 4 * i, kBrick.y * (row + 0.5), wall * 10.0 - 40});
        }
        auto ball = add(Vec3{4, 4, 4}, Vec3{-3.0 + wall, 4, wall * 10.0 - 30}, Part::ShapeBall);
        ball->AssemblyLinearVelocity = Vec3{0, 0, -40};
    }
    for (int row = 0; row < 6; ++row) {
        for (int i = 0; i < 6 - row; ++i) add(kBrick, Vec3{30 - (5 - row) * 2.0 + 4 * i, kBrick.y * (row + 0.5), 0});
    }
    for (int level = 0; level < 4 && !bricksOnly; ++level) {
        add(Vec3{2, 2, 2}, Vec3{-30, 1.0 + 2 * level, 20}, Part::ShapeWedge);
        add(Vec3{2, 2, 2}, Vec3{-25, 1.0 + 2 * level, 20}, Part::ShapeCylinder);
        add(Vec3{2, 2, 2}, Vec3{-20, 1.0 + 2 * level, 20});
    }
    std::shared_ptr<Part> below;
    for (int level = 0; level < 3; ++level) {
        auto brick = add(kBrick, Vec3{20, kBrick.y * (level + 0.5), 20});
        if (below) {
            auto weld = std::make_shared<WeldConstraint>();
            weld->Part0 = below;
            weld->Part1 = brick;
            weld->captureOffset();
            weld->setParent(scene.workspace.shared_from_this());
        }
        below = brick;
    }
    auto lift = scene.add(Vec3{20, 1, 10}, Vec3{0, 10, 40}, true);
    for (int level = 0; level < 3 && !bricksOnly; ++level) {
        add(kBrick, Vec3{-5, 11.1 + kBrick.y * level, 40});
        add(kBrick, Vec3{5, 11.1 + kBrick.y * level, 40});
    }
    for (int i = 0; i < 120; ++i) {
        if (!bricksOnly) lift->setCFrame(CFrame::fromPosition(lift->CFrame.position + Vec3{0, 5 * kStep, 0}));
        scene.world.step(kStep);
    }
    std::vector<CFrame> frames;
    for (const auto& part : parts) frames.push_back(part->CFrame);
    return frames;
}

bool sameToTheBit(const std::vector<CFrame>& a, const std::vector<CFrame>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i].position, &b[i].position, sizeof(Vec3)) != 0) return false;
        if (std::memcmp(&a[i].rotation, &b[i].rotation, sizeof(a[i].rotation)) != 0) return false;
    }
    return true;
}

// Stacked islands are solved on several threads at once: every part ends in the same place, to
// the last bit, however many threads solve, run after run. Among bricks and balls alone the
// threads make all sub-steps of an island at once; moved anchored parts and other shapes have
// them wait for the calling thread between sub-steps.
TEST(BuilderScenes, WhereEveryPartEndsDoesNotDependOnHowManyThreadsSolve) {
    for (bool bricksOnly : {true, false}) {
        const std::vector<CFrame> one = buildingSite(1, bricksOnly);
        ASSERT_GT(one.size(), 150u);
        for (unsigned threads : {2u, 3u, 8u, 8u}) {
            EXPECT_TRUE(sameToTheBit(buildingSite(threads, bricksOnly), one))
                << threads << " threads" << (bricksOnly ? ", bricks and balls only" : "");
        }
    }
}

}  // namespace
}  // namespace brivel
