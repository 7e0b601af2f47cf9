#pragma once
// The renderer's private state, shared by its parts (device and targets, pipelines, scene,
// overlay) and their tests. Not for other users of the renderer.

#include <cstdint>
#include <string>
#include <vector>

#include "render/GlContext.h"
#include "render/GlObjects.h"
#include "render/Renderer.h"

namespace brivel {

struct Renderer::Impl {
    GlContext context;

    // Scene targets: the colour and depth renderbuffers (the chosen sample count) and their
    // framebuffer. Every scene frame is drawn here, then resolved into the output.
    GlHandle colourTarget;
    GlHandle depthTarget;
    GlHandle sceneFramebuffer;
    // Headless only: the single-sampled frame the scene resolves into, read back by readback().
    GlHandle frameTexture;
    GlHandle frameFramebuffer;
    // The sun's depth map and the framebuffer that renders into it.
    GlHandle shadowMap;
    GlHandle shadowFramebuffer;
    int shadowMapSize = 0;

    RenderSettings settings;
    int width = 0;
    int height = 0;
    int samples = 1;
    bool headless = false;
    bool started = false;            // the last start succeeded
    bool reportedNotStarted = false; // the failed start was logged by a frame
    std::string startError;
    RenderStats stats;
    std::string adapterName;

    Impl();
    ~Impl();

    bool start(bool headlessMode, void* nativeWindow, int w, int h, const RenderSettings& s, std::string& error);
    // Context, sample count, adapter name and pipelines.
    bool createDevice(void* nativeWindow, std::string& error);
    // Everything that exists once per context: programs, states, the shadow map.
    bool createPipeline(std::string& error);
    bool createShadowMap(std::string& error);
    // The size-dependent targets, at start and after every resize.
    bool createTargets(std::string& error);
    void resize(int w, int h);
    bool readback(std::vector<uint8_t>& rgba, int& w, int& h);
    // Copies (one sample) or resolves the scene target into the frame or the back buffer.
    void resolveScene();
    // Whether a frame may draw now: started, context current. Logs a failed start once.
    bool readyToDraw();
    // An RGBA8 texture from tightly packed rows, top row first; empty on failure.
    GlHandle createTexture(const uint8_t* pixels, int w, int h, bool generateMips);
    // The sample count used for a request: the request when supported, else 4, 2 or 1.
    static int chooseSampleCount(int requested, const std::vector<int>& supported);
    void releaseCaches();

    // One scene frame (the caller made sure the renderer is ready).
    void render(DataModel& dataModel, MeshCache& meshes, AssetStore& assets);
    // The 2-D overlay over the back buffer; nothing in headless mode.
    void renderOverlay(const UiDrawList& list);
};

}  // namespace brivel
