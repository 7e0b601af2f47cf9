#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Instance.h"
#include "core/Signal.h"

namespace brivel {

class Player;

// The service holding the players of the game: its Player children join and leave with
// PlayerAdded and PlayerRemoving.
class Players : public Instance {
public:
    Players();

    std::weak_ptr<Player> LocalPlayer;
    double RespawnTime = 5;  // seconds
    bool CharacterAutoLoads = true;
    int32_t MaxPlayers = 50;
    Signal PlayerAdded;     // (player), from within ChildAdded
    Signal PlayerRemoving;  // (player), before ChildRemoved
    // Installed by the character loader; called by the script method LoadCharacter.
    std::function<void(Player&)> loadCharacterHook;
    // Called by the script method Kick when set, with the message.
    std::function<void(Player&, const std::string&)> kickHook;

    // The Player children, in child order.
    std::vector<std::shared_ptr<Player>> getPlayers() const;
    // The first player whose live character is exactly `character`; null for null or none.
    std::shared_ptr<Player> playerFromCharacter(const Instance* character) const;
    // The first player with that UserId, or null.
    std::shared_ptr<Player> playerByUserId(long long userId) const;
    // Stores the local player and fires the change of "LocalPlayer", also when unchanged.
    void setLocalPlayer(const std::shared_ptr<Player>& player);
};

}  // namespace brivel
