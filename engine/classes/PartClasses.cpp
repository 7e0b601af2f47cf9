// Catalogue entries of the part classes: BasePart, Part, SpawnLocation, WedgePart, MeshPart.
#include <cmath>
#include <string>

#include "classes/Registration.h"
#include "core/BasePart.h"
#include "core/BrickColor.h"

namespace brivel {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// A velocity the physics world takes: NaN and infinities are refused.
void velocityField(ClassInfo& info, const char* name, Vec3 BasePart::*member) {
    info.prop<BasePart>(
        name, ValueType::Vector3, [member](const BasePart& p) { return Value(p.*member); },
        [member, propertyName = std::string(name)](BasePart& p, const Value& v) {
            const Vec3& velocity = v.get<Vec3>();
            requireFiniteVector(velocity, propertyName.c_str());
            if (velocity == p.*member) return;
            p.*member = velocity;
            p.firePropertyChanged(propertyName);
        });
}

void registerBasePart() {
    ClassInfo& info = ClassRegistry::define("BasePart", "Instance", {}, false);
    info.prop<BasePart>(
        "CFrame", ValueType::CFrame, [](const BasePart& p) { return Value(p.CFrame); },
        [](BasePart& p, const Value& v) {
            CFrame frame = v.get<CFrame>();
            // Checked before orthonormalizing, which turns a column holding NaN into zeros.
            requireFiniteFrame(frame, "CFrame");
            frame.rotation.orthonormalize();
            p.assignFrame(frame, "CFrame");
        });
    info.prop<BasePart>(
        "Position", ValueType::Vector3, [](const BasePart& p) { return Value(p.CFrame.position); },
        [](BasePart& p, const Value& v) { p.setPosition(v.get<Vec3>()); });
    info.properties.back().isView = true;
    info.prop<BasePart>(
        "Orientation", ValueType::Vector3, [](const BasePart& p) { return Value(p.orientationDegrees()); },
        [](BasePart& p, const Value& v) { p.setOrientationDegrees(v.get<Vec3>()); });
    info.properties.back().isView = true;
    info.prop<BasePart>(
        "Rotation", ValueType::Vector3,
        [](const BasePart& p) {
            double rx = 0, ry = 0, rz = 0;
            p.CFrame.toEulerXYZ(rx, ry, rz);
            return Value(Vec3{rx * kDegreesPerRadian, ry * kDegreesPerRadian, rz * kDegreesPerRadian});
        },
        [](BasePart& p, const Value& v) {
            const Vec3& d = v.get<Vec3>();
            requireFiniteVector(d, "Rotation");
            CFrame frame = CFrame::fromEulerXYZ(d.x * kRadiansPerDegree, d.y * kRadiansPerDegree, d.z * kRadiansPerDegree);
            frame.position = p.CFrame.position;
            p.assignFrame(frame, "Rotation");
        });
    info.properties.back().isView = true;
    info.prop<BasePart>(
        "Size", ValueType::Vector3, [](const BasePart& p) { return Value(p.Size); },
        [](BasePart& p, const Value& v) {
            // Below the minimum (NaN and -inf included) is raised to it; past what the physics
            // world holds is refused.
            const Vec3& size = v.get<Vec3>();
            requireFiniteVector(Vec3{std::fmax(size.x, 1), std::fmax(size.y, 1), std::fmax(size.z, 1)}, "Size");
            p.setSize(size);
        });
    field(info, "Color", ValueType::Color3, &BasePart::Color);
    info.prop<BasePart>(
        "BrickColor", ValueType::BrickColor,
        [](const BasePart& p) { return Value(BrickColorValue{BrickColors::nearest(p.Color)->number}); },
        [](BasePart& p, const Value& v) {
            const BrickColorInfo* entry = BrickColors::byNumber(v.get<BrickColorValue>().number);
            if (entry->color == p.Color) return;
            p.Color = entry->color;
            p.firePropertyChanged("Color");
            p.firePropertyChanged("BrickColor");
        });
    info.properties.back().isView = true;
    field(info, "Material", ValueType::EnumItem, &BasePart::Material, "Material");
    field(info, "Transparency", ValueType::Number, &BasePart::Transparency);
    field(info, "Reflectance", ValueType::Number, &BasePart::Reflectance);
    field(info, "Anchored", ValueType::Boolean, &BasePart::Anchored);
    field(info, "CanCollide", ValueType::Boolean, &BasePart::CanCollide);
    field(info, "CanTouch", ValueType::Boolean, &BasePart::CanTouch);
    field(info, "CanQuery", ValueType::Boolean, &BasePart::CanQuery);
    field(info, "CastShadow", ValueType::Boolean, &BasePart::CastShadow);
    field(info, "Massless", ValueType::Boolean, &BasePart::Massless);
    field(info, "Locked", ValueType::Boolean, &BasePart::Locked);
    velocityField(info, "AssemblyLinearVelocity", &BasePart::AssemblyLinearVelocity);
    velocityField(info, "AssemblyAngularVelocity", &BasePart::AssemblyAngularVelocity);
    // An alias that announces every assignment, equal or not, under the underlying name.
    info.prop<BasePart>(
        "Velocity", ValueType::Vector3, [](const BasePart& p) { return Value(p.AssemblyLinearVelocity); },
        [](BasePart& p, const Value& v) {
            requireFiniteVector(v.get<Vec3>(), "Velocity");
            p.AssemblyLinearVelocity = v.get<Vec3>();
            p.firePropertyChanged("AssemblyLinearVelocity");
        });
    info.properties.back().isView = true;
    field(info, "LocalTransparencyModifier", ValueType::Number, &BasePart::LocalTransparencyModifier);
    info.prop<BasePart>("Mass", ValueType::Number, [](const BasePart& p) { return Value(p.mass()); });
    info.event<BasePart>("Touched", &BasePart::Touched);
    info.event<BasePart>("TouchEnded", &BasePart::TouchEnded);
}

}  // namespace

void registerPartClasses() {
    registerBasePart();

    ClassInfo& part = ClassRegistry::define("Part", "BasePart", factory<Part>(), false);
    field(part, "Shape", ValueType::EnumItem, &Part::Shape, "PartType");

    ClassInfo& spawn = ClassRegistry::define("SpawnLocation", "Part", factory<SpawnLocation>(), false);
    field(spawn, "Enabled", ValueType::Boolean, &SpawnLocation::Enabled);

    ClassRegistry::define("WedgePart", "BasePart", factory<WedgePart>(), false);

    ClassInfo& mesh = ClassRegistry::define("MeshPart", "BasePart", factory<MeshPart>(), false);
    field(mesh, "MeshId", ValueType::String, &MeshPart::MeshId);
    field(mesh, "TextureID", ValueType::String, &MeshPart::TextureID);
    roField(mesh, "MeshSize", ValueType::Vector3, &MeshPart::MeshSize);
}

}  // namespace brivel
