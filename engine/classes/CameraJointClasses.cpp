// Catalogue entries of the camera, the joints, the weld constraint, the point light and the
// force field.
#include <memory>
#include <string>

#include "classes/BasePart.h"
#include "classes/Camera.h"
#include "classes/ForceField.h"
#include "classes/JointInstance.h"
#include "classes/MemberProperty.h"
#include "classes/PointLight.h"
#include "classes/WeldConstraint.h"
#include "core/ClassRegistry.h"

namespace brivel {

namespace {

using member::factory;
using member::field;

Value partValue(const std::weak_ptr<BasePart>& part) {
    std::shared_ptr<BasePart> held = part.lock();
    return held ? Value(std::move(held)) : Value();
}

void registerCamera() {
    ClassInfo& info = ClassRegistry::define("Camera", "Instance", factory<Camera>(), false);
    field(info, "CFrame", ValueType::CFrame, &Camera::CFrame);
    field(info, "Focus", ValueType::CFrame, &Camera::Focus);
    field(info, "FieldOfView", ValueType::Number, &Camera::FieldOfView);
    field(info, "CameraType", ValueType::EnumItem, &Camera::CameraType, "CameraType");
    field(info, "CameraSubject", ValueType::Instance, &Camera::CameraSubject);
    member::roField(info, "ViewportSize", ValueType::Vector2, &Camera::ViewportSize);
    info.prop<Camera>("NearPlaneZ", ValueType::Number, [](const Camera& c) { return Value(-c.nearPlane); });
}

void registerJoints() {
    ClassInfo& joint = ClassRegistry::define("JointInstance", "Instance", {}, false);
    field(joint, "Part0", ValueType::Instance, &JointInstance::Part0);
    field(joint, "Part1", ValueType::Instance, &JointInstance::Part1);
    member::frameField(joint, "C0", &JointInstance::C0);
    member::frameField(joint, "C1", &JointInstance::C1);
    field(joint, "Enabled", ValueType::Boolean, &JointInstance::Enabled);

    ClassRegistry::define("Weld", "JointInstance", factory<Weld>(), false);

    ClassInfo& motor = ClassRegistry::define("Motor6D", "JointInstance", factory<Motor6D>(), false);
    member::frameField(motor, "Transform", &Motor6D::Transform);
}

// A weld constraint captures the offset whenever one of its parts changes.
void setConstraintPart(WeldConstraint& weld, std::weak_ptr<BasePart> WeldConstraint::*member, const Value& value,
                       const std::string& name) {
    std::weak_ptr<BasePart> part = member::partFromValue(value);
    if (member::sameValue(weld.*member, part)) return;
    weld.*member = std::move(part);
    weld.captureOffset();
    weld.firePropertyChanged(name);
}

void registerWeldConstraint() {
    ClassInfo& info = ClassRegistry::define("WeldConstraint", "Instance", factory<WeldConstraint>(), false);
    info.prop<WeldConstraint>(
        "Part0", ValueType::Instance, [](const WeldConstraint& w) { return partValue(w.Part0); },
        [](WeldConstraint& w, const Value& v) { setConstraintPart(w, &WeldConstraint::Part0, v, "Part0"); });
    info.prop<WeldConstraint>(
        "Part1", ValueType::Instance, [](const WeldConstraint& w) { return partValue(w.Part1); },
        [](WeldConstraint& w, const Value& v) { setConstraintPart(w, &WeldConstraint::Part1, v, "Part1"); });
    info.prop<WeldConstraint>(
        "Enabled", ValueType::Boolean, [](const WeldConstraint& w) { return Value(w.Enabled); },
        [](WeldConstraint& w, const Value& v) {
            const bool enabled = v.get<bool>();
            if (enabled == w.Enabled) return;
            w.Enabled = enabled;
            // Disabling keeps the captured offset.
            if (enabled) w.captureOffset();
            w.firePropertyChanged("Enabled");
        });
}

void registerLights() {
    ClassInfo& light = ClassRegistry::define("PointLight", "Instance", factory<PointLight>(), false);
    field(light, "Brightness", ValueType::Number, &PointLight::Brightness);
    field(light, "Color", ValueType::Color3, &PointLight::Color);
    field(light, "Range", ValueType::Number, &PointLight::Range);
    field(light, "Enabled", ValueType::Boolean, &PointLight::Enabled);
    field(light, "Shadows", ValueType::Boolean, &PointLight::Shadows);

    ClassInfo& forceField = ClassRegistry::define("ForceField", "Instance", factory<ForceField>(), false);
    field(forceField, "Visible", ValueType::Boolean, &ForceField::Visible);
}

}  // namespace

void registerCameraJointClasses() {
    registerCamera();
    registerJoints();
    registerWeldConstraint();
    registerLights();
}

}  // namespace brivel
