// Humanoid walk requests, MoveTo, jump speed and the values the character controller reports.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Humanoid.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/ScriptError.h"
#include "core/Workspace.h"

namespace brivel {
namespace {

void expectVec(const Vec3& actual, const Vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

TEST(HumanoidWalk, MoveKeepsTheHorizontalRequestAtMostOneLong) {
    struct Case {
        Vec3 request, stored;
    } cases[] = {{{0, 5, -1}, {0, 0, -1}},   {{3, 0, 4}, {0.6, 0, 0.8}}, {{0.3, 0, 0}, {0.3, 0, 0}},
                 {{0, 0, 0}, {0, 0, 0}},     {{NAN, 0, 2}, {0, 0, 1}}};
    for (const Case& c : cases) {
        auto humanoid = std::make_shared<Humanoid>();
        humanoid->move(c.request, false);
        expectVec(humanoid->moveInput, c.stored);
    }
}

TEST(HumanoidWalk, MoveRelativeToTheCamera) {
    auto game = DataModel::create();
    auto model = std::make_shared<Model>();
    model->setParent(game->workspace()->shared_from_this());
    auto humanoid = std::make_shared<Humanoid>();
    humanoid->setParent(model);
    auto camera = game->workspace()->camera();
    camera->CFrame = CFrame::lookAt(Vec3{0, 5, 0}, Vec3{10, 5, 0});  // looking along +X
    humanoid->move(Vec3{0, 0, -1}, true);
    expectVec(humanoid->moveInput, Vec3{1, 0, 0});
    humanoid->move(Vec3{1, 0, 0}, true);
    expectVec(humanoid->moveInput, Vec3{0, 0, 1});
    camera->CFrame = CFrame::lookAt(Vec3{0, 10, 0}, Vec3{0, 0, 0}, Vec3{0, 0, -1});  // straight down
    humanoid->move(Vec3{0, 0, -1}, true);
    expectVec(humanoid->moveInput, Vec3{0, 0, -1});
}

TEST(HumanoidWalk, MoveToAndItsEnd) {
    auto humanoid = std::make_shared<Humanoid>();
    int walkToChanges = 0;
    humanoid->propertyChangedSignal("WalkToPoint")->add([&](const std::vector<Value>&) { ++walkToChanges; });
    humanoid->moveTo(Vec3{1, 2, 3});
    humanoid->moveTo(Vec3{1, 2, 3});
    EXPECT_EQ(walkToChanges, 2) << "fires even when unchanged";
    EXPECT_TRUE(humanoid->moveToActive);
    EXPECT_EQ(humanoid->moveToTimeLeft, 8.0);
    expectVec(humanoid->WalkToPoint, Vec3{1, 2, 3});
    int finished = 0;
    humanoid->MoveToFinished.add([&](const std::vector<Value>&) { ++finished; });
    humanoid->move(Vec3{0, 0, 0}, false);
    EXPECT_TRUE(humanoid->moveToActive) << "a zero request keeps it going";
    humanoid->move(Vec3{1, 0, 0}, false);
    EXPECT_FALSE(humanoid->moveToActive) << "a walk request ends it silently";
    EXPECT_EQ(finished, 0);

    // A point that is not finite is refused and starts nothing.
    for (const Vec3& point : {Vec3{INFINITY, 0, 0}, Vec3{0, NAN, 0}, Vec3{0, 0, -1e39}}) {
        try {
            humanoid->moveTo(point);
            ADD_FAILURE() << "accepted " << point.x << " " << point.y << " " << point.z;
        } catch (const ScriptError& error) {
            EXPECT_STREQ(error.what(), "Unable to assign property WalkToPoint. Value must be finite");
        }
    }
    EXPECT_FALSE(humanoid->moveToActive);
    EXPECT_EQ(walkToChanges, 2);
    expectVec(humanoid->WalkToPoint, Vec3{1, 2, 3});
}

TEST(HumanoidWalk, JumpVelocityAndReportedValues) {
    auto humanoid = std::make_shared<Humanoid>();
    EXPECT_EQ(humanoid->effectiveJumpVelocity(196.2), 50);
    humanoid->UseJumpPower = false;
    EXPECT_NEAR(humanoid->effectiveJumpVelocity(196.2), 53.15, 0.01);
    humanoid->JumpHeight = -1;
    EXPECT_EQ(humanoid->effectiveJumpVelocity(196.2), 0);

    std::vector<std::string> changes;
    humanoid->Changed.add([&](const std::vector<Value>& args) { changes.push_back(args.at(0).asString()); });
    humanoid->setMoveDirection(Vec3{1, 0, 0});
    humanoid->setMoveDirection(Vec3{1, 0, 5e-7});
    humanoid->setFloorMaterial(1280);
    humanoid->setFloorMaterial(1280);
    EXPECT_EQ(changes, (std::vector<std::string>{"MoveDirection", "FloorMaterial"}));
}

TEST(HumanoidWalk, NotANumberNeverReachesHealth) {
    auto humanoid = std::make_shared<Humanoid>();
    int died = 0;
    humanoid->Died.add([&](const std::vector<Value>&) { ++died; });
    humanoid->setHealth(std::nan(""));
    humanoid->setMaxHealth(std::nan(""));
    EXPECT_EQ(humanoid->Health, 100);
    EXPECT_EQ(humanoid->MaxHealth, 100);
    humanoid->setHealth(-5);
    EXPECT_EQ(died, 1) << "and it can still die";
}

}  // namespace
}  // namespace brivel
