#pragma once
// A Dear ImGui context without a window or renderer: the font atlas is built, frames run on a
// fixed clock, and input is fed by the test (each key held for exactly one frame).

#include <imgui.h>

#include <cstdint>
#include <utility>
#include <vector>

class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 display = ImVec2(1280, 800)) {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
        // Keys are indexed by their ImGuiKey value.
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // Holds the key down during the next frame only.
    void press(ImGuiKey key) { pressed_.push_back(key); }
    // Types the text during the next frame.
    void type(const char* text) { ImGui::GetIO().AddInputCharactersUTF8(text); }
    void mouse(ImVec2 position, bool down) {
        ImGui::GetIO().MousePos = position;
        ImGui::GetIO().MouseDown[0] = down;
    }
    void setDeltaTime(float seconds) { ImGui::GetIO().DeltaTime = seconds; }

    // One frame: the body runs between NewFrame and Render.
    template <class Body>
    void frame(Body&& body) {
        ImGuiIO& io = ImGui::GetIO();
        for (ImGuiKey key : pressed_) io.KeysDown[key] = true;
        ImGui::NewFrame();
        std::forward<Body>(body)();
        ImGui::Render();
        for (ImGuiKey key : pressed_) io.KeysDown[key] = false;
        pressed_.clear();
    }

    // Frames with nothing but the body.
    template <class Body>
    void frames(int count, Body&& body) {
        for (int i = 0; i < count; ++i) frame(body);
    }

private:
    ImGuiContext* context_ = nullptr;
    std::vector<ImGuiKey> pressed_;
};
