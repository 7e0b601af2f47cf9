#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MathTypes.h"
#include "core/Signal.h"
#include "platform/AvatarData.h"

namespace brivel {

class DataModel;
class Humanoid;
class Model;
class Player;

// Builds the characters of one data model's players: the local player, spawning at spawn
// locations, and respawning after death. The rig builders are static and used on their own
// for remote players' avatars. Game thread only.
class CharacterLoader {
public:
    // A character to rebuild once the data model's game time reaches dueTime.
    struct Pending {
        std::weak_ptr<Player> player;
        double dueTime = 0;
    };

    // Installs the Players service's character-loading hook when the service exists.
    explicit CharacterLoader(DataModel& dataModel);
    // Disconnects the Died handlers and removes the hook.
    ~CharacterLoader();
    CharacterLoader(const CharacterLoader&) = delete;
    CharacterLoader& operator=(const CharacterLoader&) = delete;

    // A new, unparented character of seven parts and six Motor6Ds with a Humanoid and an
    // Animator, painted with the avatar when one is given.
    static std::shared_ptr<Model> buildRig(const std::string& name, const AvatarData* avatar);
    // The avatar's body colours, then its hats.
    static void applyAvatar(Model& character, const AvatarData& avatar);
    // Replaces the character's "Hats" model with the HeadTop items, welded to the head.
    // The character must be owned by a shared pointer.
    static void applyHats(Model& character, const std::vector<ItemModel>& items);

    // A player under Players, set as LocalPlayer, with copies of the starter player scripts.
    std::shared_ptr<Player> createLocalPlayer(int64_t userId, const std::string& name);
    // Keeps the avatar for later characters and paints the local player's current one.
    void setAvatar(const AvatarData& avatar);
    // Replaces the player's character with a new one at a spawn point in the Workspace.
    std::shared_ptr<Model> spawnCharacter(Player& player);
    // A random enabled SpawnLocation's top plus 3.1, else the ground below (0, 500, 0) plus
    // 3.1, else (0, 10, 0); always unrotated.
    CFrame findSpawn() const;
    // Rebuilds the characters whose respawn time has come; now is the game time.
    void update(double now);

    const AvatarData& avatar() const { return avatar_; }
    const std::vector<Pending>& pendingRespawns() const { return pendingRespawns_; }
    size_t diedConnectionCount() const { return diedConnections_.size(); }

private:
    // Queues a respawn when the humanoid that died is still the player's current one.
    void onDied(const std::weak_ptr<Player>& player, const std::weak_ptr<Humanoid>& humanoid);

    DataModel& dataModel_;
    AvatarData avatar_;
    std::vector<Pending> pendingRespawns_;
    std::vector<Connection> diedConnections_;
};

}  // namespace brivel
