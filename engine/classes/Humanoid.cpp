#include "classes/Humanoid.h"

#include <algorithm>
#include <cmath>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Camera.h"
#include "core/Workspace.h"

namespace brivel {

namespace {

Value stateItem(HumanoidStateType state) {
    static const EnumType* states = Enums::find("HumanoidStateType");
    return Value(EnumValue{states, static_cast<int32_t>(state)});
}

}  // namespace

void Humanoid::setHealth(double health) {
    if (std::isnan(health)) return;
    if (health < 0) {
        health = 0;
    } else if (health > MaxHealth) {
        health = MaxHealth;
    }
    if (health == Health) return;
    Health = health;
    firePropertyChanged("Health");
    HealthChanged.fire({Value(Health)});
    if (Health <= 0 && state != HumanoidStateType::Dead) setState(HumanoidStateType::Dead);
}

void Humanoid::setMaxHealth(double value) {
    if (std::isnan(value)) return;
    MaxHealth = value > 0 ? value : 0;
    firePropertyChanged("MaxHealth");
    if (Health > MaxHealth) setHealth(MaxHealth);
}

void Humanoid::setState(HumanoidStateType newState) {
    const HumanoidStateType next = newState;
    if (next == state || state == HumanoidStateType::Dead) return;
    const HumanoidStateType old = state;
    state = next;
    StateChanged.fire({stateItem(old), stateItem(next)});
    if (next == HumanoidStateType::Jumping) Jumping.fire({Value(true)});
    if (old == HumanoidStateType::Jumping) Jumping.fire({Value(false)});
    if (next == HumanoidStateType::Freefall) FreeFalling.fire({Value(true)});
    if (old == HumanoidStateType::Freefall) FreeFalling.fire({Value(false)});
    if (next != HumanoidStateType::Dead) return;
    if (Health > 0) {
        Health = 0;
        firePropertyChanged("Health");
        HealthChanged.fire({Value(0.0)});
    }
    if (!diedFired) {
        diedFired = true;
        DataModel* game = dataModel();
        deathTime = game ? game->gameTime : 0;
        Died.fire({});
    }
}

void Humanoid::takeDamage(double amount) {
    if (!(amount > 0)) return;
    if (std::shared_ptr<Instance> character = parent(); character && character->findFirstChildOfClass("ForceField")) {
        return;
    }
    setHealth(Health - amount);
}

void Humanoid::move(const Vec3& direction, bool relativeToCamera) {
    double x = std::isfinite(direction.x) ? direction.x : 0;
    double z = std::isfinite(direction.z) ? direction.z : 0;
    DataModel* game = dataModel();
    if (relativeToCamera && game && game->workspace()) {
        const CFrame view = game->workspace()->camera()->CFrame;
        Vec3 forward = view.lookVector();
        forward.y = 0;
        forward = forward.length() > 1e-6 ? forward.normalized() : Vec3{0, 0, -1};
        const Vec3 right{-forward.z, 0, forward.x};
        const Vec3 world = right * x - forward * z;
        x = world.x;
        z = world.z;
    }
    Vec3 request{x, 0, z};
    if (request.length() > 1) request = request.normalized();
    moveInput = request;
    if (!(request == Vec3{})) moveToActive = false;
}

void Humanoid::moveTo(const Vec3& point) {
    requireFiniteVector(point, "WalkToPoint");
    moveToTarget = point;
    WalkToPoint = point;
    moveToActive = true;
    moveToTimeLeft = kMoveToTimeout;
    firePropertyChanged("WalkToPoint");
}

void Humanoid::setMoveDirection(const Vec3& direction) {
    if (!((direction - MoveDirection).length() > 1e-6)) return;
    MoveDirection = direction;
    firePropertyChanged("MoveDirection");
}

void Humanoid::setFloorMaterial(int32_t material) {
    if (material == FloorMaterial) return;
    FloorMaterial = material;
    firePropertyChanged("FloorMaterial");
}

double Humanoid::effectiveJumpVelocity(double gravity) const {
    if (UseJumpPower) return JumpPower;
    return std::sqrt(std::max(2 * gravity * JumpHeight, 0.0));
}

std::shared_ptr<BasePart> Humanoid::rootPart() const {
    std::shared_ptr<Instance> character = parent();
    if (!character) return nullptr;
    if (auto root = std::dynamic_pointer_cast<BasePart>(character->findFirstChild("HumanoidRootPart"))) return root;
    return std::dynamic_pointer_cast<BasePart>(character->findFirstChild("Torso"));
}

void Humanoid::copyCloneState(Instance& copy) const {
    // The Health setter clamps by the copy's MaxHealth as it stood then; the pair is exact here.
    auto& target = static_cast<Humanoid&>(copy);
    target.MaxHealth = MaxHealth;
    target.Health = Health;
}

}  // namespace brivel
