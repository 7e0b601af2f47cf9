// Attachments: their frame, the computed position and orientation, and the frame in world space.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Attachment.h"
#include "core/ScriptError.h"
#include "gui_test_support.h"

namespace brivel {
namespace {

using guitest::ChangeLog;
using guitest::create;
using Names = std::vector<std::string>;

void expectNear(const Vec3& actual, const Vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

TEST(Attachment, PositionKeepsTheRotationAndFiresPositionThenCFrame) {
    auto attachment = create<Attachment>("Attachment");
    const Mat3 rotation = Mat3::rotZ(0.3);
    attachment->CFrame.rotation = rotation;
    ChangeLog log(*attachment);
    attachment->setProperty("Position", Vec3{1, 2, 3});
    EXPECT_EQ(log.take(), (Names{"Position", "CFrame"}));
    EXPECT_EQ(attachment->CFrame.position, (Vec3{1, 2, 3}));
    EXPECT_TRUE(attachment->CFrame.rotation == rotation);
    attachment->setProperty("Position", Vec3{1, 2, 3});
    EXPECT_EQ(log.take(), Names{});
    // NaN is refused before the comparison, which it would never pass: nothing fires.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(attachment->setProperty("Position", Vec3{nan, 0, 0}), ScriptError);
    EXPECT_EQ(log.take(), Names{});
    EXPECT_EQ(attachment->CFrame.position, (Vec3{1, 2, 3}));
}

TEST(Attachment, OrientationFiresOnEveryAssignmentAndKeepsThePosition) {
    auto attachment = create<Attachment>("Attachment");
    attachment->CFrame.position = Vec3{4, 5, 6};
    ChangeLog log(*attachment);
    attachment->setProperty("Orientation", Vec3{0, 90, 0});
    attachment->setProperty("Orientation", Vec3{0, 90, 0});
    EXPECT_EQ(log.names, (Names{"Orientation", "CFrame", "Orientation", "CFrame"}));
    EXPECT_EQ(attachment->CFrame.position, (Vec3{4, 5, 6}));
    expectNear(attachment->getProperty("Orientation").get<Vec3>(), Vec3{0, 90, 0});
    EXPECT_TRUE(attachment->CFrame.rotation == CFrame::fromEulerYXZ(0, std::numbers::pi / 2, 0).rotation);
}

TEST(Attachment, OrientationReadsBackTheYxzAnglesInDegrees) {
    const Vec3 cases[] = {{30, 0, 0}, {0, -45, 0}, {0, 0, 120}, {10, 20, 30}, {-60, 170, -5}};
    auto attachment = create<Attachment>("Attachment");
    for (const Vec3& degrees : cases) {
        SCOPED_TRACE(Value(degrees).debugString());
        attachment->setProperty("Orientation", degrees);
        expectNear(attachment->getProperty("Orientation").get<Vec3>(), degrees);
        const double k = std::numbers::pi / 180;
        EXPECT_TRUE(attachment->CFrame.rotation ==
                    CFrame::fromEulerYXZ(degrees.x * k, degrees.y * k, degrees.z * k).rotation);
    }
}

TEST(Attachment, CFrameFiresOnlyItself) {
    auto attachment = create<Attachment>("Attachment");
    ChangeLog log(*attachment);
    const CFrame frame{Mat3::rotX(1), Vec3{1, 1, 1}};
    attachment->setProperty("CFrame", frame);
    attachment->setProperty("CFrame", frame);
    EXPECT_EQ(log.names, Names{"CFrame"});
    EXPECT_TRUE(attachment->getProperty("CFrame") == Value(frame));
    EXPECT_TRUE(attachment->getProperty("Position") == Value(Vec3{1, 1, 1}));
}

TEST(Attachment, WorldFrameComposesWithTheParentPart) {
    auto part = create("Part");
    part->setProperty("CFrame", CFrame{Mat3::rotY(std::numbers::pi / 2), Vec3{10, 0, 0}});
    auto attachment = create<Attachment>("Attachment");
    attachment->setProperty("Position", Vec3{1, 0, 0});
    attachment->setParent(part);
    expectNear(attachment->getProperty("WorldPosition").get<Vec3>(), Vec3{10, 0, -1});
    const CFrame world = attachment->getProperty("WorldCFrame").get<CFrame>();
    expectNear(world.position, Vec3{10, 0, -1});
    EXPECT_TRUE(world.rotation == Mat3::rotY(std::numbers::pi / 2) * attachment->CFrame.rotation);

    // Moving the part moves the world frame, and nothing fires on the attachment.
    ChangeLog log(*attachment);
    part->setProperty("CFrame", CFrame::fromPosition(Vec3{0, 5, 0}));
    expectNear(attachment->getProperty("WorldPosition").get<Vec3>(), Vec3{1, 5, 0});
    EXPECT_EQ(log.names, Names{});
}

TEST(Attachment, OnlyADirectPartParentCounts) {
    auto part = create("Part");
    part->setProperty("CFrame", CFrame::fromPosition(Vec3{10, 0, 0}));
    const Vec3 own{1, 2, 3};
    for (const char* parentClass : {"Folder", "Model", "Attachment"}) {
        SCOPED_TRACE(parentClass);
        auto parent = create(parentClass);
        parent->setParent(part);
        auto attachment = create<Attachment>("Attachment");
        attachment->setProperty("Position", own);
        attachment->setParent(parent);
        EXPECT_TRUE(attachment->getProperty("WorldPosition") == Value(own));
        EXPECT_TRUE(attachment->worldCFrame() == attachment->CFrame);
    }
    auto loose = create<Attachment>("Attachment");
    loose->setProperty("Position", own);
    EXPECT_TRUE(loose->getProperty("WorldPosition") == Value(own));
}

TEST(Attachment, WorldValuesAreReadOnly) {
    auto attachment = create<Attachment>("Attachment");
    for (const char* property : {"WorldPosition", "WorldCFrame"}) {
        const Value value = std::string(property) == "WorldCFrame" ? Value(CFrame{}) : Value(Vec3{1, 1, 1});
        try {
            attachment->setProperty(property, value);
            ADD_FAILURE() << property << " was assigned";
        } catch (const ScriptError& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to assign property " + std::string(property) +
                                                     ". Property is read only");
        }
    }
    EXPECT_TRUE(attachment->CFrame == CFrame{});
}

TEST(Attachment, CloneCopiesTheFrameExactly) {
    auto attachment = create<Attachment>("Attachment");
    // Near gimbal lock an Euler round trip would not give the same matrix back.
    attachment->CFrame = CFrame{Mat3::rotX(std::numbers::pi / 2) * Mat3::rotZ(0.7), Vec3{0.1, 0.2, 0.3}};
    attachment->Visible = true;
    auto copy = std::dynamic_pointer_cast<Attachment>(attachment->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->CFrame == attachment->CFrame);
    EXPECT_TRUE(copy->Visible);
    for (const char* view : {"Position", "Orientation", "WorldCFrame", "WorldPosition"}) {
        EXPECT_TRUE(attachment->classInfo().findProperty(view)->isView) << view;
    }
    EXPECT_FALSE(attachment->classInfo().findProperty("CFrame")->isView);
}

}  // namespace
}  // namespace brivel
