#pragma once
// A hidden window's OpenGL 3.3 context with Dear ImGui and its OpenGL 3 back end, drawing into an
// offscreen framebuffer that the test reads back. Needs an X display (the virtual one in tests).

#include <epoxy/gl.h>
#include <epoxy/egl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/GlfwLibrary.h"
#include "render/render_test_support.h"

namespace studio::test {

class ImGuiGlContext {
public:
    ImGuiGlContext(int width, int height) : width_(width), height_(height) {}
    ~ImGuiGlContext() {
        if (window_) makeCurrent();
        if (backend_) ImGui_ImplOpenGL3_Shutdown();
        if (context_) ImGui::DestroyContext(context_);
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (colour_) glDeleteRenderbuffers(1, &colour_);
        if (window_) {
            glfwMakeContextCurrent(nullptr);
            glfwDestroyWindow(window_);
        }
    }
    ImGuiGlContext(const ImGuiGlContext&) = delete;
    ImGuiGlContext& operator=(const ImGuiGlContext&) = delete;

    // False with the reason when the context cannot be had.
    bool init(std::string& error) {
        // GLFW (and its display connection) stays up for the rest of the test program once
        // started, rather than being opened and closed by every test.
        static brivel::GlfwUse* const kept = new brivel::GlfwUse();
        (void)kept;
        if (!brivel::GlfwUse::available()) {
            error = "GLFW did not start";
            return false;
        }
        // Making the new window's context current (GLFW does so while creating it) fails while
        // an EGL context is current.
        releaseEgl();
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(width_, height_, "overlay", nullptr, nullptr);
        if (!window_) {
            error = "no OpenGL 3.3 window";
            return false;
        }
        makeCurrent();
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "incomplete framebuffer";
            return false;
        }
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(float(width_), float(height_));
        io.DeltaTime = 1.0f / 60.0f;
        backend_ = ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!backend_) error = "Dear ImGui's OpenGL 3 back end did not start";
        return backend_;
    }

    // Makes the context current. A headless renderer's EGL context, current on this thread from
    // an earlier test, is let go first: one thread cannot hold an EGL and a GLX context at once.
    void makeCurrent() {
        releaseEgl();
        glfwMakeContextCurrent(window_);
    }
    // Lets the context go, so that an EGL context can be made current on this thread again.
    void release() { glfwMakeContextCurrent(nullptr); }

    // One Dear ImGui frame in which `draw` adds to the background draw list, rendered over a dark
    // blue clear (0, 0, 51); the pixels are read back top row first.
    void frame(const std::function<void(ImDrawList&)>& draw) {
        makeCurrent();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        draw(*ImGui::GetBackgroundDrawList());
        ImGui::Render();
        makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width_, height_);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        pixels_.assign(std::size_t(width_) * std::size_t(height_) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    }

    // A pixel of the last frame; (0, 0) is the top left.
    brivel::test::Rgba at(int x, int y) const { return brivel::test::pixelAt(pixels_, width_, x, height_ - 1 - y); }

    GLFWwindow* window() const { return window_; }

private:
    static void releaseEgl() {
        if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
    }

    brivel::GlfwUse glfw_;
    int width_;
    int height_;
    GLFWwindow* window_ = nullptr;
    GLuint framebuffer_ = 0;
    GLuint colour_ = 0;
    ImGuiContext* context_ = nullptr;
    bool backend_ = false;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace studio::test
