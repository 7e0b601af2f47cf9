#include "support/imgui/ImGuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

namespace studio::test {
namespace {

// The key map of Dear ImGui 1.86's GLFW back end: io.KeysDown is indexed by GLFW key numbers.
void mapKeys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

}  // namespace

ImGuiHarness::ImGuiHarness() : ImGuiHarness(Options{}) {}

ImGuiHarness::ImGuiHarness(Options options) : deltaTime_(options.deltaTime) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(options.width, options.height);
    io.DeltaTime = options.deltaTime;
    io.BackendPlatformName = "studio test harness";
    mapKeys(io);
    if (options.fonts) {
        options.fonts(*io.Fonts);
    } else {
        for (int font = 0; font < 3; ++font) io.Fonts->AddFontDefault();
    }
    // No renderer uploads the atlas; building it is what a back end would ask for first.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
}

ImGuiIO& ImGuiHarness::io() {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetIO();
}

void ImGuiHarness::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = deltaTime_;
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
    ++frameCount_;
    // Characters and the wheel belong to one frame, as a back end's callbacks deliver them.
    io.MouseWheel = 0;
    io.MouseWheelH = 0;
}

void ImGuiHarness::frames(int count, const std::function<void()>& draw) {
    for (int index = 0; index < count; ++index) frame(draw);
}

std::string ImGuiHarness::loggedFrame(const std::function<void()>& draw) {
    std::string text;
    frame([&] {
        ImGui::SetClipboardText("");
        ImGui::LogToClipboard();
        draw();
        ImGui::LogFinish();  // when no window ended it
        text = ImGui::GetClipboardText();
    });
    return text;
}

void ImGuiHarness::moveMouse(ImVec2 position) { io().MousePos = position; }

void ImGuiHarness::setMouseButton(int button, bool down) {
    if (button >= 0 && button < IM_ARRAYSIZE(ImGuiIO::MouseDown)) io().MouseDown[button] = down;
}

void ImGuiHarness::setKey(int glfwKey, bool down) {
    if (glfwKey >= 0 && glfwKey < IM_ARRAYSIZE(ImGuiIO::KeysDown)) io().KeysDown[glfwKey] = down;
}

void ImGuiHarness::setModifiers(bool ctrl, bool shift, bool alt, bool super) {
    ImGuiIO& state = io();
    state.KeyCtrl = ctrl;
    state.KeyShift = shift;
    state.KeyAlt = alt;
    state.KeySuper = super;
}

void ImGuiHarness::typeText(const std::string& text) { io().AddInputCharactersUTF8(text.c_str()); }

void ImGuiHarness::scrollWheel(float lines) { io().MouseWheel += lines; }

void ImGuiHarness::click(ImVec2 position, const std::function<void()>& draw, int button) {
    moveMouse(position);
    frame(draw);
    setMouseButton(button, true);
    frame(draw);
    setMouseButton(button, false);
    frame(draw);
}

bool ImGuiHarness::clickItem(ImGuiWindow* window, ImGuiID id, const std::function<void()>& draw, float step) {
    if (!window) return false;
    const ImRect rect = window->Rect();
    for (float y = rect.Min.y + 2; y < rect.Max.y; y += step) {
        for (float x = rect.Min.x + 2; x < rect.Max.x; x += 2 * step) {
            moveMouse(ImVec2(x, y));
            frame(draw);
            if (GImGui->HoveredId == id) {
                click(ImVec2(x, y), draw);
                return true;
            }
        }
    }
    return false;
}

void ImGuiHarness::drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw, int steps) {
    moveMouse(from);
    frame(draw);
    setMouseButton(0, true);
    frame(draw);
    steps = steps < 1 ? 1 : steps;
    for (int step = 1; step <= steps; ++step) {
        const float t = static_cast<float>(step) / static_cast<float>(steps);
        moveMouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        frame(draw);
    }
    setMouseButton(0, false);
    frame(draw);
}

void ImGuiHarness::tapKey(int glfwKey, const std::function<void()>& draw) {
    setKey(glfwKey, true);
    frame(draw);
    setKey(glfwKey, false);
    frame(draw);
}

void ImGuiHarness::type(const std::string& text, const std::function<void()>& draw) {
    typeText(text);
    frame(draw);
}

bool ImGuiHarness::windowRect(const char* name, ImVec2& position, ImVec2& size) const {
    ImGui::SetCurrentContext(context_);
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (!window || !window->Active) return false;
    position = window->Pos;
    size = window->Size;
    return true;
}

bool ImGuiHarness::windowDrawn(const char* name) const {
    ImGui::SetCurrentContext(context_);
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window && window->Active && !window->Hidden && !window->SkipItems;
}

std::string ImGuiHarness::focusedWindow() const {
    ImGui::SetCurrentContext(context_);
    const ImGuiWindow* window = context_->NavWindow;
    return window ? window->Name : std::string();
}

void ImGuiHarness::rememberItem(const std::string& key) {
    items_[key] = ItemRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

ImVec2 ImGuiHarness::itemCentre(const std::string& key) const {
    const auto found = items_.find(key);
    if (found == items_.end()) return ImVec2(-1, -1);
    return ImVec2((found->second.min.x + found->second.max.x) / 2, (found->second.min.y + found->second.max.y) / 2);
}

}  // namespace studio::test
