#pragma once
// How a running game's engine objects are tied together: animator tracking, the local player's
// scripts and mouse, and the character reset of the HUD's menu. Shared by every program that
// runs a game; game thread only.

#include <memory>

namespace brivel {

class DataModel;
class Player;
struct GameParts;

// Adds every Animator of the tree to parts.animators, and connects the data model's
// DescendantAdded so later ones join (the connection goes into parts.connections).
void trackAnimators(const GameParts& parts);
// Gives the player the game's mouse and its core player scripts, and the core character
// scripts to its character now and to every later one (the connection goes into
// parts.connections).
void setupLocalPlayerHooks(const GameParts& parts, const std::shared_ptr<Player>& player);
// Fires the mouse's button, move and wheel signals from the input service's InputBegan,
// InputEnded and InputChanged (the connections go into parts.connections). Nothing without an
// input service.
void connectMouseEvents(const GameParts& parts);
// Points the mouse along the camera ray through the input service's mouse position (the
// viewport's centre while the mouse is locked to it): X, Y, the view size, Origin, and Hit and
// Target from a raycast of 1000 studs that skips the mouse's TargetFilter.
void updateMouse(const GameParts& parts);
// Kills the local player's character when its first Humanoid still has health; true when it did.
bool resetLocalCharacter(DataModel& dataModel);

}  // namespace brivel
