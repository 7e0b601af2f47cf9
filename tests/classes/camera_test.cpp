// The camera's catalogue entry and its projections.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "world_test_support.h"

namespace brivel {
namespace {

using testing::ChangeLog;
using testing::expectNear;
using testing::getProp;
using testing::make;
using testing::setProp;

TEST(CameraClass, NewCameraReportsDefaults) {
    auto camera = make<Camera>("Camera");
    EXPECT_EQ(getProp(*camera, "NearPlaneZ").get<double>(), -0.1);
    EXPECT_EQ(getProp(*camera, "FieldOfView").get<double>(), 70);
    EXPECT_EQ(getProp(*camera, "CameraType").get<EnumValue>().itemName(), "Custom");
    EXPECT_EQ(getProp(*camera, "ViewportSize").get<Vec2>(), (Vec2{1280, 720}));
    EXPECT_TRUE(getProp(*camera, "CameraSubject").isNil());
    const CFrame frame = getProp(*camera, "CFrame").get<CFrame>();
    EXPECT_EQ(frame.position, (Vec3{0, 20, 20}));
    expectNear(frame.lookVector(), Vec3{0, -1, -1}.normalized());

    EXPECT_THROW(setProp(*camera, "NearPlaneZ", 1.0), ScriptError);
    // Scripts may not assign ViewportSize; engine code may.
    EXPECT_TRUE(camera->classInfo().findProperty("ViewportSize")->scriptReadOnly);
    setProp(*camera, "ViewportSize", Vec2{640, 480});
    EXPECT_EQ(camera->ViewportSize, (Vec2{640, 480}));
}

TEST(CameraClass, CameraSubjectFiresOnlyOnAChange) {
    auto camera = make<Camera>("Camera");
    ChangeLog log(*camera);
    setProp(*camera, "CameraSubject", Value());
    EXPECT_TRUE(log.names.empty());

    auto subject = make<Part>("Part");
    setProp(*camera, "CameraSubject", subject);
    setProp(*camera, "CameraSubject", subject);
    EXPECT_EQ(log.names, std::vector<std::string>{"CameraSubject"});
    EXPECT_EQ(getProp(*camera, "CameraSubject").asInstance(), subject);

    // A subject that is gone reads nil, and nil is then no change.
    subject->destroy();
    subject.reset();
    EXPECT_TRUE(getProp(*camera, "CameraSubject").isNil());
    setProp(*camera, "CameraSubject", Value());
    EXPECT_EQ(log.names.size(), 1u);
}

TEST(CameraClass, ProjectionsRoundTripThroughThePicture) {
    auto camera = make<Camera>("Camera");
    camera->CFrame = CFrame::lookAt({0, 0, 10}, {0, 0, 0});
    camera->ViewportSize = {800, 600};

    // The centre pixel looks straight ahead.
    Ray centre = camera->viewportPointToRay(400, 300, 2);
    expectNear(centre.direction, {0, 0, -1});
    expectNear(centre.origin, {0, 0, 8});

    bool onScreen = false;
    Vec3 pixel = camera->worldToViewportPoint({0, 0, 0}, onScreen);
    EXPECT_TRUE(onScreen);
    expectNear(pixel, {400, 300, 10});

    // A ray through a pixel near a corner meets the point that projects back to that pixel.
    for (auto [x, y] : {std::pair{1.0, 1.0}, std::pair{799.0, 599.0}, std::pair{123.0, 456.0}}) {
        Ray ray = camera->viewportPointToRay(x, y, 0);
        EXPECT_NEAR(ray.direction.length(), 1, 1e-12);
        Vec3 p = camera->worldToViewportPoint(ray.origin + ray.direction * 25, onScreen);
        EXPECT_NEAR(p.x, x, 1e-6);
        EXPECT_NEAR(p.y, y, 1e-6);
        EXPECT_TRUE(onScreen);
    }
    // Beyond the edge of the picture.
    camera->worldToViewportPoint({100, 0, 0}, onScreen);
    EXPECT_FALSE(onScreen);
}

TEST(CameraClass, PointBehindTheCameraIsOffScreen) {
    auto camera = make<Camera>("Camera");
    camera->CFrame = CFrame::lookAt({0, 0, 10}, {0, 0, 0});
    bool onScreen = true;
    Vec3 p = camera->worldToViewportPoint({0, 0, 20}, onScreen);
    EXPECT_FALSE(onScreen);
    EXPECT_LT(p.z, 0);
    EXPECT_DOUBLE_EQ(p.z, -10);
    // A point in the camera's own plane does not divide by zero.
    p = camera->worldToViewportPoint({1, 0, 10}, onScreen);
    EXPECT_FALSE(onScreen);
    EXPECT_TRUE(std::isfinite(p.x));

    // A zero-sized picture is measured as at least one pixel.
    camera->ViewportSize = {0, 0};
    Ray ray = camera->viewportPointToRay(0.5, 0.5, 0);
    expectNear(ray.direction, {0, 0, -1});
}

}  // namespace
}  // namespace brivel
