#pragma once
// The play test's session: the engine world of one play test and its input state.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "gui/UiDrawList.h"
#include "net/GameParts.h"
#include "platform/AssetStore.h"
#include "studio/projects/play/OverlayTextures.h"
#include "studio/projects/play/PlayOptions.h"
#include "studio/projects/play/PlayRuntime.h"

namespace brivel {
class Animator;
class AudioEngine;
class CharacterLoader;
class CoreScripts;
class DataModel;
class GameUi;
class LoopbackTransport;
class LuaVM;
class MeshCache;
class Mouse;
class PhysicsWorld;
class Player;
class ScriptRunner;
}  // namespace brivel

namespace studio {

// Owns every engine object it makes. The members are declared in the reverse of the order in
// which they go; the destructor takes the script side and the tree apart first.
struct PlayRuntime::Impl {
    Impl(PlayRuntime& runtime, std::shared_ptr<const PackageFiles> files, const PlayOptions& options);
    // Overlay textures, HUD, connections, runners, script hosts, physics, the data model's
    // pointers and tree; then the members.
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Builds the world (PlayRuntime::start's steps); false with the reason.
    bool start(std::string& error);
    // One step of the game by dt seconds.
    void step(double dt);
    // The world's engine objects as the engine's shared steps and wiring see them.
    brivel::GameParts parts();

    // Input, HUD and mouse (PlayInput.cpp).
    void createUi();
    // Ends every key and mouse button the game holds, as released, and forgets the cursor.
    void releaseHeldInput();
    void setupLocalPlayerHooks(const std::shared_ptr<brivel::Player>& player);
    void connectMouseEvents();
    void updateMouse();
    // Window position to play-view position.
    double localX(double x) const { return x - viewX; }
    double localY(double y) const { return y - viewY; }

    PlayRuntime& runtime;
    PlayOptions options;
    std::shared_ptr<const PackageFiles> files;
    std::shared_ptr<brivel::DataModel> dataModel;
    brivel::AssetStore assetStore;
    std::unique_ptr<brivel::MeshCache> meshCache;
    std::unique_ptr<brivel::PhysicsWorld> physics;
    std::unique_ptr<brivel::AudioEngine> audio;
    bool audioStarted = false;
    std::unique_ptr<brivel::LoopbackTransport> loopback;
    std::unique_ptr<brivel::CharacterLoader> characterLoader;
    std::unique_ptr<brivel::CoreScripts> coreScripts;
    std::shared_ptr<brivel::Mouse> mouse;
    std::vector<std::weak_ptr<brivel::Animator>> animators;
    std::vector<brivel::Connection> connections;
    brivel::UiDrawList drawList;
    std::set<int> heldKeys;     // KeyCode values pressed through the runtime and not released
    std::set<int> heldButtons;  // mouse buttons 0 to 2 likewise
    ui::OverlayTextures overlay;
    // Destroyed by hand, before the members above.
    std::unique_ptr<brivel::LuaVM> serverVM;
    std::unique_ptr<brivel::LuaVM> clientVM;
    std::unique_ptr<brivel::ScriptRunner> serverRunner;
    std::unique_ptr<brivel::ScriptRunner> clientRunner;
    std::unique_ptr<brivel::GameUi> gameUi;  // null when the HUD did not start

    bool hudHadKeyboard = false;  // the HUD captured the keyboard in the previous step
    double accumulator = 0;       // seconds not yet simulated in fixed steps
    float viewX = 0;
    float viewY = 0;
    float viewWidth = 1;
    float viewHeight = 1;
    double lastCursorX = 0;
    double lastCursorY = 0;
    bool cursorKnown = false;
};

}  // namespace studio
