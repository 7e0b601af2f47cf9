#pragma once
// What the application hands every panel each frame.

#include <cstdint>

struct GLFWwindow;

namespace brivel {
struct AssetStore;
class Renderer;
}  // namespace brivel

namespace studio {

class Editor;
class PlayRuntime;
struct Settings;

// The active editing tool (Rotate comes before Scale).
enum class EditTool : std::int32_t { Select = 0, Move = 1, Rotate = 2, Scale = 3, Terrain = 4 };

// The same record every frame, by reference; none of the pointers owns what it points at. A
// pointer stays null until the part it points at exists.
struct StudioContext {
    Editor* editor = nullptr;                  // the editor model
    Settings* settings = nullptr;              // the preferences
    EditTool tool = EditTool::Select;          // toolbar, menus, shortcuts, terrain panel, automation
    GLFWwindow* window = nullptr;              // the main window, null before it exists
    bool playing = false;                      // a play test runs or is paused (set every frame)
    PlayRuntime* playRuntime = nullptr;        // the play test
    brivel::Renderer* renderer = nullptr;      // the viewport's renderer, null before the window exists
    brivel::AssetStore* assetStore = nullptr;  // the viewport's asset store of the open project
};

}  // namespace studio
