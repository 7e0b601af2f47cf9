// Catalogue entries of the part classes and of the classes and services the data model needs
// from the start (camera, point light, Lighting, Players, RunService, input and tweens).
#include "classes/Registration.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/Lighting.h"
#include "core/Players.h"
#include "core/PointLight.h"
#include "core/RunService.h"
#include "core/TweenService.h"
#include "core/UserInputService.h"

namespace brivel {

namespace {

void registerParts() {
    ClassInfo& basePart = ClassRegistry::define("BasePart", "Instance", {}, false);
    basePart.prop<BasePart>(
        "CFrame", ValueType::CFrame, [](const BasePart& p) { return Value(p.CFrame); },
        [](BasePart& p, const Value& v) {
            CFrame frame = v.get<CFrame>();
            frame.rotation.orthonormalize();
            p.setCFrame(frame);
        });
    basePart.prop<BasePart>(
        "Size", ValueType::Vector3, [](const BasePart& p) { return Value(p.Size); },
        [](BasePart& p, const Value& v) { p.setSize(v.get<Vec3>()); });
    field<BasePart>(basePart, "Color", ValueType::Color3, &BasePart::Color);
    field<BasePart>(basePart, "Material", ValueType::EnumItem, &BasePart::Material, "Material");
    field<BasePart>(basePart, "Transparency", ValueType::Number, &BasePart::Transparency);
    field<BasePart>(basePart, "Reflectance", ValueType::Number, &BasePart::Reflectance);
    field<BasePart>(basePart, "Anchored", ValueType::Boolean, &BasePart::Anchored);
    field<BasePart>(basePart, "CanCollide", ValueType::Boolean, &BasePart::CanCollide);
    field<BasePart>(basePart, "CanTouch", ValueType::Boolean, &BasePart::CanTouch);
    field<BasePart>(basePart, "CanQuery", ValueType::Boolean, &BasePart::CanQuery);
    field<BasePart>(basePart, "CastShadow", ValueType::Boolean, &BasePart::CastShadow);
    field<BasePart>(basePart, "Massless", ValueType::Boolean, &BasePart::Massless);
    field<BasePart>(basePart, "Locked", ValueType::Boolean, &BasePart::Locked);
    field<BasePart>(basePart, "AssemblyLinearVelocity", ValueType::Vector3, &BasePart::AssemblyLinearVelocity);
    field<BasePart>(basePart, "AssemblyAngularVelocity", ValueType::Vector3, &BasePart::AssemblyAngularVelocity);
    field<BasePart>(basePart, "LocalTransparencyModifier", ValueType::Number, &BasePart::LocalTransparencyModifier);
    basePart.event<BasePart>("Touched", &BasePart::Touched).event<BasePart>("TouchEnded", &BasePart::TouchEnded);

    field<Part>(ClassRegistry::define("Part", "BasePart", factory<Part>(), false), "Shape", ValueType::EnumItem,
                &Part::Shape, "PartType");
}

}  // namespace

void registerWorldClasses() {
    registerParts();
    ClassRegistry::define("Camera", "Instance", factory<Camera>(), false);
    ClassRegistry::define("PointLight", "Instance", factory<PointLight>(), false);
    ClassRegistry::define("Lighting", "Instance", factory<Lighting>(), true);
    ClassRegistry::define("Players", "Instance", factory<Players>(), true);
    ClassRegistry::define("RunService", "Instance", factory<RunService>(), true);
    ClassRegistry::define("UserInputService", "Instance", factory<UserInputService>(), true);
    ClassRegistry::define("TweenService", "Instance", factory<TweenService>(), true);
}

}  // namespace brivel
