#include "net/SinglePlayerStart.h"

#include "classes/Player.h"
#include "classes/Players.h"
#include "core/DataModel.h"
#include "net/GameParts.h"
#include "net/GameWiring.h"
#include "physics/CharacterLoader.h"
#include "script/host/ScriptRunner.h"

namespace brivel {

std::shared_ptr<Player> startSinglePlayerGame(const GameParts& parts, int64_t userId, const std::string& playerName) {
    DataModel& dataModel = *parts.dataModel;
    parts.serverRunner->scanAll();
    parts.serverRunner->flush();

    std::shared_ptr<Player> localPlayer = parts.characterLoader->createLocalPlayer(
        userId >= 2 ? userId : 1, playerName.empty() ? std::string("Player") : playerName);
    setupLocalPlayerHooks(parts, localPlayer);

    dataModel.loaded = true;
    dataModel.Loaded.fire({});

    parts.clientRunner->scanAll();
    parts.clientRunner->flush();

    Players* players = dataModel.players<Players>();
    if (players != nullptr && players->CharacterAutoLoads) parts.characterLoader->spawnCharacter(*localPlayer);

    parts.serverRunner->flush();
    parts.clientRunner->flush();
    return localPlayer;
}

void releaseGameDataModel(DataModel& dataModel) {
    dataModel.physicsWorld = nullptr;
    dataModel.audioEngine = nullptr;
    dataModel.assetStore = nullptr;
    dataModel.remoteTransport = nullptr;
    dataModel.clearAllChildren();
}

}  // namespace brivel
