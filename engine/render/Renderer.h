#pragma once
// Depth, the software rasteriser and assets named by content ids: docs/rendering.md.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RenderSettings.h"
#include "render/RenderStats.h"

namespace brivel {

struct AssetStore;
class DataModel;
class MeshCache;
struct UiDrawList;

// The OpenGL renderer of one output: a game window's context, or an offscreen frame
// ("headless", on an EGL surfaceless context, needing no display). Owns every GL object it
// makes. All calls run on the thread that started it; each makes its context current first.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws into the context of the given GLFW window (see Window::nativeHandle). Sizes below
    // 1 become 1. False with the reason in `error`; a renderer whose start failed draws nothing.
    bool initWindow(void* nativeWindow, int width, int height, const RenderSettings& settings, std::string& error);
    // Draws into an offscreen frame read back with readback(). Same rules as initWindow.
    bool initHeadless(int width, int height, const RenderSettings& settings, std::string& error);
    // Draws into an offscreen frame (frameShaderResource, readback) with the context of the given
    // GLFW window, whose own drawing can then show the frame as a texture. Leaves the window's
    // back buffer and swap interval alone. Same rules as initWindow.
    bool initOffscreen(void* nativeWindow, int width, int height, const RenderSettings& settings,
                       std::string& error);

    // Recreates the size-dependent targets; ignores sizes below 1 and the current size.
    void resize(int width, int height);
    // Draws one frame of the data model's world into the target.
    void render(DataModel& dataModel, MeshCache& meshes, AssetStore& assets);
    // Draws a 2-D interface over the frame; window mode only.
    void renderOverlay(const UiDrawList& list);
    // Window mode: shows the back buffer (waiting for the display when vsync is on).
    void present();
    // Headless and offscreen modes: the last frame as tightly packed RGBA rows, top row first.
    // False in window mode or before a successful start; the outputs are then left alone.
    bool readback(std::vector<uint8_t>& rgba, int& width, int& height);

    // Makes the renderer's context current on the calling thread, for callers that draw
    // with the same context (the studio's viewport). False without a context.
    bool makeCurrent();
    // The EGL display (headless) or the GLFW window (window mode); null before a start.
    void* nativeDevice() const;
    // The EGL context (headless) or the GLFW window owning the context; null before a start.
    void* nativeContext() const;
    // Headless and offscreen modes: the GL texture holding the last frame (stable until a
    // resize); 0 otherwise.
    unsigned int frameShaderResource() const;
    // Drops the cached GPU meshes and textures (remembered failures included); they are
    // rebuilt on demand. The overlay's textures stay.
    void releaseCachedAssets();
    // Drops the cached GPU mesh of one MeshId (a remembered failure included); it is rebuilt on
    // demand. Call between frames.
    void releaseCachedMesh(const std::string& meshId);

    int width() const;
    int height() const;
    // Samples per pixel of the scene target in use.
    int sampleCount() const;
    const RenderStats& stats() const;
    // The GL renderer string of the context, e.g. the driver's device name.
    std::string adapterName() const;
    // Why the start failed; empty after a successful start or before one.
    const std::string& startError() const;
    // Releases the caches and the context's bindings; the rest goes with the object.
    void shutdown();

    struct Impl;
    // The private implementation, for the renderer's own parts and their tests.
    Impl* impl() const { return implementation.get(); }

private:
    std::unique_ptr<Impl> implementation;
};

}  // namespace brivel
