// Joints, motors and weld constraints.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BasePart.h"
#include "classes/JointInstance.h"
#include "classes/WeldConstraint.h"
#include "core/Model.h"
#include "world_test_support.h"

namespace brivel {
namespace {

using testing::ChangeLog;
using testing::expectNear;
using testing::getProp;
using testing::make;
using testing::setProp;

TEST(Joints, CatalogueShowsTheJointProperties) {
    EXPECT_NE(ClassRegistry::find("JointInstance"), nullptr);
    EXPECT_EQ(ClassRegistry::create("JointInstance"), nullptr);
    for (const char* name : {"Weld", "Motor6D"}) {
        const ClassInfo* info = ClassRegistry::find(name);
        ASSERT_NE(info, nullptr);
        for (const char* property : {"Part0", "Part1", "C0", "C1", "Enabled"}) {
            EXPECT_NE(info->findProperty(property), nullptr) << name << "." << property;
        }
        EXPECT_EQ(info->findProperty("Transform") != nullptr, std::string(name) == "Motor6D");
    }
}

// Own properties of the camera, joint, constraint and light classes, in registration order.
TEST(CameraJointLightCatalogue, PropertiesInRegistrationOrder) {
    struct Case {
        const char* className;
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {"Camera", {"CFrame", "Focus", "FieldOfView", "CameraType", "CameraSubject", "ViewportSize", "NearPlaneZ"}},
        {"JointInstance", {"Part0", "Part1", "C0", "C1", "Enabled"}},
        {"Weld", {}},
        {"Motor6D", {"Transform"}},
        {"WeldConstraint", {"Part0", "Part1", "Enabled"}},
        {"PointLight", {"Brightness", "Color", "Range", "Enabled", "Shadows"}},
        {"ForceField", {"Visible"}},
        {"Lighting",
         {"ClockTime", "Brightness", "Ambient", "OutdoorAmbient", "FogColor", "FogStart", "FogEnd", "GlobalShadows",
          "GeographicLatitude", "ExposureCompensation", "TimeOfDay"}},
    };
    for (const Case& c : cases) {
        const ClassInfo* info = ClassRegistry::find(c.className);
        ASSERT_NE(info, nullptr) << c.className;
        std::vector<std::string> properties;
        for (const PropertyInfo& p : info->properties) properties.push_back(p.name);
        EXPECT_EQ(properties, c.properties) << c.className;
        EXPECT_TRUE(info->events.empty()) << c.className;
    }
}

TEST(Joints, SolvePart1ComposesTheJointFrames) {
    const CFrame p0 = CFrame::fromAxisAngle({0, 1, 0}, 0.7) * CFrame::fromPosition({1, 2, 3});
    const CFrame c0 = CFrame::fromPosition({0, 1, 0}) * CFrame::fromAxisAngle({1, 0, 0}, 0.2);
    const CFrame c1 = CFrame::fromPosition({0, -0.5, 0}) * CFrame::fromAxisAngle({0, 0, 1}, -0.4);
    const CFrame transform = CFrame::fromAxisAngle({1, 0, 0}, 1.0);

    auto weld = make<Weld>("Weld");
    weld->C0 = c0;
    weld->C1 = c1;
    expectNear(weld->solvePart1(p0), p0 * c0 * c1.inverse());

    auto motor = make<Motor6D>("Motor6D");
    motor->C0 = c0;
    motor->C1 = c1;
    const JointInstance& asJoint = *motor;
    expectNear(asJoint.solvePart1(p0), p0 * c0 * c1.inverse());  // identity Transform
    motor->Transform = transform;
    const CFrame solved = asJoint.solvePart1(p0);
    expectNear(solved, p0 * c0 * transform * c1.inverse());
    // The joint holds: Part1's C1 lands on Part0's C0 turned by the Transform.
    expectNear(solved * c1, p0 * c0 * transform);
}

TEST(Joints, PartReferencesTakeOnlyParts) {
    auto weld = make<Weld>("Weld");
    ChangeLog log(*weld);
    try {
        setProp(*weld, "Part0", make<Model>("Model"));
        FAIL() << "a model was taken as a part";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Invalid value: Model is not the expected type");
    }
    EXPECT_TRUE(getProp(*weld, "Part0").isNil());
    auto part = make<Part>("Part");
    setProp(*weld, "Part0", part);
    setProp(*weld, "Part0", part);
    EXPECT_EQ(log.names, std::vector<std::string>{"Part0"});
    EXPECT_EQ(weld->Part0.lock(), part);
    setProp(*weld, "Part0", Value());
    EXPECT_TRUE(weld->Part0.expired());

    // Joint frames with NaN or an infinity never reach the simulation.
    EXPECT_THROW(setProp(*weld, "C0", CFrame::fromPosition({INFINITY, 0, 0})), ScriptError);
    EXPECT_THROW(setProp(*make<Motor6D>("Motor6D"), "Transform", CFrame::fromPosition({NAN, 0, 0})), ScriptError);
    EXPECT_EQ(weld->C0, CFrame{});
}

TEST(WeldConstraints, CaptureAndRecapture) {
    auto a = make<Part>("Part");
    auto b = make<Part>("Part");
    a->setCFrame(CFrame::fromAxisAngle({0, 1, 0}, 0.5) * CFrame::fromPosition({1, 0, 0}));
    b->setCFrame(CFrame::fromPosition({4, 1, 0}));

    auto weld = make<WeldConstraint>("WeldConstraint");
    EXPECT_TRUE(getProp(*weld, "Enabled").get<bool>());
    weld->captureOffset();
    EXPECT_FALSE(weld->offsetValid);

    ChangeLog log(*weld);
    setProp(*weld, "Part0", a);
    EXPECT_FALSE(weld->offsetValid);  // Part1 still unset
    setProp(*weld, "Part1", b);
    EXPECT_TRUE(weld->offsetValid);
    expectNear(a->CFrame * weld->offset, b->CFrame);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Part0", "Part1"}));

    // Disabling keeps the offset; enabling captures again at the parts' current frames.
    const CFrame first = weld->offset;
    setProp(*weld, "Enabled", false);
    b->setCFrame(CFrame::fromPosition({0, 10, 0}));
    EXPECT_EQ(weld->offset, first);
    setProp(*weld, "Enabled", false);
    setProp(*weld, "Enabled", true);
    expectNear(a->CFrame * weld->offset, b->CFrame);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Part0", "Part1", "Enabled", "Enabled"}));

    // A refused part changes nothing and captures nothing.
    const CFrame second = weld->offset;
    EXPECT_THROW(setProp(*weld, "Part1", make<Model>("Model")), ScriptError);
    EXPECT_EQ(weld->Part1.lock(), b);
    EXPECT_EQ(weld->offset, second);

    // Losing a part makes the offset invalid but keeps its value.
    setProp(*weld, "Part1", Value());
    EXPECT_FALSE(weld->offsetValid);
    EXPECT_EQ(weld->offset, second);
}

TEST(WeldConstraints, CloneKeepsTheCapturedOffset) {
    auto model = make<Model>("Model");
    auto a = make<Part>("Part");
    auto b = make<Part>("Part");
    a->setParent(model);
    b->setParent(model);
    b->setCFrame(CFrame::fromPosition({0, 3, 0}));
    auto weld = make<WeldConstraint>("WeldConstraint");
    weld->setParent(model);
    setProp(*weld, "Part0", a);
    setProp(*weld, "Part1", b);
    const CFrame captured = weld->offset;
    // Moved after the capture (as the simulation may leave it): the copy must not capture anew.
    b->setCFrame(CFrame::fromPosition({7, 0, 0}));

    auto copy = model->clone();
    ASSERT_NE(copy, nullptr);
    auto copiedWeld = std::dynamic_pointer_cast<WeldConstraint>(copy->findFirstChildOfClass("WeldConstraint"));
    ASSERT_NE(copiedWeld, nullptr);
    EXPECT_TRUE(copiedWeld->offsetValid);
    EXPECT_EQ(copiedWeld->offset, captured);
    ASSERT_NE(copiedWeld->Part1.lock(), nullptr);
    EXPECT_EQ(copiedWeld->Part1.lock()->parentRaw(), copy.get());
}

}  // namespace
}  // namespace brivel
