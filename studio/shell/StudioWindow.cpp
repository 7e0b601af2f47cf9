// The main window: GLFW with an OpenGL 3.3 core context, Dear ImGui with its GLFW and OpenGL 3
// back ends, the fonts, the theme, the input hooks and the orderly teardown.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "render/GlfwLibrary.h"
#include "studio/online/api/Http.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/ProgramIcon.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/StudioFonts.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 900;

// The effective interface scale: the window's content scale times the user's setting, kept to a
// range the fonts and the style can be built at whatever the settings file holds.
float interfaceScale(float contentScale, float uiScale) {
    const float scale = contentScale * uiScale;
    return std::isfinite(scale) ? std::clamp(scale, 0.5f, 4.0f) : 1.0f;
}

// Each hook gives the event to Dear ImGui's back end first, then to the play test, which decides
// itself whether it runs and has the focus.
void keyHook(GLFWwindow* window, int key, int scancode, int action, int modifiers) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, modifiers);
    if (StudioApp* app = StudioApp::current()) app->playRuntime.onKey(key, action, modifiers);
}

void charHook(GLFWwindow* window, unsigned int codePoint) {
    ImGui_ImplGlfw_CharCallback(window, codePoint);
    if (StudioApp* app = StudioApp::current()) app->playRuntime.onChar(codePoint);
}

void mouseButtonHook(GLFWwindow* window, int button, int action, int modifiers) {
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, modifiers);
    // Buttons beyond the middle one are Dear ImGui's only.
    StudioApp* app = StudioApp::current();
    if (!app || button > 2) return;
    double x = 0;
    double y = 0;
    glfwGetCursorPos(window, &x, &y);
    app->playRuntime.onMouseButton(button, action == GLFW_PRESS, x, y, app->cursorCaptured);
}

void cursorHook(GLFWwindow*, double x, double y) {
    // Dear ImGui 1.86 reads the cursor position itself in each new frame.
    if (StudioApp* app = StudioApp::current()) app->playRuntime.onCursor(x, y, app->cursorCaptured);
}

void scrollHook(GLFWwindow* window, double xOffset, double yOffset) {
    ImGui_ImplGlfw_ScrollCallback(window, xOffset, yOffset);
    StudioApp* app = StudioApp::current();
    if (!app) return;
    double x = 0;
    double y = 0;
    glfwGetCursorPos(window, &x, &y);
    app->playRuntime.onScroll(x, y, yOffset);
}

// The window manager's close button asks, like the menu's Exit: unsaved work is asked about first.
void onClose(GLFWwindow* window) {
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    if (StudioApp* app = StudioApp::current()) app->requestExit();
}

void onDrop(GLFWwindow*, int count, const char** paths) {
    StudioApp* app = StudioApp::current();
    if (!app) return;
    app->dropFiles(std::vector<std::string>(paths, paths + count));
}

}  // namespace

void StudioApp::dropFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> packages;
    std::vector<std::string> others;
    for (const std::string& path : paths) (endsWith(toLower(path), ".bvpk") ? packages : others).push_back(path);
    // Each open would replace the one before: one guarded action opens the last package.
    if (!packages.empty()) {
        requestAction([this, path = packages.back()] { openProject(u8path(path)); });
    }
    if (!others.empty()) toolbox.importFiles(context, others);
}

bool StudioApp::initWindow(std::string& error) {
    // 1.-2. GLFW and the window.
    glfw_ = std::make_unique<brivel::GlfwUse>();
    if (!brivel::GlfwUse::available()) {
        error = "GLFW initialisation failed";
        return false;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
    window = glfwCreateWindow(kWindowWidth, kWindowHeight, "Brivel Studio", nullptr, nullptr);
    if (!window) {
        error = "cannot create the main window";
        return false;
    }
    lastTitle = "Brivel Studio";
    // 3. The context's window. The viewport and the other renderers draw into framebuffer
    // objects of this one context, which Dear ImGui then shows as images.
    context.window = window;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (const GLubyte* renderer = glGetString(GL_RENDERER)) adapterName_ = reinterpret_cast<const char*>(renderer);

    // 4. The program's icon at each size the window manager may want.
    std::vector<std::vector<std::uint8_t>> iconPixels;
    std::vector<GLFWimage> icons;
    for (const int size : ui::kProgramIconSizes) iconPixels.push_back(ui::programIconPixels(size));
    for (std::size_t index = 0; index < iconPixels.size(); ++index) {
        icons.push_back(GLFWimage{ui::kProgramIconSizes[index], ui::kProgramIconSizes[index], iconPixels[index].data()});
    }
    glfwSetWindowIcon(window, static_cast<int>(icons.size()), icons.data());

    // 6. Callbacks.
    glfwSetWindowUserPointer(window, this);
    glfwSetWindowCloseCallback(window, onClose);
    glfwSetDropCallback(window, onDrop);

    // 7. Content scale.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    glfwGetWindowContentScale(window, &scaleX, &scaleY);
    contentScale = std::max(scaleX, 1.0f);

    // 8. The viewport's renderer draws offscreen with this context; Dear ImGui shows its frame.
    if (!viewport.init(window, error)) return false;
    context.renderer = viewport.renderer.get();

    // 10. Dear ImGui. The layout file is read and written here, through writeFileAtomic, rather
    // than by Dear ImGui itself.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imguiContext_ = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    layout.attach();
    layoutFile_ = studioDataDir() / "layout.ini";
    std::string layoutText;
    if (readFile(layoutFile_, layoutText)) {
        const std::string readable = ui::readableLayoutText(layoutText);
        ImGui::LoadIniSettingsFromMemory(readable.c_str(), readable.size());
    } else {
        needDefaultLayout = true;
    }

    // 11. Fonts and theme.
    loadFonts();
    applyTheme();

    // 12. The back ends; the hooks replace the GLFW back end's input callbacks and call them.
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
        error = "the user interface could not attach to the main window";
        return false;
    }
    imguiGlfw_ = true;
    installInputHooks();
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        error = "the user interface could not start its OpenGL 3 renderer";
        return false;
    }
    imguiOpenGl_ = true;
    return true;
}

void StudioApp::loadFonts() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    ui::addStudioFonts(atlas, interfaceScale(contentScale, settings.uiScale), ui::studioFontFolders());
}

void StudioApp::applyTheme() {
    const float scale = interfaceScale(contentScale, settings.uiScale);
    ui::applyTheme(settings.darkTheme, scale);
    layout.setScale(scale);
}

void StudioApp::installInputHooks() {
    glfwSetKeyCallback(window, keyHook);
    glfwSetCharCallback(window, charHook);
    glfwSetMouseButtonCallback(window, mouseButtonHook);
    glfwSetCursorPosCallback(window, cursorHook);
    glfwSetScrollCallback(window, scrollHook);
}

void StudioApp::saveLayoutIfChanged(bool force) {
    if (!imguiContext_) return;
    ImGuiIO& io = ImGui::GetIO();
    const bool changed = io.WantSaveIniSettings || (force && GImGui->SettingsDirtyTimer > 0.0f);
    if (!changed) return;
    io.WantSaveIniSettings = false;
    GImGui->SettingsDirtyTimer = 0.0f;
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    std::string ignored;
    writeFileAtomic(layoutFile_, std::string_view(text, size), ignored);
}

void StudioApp::shutdown() {
    // 1. The play test, the toolbox's previews and the viewport's renderer, before the window and
    // its context go. Their loads are waited for, so the web transfers end first.
    Http::setAborting(true);
    playRuntime.stop();
    if (window) glfwMakeContextCurrent(window);
    toolbox.releasePreviews();
    viewport.shutdown();
    context.renderer = nullptr;
    context.assetStore = nullptr;
    Http::setAborting(false);
    linkListener.close();
    // 2. The user interface's back ends, then its context (the layout is written when it changed).
    if (imguiOpenGl_) {
        if (window) glfwMakeContextCurrent(window);
        ImGui_ImplOpenGL3_Shutdown();
        imguiOpenGl_ = false;
    }
    if (imguiGlfw_) {
        ImGui_ImplGlfw_Shutdown();
        imguiGlfw_ = false;
    }
    if (imguiContext_) {
        saveLayoutIfChanged(true);
        ImGui::DestroyContext();
        imguiContext_ = false;
    }
    // 4. The window and GLFW.
    const bool hadWindow = window != nullptr;
    if (window) {
        glfwDestroyWindow(window);
        window = nullptr;
        context.window = nullptr;
    }
    glfw_.reset();
    // 5. The lock goes with the window; a studio that never opened one leaves it to the next.
    // The recovery folder's lock goes in any case: nothing writes copies after this.
    if (hadWindow) sessionLock.release();
    recoveryLock.leave();
    // This studio's copies are now those of a studio that ended.
    ProjectIO::releaseRecoveryCopies();
}

}  // namespace studio
