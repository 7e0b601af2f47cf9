#pragma once
// One step of a running game's world: the part of a frame that every program runs the same way.
// A program's frame calls, in this order: beginGameStep, its own steps that go between (if any),
// runFixedSteps, finishGameStep, its own steps again, updateAudioListener; then it draws.

#include <functional>

namespace brivel {

struct GameParts;

// Animators and physics advance in fixed steps of kFixedGameStep, at most kMaxFixedGameSteps a
// frame; a frame's step is capped to what those steps cover (gameFrameStep), so a slow machine
// slows the whole game down, scripts and physics alike, instead of spiralling.
inline constexpr double kFixedGameStep = 1.0 / 60.0;
inline constexpr int kMaxFixedGameSteps = 4;

// The shared steps, in the order they run. Animators and Physics come once per fixed step.
enum class GameStep {
    UpdateMouse,
    GameTime,
    RenderBindings,
    RenderStepped,
    Stepped,
    Animators,
    Physics,
    Joints,
    Heartbeat,
    Tweens,
    Debris,
    ScriptHosts,
    ScriptRunners,
    LoopbackFlush,
    CharacterRespawns,
    AudioListener,
};

// The step of a frame that came `elapsed` seconds after the last: at most what the frame's fixed
// steps cover beyond the time already waiting in `accumulator`, so that the game's clock,
// Heartbeat's step and the tweens never run ahead of the physics. A frame longer than that runs
// the game slower than real time.
double gameFrameStep(double elapsed, double accumulator);

// Called as each step begins (tests and benchmarks); may be empty.
using GameStepProbe = std::function<void(GameStep)>;

// The player mouse, the game time advanced by dt, the render-step bindings, RenderStepped (dt)
// and Stepped (game time, dt).
void beginGameStep(const GameParts& parts, double dt, const GameStepProbe& probe = {});
// Adds dt to `accumulator` and runs the fixed steps it holds (animators, then physics), at most
// kMaxFixedGameSteps; after the last allowed one the accumulator is emptied (a dt beyond
// gameFrameStep's is dropped from the physics). Returns how many ran.
// Animators that no longer exist are dropped from the list; those outside a data model are kept
// but not stepped.
int runFixedSteps(const GameParts& parts, double& accumulator, double dt, const GameStepProbe& probe = {});
// Joints, Heartbeat (dt), tweens, Debris, the server then the client script host, the server
// then the client runner, the loopback's queued calls, and due respawns.
void finishGameStep(const GameParts& parts, double dt, const GameStepProbe& probe = {});
// Moves the audio listener to the current camera.
void updateAudioListener(const GameParts& parts, const GameStepProbe& probe = {});

}  // namespace brivel
