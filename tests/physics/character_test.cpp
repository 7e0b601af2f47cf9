#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "core/Model.h"
#include "physics/WorldImpl.h"
#include "physics_test_support.h"

namespace brivel {
namespace {

using testing::kStep;
using testing::PhysicsScene;

// A character of a 2x2x1 root part with its centre 3 above the feet: legs of 2 and a head of 1
// by default, so the capsule has radius 1 and reaches 5 above the feet.
struct Character {
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Part> root = std::make_shared<Part>();
    std::shared_ptr<Part> arm = std::make_shared<Part>();
    std::shared_ptr<Humanoid> humanoid = std::make_shared<Humanoid>();
    std::vector<std::string> states;

    Character(PhysicsScene& scene, const Vec3& feet) {
        model->setName("Character");
        root->setName("HumanoidRootPart");
        root->setSize(Vec3{2, 2, 1});
        root->setCFrame(CFrame::fromPosition(feet + Vec3{0, 3, 0}));
        root->setParent(model);
        arm->setName("Right Arm");
        arm->setSize(Vec3{1, 2, 1});
        arm->CanCollide = false;
        arm->setParent(model);
        auto shoulder = std::make_shared<Motor6D>();
        shoulder->Part0 = root;
        shoulder->Part1 = arm;
        shoulder->C0 = CFrame::fromPosition(Vec3{1.5, 0, 0});
        shoulder->setParent(root);
        humanoid->setParent(model);
        humanoid->StateChanged.add([this](const std::vector<Value>& args) {
            states.push_back(args.at(1).asString());
        });
        model->setParent(scene.workspace.shared_from_this());
    }

    Vec3 feet() const { return root->CFrame.position - Vec3{0, 3, 0}; }
};

TEST(Characters, WalksOnFlatGroundAtWalkSpeed) {
    PhysicsScene scene;
    scene.floor(0)->Material = 1280;  // Grass
    Character character(scene, Vec3{0, 0, 0});
    std::vector<double> speeds;
    character.humanoid->Running.add([&](const std::vector<Value>& args) { speeds.push_back(args.at(0).get<double>()); });
    scene.run(0.5);
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds.front(), 0) << "a new controller reports standing still";
    EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
    EXPECT_EQ(character.humanoid->FloorMaterial, 1280);
    EXPECT_NEAR(character.feet().y, 0, 0.05);
    character.humanoid->move(Vec3{1, 0, 0}, false);
    const double start = character.feet().x;
    scene.run(1);
    EXPECT_NEAR(character.feet().x - start, 16, 0.5);
    EXPECT_NEAR(character.feet().y, 0, 0.05);
    EXPECT_NEAR(speeds.back(), 16, 1e-6);
    EXPECT_NEAR(character.humanoid->MoveDirection.x, 1, 1e-9);
    // Turned towards the walk and the arm follows the root through its joint.
    EXPECT_NEAR(character.root->CFrame.lookVector().x, 1, 0.05);
    EXPECT_NEAR((character.arm->CFrame.position - character.root->CFrame.position).length(), 1.5, 1e-6);
    EXPECT_FALSE(scene.world.isAwake(*character.arm)) << "rig parts are kinematic";
}

TEST(Characters, StopsAtAWallAndSlidesAlongIt) {
    PhysicsScene scene;
    scene.floor(0);
    scene.add(Vec3{2, 10, 40}, Vec3{6, 5, 0}, true);  // its face at x = 5
    Character character(scene, Vec3{0, 0, 0});
    character.humanoid->move(Vec3{1, 0, 0}, false);
    scene.run(1);
    EXPECT_NEAR(character.feet().x, 4, 0.1) << "the capsule's radius from the wall";
    character.humanoid->move(Vec3{1, 0, 1}, false);
    const double z = character.feet().z;
    scene.run(1);
    EXPECT_NEAR(character.feet().x, 4, 0.1);
    EXPECT_NEAR(character.feet().z - z, 16 * std::sqrt(0.5), 0.6) << "slides with the wall's share of the walk";
}

TEST(Characters, ClimbsStepsUpToTheStepHeight) {
    for (double height : {0.5, 1.0, 1.25, 2.0}) {
        PhysicsScene scene;
        scene.floor(0);
        scene.add(Vec3{20, height, 20}, Vec3{14, height / 2, 0}, true);  // its edge at x = 4
        Character character(scene, Vec3{0, 0, 0});
        character.humanoid->move(Vec3{1, 0, 0}, false);
        scene.run(1.5);
        if (height <= 1.1) {
            EXPECT_GT(character.feet().x, 10) << height;
            EXPECT_NEAR(character.feet().y, height, 0.05) << height;
        } else {
            EXPECT_LT(character.feet().x, 4) << height;
            EXPECT_NEAR(character.feet().y, 0, 0.05) << height;
        }
    }
}

TEST(Characters, DoesNotClimbSlopesSteeperThanTheLimit) {
    for (double degrees : {30.0, 65.0}) {
        PhysicsScene scene;
        scene.floor(0);
        // A wedge ramp rising towards +X: the wedge rises towards its +Z, turned a quarter.
        const double rise = 20 * std::tan(degrees * std::numbers::pi / 180);
        auto ramp = std::make_shared<WedgePart>();
        ramp->setSize(Vec3{10, rise, 20});
        ramp->setCFrame(CFrame{CFrame::fromAxisAngle(Vec3{0, 1, 0}, std::numbers::pi / 2).rotation, Vec3{15, rise / 2, 0}});
        ramp->Anchored = true;
        ramp->setParent(scene.workspace.shared_from_this());
        Character character(scene, Vec3{0, 0, 0});
        character.humanoid->move(Vec3{1, 0, 0}, false);
        scene.run(1.5);
        if (degrees < 55) {
            EXPECT_GT(character.feet().y, 2) << degrees;
        } else {
            EXPECT_LT(character.feet().y, 0.6) << degrees;
            EXPECT_LT(character.feet().x, 6) << degrees;
        }
    }
}

TEST(Characters, JumpsToTheRightHeightAndLands) {
    PhysicsScene scene;
    scene.floor(0);
    Character character(scene, Vec3{0, 0, 0});
    scene.run(0.2);
    character.states.clear();
    character.humanoid->Jump = true;
    double top = 0;
    for (int i = 0; i < 90; ++i) {
        scene.world.step(kStep);
        top = std::max(top, character.feet().y);
    }
    EXPECT_FALSE(character.humanoid->Jump) << "cleared when the jump starts";
    // v^2 / 2g, plus half a step of rise that stepping velocity before position adds.
    const double expected = 50.0 * 50.0 / (2 * 196.2) + 50 * kStep / 2;
    EXPECT_NEAR(top, expected, 0.15);
    EXPECT_NEAR(character.feet().y, 0, 0.05);
    ASSERT_GE(character.states.size(), 3u);
    EXPECT_EQ(character.states[0], "Enum.HumanoidStateType.Jumping");
    EXPECT_EQ(character.states[1], "Enum.HumanoidStateType.Freefall");
    EXPECT_EQ(character.states[2], "Enum.HumanoidStateType.Landed");

    // With JumpHeight instead of JumpPower.
    character.humanoid->UseJumpPower = false;
    character.humanoid->Jump = true;
    top = 0;
    for (int i = 0; i < 90; ++i) {
        scene.world.step(kStep);
        top = std::max(top, character.feet().y);
    }
    const double takeOff = std::sqrt(2 * 196.2 * 7.2);
    EXPECT_NEAR(takeOff, 53.15, 0.01);
    EXPECT_NEAR(top, 7.2 + takeOff * kStep / 2, 0.15);
}

TEST(Characters, FallsThenLands) {
    PhysicsScene scene;
    scene.floor(0);
    Character character(scene, Vec3{0, 20, 0});
    int freeFalling = 0;
    character.humanoid->FreeFalling.add([&](const std::vector<Value>& args) { freeFalling += args.at(0).get<bool>(); });
    scene.run(0.2);
    EXPECT_EQ(character.humanoid->state, HumanoidStateType::Freefall);
    EXPECT_EQ(character.humanoid->FloorMaterial, Humanoid::kMaterialAir);
    EXPECT_FALSE(scene.world.isGrounded(*character.humanoid));
    scene.run(1.5);
    EXPECT_EQ(freeFalling, 1);
    EXPECT_NEAR(character.feet().y, 0, 0.05);
    EXPECT_EQ(character.humanoid->state, HumanoidStateType::Running);
    EXPECT_EQ(character.states.front(), "Enum.HumanoidStateType.Freefall");
    EXPECT_EQ(character.states.at(1), "Enum.HumanoidStateType.Landed");
}

TEST(Characters, MoveToReachesItsTargetOrGivesUp) {
    PhysicsScene scene;
    scene.floor(0);
    scene.add(Vec3{2, 10, 200}, Vec3{30, 5, 0}, true);
    Character character(scene, Vec3{0, 0, 0});
    std::vector<bool> finished;
    character.humanoid->MoveToFinished.add([&](const std::vector<Value>& args) { finished.push_back(args.at(0).get<bool>()); });
    character.humanoid->moveTo(Vec3{10, 50, 10});
    scene.run(2);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0]);
    EXPECT_NEAR(std::hypot(character.feet().x - 10, character.feet().z - 10), 0, 1.0);
    // Behind the wall: gives up after 8 seconds.
    character.humanoid->moveTo(Vec3{40, 0, 10});
    scene.run(7.5);
    EXPECT_EQ(finished.size(), 1u);
    scene.run(1);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_FALSE(finished[1]);
}

TEST(Characters, RidesAMovingPlatform) {
    PhysicsScene scene;
    auto platform = scene.add(Vec3{10, 1, 10}, Vec3{0, -0.5, 0}, true);
    Character character(scene, Vec3{0, 0, 0});
    scene.run(0.3);
    const double start = character.feet().x;
    for (int i = 0; i < 60; ++i) {
        platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + Vec3{5 * kStep, 0, 0}));
        scene.world.step(kStep);
    }
    EXPECT_NEAR(character.feet().x - start, 5, 0.3);
    EXPECT_NEAR(character.feet().y, 0, 0.05);
    EXPECT_EQ(character.humanoid->state, HumanoidStateType::Running);
}

// A character standing on a lift stays on its top face going up, down and sideways, and stands
// still on it (idle) while it moves.
struct LiftRide {
    const char* name;
    Vec3 velocity;
};

void PrintTo(const LiftRide& c, std::ostream* out) { *out << c.name; }

class CharactersRideLifts : public ::testing::TestWithParam<LiftRide> {};

TEST_P(CharactersRideLifts, StandingOnTheTopFace) {
    PhysicsScene scene;
    scene.floor(-60);
    auto platform = scene.add(Vec3{10, 1, 10}, Vec3{0, -0.5, 0}, true);
    Character character(scene, Vec3{0, 0, 0});
    scene.run(0.3);
    double worst = 0;
    for (int i = 0; i < 60; ++i) {
        platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + GetParam().velocity * kStep));
        scene.world.step(kStep);
        const Vec3 top = platform->drawnFrame().position + Vec3{0, 0.5, 0};
        worst = std::max(worst, std::abs(character.feet().y - top.y));
        worst = std::max(worst, std::hypot(character.feet().x - top.x, character.feet().z - top.z));
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
    EXPECT_NEAR(character.root->AssemblyLinearVelocity.y, GetParam().velocity.y, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Characters, CharactersRideLifts,
                         ::testing::Values(LiftRide{"Up", Vec3{0, 10, 0}}, LiftRide{"Down", Vec3{0, -30, 0}},
                                           LiftRide{"Sideways", Vec3{10, 0, 0}}),
                         [](const auto& test) { return std::string(test.param.name); });

// A character on an anchored platform (14 x 1 x 14 unless said) that a script moves, over a
// baseplate whose top is at 0 (and, in some rows, beside a wall whose face is at x = 6 or among
// other parts). Carried, it keeps its place on the platform's top, turning with it; a jump (a move
// too fast to be a motion) leaves it where it was, with none of the jump's speed; a platform
// passing through another part goes on without it; a platform carrying it into a part it cannot
// pass keeps it on its top, pressed, never put on the far side of that part, and it stands free
// once there is room.
enum class Outcome {
    Carried,     // every step: at its place on the platform (or on the crate), as drawn
    LeftBehind,  // never lifted above where it stood; ends at `end`
    Stopped,     // stopped by the part the platform passes through; ends at `end`
    Pressed,     // every step over the platform: on its top and grounded, never past the near side
                 // of what presses it; ends free, standing on the platform
};

// A part beside the platform: anchored unless loose, moved from its place by `frame` when given.
struct Beside {
    Vec3 size;
    CFrame place;
    bool loose = false;
    std::function<CFrame(double)> frame = nullptr;
};

// How far the character's top (its feet 5 below) reaches into what presses it, from its feet and
// the parts beside the platform: 0 where it touches, 5 where the feet do.
using Reach = std::function<double(const Vec3& feet, const std::vector<std::shared_ptr<Part>>& beside)>;

struct PlatformMove {
    const char* name;
    double top;                                   // the platform's top when the character steps on
    Vec3 feet;                                    // the character's feet, over the platform's centre
    std::function<CFrame(double)> frame;          // the platform's frame at each time, from its start
    double seconds;
    Outcome outcome;
    Vec3 end;                                     // where the feet end (LeftBehind, Stopped)
    bool wall = false;
    double jumpAt = 0;                            // when the platform jumps (LeftBehind)
    Vec3 size{14, 1, 14};                         // the platform's
    std::vector<Beside> beside{};
    Reach reach = nullptr;                        // (Pressed)
    double pressedBy = 0;                         // the least that the character reaches into it (Pressed;
                                                  // below 0: stopped before it)
    double lifted = 0;                            // the least that a loose part beside must rise (a push)
    std::function<void(Part&, int)> change = nullptr;  // changes the platform before each step
    Vec3 crate{};                                 // a loose crate of this size on the platform, under the feet
    double slip = 0.05;                           // the most the feet move across the platform (Pressed)
    // The height that the centres of the loose parts beside never pass (under what they are pressed
    // against), and whether they end where they lay.
    double looseUnder = std::numeric_limits<double>::infinity();
    bool looseReturns = true;
    // Changes, or replaces, the first part beside before each step.
    std::function<void(PhysicsScene&, std::shared_ptr<Part>&, int)> remake = nullptr;
};

void PrintTo(const PlatformMove& c, std::ostream* out) { *out << c.name; }

class CharactersOnMovedPlatforms : public ::testing::TestWithParam<PlatformMove> {};

TEST_P(CharactersOnMovedPlatforms, FollowTheirPathOrStayBehind) {
    const PlatformMove& c = GetParam();
    // Removed bodies stay allocated, so that a rebuilt ground's new body takes another address.
    PhysicsWorldLimits limits;
    limits.keepRemovedBodies = true;
    PhysicsScene scene({}, limits);
    scene.add(Vec3{200, 4, 200}, Vec3{0, -2, 0}, true);
    constexpr double kWallFace = 6, kRadius = 1, kHeight = 5;
    if (c.wall) scene.add(Vec3{2, 20, 40}, Vec3{kWallFace + 1, 10, 0}, true);
    std::vector<std::shared_ptr<Part>> beside;
    for (const Beside& part : c.beside) {
        beside.push_back(scene.add(part.size, Vec3{}, !part.loose));
        beside.back()->setCFrame(part.place);
    }
    const CFrame start = CFrame::fromPosition(Vec3{0, c.top - c.size.y / 2, 0});
    auto platform = scene.add(c.size, start.position, true);
    std::shared_ptr<Part> crate;
    if (c.crate.y > 0) crate = scene.add(c.crate, Vec3{0, c.top + c.crate.y / 2, 0});
    Character character(scene, Vec3{c.feet.x, c.top + c.crate.y, c.feet.z});
    scene.run(0.5);
    ASSERT_TRUE(scene.world.isGrounded(*character.humanoid)) << character.feet().y;
    const Vec3 onPlatform = start.inverse() * character.feet();
    const Vec3 onCrate = crate ? crate->CFrame.inverse() * character.feet() : Vec3{};
    const Vec3 facing = character.root->CFrame.rotation * Vec3{0, 0, -1};
    const Vec3 stood = character.feet();
    std::vector<double> lowestLoose;
    for (const auto& part : beside) lowestLoose.push_back(part->CFrame.position.y);
    std::vector<double> highestLoose = lowestLoose;
    character.states.clear();
    double worst = 0, lowest = stood.y, deepest = 0;
    Vec3 beforeJump = stood;
    double risen = 0, drift = 0;  // after the jump: above and aside of where the feet were
    double under = 0, farthest = -kHeight, ungrounded = 0;  // pressed: under the top, into the presser
    double slip = 0;     // pressed: across the platform's top
    double behind = 0;   // carried: the platform's body from where its part was set
    const int steps = static_cast<int>(c.seconds / kStep + 0.5);
    for (int i = 1; i <= steps; ++i) {
        platform->setCFrame(start * c.frame(i * kStep));
        for (size_t b = 0; b < beside.size(); ++b) {
            if (c.beside[b].frame) beside[b]->setCFrame(c.beside[b].place * c.beside[b].frame(i * kStep));
        }
        if (c.change) c.change(*platform, i);
        if (c.remake) c.remake(scene, beside[0], i);
        scene.world.step(kStep);
        const Vec3 feet = character.feet();
        if (i * kStep < c.jumpAt - 1e-9) {
            beforeJump = feet;
        } else {
            risen = std::max(risen, feet.y - beforeJump.y);
            drift = std::max(drift, std::hypot(feet.x - beforeJump.x, feet.z - beforeJump.z));
        }
        lowest = std::min(lowest, feet.y);
        if (c.wall) deepest = std::max(deepest, feet.x + kRadius - kWallFace);
        for (size_t b = 0; b < beside.size(); ++b) highestLoose[b] = std::max(highestLoose[b], beside[b]->CFrame.position.y);
        if (c.outcome == Outcome::Carried) {
            const Vec3 expected = crate ? crate->CFrame * onCrate : platform->drawnFrame() * onPlatform;
            worst = std::max(worst, (feet - expected).length());
            behind = std::max(behind, (platform->drawnFrame().position - platform->CFrame.position).length());
        }
        if (c.outcome == Outcome::Pressed) {
            const CFrame drawn = platform->drawnFrame();
            const Vec3 local = drawn.inverse() * feet;
            if (std::abs(local.x) < c.size.x / 2 && std::abs(local.z) < c.size.z / 2) {
                under = std::max(under, drawn.position.y + c.size.y / 2 - feet.y);
                if (!scene.world.isGrounded(*character.humanoid)) ungrounded += kStep;
                slip = std::max(slip, std::hypot(local.x - onPlatform.x, local.z - onPlatform.z));
            }
            farthest = std::max(farthest, c.reach(feet, beside));
        }
    }
    // Never under the baseplate's top nor into the wall, and never in the air while carried.
    EXPECT_GT(lowest, -0.05);
    EXPECT_LT(deepest, 0.05);
    for (size_t b = 0; b < beside.size(); ++b) {
        if (c.beside[b].loose) {
            EXPECT_GT(highestLoose[b] - lowestLoose[b], c.lifted) << "pushed up";
            EXPECT_LT(highestLoose[b], c.looseUnder) << "never through what it was pressed against";
            if (c.looseReturns) {
                EXPECT_NEAR(beside[b]->CFrame.position.y, lowestLoose[b], 0.05) << "and back where it lay";
            }
        }
    }
    switch (c.outcome) {
        case Outcome::Carried: {
            EXPECT_LT(worst, 0.05);
            EXPECT_LT(behind, 0.05) << "the platform's body where its part was set";
            EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
            for (const std::string& state : character.states) EXPECT_NE(state, "Enum.HumanoidStateType.Freefall");
            // It turned as the platform did.
            const Mat3 turned = platform->CFrame.rotation * start.rotation.transposed();
            const Vec3 expected = turned * facing;
            EXPECT_LT((character.root->CFrame.rotation * Vec3{0, 0, -1} - expected).length(), 0.05);
            break;
        }
        case Outcome::LeftBehind:
            EXPECT_LT(risen, 0.05);
            EXPECT_LT(drift, 0.1);
            [[fallthrough]];
        case Outcome::Stopped:
            EXPECT_LT((character.feet() - c.end).length(), 0.1) << character.feet().x << ", " << character.feet().y << ", " << character.feet().z;
            EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
            EXPECT_LT(character.root->AssemblyLinearVelocity.length(), 0.5);
            break;
        case Outcome::Pressed: {
            EXPECT_LT(under, 0.05) << "never under the platform's top";
            EXPECT_EQ(ungrounded, 0) << "grounded while on the platform";
            EXPECT_GT(farthest, c.pressedBy) << "pressed";
            EXPECT_LT(slip, c.slip) << "kept its place on the platform";
            EXPECT_LT(farthest, c.pressedBy > 0 ? kHeight : 0.05) << "never past the near side of what presses it";
            // Free again, standing on the platform where it stands.
            const Vec3 feet = character.feet();
            EXPECT_LT(c.reach(feet, beside), 0);
            EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
            EXPECT_NEAR(feet.y, platform->CFrame.position.y + c.size.y / 2, 0.05);
            EXPECT_EQ(character.humanoid->state, HumanoidStateType::Running);
            break;
        }
    }
}

// Moves at `velocity` for `seconds`, then stands.
std::function<CFrame(double)> moving(const Vec3& velocity, double seconds = 1e9) {
    return [=](double t) { return CFrame::fromPosition(velocity * std::min(t, seconds)); };
}
// Moves as `before` until `at`, then is set `by` further at once and stands there.
std::function<CFrame(double)> jumping(std::function<CFrame(double)> before, double at, CFrame by) {
    return [=](double t) { return t < at ? before(t) : before(at) * by; };
}
std::function<CFrame(double)> turning(double speed) {
    return [=](double t) { return CFrame::fromAxisAngle(Vec3{0, 1, 0}, speed * t); };
}
std::function<CFrame(double)> standing() {
    return [](double) { return CFrame{}; };
}
// Moves at `velocity` for `travel` studs, stands for `hold` seconds, comes back as fast and stands.
std::function<CFrame(double)> thereAndBack(const Vec3& velocity, double travel, double hold) {
    const double going = travel / velocity.length();
    return [=](double t) {
        const double along = t < going ? t : t < going + hold ? going : std::max(0.0, 2 * going + hold - t);
        return CFrame::fromPosition(velocity * along);
    };
}

// The character's top reaches into a part above whose underside is level: beside[index].
Reach underLevel(size_t index) {
    return [=](const Vec3& feet, const std::vector<std::shared_ptr<Part>>& beside) {
        const Part& part = *beside[index];
        return feet.y + 5 - (part.drawnFrame().position.y - part.Size.y / 2);
    };
}

// A shaft of inner 5 x 5 up to 40, closed at 30 by a ceiling, around a 4.8 x 4.8 lift.
std::vector<Beside> shaft(bool walls) {
    std::vector<Beside> parts{Beside{{7, 2, 7}, CFrame::fromPosition({0, 31, 0})}};
    if (walls) {
        for (double side : {-3.0, 3.0}) {
            parts.push_back(Beside{{1, 40, 7}, CFrame::fromPosition({side, 20, 0})});
            parts.push_back(Beside{{5, 40, 1}, CFrame::fromPosition({0, 20, side})});
        }
    } else {
        parts[0].size = {40, 2, 40};
    }
    return parts;
}

// A ceiling sloping down 15 degrees towards +x, its underside through (4, 15.5).
const double kSlope = 15 * std::numbers::pi / 180;
const Vec3 kSlopeOut{-std::sin(kSlope), -std::cos(kSlope), 0};  // its underside's normal
const Vec3 kSlopePoint{4, 15.5, 0};

// The character's top reaches into a part whose underside is the plane through `point` facing
// `out`.
Reach underPlane(const Vec3& out, const Vec3& point) {
    return [=](const Vec3& feet, const std::vector<std::shared_ptr<Part>>&) {
        // The top of the capsule: the centre of its upper half ball, 4 over the feet, and its radius.
        const Vec3 top = feet + Vec3{0, 4, 0} - point;
        return 1 - (top.x * out.x + top.y * out.y + top.z * out.z);
    };
}

Reach underSlope() { return underPlane(kSlopeOut, kSlopePoint); }

// A ceiling 40 studs wide tilted `degrees` about the z axis, its underside `gap` over (0, top, 0).
Beside tiltedCeiling(double degrees, double top, double gap) {
    const double angle = degrees * std::numbers::pi / 180;
    const Vec3 out{std::sin(angle), -std::cos(angle), 0};
    return Beside{{40, 1, 40}, CFrame{CFrame::fromAxisAngle({0, 0, 1}, angle).rotation, Vec3{0, top + gap, 0} - out * 0.5}};
}
Reach underTilted(double degrees, double top, double gap) {
    const double angle = degrees * std::numbers::pi / 180;
    return underPlane(Vec3{std::sin(angle), -std::cos(angle), 0}, Vec3{0, top + gap, 0});
}

// The ceiling made again while it presses: its CanCollide off for 5 steps, replaced by a new part
// like it, or taken out of the Workspace for a step.
std::function<void(PhysicsScene&, std::shared_ptr<Part>&, int)> ceilingMadeAgain(const std::string& how, int at) {
    return [=](PhysicsScene& scene, std::shared_ptr<Part>& ceiling, int step) {
        if (how == "CanCollide" && (step == at || step == at + 5)) {
            ceiling->CanCollide = step != at;
            ceiling->markChanged(ChangeFlags);
        } else if (how == "replaced" && step == at) {
            auto copy = scene.add(ceiling->Size, ceiling->CFrame.position, true);
            ceiling->setParent(nullptr);
            ceiling = copy;
        } else if (how == "reparented" && (step == at || step == at + 1)) {
            ceiling->setParent(step == at ? nullptr : scene.workspace.shared_from_this());
        }
    };
}

// Toggles the platform's material, or its size across, every quarter of a second.
std::function<void(Part&, int)> toggledMaterial() {
    return [](Part& platform, int step) {
        if (step % 15 != 0) return;
        platform.Material = platform.Material == 256 ? 512 : 256;
        platform.markChanged(ChangeMaterial | ChangeShape);
    };
}
std::function<void(Part&, int)> toggledSize() {
    return [](Part& platform, int step) {
        if (step % 15 == 0) platform.setSize(Vec3{platform.Size.x == 14 ? 13.0 : 14.0, 1, 14});
    };
}

INSTANTIATE_TEST_SUITE_P(
    Characters, CharactersOnMovedPlatforms,
    ::testing::Values(
        // Raised for 2 s, then snapped 60 aside and 40 down through the baseplate.
        PlatformMove{"JumpAsideAndDownPastTheFloor", 10, {0, 0, 0},
                     jumping(moving({0, 10, 0}), 2, CFrame::fromPosition({60, -40, 0})), 3.5, Outcome::LeftBehind, {0, 0, 0},
                     false, 2},
        PlatformMove{"JumpUp", 10, {0, 0, 0}, jumping(moving({0, 10, 0}), 0.5, CFrame::fromPosition({0, 30, 0})), 2,
                     Outcome::LeftBehind, {0, 0, 0}, false, 0.5},
        // Turned slowly, then half a turn at once: the character stays where it was, on the platform.
        PlatformMove{"JumpOfHalfATurn", 10, {4, 0, 0}, jumping(turning(0.5), 0.5, CFrame::fromAxisAngle({0, 1, 0}, 3.14159)),
                     1, Outcome::LeftBehind, {4 * std::cos(0.25), 10, -4 * std::sin(0.25)}, false, 0.5},
        PlatformMove{"StoodStillThenJumps", 10, {0, 0, 0}, jumping(standing(), 1, CFrame::fromPosition({60, 0, 0})), 2.5,
                     Outcome::LeftBehind, {0, 0, 0}, false, 1},
        PlatformMove{"LoweredThroughTheBaseplate", 3, {0, 0, 0}, moving({0, -10, 0}), 1.5, Outcome::Stopped, {0, 0, 0}},
        // Slid through a wall: the character stops against it, then falls as the platform leaves it.
        PlatformMove{"SlidThroughAWall", 5, {0, 0, 0}, moving({10, 0, 0}), 2.5, Outcome::Stopped, {4.98, 0, 0}, true},
        // Raised 20 studs through a ceiling 1 stud thick whose underside is 9.5 over the lift's top:
        // the character's feet rise no higher than the ceiling's underside, the lift passes through
        // it, and it drops to the baseplate.
        PlatformMove{.name = "RaisedThroughACeiling", .top = 10, .feet = {}, .frame = moving({0, 10, 0}, 2), .seconds = 3,
                     .outcome = Outcome::Stopped, .end = {0, 0, 0}, .beside = {Beside{{30, 1, 30}, CFrame::fromPosition({0, 20, 0})}}},
        PlatformMove{.name = "RaisedThroughACeilingAt40", .top = 10, .feet = {2, 0, 1}, .frame = moving({0, 40, 0}, 0.5),
                     .seconds = 1.5, .outcome = Outcome::Stopped, .end = {2, 0, 1},
                     .beside = {Beside{{30, 1, 30}, CFrame::fromPosition({0, 20, 0})}}},
        PlatformMove{"Up10", 10, {2, 0, 1}, moving({0, 10, 0}), 1, Outcome::Carried, {}},
        PlatformMove{"Up40", 10, {2, 0, 1}, moving({0, 40, 0}), 1, Outcome::Carried, {}},
        PlatformMove{"Down10", 50, {2, 0, 1}, moving({0, -10, 0}), 1, Outcome::Carried, {}},
        PlatformMove{"Down40", 50, {2, 0, 1}, moving({0, -40, 0}), 1, Outcome::Carried, {}},
        PlatformMove{"Sideways10", 10, {2, 0, 1}, moving({10, 0, 0}), 1, Outcome::Carried, {}},
        PlatformMove{"Sideways40", 10, {2, 0, 1}, moving({-28, 0, 28}), 1, Outcome::Carried, {}},
        PlatformMove{"Turntable", 10, {4, 0, 0}, turning(1), 2, Outcome::Carried, {}},
        // Raised at 10 studs/s until its top is 3, or 1, under the shaft's ceiling, held, lowered.
        PlatformMove{.name = "ShaftThreeUnderTheCeiling", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 17, 1),
                     .seconds = 5, .outcome = Outcome::Pressed, .end = {}, .size = {4.8, 1, 4.8}, .beside = shaft(true),
                     .reach = underLevel(0), .pressedBy = 1.9},
        PlatformMove{.name = "ShaftOneUnderTheCeiling", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 19, 1),
                     .seconds = 5.5, .outcome = Outcome::Pressed, .end = {}, .size = {4.8, 1, 4.8}, .beside = shaft(true),
                     .reach = underLevel(0), .pressedBy = 3.9},
        PlatformMove{.name = "UnderAWideCeiling", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 19, 1),
                     .seconds = 5.5, .outcome = Outcome::Pressed, .end = {}, .size = {4.8, 1, 4.8}, .beside = shaft(false),
                     .reach = underLevel(0), .pressedBy = 3.9},
        // A second lift comes down as the platform rises, to a gap of 2 studs, then they part.
        PlatformMove{.name = "ClosedOnByASecondLift", .top = 10, .feet = {2, 0, 1}, .frame = thereAndBack({0, 10, 0}, 5, 1),
                     .seconds = 2.5, .outcome = Outcome::Pressed, .end = {},
                     .beside = {Beside{{14, 1, 14}, CFrame::fromPosition({0, 22.5, 0}), false, thereAndBack({0, -10, 0}, 5, 1)}},
                     .reach = underLevel(0), .pressedBy = 2.9},
        // A loose plank resting on two beams over the lift: pushed up off them, it falls back.
        PlatformMove{.name = "IntoALoosePlankOnBeams", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 7, 1),
                     .seconds = 3.5, .outcome = Outcome::Pressed, .end = {}, .size = {4.8, 1, 4.8},
                     .beside = {Beside{{9, 0.4, 10}, CFrame::fromPosition({0, 20.2, 0}), true},
                                Beside{{1, 1, 12}, CFrame::fromPosition({-4, 19.5, 0})},
                                Beside{{1, 1, 12}, CFrame::fromPosition({4, 19.5, 0})}},
                     .reach = underLevel(0), .pressedBy = 0.9, .lifted = 0.9},
        // Carried sideways at 30 studs/s towards a ceiling sloping down over its path: stopped by
        // the slope as by a wall, the feet on the platform's top, until the platform comes back.
        PlatformMove{.name = "SidewaysUnderASlopingCeiling", .top = 10, .feet = {}, .frame = thereAndBack({30, 0, 0}, 9, 0.2),
                     .seconds = 1.3, .outcome = Outcome::Pressed, .end = {},
                     .beside = {Beside{{30, 2, 30}, CFrame{CFrame::fromAxisAngle({0, 0, 1}, -kSlope).rotation, kSlopePoint - kSlopeOut}}},
                     .reach = underSlope(), .pressedBy = -0.1, .slip = 10},
        // Raised 15 studs under a ceiling tilted 5 to 20 degrees, its underside 1 or 3 over the
        // platform's top at its middle: pressed straight down, never pushed sideways off it.
        PlatformMove{.name = "UnderACeilingTilted5Gap1", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 15, 0.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {tiltedCeiling(5, 25, 1)}, .reach = underTilted(5, 25, 1), .pressedBy = 3.6},
        PlatformMove{.name = "UnderACeilingTilted5Gap3", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 15, 0.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {tiltedCeiling(5, 25, 3)}, .reach = underTilted(5, 25, 3), .pressedBy = 1.8},
        PlatformMove{.name = "UnderACeilingTilted10Gap1", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 15, 0.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {tiltedCeiling(10, 25, 1)}, .reach = underTilted(10, 25, 1), .pressedBy = 3.6},
        PlatformMove{.name = "UnderACeilingTilted10Gap3", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 15, 0.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {tiltedCeiling(10, 25, 3)}, .reach = underTilted(10, 25, 3), .pressedBy = 1.8},
        PlatformMove{.name = "UnderACeilingTilted20Gap1", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 15, 0.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {tiltedCeiling(20, 25, 1)}, .reach = underTilted(20, 25, 1), .pressedBy = 3.6},
        PlatformMove{.name = "UnderACeilingTilted20Gap3", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 15, 0.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {tiltedCeiling(20, 25, 3)}, .reach = underTilted(20, 25, 3), .pressedBy = 1.8},
        // A loose plank lying on the character's head as it is raised under a ceiling 2 or 4 over
        // the platform's top: never pushed through the ceiling, nor pushing the character off.
        PlatformMove{.name = "APlankOnItsHeadUnderACeilingGap2", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 10, 1),
                     .seconds = 3.5, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {Beside{{40, 1, 40}, CFrame::fromPosition({0, 22.5, 0})},
                                Beside{{4, 0.5, 4}, CFrame::fromPosition({0, 15.3, 0}), true}},
                     .reach = underLevel(0), .pressedBy = 2.9, .looseUnder = 22, .looseReturns = false},
        PlatformMove{.name = "APlankOnItsHeadUnderACeilingGap4", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 10, 1),
                     .seconds = 3.5, .outcome = Outcome::Pressed, .end = {}, .size = {10, 1, 10},
                     .beside = {Beside{{40, 1, 40}, CFrame::fromPosition({0, 24.5, 0})},
                                Beside{{4, 0.5, 4}, CFrame::fromPosition({0, 15.3, 0}), true}},
                     .reach = underLevel(0), .pressedBy = 0.9, .looseUnder = 24},
        // Pressed against a ceiling 2, 1 or 0.5 over the platform's top, made again while it presses.
        PlatformMove{.name = "CeilingCollidesAgain", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 10, 1.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {8, 1, 8},
                     .beside = {Beside{{30, 1, 30}, CFrame::fromPosition({0, 22.5, 0})}}, .reach = underLevel(0),
                     .pressedBy = 2.9, .remake = ceilingMadeAgain("CanCollide", 75)},
        PlatformMove{.name = "CeilingReplaced", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 10, 1.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {8, 1, 8},
                     .beside = {Beside{{30, 1, 30}, CFrame::fromPosition({0, 21.5, 0})}}, .reach = underLevel(0),
                     .pressedBy = 3.9, .remake = ceilingMadeAgain("replaced", 75)},
        PlatformMove{.name = "CeilingBackInTheWorkspace", .top = 10, .feet = {}, .frame = thereAndBack({0, 10, 0}, 10, 1.5),
                     .seconds = 4, .outcome = Outcome::Pressed, .end = {}, .size = {8, 1, 8},
                     .beside = {Beside{{30, 1, 30}, CFrame::fromPosition({0, 21, 0})}}, .reach = underLevel(0),
                     .pressedBy = 4.4, .remake = ceilingMadeAgain("reparented", 75)},
        // Rebuilt while it moves; its new body at another address than the old one.
        PlatformMove{.name = "MaterialToggledSideways40", .top = 10, .feet = {2, 0, 1}, .frame = moving({40, 0, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .change = toggledMaterial()},
        PlatformMove{.name = "MaterialToggledUp40", .top = 10, .feet = {2, 0, 1}, .frame = moving({0, 40, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .change = toggledMaterial()},
        PlatformMove{.name = "SizeToggledUp20", .top = 10, .feet = {2, 0, 1}, .frame = moving({0, 20, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .change = toggledSize()},
        // A loose crate on the lift, the character on the crate.
        PlatformMove{.name = "OnACrateUp10", .top = 10, .feet = {1, 0, 1}, .frame = moving({0, 10, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .crate = {6, 2, 6}},
        PlatformMove{.name = "OnACrateUp40", .top = 10, .feet = {1, 0, 1}, .frame = moving({0, 40, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .crate = {6, 2, 6}},
        PlatformMove{.name = "OnACrateDown10", .top = 50, .feet = {1, 0, 1}, .frame = moving({0, -10, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .crate = {6, 2, 6}},
        PlatformMove{.name = "OnACrateDown40", .top = 50, .feet = {1, 0, 1}, .frame = moving({0, -40, 0}), .seconds = 1,
                     .outcome = Outcome::Carried, .end = {}, .crate = {6, 2, 6}},
        // Raised 30 studs in a second, still for half or nine tenths of a second (its body turns
        // static again after half a second), lowered as fast: its body keeps up with its part.
        PlatformMove{.name = "PausedHalfASecond", .top = 10, .feet = {2, 0, 1}, .frame = thereAndBack({0, 30, 0}, 30, 0.5),
                     .seconds = 2.7, .outcome = Outcome::Carried, .end = {}},
        PlatformMove{.name = "PausedNineTenths", .top = 10, .feet = {2, 0, 1}, .frame = thereAndBack({0, 30, 0}, 30, 0.9),
                     .seconds = 3.1, .outcome = Outcome::Carried, .end = {}}),
    [](const auto& test) { return std::string(test.param.name); });

// A part a script moves into a character standing on the floor: from the side it pushes the
// character ahead; from above it passes over the character, which stays standing on the floor,
// pressed, and walks out from under it.
TEST(Characters, PartsMovedIntoAStandingCharacter) {
    struct Into {
        const char* name;
        Vec3 size, centre, velocity;
        double seconds;
    };
    for (const Into& c : {Into{"a door slid into it", {1, 8, 6}, {-4, 4, 0}, {5, 0, 0}, 1.5},
                          Into{"a part lowered onto it", {10, 1, 10}, {0, 8, 0}, {0, -5, 0}, 1.3}}) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene;
        scene.floor(0);
        auto part = scene.add(c.size, c.centre, true);
        Character character(scene, Vec3{0, 0, 0});
        scene.run(0.5);
        ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
        character.states.clear();
        double behind = -1, highest = 0;  // how far the part's near face passed the capsule's near side
        const int steps = static_cast<int>(c.seconds / kStep + 0.5);
        for (int i = 1; i <= steps; ++i) {
            part->setCFrame(CFrame::fromPosition(c.centre + c.velocity * (i * kStep)));
            scene.world.step(kStep);
            const Vec3 feet = character.feet();
            const Vec3 at = part->drawnFrame().position;
            highest = std::max(highest, feet.y);
            if (c.velocity.x > 0) behind = std::max(behind, (at.x + c.size.x / 2) - (feet.x - 1));
            EXPECT_TRUE(scene.world.isGrounded(*character.humanoid)) << i;
        }
        EXPECT_LT(highest, 0.05) << "never lifted off the floor";
        for (const std::string& state : character.states) EXPECT_NE(state, "Enum.HumanoidStateType.Freefall");
        if (c.velocity.x > 0) {
            EXPECT_GT(character.feet().x, 3) << "pushed ahead";
            EXPECT_LT(behind, 0.15) << "never past the door's face by more than a step's move";
        } else {
            // Pressed under it: out from under it, it stands free.
            character.humanoid->move(Vec3{1, 0, 0}, false);
            scene.run(1);
            EXPECT_GT(character.feet().x, 10);
            character.humanoid->move(Vec3{0, 0, 0}, false);
            scene.run(0.2);
            EXPECT_NEAR(character.feet().y, 0, 0.05);
            EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
            EXPECT_EQ(character.humanoid->state, HumanoidStateType::Running);
        }
    }
}

// A part that meets a standing character where a short way leads out of it: the character steps
// out by itself, level or up onto a top no higher than a step, and so never walks through it, stands
// in it or lets it pass through its body. A loose part pushed into it by an anchored part pushes it
// ahead.
TEST(Characters, StepsOutOfPartsItCanLeave) {
    struct Meet {
        const char* name;
        std::function<void(PhysicsScene&, std::vector<std::shared_ptr<Part>>&)> build;
        std::function<void(std::vector<std::shared_ptr<Part>>&, double t)> move;  // t seconds in
        double seconds;
        Vec3 walk;  // walked along once the move is over, for a second
        // Checked each step: whether the character is where it should never be.
        std::function<bool(const std::vector<std::shared_ptr<Part>>&, const Vec3& feet)> wrong;
        std::function<bool(const std::vector<std::shared_ptr<Part>>&, const Vec3& feet)> ends;
    };
    const auto slid = [](Vec3 from, Vec3 velocity) {
        return [=](std::vector<std::shared_ptr<Part>>& parts, double t) {
            parts[0]->setCFrame(CFrame::fromPosition(from + velocity * t));
        };
    };
    const auto inside = [](const Part& part, const Vec3& feet, double margin) {
        const Vec3 at = part.drawnFrame().position, half = part.Size * 0.5;
        return std::abs(feet.x - at.x) < half.x && std::abs(feet.z - at.z) < half.z && feet.y < at.y + half.y - margin &&
               feet.y > at.y - half.y;
    };
    for (const Meet& c : {
             // 12 x 8 x 1, across the character's way, its near face 0.5 past the capsule's middle.
             Meet{"a gate lowered onto its edge, walked into",
                  [](PhysicsScene& scene, auto& parts) { parts.push_back(scene.add(Vec3{12, 8, 1}, Vec3{0, 12, 1}, true)); },
                  slid({0, 12, 1}, {0, -10, 0}), 0.8, {0, 0, 1},
                  [](const auto&, const Vec3& feet) { return feet.z > 0.1; },
                  [](const auto&, const Vec3& feet) { return feet.z < -0.45 && feet.z > -0.6; }},
             Meet{"a plate slid into its feet",
                  [](PhysicsScene& scene, auto& parts) { parts.push_back(scene.add(Vec3{6, 0.4, 6}, Vec3{-4.5, 0.2, 0}, true)); },
                  slid({-4.5, 0.2, 0}, {5, 0, 0}), 1.8, {},
                  [&inside](const auto& parts, const Vec3& feet) { return inside(*parts[0], feet, 0.05); },
                  // On it, or pushed ahead of it.
                  [](const auto& parts, const Vec3& feet) {
                      return std::abs(feet.y - 0.4) < 0.05 || feet.x > parts[0]->CFrame.position.x + 3;
                  }},
             Meet{"a crate pushed into it by an anchored part",
                  [](PhysicsScene& scene, auto& parts) {
                      parts.push_back(scene.add(Vec3{1, 4, 6}, Vec3{-4.6, 2, 0}, true));
                      parts.push_back(scene.add(Vec3{2, 2, 2}, Vec3{-3, 1, 0}));
                  },
                  slid({-4.6, 2, 0}, {5, 0, 0}), 2, {},
                  [](const auto& parts, const Vec3& feet) { return feet.x - parts[1]->CFrame.position.x < 1.7; },
                  [](const auto&, const Vec3& feet) { return feet.x > 5; }},
             // Set over its head (its underside 1 stud into it) reaching 1.5 studs past its middle,
             // then made narrower where it stands, to 0.3 studs past it: it steps out of the part
             // as it is now.
             Meet{"a ceiling over its head made narrower, leaving a short way out",
                  [](PhysicsScene& scene, auto& parts) { parts.push_back(scene.add(Vec3{12.2, 1, 10}, Vec3{4.6, 50, 0}, true)); },
                  [](std::vector<std::shared_ptr<Part>>& parts, double t) {
                      if (t < 0.05) parts[0]->setCFrame(CFrame::fromPosition({4.6, 4.5, 0}));
                      if (t > 0.5 && parts[0]->Size.x > 9) parts[0]->setSize(Vec3{8.6, 1, 10});
                  },
                  1, {},
                  [](const auto&, const Vec3& feet) { return feet.y > 0.05; },
                  [](const auto&, const Vec3& feet) { return feet.x < -0.65 && feet.x > -0.8; }},
         }) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene;
        scene.floor(0);
        std::vector<std::shared_ptr<Part>> parts;
        c.build(scene, parts);
        Character character(scene, Vec3{0, 0, 0});
        scene.run(0.5);
        ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
        int wrong = 0;
        const int steps = static_cast<int>(c.seconds / kStep + 0.5);
        for (int i = 1; i <= steps + 60; ++i) {
            if (i <= steps) c.move(parts, i * kStep);
            if (i == steps + 1) character.humanoid->move(c.walk, false);
            scene.world.step(kStep);
            if (c.wrong(parts, character.feet())) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(c.ends(parts, character.feet())) << character.feet().x << " " << character.feet().y << " " << character.feet().z;
    }
}

// A character that parts press (they overlap it and there is no room to push it out), then walked
// or made to jump: its own moves never take it deeper into what presses it, nor through it; it
// walks away from a part that has passed its middle and stopped, and out from under one; where
// there is no room at all it stays where it is. However large its WalkSpeed or JumpPower, it goes
// through no part.
using Build = std::function<void(PhysicsScene&, std::vector<std::shared_ptr<Part>>&)>;
using Where = std::function<bool(const std::vector<std::shared_ptr<Part>>&, const Vec3& feet)>;

struct PressedMove {
    const char* name;
    Build build;  // the parts over a baseplate whose top is at 0; the character stands at `feet`
    std::function<void(std::vector<std::shared_ptr<Part>>&, double t)> move;  // t seconds in
    double moveSeconds;
    Vec3 walk;  // walked along once the move is over, for walkSeconds
    double walkSeconds;
    double least, most;  // how far the feet go along the walk meanwhile
    Where wrong;         // checked each step from the start: where the character should never be
    Vec3 feet{};
    std::function<void(Humanoid&)> set = nullptr;  // before the walk (and its jump)
    bool jump = false;                             // jumps as the walk starts
    Where ends = nullptr;                          // checked at the end, where given
};

void PrintTo(const PressedMove& c, std::ostream* out) { *out << c.name; }

class CharactersPressedByParts : public ::testing::TestWithParam<PressedMove> {};

TEST_P(CharactersPressedByParts, MoveOnlyOutOfThem) {
    const PressedMove& c = GetParam();
    PhysicsScene scene;
    scene.add(Vec3{400, 4, 400}, Vec3{0, -2, 0}, true);
    std::vector<std::shared_ptr<Part>> parts;
    c.build(scene, parts);
    Character character(scene, c.feet);
    scene.run(0.5);
    ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
    int wrong = 0;
    const auto check = [&](int step) {
        if (c.wrong(parts, character.feet())) {
            if (wrong == 0) ADD_FAILURE() << "first at step " << step << ": " << character.feet().x << " " << character.feet().y << " " << character.feet().z;
            ++wrong;
        }
    };
    const int moving = static_cast<int>(c.moveSeconds / kStep + 0.5);
    for (int i = 1; i <= moving; ++i) {
        c.move(parts, i * kStep);
        scene.world.step(kStep);
        check(i);
    }
    if (c.set) c.set(*character.humanoid);
    const Vec3 from = character.feet();
    character.humanoid->move(c.walk, false);
    character.humanoid->Jump = c.jump;
    double farthest = 0;
    const int walking = static_cast<int>(c.walkSeconds / kStep + 0.5);
    for (int i = 1; i <= walking; ++i) {
        scene.world.step(kStep);
        check(moving + i);
        farthest = std::max(farthest, (character.feet() - from).dot(c.walk));
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(farthest, c.least) << "walked along";
    EXPECT_LE(farthest, c.most) << "never farther";
    if (c.ends) {
        EXPECT_TRUE(c.ends(parts, character.feet())) << character.feet().x << " " << character.feet().y << " " << character.feet().z;
    }
}

// Moves part `index` from `from` at `velocity` for `seconds`, keeping its rotation.
std::function<void(std::vector<std::shared_ptr<Part>>&, double)> slidePart(size_t index, CFrame from, Vec3 velocity,
                                                                           double seconds) {
    return [=](std::vector<std::shared_ptr<Part>>& parts, double t) {
        CFrame frame = from;
        frame.position = from.position + velocity * std::min(t, seconds);
        parts[index]->setCFrame(frame);
    };
}

// An anchored part of `size` at `frame`.
std::shared_ptr<Part> anchored(PhysicsScene& scene, const Vec3& size, const CFrame& frame) {
    auto part = scene.add(size, frame.position, true);
    part->setCFrame(frame);
    return part;
}

// A 12-stud cube turned 45 degrees about z, its lower corner on the floor at x = 5: its face
// x + y = 5 cuts 0.29 studs into the head of a character standing at the origin.
const CFrame kTiltedCube{CFrame::fromAxisAngle({0, 0, 1}, std::numbers::pi / 4).rotation, Vec3{5, 6 * std::numbers::sqrt2, 0}};

// A slab 4 studs thick tilted 10 degrees about z, its underside the plane through (0, 24, 0) rising
// towards +x.
const double kSlab = 10 * std::numbers::pi / 180;
const Vec3 kSlabOut{std::sin(kSlab), -std::cos(kSlab), 0};  // its underside's normal
const CFrame kSlabFrame{CFrame::fromAxisAngle({0, 0, 1}, kSlab).rotation, Vec3{0, 24, 0} - kSlabOut * 2};

// Whether the feet are under the top of the lift that is parts[0] (1 stud thick).
bool underTheLift(const std::vector<std::shared_ptr<Part>>& parts, const Vec3& feet) {
    return feet.y < parts[0]->drawnFrame().position.y + 0.5 - 0.05;
}

// A ceiling 1 stud thick tilted as the slab, its underside through (0, 23.5, 0).
const CFrame kThinCeilingFrame{CFrame::fromAxisAngle({0, 0, 1}, kSlab).rotation, Vec3{0, 23.5, 0} - kSlabOut * 0.5};

// A closed box: inside x and z from -5 to 5 and y from 0 to 8, walls and roof 2 studs thick.
void closedBox(PhysicsScene& scene, std::vector<std::shared_ptr<Part>>& parts) {
    parts.push_back(scene.add(Vec3{14, 2, 14}, Vec3{0, 9, 0}, true));
    parts.push_back(scene.add(Vec3{2, 10, 14}, Vec3{-6, 4, 0}, true));
    parts.push_back(scene.add(Vec3{2, 10, 14}, Vec3{6, 4, 0}, true));
    parts.push_back(scene.add(Vec3{10, 10, 2}, Vec3{0, 4, -6}, true));
    parts.push_back(scene.add(Vec3{10, 10, 2}, Vec3{0, 4, 6}, true));
}
bool outOfTheBox(const std::vector<std::shared_ptr<Part>>&, const Vec3& feet) {
    return std::abs(feet.x) > 4.05 || std::abs(feet.z) > 4.05 || feet.y < -0.05 || feet.y + 5 > 8.05;
}

// A fixed wall whose face is at x = 2, and a wall `thickness` thick sliding along x from -3 until
// it is flush with it; the character stands at the origin.
PressedMove wallFlushBehind(const char* name, double thickness) {
    return PressedMove{name,
                       [thickness](PhysicsScene& scene, auto& parts) {
                           parts.push_back(scene.add(Vec3{thickness, 10, 20}, Vec3{-3 - thickness / 2, 5, 0}, true));
                           parts.push_back(scene.add(Vec3{2, 10, 20}, Vec3{3, 5, 0}, true));
                       },
                       slidePart(0, CFrame::fromPosition({-3 - thickness / 2, 5, 0}), {5, 0, 0}, 1), 1.2, {-1, 0, 0}, 1, 5, 20,
                       [](const auto&, const Vec3& feet) { return feet.x + 1 > 2.05; }};
}

// A huge WalkSpeed or JumpPower, walked along `walk` (and jumping where `jump`): in the closed box
// it stays in (walking, it reaches the wall); on the baseplate it never goes below it (a jump comes
// down in 22 s); either way it ends standing on the floor.
PressedMove hugeSpeed(const char* name, bool inABox, double walkSpeed, double jumpPower, Vec3 walk, bool jump) {
    const bool walks = walk.length() > 0;
    const Build build = inABox ? Build(closedBox) : Build([](PhysicsScene&, auto&) {});
    const Where wrong = inABox ? Where(outOfTheBox) : Where([](const auto&, const Vec3& feet) { return feet.y < -0.05; });
    return PressedMove{name, build, [](auto&, double) {}, 0, walk, inABox ? 2.0 : 22.0, walks ? 3.9 : -1, walks ? 5.7 : 1,
                       wrong, {}, [=](Humanoid& humanoid) {
                           humanoid.WalkSpeed = walkSpeed;
                           humanoid.JumpPower = jumpPower;
                       },
                       jump,
                       // Down again, standing on the floor of the box or on the baseplate.
                       [](const auto&, const Vec3& feet) { return std::abs(feet.y) < 0.05; }};
}

INSTANTIATE_TEST_SUITE_P(
    Characters, CharactersPressedByParts,
    ::testing::Values(
        // Lowered at 10 studs/s until its sloping face cuts 0.3 studs into the head, then walked
        // into for 3 s: the top of the capsule never nearer the face.
        PressedMove{"ACubeTilted45LoweredOntoItsHeadWalkedInto",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(anchored(scene, Vec3{12, 12, 12}, CFrame{kTiltedCube.rotation, kTiltedCube.position + Vec3{0, 6, 0}}));
                    },
                    slidePart(0, CFrame{kTiltedCube.rotation, kTiltedCube.position + Vec3{0, 6, 0}}, {0, -10, 0}, 0.6), 0.8,
                    {1, 0, 0}, 3, -1, 0.05,
                    [](const auto&, const Vec3& feet) { return (feet.x + feet.y + 4 - 5) / std::numbers::sqrt2 > -0.707 + 0.05; }},
        PressedMove{"ACubeTilted45LoweredOntoItsHeadWalkedAwayFrom",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(anchored(scene, Vec3{12, 12, 12}, CFrame{kTiltedCube.rotation, kTiltedCube.position + Vec3{0, 6, 0}}));
                    },
                    slidePart(0, CFrame{kTiltedCube.rotation, kTiltedCube.position + Vec3{0, 6, 0}}, {0, -10, 0}, 0.6), 0.8,
                    {-1, 0, 0}, 1, 10, 20,
                    [](const auto&, const Vec3& feet) { return (feet.x + feet.y + 4 - 5) / std::numbers::sqrt2 > -0.707 + 0.05; }},
        // Carried up 10 studs by a 14 x 1 x 14 lift into a ceiling 40 studs wide, which its
        // underside 2.5 over the lift's top presses 2.5 studs into: walked out from under it, over
        // the lift's edge.
        PressedMove{"ALiftIntoAWideCeilingWalkedOut",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true));
                        parts.push_back(scene.add(Vec3{40, 2, 40}, Vec3{0, 23.5, 0}, true));
                    },
                    slidePart(0, CFrame::fromPosition({0, 9.5, 0}), {0, 10, 0}, 1), 1.2, {0.6, 0, 0.8}, 1, 5, 20,
                    [](const auto&, const Vec3& feet) { return feet.y + 5 - 22.5 > 2.55; }, {0, 10, 0}},
        // Carried up 10 studs by a 14 x 1 x 14 lift until the slab's underside presses the head 1
        // stud: walked towards the slab's low side it stops; towards its high side it walks away.
        PressedMove{"ALiftIntoASlabTilted10WalkedToItsLowSide",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true));
                        parts.push_back(anchored(scene, Vec3{60, 4, 60}, kSlabFrame));
                    },
                    slidePart(0, CFrame::fromPosition({0, 9.5, 0}), {0, 10, 0}, 1), 1.2, {-1, 0, 0}, 3, -1, 0.05,
                    [](const auto&, const Vec3& feet) {
                        const Vec3 top = feet + Vec3{0, 4, 0} - Vec3{0, 24, 0};
                        return 1 - (top.x * kSlabOut.x + top.y * kSlabOut.y) > 1.05;
                    },
                    {0, 10, 0}},
        PressedMove{"ALiftIntoASlabTilted10WalkedToItsHighSide",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true));
                        parts.push_back(anchored(scene, Vec3{60, 4, 60}, kSlabFrame));
                    },
                    slidePart(0, CFrame::fromPosition({0, 9.5, 0}), {0, 10, 0}, 1), 1.2, {1, 0, 0}, 0.5, 5, 20,
                    [](const auto&, const Vec3& feet) {
                        const Vec3 top = feet + Vec3{0, 4, 0} - Vec3{0, 24, 0};
                        return 1 - (top.x * kSlabOut.x + top.y * kSlabOut.y) > 1.05;
                    },
                    {0, 10, 0}},
        // The same slab: jumping, it slides along the underside, never deeper into it.
        PressedMove{"ALiftIntoASlabTilted10Jumps",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true));
                        parts.push_back(anchored(scene, Vec3{60, 4, 60}, kSlabFrame));
                    },
                    slidePart(0, CFrame::fromPosition({0, 9.5, 0}), {0, 10, 0}, 1), 1.2, {}, 1.5, -1, 1,
                    [](const auto& parts, const Vec3& feet) {
                        const Vec3 top = feet + Vec3{0, 4, 0} - Vec3{0, 24, 0};
                        return 1 - (top.x * kSlabOut.x + top.y * kSlabOut.y) > 1.05 || underTheLift(parts, feet);
                    },
                    {0, 10, 0}, nullptr, true},
        // Carried 12 studs up into a ceiling 1 stud thick tilted 10 degrees until its underside is
        // 1.5 over the feet at the character's middle, past which its way out is still down: walked
        // to its low side, it stops where it would go deeper; to its high side it walks away.
        PressedMove{"ALiftIntoAThinTiltedCeilingPastItsMiddleWalkedToItsLowSide",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true));
                        parts.push_back(anchored(scene, Vec3{60, 1, 60}, kThinCeilingFrame));
                    },
                    slidePart(0, CFrame::fromPosition({0, 9.5, 0}), {0, 10, 0}, 1.2), 1.4, {-1, 0, 0}, 2, -1, 0.05,
                    underTheLift, {0, 10, 0}},
        PressedMove{"ALiftIntoAThinTiltedCeilingPastItsMiddleWalkedToItsHighSide",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true));
                        parts.push_back(anchored(scene, Vec3{60, 1, 60}, kThinCeilingFrame));
                    },
                    slidePart(0, CFrame::fromPosition({0, 9.5, 0}), {0, 10, 0}, 1.2), 1.4, {1, 0, 0}, 0.3, 3, 20,
                    underTheLift, {0, 10, 0}},
        wallFlushBehind("AWall02FlushBehindItWalkedAwayFrom", 0.2),
        wallFlushBehind("AWall05FlushBehindItWalkedAwayFrom", 0.5),
        wallFlushBehind("AWall1FlushBehindItWalkedAwayFrom", 1),
        // A corridor 2.2 studs wide along x, closed at x = 3; a plate pushes the character to its
        // end and goes on until flush with it; then walked out.
        PressedMove{"APlateAtTheEndOfADeadEndWalkedOutOf",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{0.2, 10, 2.1}, Vec3{-3, 5, 0}, true));
                        parts.push_back(scene.add(Vec3{1, 10, 2.2}, Vec3{3.5, 5, 0}, true));
                        parts.push_back(scene.add(Vec3{30, 10, 1}, Vec3{-11, 5, 1.6}, true));
                        parts.push_back(scene.add(Vec3{30, 10, 1}, Vec3{-11, 5, -1.6}, true));
                    },
                    slidePart(0, CFrame::fromPosition({-3, 5, 0}), {5, 0, 0}, 5.9 / 5), 1.4, {-1, 0, 0}, 2, 10, 40,
                    [](const auto&, const Vec3& feet) { return feet.x + 1 > 3.05 || std::abs(feet.z) > 0.15; }},
        // Two walls closing on it from both sides to 1.6 studs apart: no room, it stays, and walks
        // neither way.
        PressedMove{"TwoWallsClosedOnIt",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(scene.add(Vec3{1, 10, 10}, Vec3{-3, 5, 0}, true));
                        parts.push_back(scene.add(Vec3{1, 10, 10}, Vec3{3, 5, 0}, true));
                    },
                    [](auto& parts, double time) {
                        const double along = 5 * std::min(time, 1.7 / 5);
                        parts[0]->setCFrame(CFrame::fromPosition({-3 + along, 5, 0}));
                        parts[1]->setCFrame(CFrame::fromPosition({3 - along, 5, 0}));
                    },
                    0.5, {-1, 0, 0}, 1, -1, 0.05, [](const auto&, const Vec3& feet) { return std::abs(feet.x) > 0.05; }},
        // A wall turned 45 degrees pushes it into the corner it makes with a fixed wall (face at
        // x = 2): it slides out along the fixed wall, ahead of the corner.
        PressedMove{"AWallPressingItIntoACorner",
                    [](PhysicsScene& scene, auto& parts) {
                        parts.push_back(anchored(scene, Vec3{1, 10, 30},
                                                 CFrame{CFrame::fromAxisAngle({0, 1, 0}, -std::numbers::pi / 4).rotation, Vec3{-3.18, 5, -0.35}}));
                        parts.push_back(scene.add(Vec3{2, 10, 60}, Vec3{3, 5, 0}, true));
                    },
                    slidePart(0, CFrame{CFrame::fromAxisAngle({0, 1, 0}, -std::numbers::pi / 4).rotation, Vec3{-3.18, 5, -0.35}},
                              {5, 0, 0}, 2),
                    2, {}, 0, -1, 1,
                    [](const auto& parts, const Vec3& feet) {
                        // Into the fixed wall, or more than a step's move into the sliding one.
                        const Vec3 face = parts[0]->CFrame.position + Vec3{0.5, 0, 0.5} / std::numbers::sqrt2;
                        const double out = ((feet - face).x + (feet - face).z) / std::numbers::sqrt2;
                        return feet.x + 1 > 2.05 || out < 1 - 0.15;
                    },
                    {}, nullptr, false,
                    // Ahead of the corner, which is at z = 7.6 once the wall has moved 10 studs.
                    [](const auto&, const Vec3& feet) { return feet.z > 7.5 && std::abs(feet.y) < 0.05; }},
        // Huge speeds in a closed box with 2-stud walls and roof, and on the baseplate.
        hugeSpeed("WalkSpeed1e22InABox", true, 1e22, 50, {1, 0, 0}, false),
        hugeSpeed("WalkSpeed3e38InABox", true, 3e38, 50, {0.6, 0, 0.8}, false),
        hugeSpeed("JumpPower1e22InABox", true, 16, 1e22, {0, 0, 0}, true),
        hugeSpeed("JumpPower3e38InABox", true, 16, 3e38, {0, 0, 0}, true),
        hugeSpeed("BothHugeInABox", true, 3e38, 3e38, {1, 0, 0}, true),
        hugeSpeed("JumpPower1e22OnABaseplate", false, 16, 1e22, {0, 0, 0}, true),
        hugeSpeed("JumpPower3e38OnABaseplate", false, 16, 3e38, {0, 0, 0}, true)),
    [](const auto& test) { return std::string(test.param.name); });

// A part that appears where a character stands, made there or set there at once: one at its feet
// that reaches under them lifts it onto its top, whatever is over it (its own platform set a little
// higher, a slab made around its feet), and so does a slab made lying on its floor whose top is
// below its middle; any other leaves it standing where it stands, pressed (a higher slab, a ceiling
// made through its chest), or, over most of it, pushes it down out of itself (its platform set 4
// higher), from where it drops.
TEST(Characters, PartsThatAppearWhereItStands) {
    struct Appear {
        const char* name;
        double ground;  // the top of the platform it stands on; the baseplate's (0) where 0
        std::function<void(PhysicsScene&, Part* platform, Character&)> appear;
        double end;  // where its feet end
        bool drops = false;
    };
    const auto raised = [](double by) {
        return [by](PhysicsScene&, Part* platform, Character&) {
            platform->setCFrame(CFrame::fromPosition(platform->CFrame.position + Vec3{0, by, 0}));
        };
    };
    const auto made = [](Vec3 size, Vec3 centre) {
        return [=](PhysicsScene& scene, Part*, Character&) { scene.add(size, centre, true); };
    };
    for (const Appear& c :
         {Appear{"its platform set 2 higher", 10, raised(2), 12}, Appear{"its platform set 3 higher", 10, raised(3), 13},
          Appear{"its platform set 4 higher", 10, raised(4), 0, true},
          Appear{"a slab made around its feet, reaching under them", 0, made({6, 1, 6}, {0, 0, 0}), 0.5},
          Appear{"a slab made lying on its floor, no higher than a step", 0, made({6, 1, 6}, {0, 0.5, 0}), 1},
          Appear{"a slab made lying on its floor, higher than a step", 0, made({6, 1.9, 6}, {0, 0.95, 0}), 1.9},
          Appear{"a slab made lying on its floor, its top over its middle", 0, made({6, 3, 6}, {0, 1.5, 0}), 0},
          Appear{"a ceiling made through its chest", 0, made({10, 1, 10}, {0, 2.5, 0}), 0},
          // Set onto a floor made in the same frame, under an overhang that reaches into its head.
          Appear{"set onto a new floor under an overhang", 0,
                 [](PhysicsScene& scene, Part*, Character& character) {
                     scene.add(Vec3{8, 1, 8}, Vec3{0, 29.5, 0}, true);
                     character.root->setCFrame(CFrame::fromPosition(Vec3{0, 33, 0}));
                 },
                 30}}) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene;
        scene.floor(0);
        std::shared_ptr<Part> platform;
        if (c.ground > 0) platform = scene.add(Vec3{14, 1, 14}, Vec3{0, c.ground - 0.5, 0}, true);
        scene.add(Vec3{8, 1, 8}, Vec3{0, 34.5, 0}, true);  // the overhang, its underside 4 over the new floor
        Character character(scene, Vec3{0, c.ground, 0});
        scene.run(0.5);
        ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
        character.states.clear();
        c.appear(scene, platform.get(), character);
        // The part gets its body, or is set, as the first step ends; the character set with it is
        // in the air until it lands in the second.
        scene.run(2 * kStep);
        character.states.clear();
        double lowest = std::numeric_limits<double>::infinity();
        for (int i = 0; i < 90; ++i) {
            scene.world.step(kStep);
            lowest = std::min(lowest, character.feet().y);
        }
        EXPECT_NEAR(character.feet().y, c.end, 0.05);
        EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
        EXPECT_EQ(character.humanoid->state, HumanoidStateType::Running);
        if (!c.drops) {
            EXPECT_GT(lowest, c.end - 0.05) << "never inside or under the part at its feet";
            for (const std::string& state : character.states) EXPECT_NE(state, "Enum.HumanoidStateType.Freefall");
        }
    }
}

// A lift rising at 40 studs/s that stops colliding for three steps has risen 2 studs around the
// legs of the character on it when it collides again: it came from below, and lifts the character
// back onto its top (its underside is over the feet by then).
TEST(Characters, ALiftRisingIntoItFromBelowLiftsItOntoItsTop) {
    PhysicsScene scene;
    scene.floor(0);
    auto lift = scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true);
    Character character(scene, Vec3{0, 10, 0});
    scene.run(0.5);
    ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
    for (int i = 1; i <= 60; ++i) {
        lift->setCFrame(CFrame::fromPosition(Vec3{0, 9.5 + 40 * i * kStep, 0}));
        if (i == 30 || i == 33) {
            lift->CanCollide = i == 33;
            lift->markChanged(ChangeFlags);
        }
        scene.world.step(kStep);
    }
    scene.run(0.5);
    EXPECT_NEAR(character.feet().y, lift->CFrame.position.y + 0.5, 0.05);
    EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
}

// A loose part that a script sets somewhere else at once leaves the character standing on it where
// it was, as an anchored part's jump does.
TEST(Characters, ALooseGroundSetElsewhereLeavesTheCharacterBehind) {
    PhysicsScene scene;
    scene.floor(0);
    auto crate = scene.add(Vec3{6, 2, 6}, Vec3{0, 1, 0});
    Character character(scene, Vec3{0, 2, 0});
    scene.run(0.5);
    ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
    crate->setCFrame(CFrame::fromPosition(Vec3{40, 1, 0}));
    scene.run(1);
    EXPECT_LT(std::hypot(character.feet().x, character.feet().z), 0.01) << "not carried along";
    EXPECT_NEAR(character.feet().y, 0, 0.05) << "fell to the floor";
}

// A part that takes a freed ground's body id (and, where the allocator gives it the freed memory,
// its address) is not taken for that ground: the character is not carried to it, and falls.
TEST(Characters, ANewBodyWhereAGroundWasFreedIsNotThatGround) {
    PhysicsScene scene;
    scene.floor(0);
    auto platform = scene.add(Vec3{14, 1, 14}, Vec3{0, 9.5, 0}, true);
    Character character(scene, Vec3{0, 10, 0});
    scene.run(0.5);
    ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
    platform->setParent(nullptr);
    platform.reset();
    auto other = scene.add(Vec3{14, 1, 14}, Vec3{50, 9.5, 0}, true);
    scene.world.updateBodies();
    scene.world.step(kStep);
    EXPECT_LT(std::hypot(character.feet().x, character.feet().z), 0.01) << "not carried to the other part";
    scene.run(1);
    EXPECT_LT(std::hypot(character.feet().x, character.feet().z), 0.01);
    EXPECT_NEAR(character.feet().y, 0, 0.05) << "fell to the floor";
}

// A character that jumps or walks off an anchored platform a script moves sideways keeps the
// platform's speed in the air, as a part thrown off it would: it lands where the platform has
// taken its place from under it (a jump), or that far along (off the edge).
TEST(Characters, KeepThePlatformsSpeedInTheAir) {
    struct Leave {
        const char* name;
        double speed;
        bool offTheEdge;
    };
    for (const Leave& c : {Leave{"jump at 10 studs/s", 10, false}, Leave{"jump at 30 studs/s", 30, false},
                           Leave{"off the edge at 20 studs/s", 20, true}}) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene;
        scene.add(Vec3{400, 4, 400}, Vec3{0, -2, 0}, true);
        const double top = c.offTheEdge ? 5 : 1;
        const CFrame start = CFrame::fromPosition(Vec3{0, top - 0.5, -100});
        auto platform = scene.add(Vec3{14, 1, 60}, start.position, true);
        Character character(scene, Vec3{c.offTheEdge ? 5.0 : 0.0, top, -100});
        scene.run(0.5);
        ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
        // The platform moves along z; the character leaves it after a second of riding.
        double t = 0, leftAt = -1, landedAt = -1;
        Vec3 left, landed, platformLeft;
        for (int i = 1; i <= 240 && landedAt < 0; ++i) {
            t = i * kStep;
            platform->setCFrame(start * CFrame::fromPosition(Vec3{0, 0, c.speed * t}));
            if (i == 60) {
                if (c.offTheEdge) {
                    character.humanoid->move(Vec3{1, 0, 0}, false);
                } else {
                    character.humanoid->Jump = true;
                }
            }
            scene.world.step(kStep);
            const bool grounded = scene.world.isGrounded(*character.humanoid);
            if (i >= 60 && !grounded && leftAt < 0) {
                leftAt = t;
                left = character.feet();
                platformLeft = platform->CFrame.position;
                // It leaves at the platform's speed, not twice it.
                if (!c.offTheEdge) {
                    EXPECT_NEAR(character.root->AssemblyLinearVelocity.z, c.speed, 1);
                }
            }
            if (leftAt >= 0 && grounded && t > leftAt + 0.05) {
                landedAt = t;
                landed = character.feet();
            }
        }
        ASSERT_GE(leftAt, 0);
        ASSERT_GE(landedAt, 0);
        const double along = landed.z - left.z;
        const double expected = c.speed * (landedAt - leftAt);
        if (c.offTheEdge) {
            EXPECT_GT(along, 0.8 * expected) << "carried on at the platform's speed while it falls";
        } else {
            // Back on the platform at the place it left.
            const double onPlatform = (landed.z - platform->CFrame.position.z) - (left.z - platformLeft.z);
            EXPECT_LT(std::fabs(onPlatform), 1.0) << along << " studs in " << landedAt - leftAt << " s";
        }
    }
}

// What a character runs into in the air takes the speed it kept into that part away: past the end
// of a wall it was carried into, it does not shoot on. And it keeps no more than a carried move's
// speed, however fast the point of a turntable it leaves moves.
TEST(Characters, KeptSpeedStopsAtWhatItHitsAndHasALimit) {
    {
        SCOPED_TRACE("a wall");
        PhysicsScene scene;
        scene.add(Vec3{400, 4, 400}, Vec3{0, -2, 0}, true);
        constexpr double kWallFace = 4, kRadius = 1;
        // Its end at z = 5: walking along z in the air, the character clears it after hitting it.
        scene.add(Vec3{1, 40, 30}, Vec3{kWallFace + 0.5, 20, -10}, true);
        const CFrame start = CFrame::fromPosition(Vec3{-8, 0.5, 0});
        auto platform = scene.add(Vec3{6, 1, 6}, start.position, true);
        Character character(scene, Vec3{-8, 1, 0});
        scene.run(0.5);
        ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
        double farthest = -100, cleared = -100;
        for (int i = 1; i <= 90; ++i) {
            if (platform->parent()) platform->setCFrame(start * CFrame::fromPosition(Vec3{30 * i * kStep, 0, 0}));
            if (i == 6) {
                character.humanoid->Jump = true;
                character.humanoid->move(Vec3{0, 0, 1}, false);
            }
            if (i == 8) platform->setParent(nullptr);
            scene.world.step(kStep);
            farthest = std::max(farthest, character.feet().x);
            if (character.feet().z > 6) cleared = std::max(cleared, character.feet().x);
        }
        ASSERT_GT(cleared, 0) << "it walked past the wall's end";
        EXPECT_LT(farthest, kWallFace - kRadius + 0.1) << "stopped by the wall and not driven on past its end";
    }
    {
        SCOPED_TRACE("a fast turntable");
        PhysicsScene scene;
        scene.add(Vec3{2000, 4, 2000}, Vec3{0, -2, 0}, true);
        auto table = scene.add(Vec3{100, 1, 100}, Vec3{0, 0.5, 0}, true);
        Character character(scene, Vec3{45, 1, 0});
        scene.run(0.5);
        ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
        double fastest = 0;
        bool jumped = false;
        for (int i = 1; i <= 120; ++i) {
            // Three turns a second: 850 studs/s at the character's radius.
            table->setCFrame(CFrame::fromPosition(Vec3{0, 0.5, 0}) * CFrame::fromAxisAngle(Vec3{0, 1, 0}, 6 * 3.14159265 * i * kStep));
            if (i == 60) character.humanoid->Jump = true;
            scene.world.step(kStep);
            if (i > 60 && !scene.world.isGrounded(*character.humanoid)) {
                jumped = true;
                const Vec3 v = character.root->AssemblyLinearVelocity;
                fastest = std::max(fastest, std::hypot(v.x, v.z));
            }
        }
        ASSERT_TRUE(jumped);
        EXPECT_LE(fastest, 100.5);
    }
}

TEST(Characters, PushesLooseParts) {
    PhysicsScene scene;
    scene.floor(0);
    auto crate = scene.add(Vec3{2, 2, 2}, Vec3{4, 1, 0});
    Character character(scene, Vec3{0, 0, 0});
    character.humanoid->move(Vec3{1, 0, 0}, false);
    scene.run(1.5);
    EXPECT_GT(crate->CFrame.position.x, 6);
}

TEST(Characters, PushesWithNoMoreThanTheirStrength) {
    // On ice a heavy crate barely resists: what moves it is the character's push, which a
    // strength of 500 caps at 500 units of momentum a second.
    PhysicsScene scene;
    scene.floor(0)->Material = 1536;
    auto crate = scene.add(Vec3{4, 4, 4}, Vec3{5, 2, 0});
    crate->Material = 1536;
    const double mass = crate->mass();
    Character character(scene, Vec3{0, 0, 0});
    scene.run(0.5);
    ASSERT_NEAR(crate->CFrame.position.x, 5, 0.01);
    character.humanoid->move(Vec3{1, 0, 0}, false);
    const double seconds = 1.5;
    scene.run(seconds);
    const double momentum = mass * crate->AssemblyLinearVelocity.x;
    EXPECT_GT(crate->CFrame.position.x, 6) << "pushed";
    EXPECT_GT(momentum, 0.3 * 500 * seconds) << "by about its strength, less the ice's friction";
    EXPECT_LT(momentum, 500 * seconds);
    EXPECT_LT(character.feet().x, 3 + seconds * 8) << "held back by the crate";
}

TEST(Characters, HealthDeathAndBrokenJoints) {
    PhysicsScene scene;
    scene.floor(0);
    Character character(scene, Vec3{0, 0, 0});
    int died = 0;
    character.humanoid->Died.add([&](const std::vector<Value>&) { ++died; });
    scene.run(0.2);
    ASSERT_TRUE(scene.world.isGrounded(*character.humanoid));
    character.humanoid->setHealth(std::nan(""));
    EXPECT_EQ(character.humanoid->Health, 100) << "NaN is ignored";
    character.humanoid->setMaxHealth(std::nan(""));
    EXPECT_EQ(character.humanoid->MaxHealth, 100);
    character.humanoid->setHealth(0);
    EXPECT_EQ(died, 1);
    scene.run(1);
    EXPECT_EQ(died, 1);
    EXPECT_FALSE(scene.world.isGrounded(*character.humanoid)) << "the dead have no controller";
    EXPECT_EQ(character.root->findFirstChild("Motor6D"), nullptr) << "joints broke";
    // The parts fall apart onto the floor, the arm too though it does not collide otherwise.
    EXPECT_FALSE(character.arm->characterPart);
    EXPECT_GT(character.arm->CFrame.position.y, 0);
    EXPECT_LT(character.root->CFrame.position.y, 2);
    EXPECT_GT(character.root->CFrame.position.y, 0);
}

TEST(Characters, PartsLeavingARigAreSimulatedAgain) {
    PhysicsScene scene;
    scene.floor(0);
    Character character(scene, Vec3{0, 0, 0});
    auto hat = scene.add(Vec3{1, 1, 1}, Vec3{0, 6, 0});
    hat->setParent(character.model);
    scene.run(0.2);
    EXPECT_TRUE(hat->characterPart);
    EXPECT_NEAR(hat->CFrame.position.y, 6, 1e-9) << "a rig part stays where it is put";
    hat->setParent(scene.workspace.shared_from_this());
    hat->setCFrame(CFrame::fromPosition(Vec3{10, 6, 0}));
    scene.run(0.5);
    EXPECT_FALSE(hat->characterPart);
    EXPECT_NEAR(hat->CFrame.position.y, 0.5, 0.05) << "dropped, it falls";
    // A new root part gets the controller.
    auto oldRoot = character.root;
    auto newRoot = scene.add(Vec3{2, 2, 1}, Vec3{20, 3, 0});
    oldRoot->setName("OldRoot");
    newRoot->setName("HumanoidRootPart");
    newRoot->setParent(character.model);
    character.humanoid->move(Vec3{0, 0, 1}, false);
    scene.run(0.5);
    EXPECT_NEAR(newRoot->CFrame.position.z, 8, 0.5);
    character.humanoid->move(Vec3{0, 0, 0}, false);
    character.humanoid->destroy();
    scene.run(0.5);
    EXPECT_FALSE(character.root->characterPart) << "without its humanoid the rig is no rig";
    EXPECT_NEAR(character.root->CFrame.position.y, 1, 0.05);
}

TEST(Characters, FallHeightAndFilterAndPassingThrough) {
    PhysicsScene scene;
    Character falling(scene, Vec3{0, -490, 0});
    for (int i = 0; i < 120 && falling.humanoid->Health > 0; ++i) scene.world.step(kStep);
    EXPECT_EQ(falling.humanoid->Health, 0);
    EXPECT_FALSE(falling.root->isDestroyed()) << "rig parts are not destroyed by the fall rule";

    PhysicsScene other;
    other.floor(0);
    Character a(other, Vec3{0, 0, 0});
    Character b(other, Vec3{6, 0, 0});
    other.world.characterFilter = [&](const Humanoid& humanoid) { return &humanoid != b.humanoid.get(); };
    b.humanoid->move(Vec3{-1, 0, 0}, false);
    a.humanoid->move(Vec3{1, 0, 0}, false);
    other.run(1);
    EXPECT_GT(a.feet().x, 12) << "characters pass through each other";
    EXPECT_NEAR(b.feet().x, 6, 1e-9) << "refused by the filter: not moved";
}

TEST(Characters, FollowsTheFloorDownSlopesAndSteps) {
    PhysicsScene scene;
    scene.floor(-10);
    // A platform at 4 with a 30 degree ramp down to a step of 0.5 and the floor below.
    scene.add(Vec3{10, 1, 20}, Vec3{0, 3.5, 0}, true);
    const double run = 4 / std::tan(std::numbers::pi / 6);
    auto ramp = std::make_shared<WedgePart>();
    ramp->setSize(Vec3{20, 4, run});
    ramp->setCFrame(CFrame{CFrame::fromAxisAngle(Vec3{0, 1, 0}, -std::numbers::pi / 2).rotation, Vec3{5 + run / 2, 2, 0}});
    ramp->Anchored = true;
    ramp->setParent(scene.workspace.shared_from_this());
    scene.add(Vec3{4, 10, 20}, Vec3{5 + run + 2, -5.5, 0}, true);  // top at -0.5 after the ramp's foot
    Character character(scene, Vec3{0, 4, 0});
    scene.run(0.3);
    character.states.clear();
    character.humanoid->move(Vec3{1, 0, 0}, false);
    for (int i = 0; i < 60 && character.feet().x < 5 + run + 3; ++i) scene.world.step(kStep);
    EXPECT_GT(character.feet().x, 5 + run + 1);
    EXPECT_NEAR(character.feet().y, -0.5, 0.1);
    for (const std::string& state : character.states) EXPECT_NE(state, "Enum.HumanoidStateType.Freefall");
}

TEST(Characters, CeilingsStopJumpsAndJumpWaitsForTheGround) {
    PhysicsScene scene;
    scene.floor(0);
    scene.add(Vec3{20, 1, 20}, Vec3{0, 7.5, 0}, true);  // its underside at 7, 2 above the head
    Character character(scene, Vec3{0, 0, 0});
    scene.run(0.2);
    character.humanoid->Jump = true;
    double top = 0;
    for (int i = 0; i < 60; ++i) {
        scene.world.step(kStep);
        top = std::max(top, character.feet().y);
    }
    EXPECT_LT(top, 2.05);
    EXPECT_GT(top, 1.5);
    EXPECT_NEAR(character.feet().y, 0, 0.05);

    // Set while falling, Jump waits for the ground; PlatformStand holds both walk and jump.
    character.root->setCFrame(CFrame::fromPosition(Vec3{30, 20, 0}));
    scene.world.step(kStep);
    character.humanoid->Jump = true;
    scene.run(0.1);
    EXPECT_TRUE(character.humanoid->Jump);
    scene.run(1.5);
    EXPECT_FALSE(character.humanoid->Jump);
    scene.run(1.5);
    character.humanoid->PlatformStand = true;
    character.humanoid->Jump = true;
    character.humanoid->move(Vec3{1, 0, 0}, false);
    const Vec3 before = character.feet();
    scene.run(0.5);
    EXPECT_NEAR((character.feet() - before).length(), 0, 0.05);
    EXPECT_TRUE(character.humanoid->Jump);
}

TEST(Characters, TeleportsAndRecoversFromOverlaps) {
    PhysicsScene scene;
    scene.floor(0);
    Character character(scene, Vec3{0, 0, 0});
    character.humanoid->move(Vec3{1, 0, 0}, false);
    scene.run(0.5);
    character.humanoid->move(Vec3{0, 0, 0}, false);
    character.root->setCFrame(CFrame::fromPosition(Vec3{-20, 3 - 0.4, 5}));  // feet sunk into the floor
    scene.world.step(kStep);
    EXPECT_NEAR(character.feet().x, -20, 1e-3);
    EXPECT_NEAR(character.feet().z, 5, 1e-3);
    EXPECT_GT(character.feet().y, -0.05) << "pushed out of the floor";
    scene.run(0.5);
    EXPECT_NEAR(character.feet().y, 0, 0.05);
    EXPECT_NEAR(character.feet().x, -20, 1e-3) << "no velocity kept from before";
}

TEST(Characters, StandsOnALooseBlock) {
    PhysicsScene scene;
    scene.floor(0);
    auto block = scene.add(Vec3{6, 2, 6}, Vec3{0, 1, 0});
    block->Material = 512;  // Wood
    Character character(scene, Vec3{0, 2.5, 0});
    scene.run(1);
    EXPECT_NEAR(character.feet().y, 2, 0.05);
    EXPECT_TRUE(scene.world.isGrounded(*character.humanoid));
    EXPECT_EQ(character.humanoid->FloorMaterial, 512);
}

}  // namespace
}  // namespace brivel
