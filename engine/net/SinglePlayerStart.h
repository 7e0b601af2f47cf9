#pragma once
// The start of a single-player game, shared by every program that runs one: both script
// contexts in one data model, a local player and, when the place wants one, its character.

#include <cstdint>
#include <memory>
#include <string>

namespace brivel {

class DataModel;
class Player;
struct GameParts;

// Brings to life a game whose place is loaded and whose parts all exist (both script hosts
// and runners, the character loader, the core scripts and the mouse): starts the server
// scripts, creates the local player (user id at least 1, "Player" for an empty name) with its
// hooks, marks the data model loaded and fires Loaded, starts the client scripts, spawns the
// character when the Players service's CharacterAutoLoads is on, and starts the scripts that
// all this queued. Returns the local player.
std::shared_ptr<Player> startSinglePlayerGame(const GameParts& parts, int64_t userId, const std::string& playerName);

// Unbinds a finished game's data model from the objects about to be destroyed (physics world,
// audio engine, asset store, remote transport) and destroys its children. Call it once the
// scripts are gone and the physics world is detached.
void releaseGameDataModel(DataModel& dataModel);

}  // namespace brivel
