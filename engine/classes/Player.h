#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Instance.h"
#include "core/Model.h"
#include "core/Signal.h"

namespace brivel {

class Mouse;

// One player of the game, a child of the Players service.
class Player : public Instance {
public:
    Player() : Instance("Player") {}

    long long UserId = 0;
    std::string DisplayName;
    std::weak_ptr<Model> Character;
    std::shared_ptr<Mouse> mouse;  // the session's mouse, for the local player only
    Signal CharacterAdded;         // (new character)
    Signal CharacterRemoving;      // (old character)

    // The character while it exists, else null.
    std::shared_ptr<Model> character() const { return Character.lock(); }
    // Replaces the character: CharacterRemoving(old) when there was one, the change of
    // "Character", then CharacterAdded(new) when there is one. Nothing when it is unchanged.
    void setCharacter(const std::shared_ptr<Model>& character);
};

}  // namespace brivel
