#include "classes/Humanoid.h"

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Enums.h"

namespace brivel {

namespace {

Value stateItem(HumanoidStateType state) {
    static const EnumType* states = Enums::find("HumanoidStateType");
    return Value(EnumValue{states, static_cast<int32_t>(state)});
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
    if (Health <= 0 && state != HumanoidStateType::Dead) setState(HumanoidStateType::Dead);
}

void Humanoid::setMaxHealth(double value) {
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
