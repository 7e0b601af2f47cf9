#pragma once
// The in-studio play test: the game being edited, run by the engine inside the viewport.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "studio/projects/play/PlayOptions.h"
#include "studio/projects/play/PlayOutput.h"
#include "studio/shell/base/PackageFiles.h"

struct ImDrawList;

namespace brivel {
class DataModel;
class Renderer;
}  // namespace brivel

namespace studio {

enum class PlayState : std::int32_t { Idle = 0, Running = 1, Paused = 2 };

// Runs a complete single-player engine world built from a project's package files (the map a
// save would write), steps it at the engine's fixed rate, renders it through the viewport's
// renderer and takes its input from the studio window. While a session exists, engine log lines
// go to the studio's output log. One per studio, living as long as the studio; a session exists
// only between a successful start and the next stop, start or destruction. UI thread only.
class PlayRuntime {
public:
    PlayRuntime();
    // As stop().
    ~PlayRuntime();
    PlayRuntime(const PlayRuntime&) = delete;
    PlayRuntime& operator=(const PlayRuntime&) = delete;

    // Ends the session that exists, then builds a new world from `files` (shared with the
    // caller and never changed) and `options`. On true the state is Running. On false `error`
    // holds the reason ("the project has no place.json", "core scripts: ...", the place
    // loader's "place.json: ..."), everything built is torn down and the state stays Idle.
    bool start(std::shared_ptr<const PackageFiles> files, const PlayOptions& options, std::string& error);
    // Destroys the session and returns to Idle with both flags cleared; nothing when idle.
    void stop();
    // Running becomes Paused and the game falls silent; nothing in any other state.
    void pause();
    // Paused becomes Running and the volume returns to the options' volume; nothing otherwise.
    void resume();

    // The session's data model (not owned), or null when idle.
    brivel::DataModel* dataModel() const;
    // The session's game time in seconds, or 0 when idle.
    double elapsed() const;

    // One viewport frame: sets the camera's viewport size, steps the game by dt (capped at 0.1 s)
    // while Running, resizes the renderer to width x height when needed and renders the world.
    // Nothing when idle.
    void frame(brivel::Renderer& renderer, int width, int height, double dt);

    // --- Input, HUD and cursor (the shell and the viewport's play view) ---
    // The play view's rectangle in window pixels; width and height below 1 become 1.
    void setViewportRect(float x, float y, float width, float height);
    // Whether the play view has the keyboard and mouse; losing it releases every held key and
    // mouse button in the game.
    void setFocus(bool focused);
    // Window events after Dear ImGui has seen them (GLFW keys, actions and modifier bits; buttons
    // 0 left, 1 right, 2 middle; positions in window pixels; `locked`: the studio holds the
    // cursor captured). Dropped unless a session runs and the play view has focus; the HUD sees
    // each first, the game's input service gets what the HUD leaves.
    void onKey(int key, int action, int mods);
    // True when the HUD used the character; characters never reach the game's input service.
    bool onChar(std::uint32_t codepoint);
    void onMouseButton(int button, bool down, double x, double y, bool locked);
    void onCursor(double x, double y, bool locked);
    void onScroll(double x, double y, double delta);
    // Builds the HUD (game GUI and the in-game HUD) for a surface of width x height; a paused
    // test builds it without advancing time. Nothing without a session or a HUD.
    void buildUi(int width, int height, double dt);
    // Builds the HUD and draws it into `list` over the rectangle at (x, y); `device` is the
    // renderer's device handle for the overlay textures.
    void drawUi(ImDrawList* list, float x, float y, int width, int height, double dt, void* device);
    // What the game asks of the window cursor while Running and its HUD does not want the
    // cursor: locked when the mouse behaviour is not Default, hidden when the mouse icon is off.
    bool wantsLockedCursor() const;
    bool wantsHiddenCursor() const;

    struct Impl;
    // The session, or null when idle: for the runtime's own files and their tests.
    Impl* session() const { return impl.get(); }

private:
    std::unique_ptr<Impl> impl;

public:
    PlayState state = PlayState::Idle;
    // Whether the viewport's play view has keyboard and mouse focus.
    bool focused = false;
    // Set when the player leaves from the HUD's menu or is kicked; the shell stops the test in
    // its next frame.
    bool leaveRequested = false;
    // Receives the engine's log lines while a session exists (the shell points it at its output
    // log); empty: they go nowhere but the engine's own log.
    PlayOutput output;
    // The folder holding "lua" and "assets": the program's own unless a test sets another.
    std::filesystem::path programFolder;
};

}  // namespace studio
