#include "classes/Player.h"

namespace brivel {

void Player::setCharacter(const std::shared_ptr<Model>& character) {
    std::shared_ptr<Model> old = Character.lock();
    if (old == character) return;
    if (old) CharacterRemoving.fire({Value(old)});
    Character = character;
    firePropertyChanged("Character");
    if (character) CharacterAdded.fire({Value(character)});
}

}  // namespace brivel
