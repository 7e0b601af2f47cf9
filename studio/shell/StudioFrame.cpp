// One frame of the studio, and what runs with it: the cursor of the play view, the forwarding of
// script errors, the window title and the screenshot.
//
// The frame's order:
//   1. the back buffer's size;
//   2.-4. the play test: stop one that asked to stop or whose user signed out, `context.playing`;
//   5. the play view's cursor;
//   6. toolbox audio, the games window's jobs, script errors;
//   7. a new Dear ImGui frame;
//   8. signed out, only the sign-in screen; signed in, the menus and toolbar, the layout with the
//      viewport, script editors and panels, then the icon gallery, status bar, modals and shortcuts;
//   9. render; 10. a requested screenshot; 11. present with vertical sync;
//   12. the window title, autosave, the frame count and one automation step.
// What is not built yet has its calls marked where they go ("// [name] ...").
#include <cstdint>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "studio/projects/Png.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {

void StudioApp::frame() {
    // 1. The back buffer follows the framebuffer; a minimised or collapsed window keeps the old size.
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (width > 0 && height > 0) {
        backBufferWidth = width;
        backBufferHeight = height;
    }

    // 2.-4.
    updatePlayState();

    // 5.
    updatePlayCursor();

    // 6.
    toolbox.update();
    gameManager.update();
    forwardScriptErrors();

    // 7.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    // 8.
    if (loginRequired()) {
        gameManager.drawLoginScreen();
    } else {
        drawShell();
        gameManager.drawLinkQuestion();
    }

    // 9. Render over the menu bar's colour.
    ImGui::Render();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, backBufferWidth, backBufferHeight);
    const ImVec4 clear = ImGui::GetStyleColorVec4(ImGuiCol_MenuBarBg);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // 10.
    if (screenshotRequested) {
        captureScreenshot();
        screenshotRequested = false;
    }

    // 11.
    glfwSwapBuffers(window);
    saveLayoutIfChanged(false);

    // 12.
    updateTitle();
    autosave();
    ++frameCount;
    runAutomation();
}

void StudioApp::drawShell() {
    // 8.1
    drawMenuBar();
    drawToolbar();

    // 8.2 The panels' area: the work area below the toolbar and above the status bar.
    const ImGuiViewport* mainViewport = ImGui::GetMainViewport();
    const float toolbar = toolbarHeight();
    const ui::DockRect area{mainViewport->WorkPos.x, mainViewport->WorkPos.y + toolbar, mainViewport->WorkSize.x,
                            mainViewport->WorkSize.y - toolbar - ImGui::GetFrameHeight()};

    // 8.3 The default layout when there was none, and its front tabs one frame later.
    if (needDefaultLayout) {
        buildDefaultLayout();
        needDefaultLayout = false;
        focusToolboxFrames = 1;
    } else if (focusToolboxFrames > 0 && --focusToolboxFrames == 0) {
        layout.focusPanel("Toolbox");
        layout.focusPanel("Explorer");
        layout.focusPanel("Viewport");
    }

    // 8.4 The layout in place of a dock space.
    layout.begin(area);
    // 8.5 The viewport, with the terrain editor's brush.
    viewport.draw(context, terrainEditor);
    //     Script windows are tabs of the centre, beside the viewport.
    scriptEditor.draw(context, ui::DockRegion::Centre);
    // 8.6 Panels whose flag is set, each given the context and its flag:
    if (showExplorer) explorer.draw(context, &showExplorer);
    if (showProperties) properties.draw(context, &showProperties);
    if (showToolbox) toolbox.draw(context, &showToolbox);
    if (showTerrainEditor) terrainEditor.drawPanel(context, &showTerrainEditor);
    drawOutput();
    drawValidation();
    // "Brivel" lives beside "Explorer".
    if (showGames) gameManager.draw(context, &showGames);
    layout.end();
    // 8.7 Over the layout; the shortcuts last.
    drawIconGallery();
    drawStatusBar();
    drawModals();
    // The file dialogs come after the shell's own modals: a request waits while one shows.
    drawFileDialogs();
    handleShortcuts();
}

void StudioApp::updatePlayState() {
    // 2. The player left from the game's own menu, or was kicked.
    if (playRuntime.leaveRequested) stopPlay();
    // 3. Nobody to play as.
    if (loginRequired() && playRuntime.state != PlayState::Idle) stopPlay();
    // 4.
    context.playing = playRuntime.state != PlayState::Idle;
}

void StudioApp::stopPlay() {
    if (playRuntime.state == PlayState::Idle) return;
    playRuntime.stop();
    // With no play test the cursor is not captured.
    if (cursorCaptured) {
        cursorCaptured = false;
        if (window) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        if (ImGui::GetCurrentContext()) {
            ImGui::GetIO().ConfigFlags &= ~(ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange);
        }
    }
    OutputLog::get().add(OutputLevel::Info, "Play", "Stopped");
}

bool StudioApp::loginRequired() const {
    return !gameManager.signedIn();
}

void StudioApp::updatePlayCursor() {
    const bool wanted = playRuntime.state == PlayState::Running && playRuntime.focused &&
                        playRuntime.wantsLockedCursor() && glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    if (wanted == cursorCaptured) return;
    cursorCaptured = wanted;
    glfwSetInputMode(window, GLFW_CURSOR, wanted ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
    ImGuiIO& io = ImGui::GetIO();
    constexpr ImGuiConfigFlags kMouseFlags = ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange;
    io.ConfigFlags = wanted ? (io.ConfigFlags | kMouseFlags) : (io.ConfigFlags & ~kMouseFlags);
}

void StudioApp::forwardScriptErrors() {
    OutputLog& log = OutputLog::get();
    std::uint64_t revision = 0;
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        revision = log.revision;
    }
    if (revision == lastLogRevision) return;
    const std::uint64_t count = revision > lastLogRevision ? revision - lastLogRevision : 0;
    lastLogRevision = revision;
    if (loginRequired() || !settings.sendScriptErrors || count == 0) return;
    // Only a project linked to a game reports.
    const ProjectMeta& meta = editor.project.meta;
    if (meta.gameId <= 0) return;
    for (const std::string& text : log.recentScriptErrors(count)) {
        gameManager.reportScriptError(meta.gameId, meta.publishedVersion, text);
    }
}

void StudioApp::updateTitle() {
    const std::string title = windowTitle(editor.project.displayName(), editor.project.dirty);
    if (title == lastTitle) return;
    glfwSetWindowTitle(window, title.c_str());
    lastTitle = title;
}

void StudioApp::captureScreenshot() {
    const int width = backBufferWidth;
    const int height = backBufferHeight;
    if (width <= 0 || height <= 0 || screenshotPath.empty()) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottomUp(rowBytes * static_cast<std::size_t>(height));
    for (int pending = 0; pending < 16 && glGetError() != GL_NO_ERROR; ++pending) {
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return;
    // GL's rows run bottom up; the file's top down, every pixel opaque.
    std::vector<std::uint8_t> pixels(bottomUp.size());
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = bottomUp.data() + static_cast<std::size_t>(height - 1 - row) * rowBytes;
        std::uint8_t* to = pixels.data() + static_cast<std::size_t>(row) * rowBytes;
        for (std::size_t byte = 0; byte < rowBytes; byte += 4) {
            to[byte] = from[byte];
            to[byte + 1] = from[byte + 1];
            to[byte + 2] = from[byte + 2];
            to[byte + 3] = 255;
        }
    }
    std::string ignored;
    writeFileAtomic(screenshotPath, encodePng(pixels.data(), width, height), ignored);
}

}  // namespace studio
