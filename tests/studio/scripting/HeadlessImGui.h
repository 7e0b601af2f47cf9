#pragma once
// A Dear ImGui context without a back end for the script editor's tests: the font atlas is built,
// the display has a size, keys are GLFW key numbers mapped as the studio's GLFW back end maps
// them, and the test feeds input and steps frames one at a time. Dear ImGui 1.86 has no input
// queue, so a key is held down for one frame and released in the next.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <functional>
#include <string>

namespace studio::test {

class HeadlessImGui {
public:
    HeadlessImGui() {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        const int keys[][2] = {
            {ImGuiKey_Tab, GLFW_KEY_TAB},         {ImGuiKey_LeftArrow, GLFW_KEY_LEFT}, {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
            {ImGuiKey_UpArrow, GLFW_KEY_UP},      {ImGuiKey_DownArrow, GLFW_KEY_DOWN}, {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
            {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},   {ImGuiKey_End, GLFW_KEY_END},
            {ImGuiKey_Insert, GLFW_KEY_INSERT},   {ImGuiKey_Delete, GLFW_KEY_DELETE}, {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
            {ImGuiKey_Space, GLFW_KEY_SPACE},     {ImGuiKey_Enter, GLFW_KEY_ENTER},   {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
            {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER}, {ImGuiKey_A, GLFW_KEY_A},     {ImGuiKey_C, GLFW_KEY_C},
            {ImGuiKey_V, GLFW_KEY_V},             {ImGuiKey_X, GLFW_KEY_X},           {ImGuiKey_Y, GLFW_KEY_Y},
            {ImGuiKey_Z, GLFW_KEY_Z},
        };
        for (const auto& key : keys)
            io.KeyMap[key[0]] = key[1];
        // Two fonts, as the shell loads an interface font and a code font.
        io.Fonts->AddFontDefault();
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~HeadlessImGui() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
    }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    ImGuiIO& io() {
        ImGui::SetCurrentContext(context_);
        return ImGui::GetIO();
    }

    // One whole frame: NewFrame, draw, Render.
    void frame(const std::function<void()>& draw) {
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        io().MouseWheel = 0;
    }
    void frames(int count, const std::function<void()>& draw) {
        for (int i = 0; i < count; ++i)
            frame(draw);
    }

    void setModifiers(bool ctrl, bool shift = false, bool alt = false) {
        io().KeyCtrl = ctrl;
        io().KeyShift = shift;
        io().KeyAlt = alt;
    }
    // The key down for one frame and up in the next, with the modifiers given, which are then let go.
    void tapKey(int glfwKey, const std::function<void()>& draw, bool ctrl = false, bool shift = false) {
        setModifiers(ctrl, shift);
        io().KeysDown[glfwKey] = true;
        frame(draw);
        io().KeysDown[glfwKey] = false;
        frame(draw);
        setModifiers(false);
    }
    // Characters (UTF-8) for one frame.
    void type(const std::string& text, const std::function<void()>& draw) {
        io().AddInputCharactersUTF8(text.c_str());
        frame(draw);
    }
    // Moves there (one frame), presses (one frame) and releases (one frame).
    void click(ImVec2 position, const std::function<void()>& draw, bool shift = false) {
        io().MousePos = position;
        frame(draw);
        setModifiers(false, shift);
        io().MouseDown[0] = true;
        frame(draw);
        io().MouseDown[0] = false;
        frame(draw);
        setModifiers(false);
    }

private:
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

}  // namespace studio::test
