#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "client/GameSession.h"
#include "client/SessionInfo.h"
#include "core/Signal.h"
#include "gui/GameUi.h"
#include "gui/UiDrawList.h"
#include "net/GameStep.h"
#include "platform/AssetStore.h"
#include "platform/AvatarData.h"
#include "script/host/OwnerScripts.h"

namespace brivel {

class Animator;
class AudioEngine;
class CharacterLoader;
class ClientReplicator;
class CoreScripts;
class DataModel;
class LoopbackTransport;
class LuaVM;
class MeshCache;
class Mouse;
class NetworkClient;
class PhysicsWorld;
class Player;
class Renderer;
class ScriptRunner;
class TempMultiplayer;
class Window;
struct GameParts;

// The steps of one frame, in the order the frame loop runs them.
enum class FrameStep {
    ClearMouseDelta,
    PollWindow,
    Minimised,  // the frame ends here
    Resize,
    InputHandOver,
    BackgroundResults,
    PreviewDialog,
    UpdateMouse,
    GameTime,
    RenderBindings,
    RenderStepped,
    Stepped,
    TempMultiplayer,
    Animators,  // once per fixed step
    Physics,    // once per fixed step
    Joints,
    Heartbeat,
    Tweens,
    Debris,
    ScriptHosts,
    ScriptRunners,
    LoopbackFlush,
    CharacterRespawns,
    Network,
    AudioListener,
    Render,
    Hud,
    Present,
    DebugTitle,
};

struct GameSession::Impl {
    using Clock = std::chrono::steady_clock;

    struct AvatarResult {
        bool ok = false;
        AvatarData avatar;  // with its downloaded hat items
        std::string error;
    };
    struct ServerScriptsResult {
        bool ok = false;
        std::string json;  // the body of the server-scripts response
        std::string error;
    };

    // What the frame loop keeps from one frame to the next.
    struct FrameClock {
        Clock::time_point last;        // start of the previous frame (first: when run began)
        Clock::time_point frameStart;  // start of the frame running now
        double accumulator = 0;        // seconds not yet simulated in fixed steps
        double titleClock = 0;         // real seconds since the debug title was last written
        int frames = 0;                // frames since the debug title was last written
    };

    static constexpr double kFixedStep = kFixedGameStep;
    static constexpr int kMaxFixedSteps = kMaxFixedGameSteps;
    static constexpr int kMinimisedSleepMs = 16;
    static constexpr size_t kMaxTitleLength = 255;
    static constexpr double kSlowFrameSeconds = 1.0;  // longer gaps between frames are logged with --debug

    Impl(const ClientConfig& config, BrivelApi* api);
    // The teardown: multiplayer, HUD, connections, scripts, physics, network, the data model's
    // pointers and tree; then the members in reverse order.
    ~Impl();

    // Lifecycle and start (GameSession.cpp).
    bool start(SessionInfo sessionInfo, std::string& error);
    bool startSingleplayer(std::string& error);
    bool startDedicated(std::string& error);
    void startBackgroundTasks();
    // The local character test that the physics world's character filter and temporary
    // multiplayer use: the humanoid's parent is the local player's current Character.
    bool isLocalCharacter(const Instance& humanoid) const;
    void useLocalCharacterFilter();
    // The game's engine objects as the shared steps and wiring see them.
    GameParts parts();

    // Frame loop (FrameLoop.cpp).
    int run();
    // One frame; false when the loop must end at once (a lost connection without a HUD).
    bool frame();
    // The fixed steps for a frame step of `dt`; returns how many ran.
    int runFixedSteps(double dt);
    // Polls the network client and hands each packet to the replicator.
    void receiveNetwork();
    void endSession(DialogKind kind, const std::string& message);
    // True, once the player has left, after a termination signal asked the game to end.
    bool leftOnSignal();

    // Wiring of the HUD, input and local player (SessionWiring.cpp).
    void createUi();
    void resetCharacter();
    static DialogKind dialogKindFromName(const std::string& name);
    void trackAnimators();
    void setupLocalPlayerHooks(const std::shared_ptr<Player>& player);
    void connectMouseEvents();
    void updateMouse();

    // Avatar, owner server scripts and temporary multiplayer (SessionMultiplayer.cpp).
    void pollAvatar();
    void installOwnerServerScriptsAtStart();
    void pollOwnerServerScripts();
    void installOwnerServerScripts(const ServerScriptsResult& result);
    void startTempMultiplayer(int64_t userId);
    // Frame step 14: temporary multiplayer's main-thread step, when it runs.
    void updateTempMultiplayer(double dt);
    // The HUD's chat line, handed to temporary multiplayer when it runs.
    void sendTempMultiplayerChat(const std::string& text);

    void report(FrameStep step) {
        if (frameProbe) frameProbe(step);
    }
    // The shared steps' probe, reporting each as its frame step; empty without a frame probe.
    GameStepProbe gameStepProbe();

    const ClientConfig& config;
    BrivelApi* api;
    SessionInfo info;
    std::shared_ptr<DataModel> dataModel;
    AssetStore assetStore;
    // Raised when the session ends, so that content downloads in flight stop.
    std::shared_ptr<std::atomic<bool>> fetchesCancelled = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<MeshCache> meshCache;
    std::unique_ptr<PhysicsWorld> physics;
    std::unique_ptr<AudioEngine> audio;
    // The window before the renderer: the renderer's GL objects live in the window's context, so
    // the renderer must go first.
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<LuaVM> clientVM;
    std::unique_ptr<LuaVM> serverVM;
    std::unique_ptr<ScriptRunner> clientRunner;
    std::unique_ptr<ScriptRunner> serverRunner;
    std::unique_ptr<LoopbackTransport> loopback;
    std::unique_ptr<NetworkClient> network;
    std::unique_ptr<ClientReplicator> replicator;
    std::unique_ptr<CharacterLoader> characterLoader;
    std::unique_ptr<CoreScripts> coreScripts;
    std::shared_ptr<Mouse> mouse;
    std::vector<std::weak_ptr<Animator>> animators;
    std::vector<Connection> connections;
    std::unique_ptr<GameUi> gameUi;
    // Made and used by SessionMultiplayer.cpp only; shared so that this header needs no more than
    // the class's name.
    std::shared_ptr<TempMultiplayer> tempMultiplayer;
    UiDrawList drawList;
    bool hudHadKeyboard = false;
    std::future<AvatarResult> avatarTask;
    std::future<ServerScriptsResult> serverScriptsTask;
    bool ownerScriptsArmed = false;
    // Owner server scripts and owner commands are verified against this key (64 hex
    // characters): the one built into the program unless a test sets its own before start.
    std::string ownerKey = owner::ownerPublicKey();
    bool quitRequested = false;
    bool disconnectHandled = false;
    int exitCode = 0;
    std::string exitMessage;
    std::string previewDialog;
    bool previewShown = false;

    // Beyond the game's parts: the join's state, the loop's clock and the test hooks.
    bool joining = false;           // the dedicated start waits for the server's Loaded
    bool kickedWhileJoining = false;
    bool windowShownSent = false;
    FrameClock clock;
    std::string debugTitle;  // the last debug title made (also without a window)
    // No window: the renderer draws offscreen and audio is mixed without a device (tests and
    // benchmarks). Set before start.
    bool headless = false;
    int headlessWidth = 640;
    int headlessHeight = 360;
    // Called with each step of a frame as it begins (tests and benchmarks).
    std::function<void(FrameStep)> frameProbe;
};

}  // namespace brivel
