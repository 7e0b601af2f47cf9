#include "classes/Humanoid.h"

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Enums.h"

namespace brivel {

namespace {

Value stateItem(int32_t state) {
    static const EnumType* states = Enums::find("HumanoidStateType");
    return Value(EnumValue{states, state});
}

}  // namespace

void Humanoid::setHealth(double health) {
    if (health < 0) {
        health = 0;
    } else if (health > MaxHealth) {
        health = MaxHealth;
    }
    if (health == Health) return;
    Health = health;
    firePropertyChanged("Health");
    HealthChanged.fire({Value(Health)});
    if (Health <= 0 && state != static_cast<int32_t>(HumanoidStateType::Dead)) setState(HumanoidStateType::Dead);
}

void Humanoid::setMaxHealth(double value) {
    MaxHealth = value > 0 ? value : 0;
    firePropertyChanged("MaxHealth");
    if (Health > MaxHealth) setHealth(MaxHealth);
}

void Humanoid::setState(HumanoidStateType newState) {
    const auto next = static_cast<int32_t>(newState);
    constexpr auto dead = static_cast<int32_t>(HumanoidStateType::Dead);
    constexpr auto jumping = static_cast<int32_t>(HumanoidStateType::Jumping);
    constexpr auto freefall = static_cast<int32_t>(HumanoidStateType::Freefall);
    if (next == state || state == dead) return;
    const int32_t old = state;
    state = next;
    StateChanged.fire({stateItem(old), stateItem(next)});
    if (next == jumping) Jumping.fire({Value(true)});
    if (old == jumping) Jumping.fire({Value(false)});
    if (next == freefall) FreeFalling.fire({Value(true)});
    if (old == freefall) FreeFalling.fire({Value(false)});
    if (next != dead) return;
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
