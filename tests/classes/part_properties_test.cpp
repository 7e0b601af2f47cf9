// The part classes as the catalogue shows them: defaults, computed properties and change marks.
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Attachment.h"
#include "classes/Humanoid.h"
#include "classes/JointInstance.h"
#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/BrickColor.h"
#include "core/Camera.h"
#include "core/PointLight.h"
#include "core/Enums.h"
#include "world_test_support.h"

namespace brivel {
namespace {

using testing::ChangeLog;
using testing::getProp;
using testing::make;
using testing::setProp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PartProperties, NewPartReportsDefaults) {
    auto part = make<Part>("Part");
    EXPECT_EQ(getProp(*part, "CFrame").get<CFrame>(), CFrame{});
    EXPECT_EQ(getProp(*part, "Size").get<Vec3>(), (Vec3{4, 1, 2}));
    EXPECT_EQ(getProp(*part, "Color").get<Color3>(), (Color3{163 / 255.0, 162 / 255.0, 165 / 255.0}));
    EXPECT_EQ(getProp(*part, "BrickColor").get<BrickColorValue>().number, 194);
    EXPECT_EQ(getProp(*part, "Material").get<EnumValue>().value, 256);
    EXPECT_EQ(getProp(*part, "Material").get<EnumValue>().itemName(), "Plastic");
    EXPECT_EQ(getProp(*part, "Shape").get<EnumValue>().itemName(), "Block");
    EXPECT_FALSE(getProp(*part, "Anchored").get<bool>());
    for (const char* flag : {"CanCollide", "CanTouch", "CanQuery", "CastShadow"}) {
        EXPECT_TRUE(getProp(*part, flag).get<bool>()) << flag;
    }
    EXPECT_DOUBLE_EQ(getProp(*part, "Mass").get<double>(), 5.6);
    EXPECT_EQ(part->changeMarks, 7u);
    EXPECT_EQ(part->bodyIndex, -1);
    setProp(*part, "Massless", true);
    EXPECT_EQ(getProp(*part, "Mass").get<double>(), 0);
    EXPECT_THROW(setProp(*part, "Mass", 3.0), ScriptError);
}

TEST(PartProperties, CatalogueShapesOfThePartClasses) {
    EXPECT_NE(ClassRegistry::find("BasePart"), nullptr);
    EXPECT_EQ(ClassRegistry::create("BasePart"), nullptr);
    EXPECT_EQ(ClassRegistry::find("BasePart")->base->name, "Instance");

    auto spawn = make<SpawnLocation>("SpawnLocation");
    EXPECT_EQ(getProp(*spawn, "Shape").get<EnumValue>().value, 1);
    EXPECT_TRUE(getProp(*spawn, "Enabled").get<bool>());
    setProp(*spawn, "Shape", "Ball");
    EXPECT_EQ(spawn->shape(), BasePart::ShapeBall);

    auto wedge = make<WedgePart>("WedgePart");
    EXPECT_EQ(wedge->classInfo().findProperty("Shape"), nullptr);
    EXPECT_EQ(wedge->shape(), BasePart::ShapeWedge);

    auto mesh = make<MeshPart>("MeshPart");
    EXPECT_EQ(mesh->shape(), BasePart::ShapeBlock);
    const PropertyInfo* meshSize = mesh->classInfo().findProperty("MeshSize");
    ASSERT_NE(meshSize, nullptr);
    EXPECT_TRUE(meshSize->scriptReadOnly);
    EXPECT_EQ(getProp(*mesh, "MeshSize").get<Vec3>(), (Vec3{1, 1, 1}));
    setProp(*mesh, "MeshSize", Vec3{2, 3, 4});
    EXPECT_EQ(mesh->MeshSize, (Vec3{2, 3, 4}));
}

// Own properties and events of each part class, in registration order.
TEST(PartProperties, CatalogueListsMembersInOrder) {
    struct Case {
        const char* className;
        std::vector<std::string> properties;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"BasePart",
         {"CFrame", "Position", "Orientation", "Rotation", "Size", "Color", "BrickColor", "Material", "Transparency",
          "Reflectance", "Anchored", "CanCollide", "CanTouch", "CanQuery", "CastShadow", "Massless", "Locked",
          "AssemblyLinearVelocity", "AssemblyAngularVelocity", "Velocity", "LocalTransparencyModifier", "Mass"},
         {"Touched", "TouchEnded"}},
        {"Part", {"Shape"}, {}},
        {"SpawnLocation", {"Enabled"}, {}},
        {"WedgePart", {}, {}},
        {"MeshPart", {"MeshId", "TextureID", "MeshSize"}, {}},
    };
    for (const Case& c : cases) {
        const ClassInfo* info = ClassRegistry::find(c.className);
        ASSERT_NE(info, nullptr) << c.className;
        std::vector<std::string> properties, events;
        for (const PropertyInfo& p : info->properties) properties.push_back(p.name);
        for (const EventInfo& e : info->events) events.push_back(e.name);
        EXPECT_EQ(properties, c.properties) << c.className;
        EXPECT_EQ(events, c.events) << c.className;
    }
}

// Each property change records its marks and still fires Changed.
TEST(PartProperties, ChangeMarksFollowTheProperty) {
    struct Case {
        const char* className;
        const char* property;
        Value value;
        uint32_t marks;
        std::vector<std::string> fired;
    };
    const std::vector<std::string> frame{"CFrame", "Position", "Orientation"};
    const std::vector<Case> cases = {
        {"Part", "CFrame", CFrame::fromPosition({1, 2, 3}), 1, frame},
        {"Part", "Position", Vec3{0, 5, 0}, 1, frame},
        {"Part", "Orientation", Vec3{0, 30, 0}, 1, frame},
        {"Part", "Rotation", Vec3{10, 0, 0}, 1, frame},
        {"Part", "Size", Vec3{1, 1, 1}, 2, {"Size"}},
        {"Part", "Shape", "Cylinder", 2, {"Shape"}},
        {"MeshPart", "MeshId", "bvasset://mesh", 2, {"MeshId"}},
        {"Part", "Anchored", true, 4, {"Anchored"}},
        {"Part", "CanCollide", false, 4, {"CanCollide"}},
        {"Part", "CanTouch", false, 4, {"CanTouch"}},
        {"Part", "Massless", true, 4, {"Massless"}},
        {"Part", "AssemblyLinearVelocity", Vec3{1, 0, 0}, 8, {"AssemblyLinearVelocity"}},
        {"Part", "AssemblyAngularVelocity", Vec3{0, 1, 0}, 8, {"AssemblyAngularVelocity"}},
        {"Part", "Velocity", Vec3{0, 0, 1}, 8, {"AssemblyLinearVelocity"}},
        {"Part", "Material", "Wood", 18, {"Material"}},
        {"Part", "Transparency", 0.5, 0, {"Transparency"}},
        {"Part", "Color", Color3{1, 0, 0}, 0, {"Color"}},
        {"Part", "BrickColor", BrickColorValue{21}, 0, {"Color", "BrickColor"}},
        {"Part", "Reflectance", 0.25, 0, {"Reflectance"}},
        {"Part", "CanQuery", false, 0, {"CanQuery"}},
        {"Part", "CastShadow", false, 0, {"CastShadow"}},
        {"Part", "Locked", true, 0, {"Locked"}},
        {"Part", "LocalTransparencyModifier", 1.0, 0, {"LocalTransparencyModifier"}},
        {"SpawnLocation", "Enabled", false, 0, {"Enabled"}},
        {"MeshPart", "TextureID", "bvasset://texture", 0, {"TextureID"}},
        {"MeshPart", "MeshSize", Vec3{2, 2, 2}, 0, {"MeshSize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        auto part = make<BasePart>(c.className);
        part->changeMarks = 0;
        ChangeLog log(*part);
        setProp(*part, c.property, c.value);
        EXPECT_EQ(part->changeMarks, c.marks);
        EXPECT_EQ(log.names, c.fired);
    }
}

TEST(PartProperties, PropertyChangeSignalsHearTheUnderlyingName) {
    auto part = make<Part>("Part");
    int velocityHeard = 0;
    int linearHeard = 0;
    part->propertyChangedSignal("Velocity")->add([&](const std::vector<Value>&) { ++velocityHeard; });
    part->propertyChangedSignal("AssemblyLinearVelocity")->add([&](const std::vector<Value>&) { ++linearHeard; });
    ChangeLog log(*part);
    // The alias stores without comparing, so an equal value still announces itself.
    for (int i = 0; i < 3; ++i) setProp(*part, "Velocity", Vec3{1, 2, 3});
    EXPECT_EQ(linearHeard, 3);
    EXPECT_EQ(velocityHeard, 0);
    EXPECT_EQ(log.names, std::vector<std::string>(3, "AssemblyLinearVelocity"));
    EXPECT_EQ(getProp(*part, "Velocity"), getProp(*part, "AssemblyLinearVelocity"));
    // The plain field compares.
    setProp(*part, "AssemblyLinearVelocity", Vec3{1, 2, 3});
    EXPECT_EQ(linearHeard, 3);
}

TEST(PartProperties, HandlerDroppingTheLastOwnerDoesNotEndTheSetter) {
    std::shared_ptr<Part> part = make<Part>("Part");
    Part* raw = part.get();
    std::vector<std::string> heard;
    raw->Changed.add([&](const std::vector<Value>& args) {
        heard.push_back(args.at(0).get<std::string>());
        part.reset();  // the only owner
    });
    raw->setProperty("CFrame", CFrame::fromPosition({1, 2, 3}));
    // All three changes are announced; the part is freed only once the assignment returns.
    EXPECT_EQ(heard, (std::vector<std::string>{"CFrame", "Position", "Orientation"}));
    EXPECT_EQ(part, nullptr);
}

TEST(PartProperties, SizeIsRaisedToTheMinimum) {
    struct Case {
        Vec3 assigned;
        Vec3 stored;
    };
    const Case cases[] = {
        {{0, -5, 3}, {0.001, 0.001, 3}},
        {{0, -1, 2}, {0.001, 0.001, 2}},
        {{kNaN, 2, -kInf}, {0.001, 2, 0.001}},
        {{-kInf, 0.0005, 0.001}, {0.001, 0.001, 0.001}},
        {{1e6, 0.002, 7}, {1e6, 0.002, 7}},
    };
    for (const Case& c : cases) {
        auto part = make<Part>("Part");
        ChangeLog log(*part);
        setProp(*part, "Size", c.assigned);
        EXPECT_EQ(part->Size, c.stored) << c.assigned.toString();
        EXPECT_EQ(log.names, std::vector<std::string>{"Size"});
        // The same assignment again stores the same clamped size and fires nothing.
        setProp(*part, "Size", c.assigned);
        EXPECT_EQ(log.names.size(), 1u);
    }
}

TEST(PartProperties, BrickColorFiresColorThenBrickColor) {
    auto part = make<Part>("Part");
    ChangeLog log(*part);
    std::vector<std::string> order;
    part->propertyChangedSignal("Color")->add([&](const std::vector<Value>&) { order.push_back("Color"); });
    part->propertyChangedSignal("BrickColor")->add([&](const std::vector<Value>&) { order.push_back("BrickColor"); });

    setProp(*part, "BrickColor", BrickColorValue{194});  // the colour it already has
    EXPECT_TRUE(log.names.empty());

    const BrickColorInfo* red = BrickColors::byNumber(21);
    setProp(*part, "BrickColor", BrickColorValue{21});
    EXPECT_EQ(part->Color, red->color);
    EXPECT_EQ(order, (std::vector<std::string>{"Color", "BrickColor"}));
    EXPECT_EQ(log.names, (std::vector<std::string>{"Color", "BrickColor"}));
    EXPECT_EQ(getProp(*part, "BrickColor").get<BrickColorValue>().number, 21);

    // A number outside the palette gives "Medium stone grey".
    setProp(*part, "BrickColor", BrickColorValue{-7});
    EXPECT_EQ(getProp(*part, "BrickColor").get<BrickColorValue>().number, 194);
    EXPECT_EQ(part->Color, BrickColors::byNumber(194)->color);
}

TEST(PartProperties, BrickColorReadsTheNearestEntry) {
    auto part = make<Part>("Part");
    const Color3 red = BrickColors::byNumber(21)->color;
    setProp(*part, "Color", Color3{red.r - 0.01, red.g + 0.01, red.b});
    EXPECT_EQ(getProp(*part, "BrickColor").get<BrickColorValue>().number, 21);
    // Reading never snaps the stored colour.
    EXPECT_EQ(part->Color, (Color3{red.r - 0.01, red.g + 0.01, red.b}));
}

TEST(PartProperties, RotationUsesXyzAndOrientationYxz) {
    const double d = 0.017453292519943295;
    auto part = make<Part>("Part");
    part->setCFrame(CFrame::fromPosition({5, 6, 7}));
    ChangeLog log(*part);

    setProp(*part, "Rotation", Vec3{0, 90, 0});
    testing::expectNear(part->CFrame.lookVector(), {-1, 0, 0});
    EXPECT_EQ(part->CFrame.position, (Vec3{5, 6, 7}));
    EXPECT_EQ(log.names, (std::vector<std::string>{"CFrame", "Position", "Orientation"}));
    setProp(*part, "Rotation", Vec3{0, 90, 0});
    EXPECT_EQ(log.names.size(), 3u);

    // With two angles the two orders give different frames; each property reads its own order back.
    setProp(*part, "Rotation", Vec3{30, 45, 0});
    CFrame xyz = CFrame::fromEulerXYZ(30 * d, 45 * d, 0);
    xyz.position = {5, 6, 7};
    testing::expectNear(part->CFrame, xyz);
    testing::expectNear(getProp(*part, "Rotation").get<Vec3>(), {30, 45, 0}, 1e-9);

    setProp(*part, "Orientation", Vec3{30, 45, 0});
    CFrame yxz = CFrame::fromEulerYXZ(30 * d, 45 * d, 0);
    yxz.position = {5, 6, 7};
    testing::expectNear(part->CFrame, yxz);
    testing::expectNear(getProp(*part, "Orientation").get<Vec3>(), {30, 45, 0}, 1e-9);
    EXPECT_GT(std::abs(xyz.rotation.m[2] - yxz.rotation.m[2]) + std::abs(xyz.rotation.m[5] - yxz.rotation.m[5]), 0.1);
}

TEST(PartProperties, CFrameSetterOrthonormalizesAndSettersRefuseNonFiniteValues) {
    auto part = make<Part>("Part");
    CFrame skewed;
    skewed.rotation = Mat3::fromColumns({2, 0, 0}, {1, 3, 0}, {0, 0, 5});
    skewed.position = {1, 1, 1};
    setProp(*part, "CFrame", skewed);
    testing::expectNear(part->CFrame, CFrame::fromPosition({1, 1, 1}));

    part->changeMarks = 0;
    ChangeLog log(*part);
    // The frame it already has (skewed the same way, or as stored) changes nothing.
    setProp(*part, "CFrame", skewed);
    setProp(*part, "CFrame", part->CFrame);
    part->setCFrame(part->CFrame);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(part->changeMarks, 0u);
    const CFrame before = part->CFrame;
    const auto rotated = [&](double value) {
        CFrame frame = before;
        frame.rotation.m[4] = value;
        return frame;
    };
    // Everything else that places, turns or sizes something in the world refuses the same values
    // with the same error, and keeps what it had.
    auto camera = make<Camera>("Camera");
    auto attachment = make<Attachment>("Attachment");
    auto weld = make<Weld>("Weld");
    auto motor = make<Motor6D>("Motor6D");
    auto light = make<PointLight>("PointLight");
    auto humanoid = make<Humanoid>("Humanoid");
    auto sound = make<Sound>("Sound");
    attachment->CFrame = CFrame::fromPosition({1, 2, 3});
    std::vector<std::unique_ptr<ChangeLog>> others;
    for (Instance* other : std::initializer_list<Instance*>{camera.get(), attachment.get(), weld.get(), motor.get(),
                                                            light.get(), humanoid.get(), sound.get()}) {
        others.push_back(std::make_unique<ChangeLog>(*other));
    }

    // What single precision cannot hold (the physics world's and Vector3's) is as bad as infinity.
    constexpr double kPastFloat = 1e39;
    struct Bad {
        const char* property;
        Value value;
        Instance* target = nullptr;  // the part when null
    };
    const Bad bads[] = {
        {"CFrame", rotated(kNaN)},
        {"CFrame", rotated(kInf)},
        {"CFrame", rotated(-kPastFloat)},
        {"CFrame", CFrame::fromPosition({kPastFloat, 0, 0})},
        {"CFrame", CFrame::fromPosition({0, -kInf, 0})},
        {"Position", Vec3{kInf, 0, 0}},
        {"Position", Vec3{0, 0, kPastFloat}},
        {"Orientation", Vec3{kNaN, 0, 0}},
        {"Orientation", Vec3{0, kInf, 0}},
        {"Rotation", Vec3{0, kInf, 0}},
        {"Rotation", Vec3{kPastFloat, 0, 0}},
        {"Size", Vec3{kInf, 1, 1}},
        {"Size", Vec3{1, kPastFloat, 1}},
        {"AssemblyLinearVelocity", Vec3{kPastFloat, 0, 0}},
        {"AssemblyLinearVelocity", Vec3{0, kNaN, 0}},
        {"AssemblyAngularVelocity", Vec3{0, 0, -kInf}},
        {"AssemblyAngularVelocity", Vec3{kNaN, 0, 0}},
        {"Velocity", Vec3{kInf, 0, 0}},
        {"CFrame", CFrame::fromPosition({kInf, 0, 0}), camera.get()},
        {"CFrame", rotated(kNaN), camera.get()},
        {"CFrame", CFrame::fromPosition({0, kPastFloat, 0}), camera.get()},
        {"Focus", CFrame::fromPosition({0, 0, -kInf}), camera.get()},
        {"Focus", rotated(kNaN), camera.get()},
        {"FieldOfView", kInf, camera.get()},
        {"FieldOfView", -kInf, camera.get()},
        {"FieldOfView", kNaN, camera.get()},
        {"CFrame", CFrame::fromPosition({kNaN, 0, 0}), attachment.get()},
        {"CFrame", rotated(kInf), attachment.get()},
        {"Position", Vec3{0, kInf, 0}, attachment.get()},
        {"Position", Vec3{kPastFloat, 0, 0}, attachment.get()},
        {"Orientation", Vec3{0, 0, kNaN}, attachment.get()},
        {"Orientation", Vec3{kPastFloat, 0, 0}, attachment.get()},
        {"C0", CFrame::fromPosition({kInf, 0, 0}), weld.get()},
        {"C1", rotated(kNaN), weld.get()},
        {"Transform", CFrame::fromPosition({0, kNaN, 0}), motor.get()},
        {"Range", kInf, light.get()},
        {"Range", kNaN, light.get()},
        {"WalkToPoint", Vec3{kInf, 0, 0}, humanoid.get()},
        {"CameraOffset", Vec3{0, kNaN, 0}, humanoid.get()},
        {"HipHeight", kInf, humanoid.get()},
        {"HipHeight", kNaN, humanoid.get()},
        {"RollOffMinDistance", kNaN, sound.get()},
        {"RollOffMaxDistance", kInf, sound.get()},
    };
    for (const Bad& bad : bads) {
        Instance& target = bad.target ? *bad.target : *part;
        SCOPED_TRACE(target.className() + "." + bad.property + " = " + bad.value.debugString());
        const Value kept = getProp(target, bad.property);
        try {
            setProp(target, bad.property, bad.value);
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unable to assign property ") + bad.property + ". Value must be finite");
        }
        const Value after = getProp(target, bad.property);
        EXPECT_TRUE(after == kept) << after.debugString();
    }
    for (const auto& other : others) EXPECT_TRUE(other->names.empty());
    EXPECT_EQ(attachment->CFrame, CFrame::fromPosition({1, 2, 3}));
    // The field of view is clamped only where it is drawn: finite values are kept as given.
    for (double fieldOfView : {0.5, 170.0, 1e300}) {
        setProp(*camera, "FieldOfView", fieldOfView);
        EXPECT_EQ(camera->FieldOfView, fieldOfView);
    }
    EXPECT_EQ(part->CFrame, before);
    EXPECT_EQ(part->Size, (Vec3{4, 1, 2}));
    EXPECT_EQ(part->AssemblyLinearVelocity, Vec3{});
    EXPECT_EQ(part->AssemblyAngularVelocity, Vec3{});
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(part->changeMarks, 0u);

    // Frames written back by the simulation or a server carry no events and no marks; bad ones are dropped.
    EXPECT_FALSE(part->setCFrameFromPhysics(CFrame::fromPosition({kNaN, 0, 0})));
    EXPECT_TRUE(part->setCFrameFromPhysics(CFrame::fromPosition({9, 9, 9})));
    EXPECT_EQ(part->CFrame.position, (Vec3{9, 9, 9}));
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(part->changeMarks, 0u);
}

TEST(PartProperties, MaterialAndShapeGiveDensityAndMass) {
    struct DensityCase {
        const char* material;
        double density;
    };
    const DensityCase densities[] = {
        {"Plastic", 0.7},  {"SmoothPlastic", 0.7}, {"Neon", 0.7},  {"Wood", 0.35},         {"WoodPlanks", 0.35},
        {"Marble", 2.69},  {"Slate", 2.69},        {"Concrete", 2.4}, {"Granite", 2.69},   {"Brick", 1.92},
        {"Pebble", 1.92},  {"Cobblestone", 1.92},  {"CorrodedMetal", 7.85}, {"DiamondPlate", 7.85},
        {"Foil", 2.7},     {"Metal", 7.85},        {"Grass", 0.9}, {"Sand", 1.6},          {"Fabric", 0.7},
        {"Ice", 0.919},    {"Glass", 2.4},         {"Air", 0.7},
    };
    auto part = make<Part>("Part");
    for (const DensityCase& c : densities) {
        setProp(*part, "Material", c.material);
        EXPECT_DOUBLE_EQ(part->density(), c.density) << c.material;
    }
    // Numbers between or beyond the table's materials fall back to 0.7.
    for (int material : {520, 496, 1584, -512, 2'000'000'000}) {
        part->Material = material;
        EXPECT_DOUBLE_EQ(part->density(), 0.7) << material;
    }

    struct MassCase {
        int shape;
        Vec3 size;
        double volume;
        Vec3 effective;
    };
    const MassCase masses[] = {
        {BasePart::ShapeBall, {2, 4, 6}, 4.1887902047863905, {2, 2, 2}},
        {BasePart::ShapeCylinder, {6, 4, 2}, M_PI * 1 * 6, {6, 2, 2}},
        {BasePart::ShapeWedge, {2, 3, 4}, 12, {2, 3, 4}},
        {BasePart::ShapeBlock, {2, 3, 4}, 24, {2, 3, 4}},
    };
    part->Material = 256;
    for (const MassCase& c : masses) {
        part->Shape = c.shape;
        part->Size = c.size;
        EXPECT_NEAR(part->mass(), c.volume * 0.7, 1e-12) << c.shape;
        EXPECT_EQ(part->effectiveSize(), c.effective) << c.shape;
    }
    auto wedge = make<WedgePart>("WedgePart");
    wedge->Size = {2, 3, 4};
    wedge->Material = 1088;  // Metal
    EXPECT_NEAR(getProp(*wedge, "Mass").get<double>(), 12 * 7.85, 1e-12);
}

}  // namespace
}  // namespace brivel
