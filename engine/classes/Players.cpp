// The Players service's own behaviour: join and leave events and player queries.
#include "classes/Players.h"

#include "classes/Player.h"
#include "core/ClassRegistry.h"

namespace brivel {

Players::Players() : Instance("Players") {
    // Connected first, so these run ahead of every handler connected later.
    ChildAdded.add([this](const std::vector<Value>& args) {
        if (args.empty()) return;
        std::shared_ptr<Instance> child = args[0].asInstance();
        if (std::dynamic_pointer_cast<Player>(child)) PlayerAdded.fire({Value(std::move(child))});
    });
    DescendantRemoving.add([this](const std::vector<Value>& args) {
        if (args.empty()) return;
        std::shared_ptr<Instance> descendant = args[0].asInstance();
        if (descendant && descendant->parentRaw() == this && descendant->classInfo().isA("Player")) {
            PlayerRemoving.fire({Value(std::move(descendant))});
        }
    });
}

std::vector<std::shared_ptr<Player>> Players::getPlayers() const {
    std::vector<std::shared_ptr<Player>> players;
    for (const std::shared_ptr<Instance>& child : children()) {
        if (auto player = std::dynamic_pointer_cast<Player>(child)) players.push_back(std::move(player));
    }
    return players;
}

std::shared_ptr<Player> Players::playerFromCharacter(const Instance* character) const {
    if (!character) return nullptr;
    for (const std::shared_ptr<Instance>& child : children()) {
        auto* player = dynamic_cast<Player*>(child.get());
        if (player && player->Character.lock().get() == character) return std::static_pointer_cast<Player>(child);
    }
    return nullptr;
}

std::shared_ptr<Player> Players::playerByUserId(long long userId) const {
    for (const std::shared_ptr<Instance>& child : children()) {
        auto* player = dynamic_cast<Player*>(child.get());
        if (player && player->UserId == userId) return std::static_pointer_cast<Player>(child);
    }
    return nullptr;
}

void Players::setLocalPlayer(const std::shared_ptr<Player>& player) {
    LocalPlayer = player;
    firePropertyChanged("LocalPlayer");
}

}  // namespace brivel
