// Catalogue entries of the camera, the joints, the weld constraint, the point light, the force
// field and the Lighting service.
#include <memory>
#include <string>

#include "classes/Registration.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/ClockTime.h"
#include "classes/ForceField.h"
#include "classes/JointInstance.h"
#include "classes/Lighting.h"
#include "core/PointLight.h"
#include "classes/WeldConstraint.h"

namespace brivel {

namespace {

void registerCamera() {
    ClassInfo& info = ClassRegistry::define("Camera", "Instance", factory<Camera>(), false);
    // The renderer builds its view from these: NaN and infinities are refused. The field of view
    // is clamped only where it is drawn.
    checkedField(info, "CFrame", ValueType::CFrame, &Camera::CFrame, requireFiniteFrame);
    checkedField(info, "Focus", ValueType::CFrame, &Camera::Focus, requireFiniteFrame);
    checkedField(info, "FieldOfView", ValueType::Number, &Camera::FieldOfView, requireFiniteNumber);
    field(info, "CameraType", ValueType::EnumItem, &Camera::CameraType, "CameraType");
    field(info, "CameraSubject", ValueType::Instance, &Camera::CameraSubject);
    roField(info, "ViewportSize", ValueType::Vector2, &Camera::ViewportSize);
    info.prop<Camera>("NearPlaneZ", ValueType::Number, [](const Camera& c) { return Value(-c.nearPlane); });
}

void registerJoints() {
    ClassInfo& joint = ClassRegistry::define("JointInstance", "Instance", {}, false);
    field(joint, "Part0", ValueType::Instance, &JointInstance::Part0);
    field(joint, "Part1", ValueType::Instance, &JointInstance::Part1);
    // Frames the physics world is handed: NaN and infinities are refused.
    checkedField(joint, "C0", ValueType::CFrame, &JointInstance::C0, requireFiniteFrame);
    checkedField(joint, "C1", ValueType::CFrame, &JointInstance::C1, requireFiniteFrame);
    field(joint, "Enabled", ValueType::Boolean, &JointInstance::Enabled);

    ClassRegistry::define("Weld", "JointInstance", factory<Weld>(), false);

    ClassInfo& motor = ClassRegistry::define("Motor6D", "JointInstance", factory<Motor6D>(), false);
    checkedField(motor, "Transform", ValueType::CFrame, &Motor6D::Transform, requireFiniteFrame);
}

Value partValue(const std::weak_ptr<BasePart>& part) {
    std::shared_ptr<BasePart> held = part.lock();
    return held ? Value(std::move(held)) : Value();
}

// A weld constraint captures the offset whenever one of its parts changes.
void setConstraintPart(WeldConstraint& weld, std::weak_ptr<BasePart> WeldConstraint::*member, const Value& value,
                       const std::string& name) {
    std::weak_ptr<BasePart> part = fromValue<std::weak_ptr<BasePart>>(value);
    if ((weld.*member).lock() == part.lock()) return;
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
    checkedField(light, "Range", ValueType::Number, &PointLight::Range, requireFiniteNumber);
    field(light, "Enabled", ValueType::Boolean, &PointLight::Enabled);
    field(light, "Shadows", ValueType::Boolean, &PointLight::Shadows);

    ClassInfo& forceField = ClassRegistry::define("ForceField", "Instance", factory<ForceField>(), false);
    field(forceField, "Visible", ValueType::Boolean, &ForceField::Visible);
}

void registerLighting() {
    ClassInfo& info = ClassRegistry::define("Lighting", "Instance", factory<Lighting>(), true);
    field(info, "ClockTime", ValueType::Number, &Lighting::ClockTime);
    field(info, "Brightness", ValueType::Number, &Lighting::Brightness);
    field(info, "Ambient", ValueType::Color3, &Lighting::Ambient);
    field(info, "OutdoorAmbient", ValueType::Color3, &Lighting::OutdoorAmbient);
    field(info, "FogColor", ValueType::Color3, &Lighting::FogColor);
    field(info, "FogStart", ValueType::Number, &Lighting::FogStart);
    field(info, "FogEnd", ValueType::Number, &Lighting::FogEnd);
    field(info, "GlobalShadows", ValueType::Boolean, &Lighting::GlobalShadows);
    field(info, "GeographicLatitude", ValueType::Number, &Lighting::GeographicLatitude);
    field(info, "ExposureCompensation", ValueType::Number, &Lighting::ExposureCompensation);
    // A text view of ClockTime: every assignment announces both names, changed or not.
    info.prop<Lighting>(
        "TimeOfDay", ValueType::String, [](const Lighting& l) { return Value(clockTimeText(l.ClockTime)); },
        [](Lighting& l, const Value& v) {
            double hours = 0;
            if (!parseClockTime(v.get<std::string>(), hours)) {
                throw ScriptError("TimeOfDay must be formatted as HH:MM:SS");
            }
            l.ClockTime = hours;
            l.firePropertyChanged("ClockTime");
            l.firePropertyChanged("TimeOfDay");
        });
    info.properties.back().isView = true;
}

}  // namespace

void registerCameraJointLightClasses() {
    registerCamera();
    registerJoints();
    registerWeldConstraint();
    registerLights();
    registerLighting();
}

}  // namespace brivel
