#pragma once
// A Dear ImGui context without a back end, for testing panels without a window: the font atlas is
// built, the display has a size, and the test feeds input and steps frames one at a time.
//
//   studio::test::ImGuiHarness ui;            // a 1280 × 800 display, three fonts
//   auto draw = [&] {
//       ImGui::Begin("Panel");
//       clicked |= ImGui::Button("OK");
//       ui.rememberItem("ok");                // the button's rectangle, for the clicks below
//       ImGui::End();
//   };
//   ui.frame(draw);                           // lay out once
//   ui.click(ui.itemCentre("ok"), draw);      // press in one frame, release in the next
//
// Dear ImGui 1.86 has no input queue: what is set before a frame is what that frame sees, and a
// key pressed and released before the same frame is lost. So each helper that presses something
// runs the frames it needs (down in one, up in the next). Keys are GLFW key numbers (GLFW_KEY_*),
// mapped as the studio's GLFW back end maps them, so code reading io.KeysDown[GLFW_KEY_*] works.
// One harness at a time per thread; it makes its context current and destroys it at the end.

#include <functional>
#include <map>
#include <string>

#include <imgui.h>

struct ImGuiWindow;

namespace studio::test {

class ImGuiHarness {
public:
    struct Options {
        float width = 1280;
        float height = 800;
        float deltaTime = 1.0f / 60.0f;  // seconds a frame
        // Adds the fonts to the atlas before it is built; empty: Dear ImGui's built-in font three
        // times (so the studio's font indices 0 to 2 exist).
        std::function<void(ImFontAtlas&)> fonts;
    };

    ImGuiHarness();
    explicit ImGuiHarness(Options options);
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiIO& io();
    ImGuiContext* context() const { return context_; }

    // One whole frame: NewFrame, `draw`, Render. The draw data stays readable until the next frame.
    void frame(const std::function<void()>& draw);
    // `count` frames of `draw`.
    void frames(int count, const std::function<void()>& draw);
    // One frame of `draw` with Dear ImGui's log on: the text drawn until the first window that is
    // not a child window ends (the innermost open popup or menu, when one is open), as Dear ImGui
    // logs it (a label up to its "##", other text whole).
    std::string loggedFrame(const std::function<void()>& draw);
    // The number of frames run so far.
    int frameCount() const { return frameCount_; }

    // --- Input, seen by the next frame ---
    void moveMouse(ImVec2 position);
    void setMouseButton(int button, bool down);
    void setKey(int glfwKey, bool down);
    // Ctrl, Shift, Alt and Super as held, until changed.
    void setModifiers(bool ctrl, bool shift = false, bool alt = false, bool super = false);
    // Characters for the next frame (UTF-8).
    void typeText(const std::string& text);
    void scrollWheel(float lines);
    // Seconds each later frame lasts.
    void setDeltaTime(float seconds) { deltaTime_ = seconds; }

    // --- Input with the frames it needs ---
    // Moves there (one frame, so hovering settles), presses (one frame) and releases (one frame).
    void click(ImVec2 position, const std::function<void()>& draw, int button = 0);
    // Sweeps the mouse over `window`'s rectangle (a frame a point, `step` pixels apart) until the
    // item `id` is hovered, then clicks it there; false when it never is (or no window is given).
    bool clickItem(ImGuiWindow* window, ImGuiID id, const std::function<void()>& draw, float step = 5);
    // Presses at `from`, moves to `to` over `steps` frames, releases there.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw, int steps = 4);
    // Key down for one frame, up in the next.
    void tapKey(int glfwKey, const std::function<void()>& draw);
    // typeText, then one frame.
    void type(const std::string& text, const std::function<void()>& draw);

    // --- What the last frame drew ---
    // The window's rectangle (position and size); false when no window of that name was drawn.
    bool windowRect(const char* name, ImVec2& position, ImVec2& size) const;
    // True when the window of that name was drawn in the last frame (not hidden, not skipped).
    bool windowDrawn(const char* name) const;
    // The name of the window that has the keyboard focus, or empty.
    std::string focusedWindow() const;
    // Inside a frame's draw, right after a widget: keeps the last item's rectangle under `key`.
    void rememberItem(const std::string& key);
    // The centre of the item remembered under `key` (its latest rectangle); (-1, -1) when none.
    ImVec2 itemCentre(const std::string& key) const;

private:
    struct ItemRect {
        ImVec2 min;
        ImVec2 max;
    };

    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    float deltaTime_ = 1.0f / 60.0f;
    int frameCount_ = 0;
    std::map<std::string, ItemRect> items_;
};

}  // namespace studio::test
