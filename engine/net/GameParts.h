#pragma once

#include <memory>
#include <vector>

#include "core/Signal.h"

namespace brivel {

class Animator;
class AudioEngine;
class CharacterLoader;
class CoreScripts;
class DataModel;
class LoopbackTransport;
class LuaVM;
class Mouse;
class PhysicsWorld;
class ScriptRunner;

// The engine objects of one running game, as the steps and wiring every program shares see
// them. Nothing here is owned: the program that built the game keeps its objects and hands out
// this view. A null part is one the game does not have (no server host in a joined game, no
// loopback, no HUD-driven mouse yet), and the steps that need it are skipped.
struct GameParts {
    DataModel* dataModel = nullptr;
    PhysicsWorld* physics = nullptr;
    AudioEngine* audio = nullptr;  // also when its device did not start: then it does nothing
    LuaVM* serverVM = nullptr;
    LuaVM* clientVM = nullptr;
    ScriptRunner* serverRunner = nullptr;
    ScriptRunner* clientRunner = nullptr;
    LoopbackTransport* loopback = nullptr;
    CharacterLoader* characterLoader = nullptr;
    CoreScripts* coreScripts = nullptr;
    std::shared_ptr<Mouse> mouse;                          // the local player's mouse
    std::vector<std::weak_ptr<Animator>>* animators = nullptr;  // every animator of the tree
    std::vector<Connection>* connections = nullptr;             // where the wiring keeps its handlers
};

}  // namespace brivel
