#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brivel {

class DataModel;
class GuiObject;
struct UiDrawList;

namespace ui {
struct Atlas;
}

// Shows the screen GUIs of one data model: lays them out, draws them into the frame's draw
// list, hit-tests and drives them with window input, and writes the computed Absolute values
// back once the frame's layout and drawing are complete. Main thread only.
class GuiSystem {
public:
    // PlayerGui: the local player's screen GUIs, interactive. StarterGui: the StarterGui
    // service's screen GUIs as a read-only preview that handles no input and writes nothing back.
    enum class Source { PlayerGui = 0, StarterGui = 1 };

    // Touches no instance; the system draws nothing until it has an atlas.
    GuiSystem(DataModel& model, Source source);
    ~GuiSystem();
    GuiSystem(const GuiSystem&) = delete;
    GuiSystem& operator=(const GuiSystem&) = delete;

    // Bakes an atlas of its own (2048 x 1024). False with the bake's error, and no atlas set, on failure.
    bool init(std::string& error);
    // Draws with someone else's atlas, which must outlive this system.
    void shareAtlas(std::shared_ptr<const ui::Atlas> atlas);
    // One frame at the window's client size: layout, drawing into `list` (already cleared by the
    // caller), then the write-back and, for PlayerGui, the hover update.
    void build(int width, int height, double dt, UiDrawList& list);

    // Window input, each answering whether the GUI consumed it. Button 0 left, 1 right, 2
    // middle; keys and actions in GLFW's numbering.
    bool onMouseButton(int button, bool down, double x, double y);
    bool onMouseMove(double x, double y);
    bool onScroll(double x, double y, double delta);
    bool onKey(int key, int action, int mods);
    bool onChar(uint32_t codepoint);
    // A text box holds the keyboard focus (PlayerGui only).
    bool capturesKeyboard() const;
    // A modal button was drawn in the last frame or a text box has the focus (PlayerGui only).
    bool wantsCursor() const;
    // The top-most object drawn at that window point in the last frame, or null.
    std::shared_ptr<GuiObject> objectAt(double x, double y) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivel
