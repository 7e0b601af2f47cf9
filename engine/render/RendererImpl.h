#pragma once
// The renderer's private state, shared by its parts (device and targets, pipelines, scene,
// overlay) and their tests. Not for other users of the renderer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/FrameConstants.h"
#include "render/GlContext.h"
#include "render/GlObjects.h"
#include "render/Renderer.h"

namespace brivel {

class BasePart;
struct MeshData;
struct UiImage;

// One mesh on the GPU: its vertex array (layout and buffers) and index count. An entry with
// no index count and no buffers is a remembered failure.
struct GpuMesh {
    GlHandle vertexArray;
    GlHandle vertexBuffer;
    GlHandle indexBuffer;
    uint32_t indexCount = 0;
    uint32_t order = 0;  // upload order, the opaque pass's grouping key
    bool terrain = false;  // a baked terrain chunk: drawn with a depth bias towards the camera
};

// A texture image being fetched and decoded on a worker thread; `done` is set last.
struct TextureFetch {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    std::string error;  // empty on success
    std::atomic<bool> done{false};
};

// GL state sets that the passes choose from.
enum class RasterState { Main, NoCull, Shadow, Interface };
enum class DepthState { Write, ReadOnly, Sky, Off };
enum class BlendState { Opaque, Alpha };

struct Renderer::Impl {
    GlContext context;

    // Scene targets: the colour and depth renderbuffers (the chosen sample count) and their
    // framebuffer. Every scene frame is drawn here, then resolved into the output.
    GlHandle colourTarget;
    GlHandle depthTarget;
    GlHandle sceneFramebuffer;
    // Offscreen only: the single-sampled frame the scene resolves into, read back by readback().
    GlHandle frameTexture;
    GlHandle frameFramebuffer;
    // The sun's depth map and the framebuffer that renders into it.
    GlHandle shadowMap;
    GlHandle shadowFramebuffer;
    int shadowMapSize = 0;

    // Programs and fixed objects, made once per context.
    std::filesystem::path shaderCacheFolder;  // empty: no program cache
    int programsCompiled = 0;
    int programsLoaded = 0;
    GlHandle sceneProgram;
    GlHandle shadowProgram;
    GlHandle skyProgram;
    GlHandle uiProgram;
    GlHandle frameBlock;   // uniform buffer of FrameConstants
    GlHandle objectBlock;  // uniform buffer of ObjectConstants
    GlHandle uiBlock;      // uniform buffer of the interface's screen size
    GlHandle shadowSampler;
    GlHandle linearSampler;
    GlHandle uiSampler;
    GlHandle whiteTexture;
    GlHandle emptyVertexArray;  // the sky draws from vertex ids alone
    bool polygonOffsetClamp = false;
    // The scene pass draws depth reversed, 1 at the near plane and 0 at the far one, in a 0..1
    // clip range (glClipControl): float depth then keeps its precision far from the camera. Only
    // where the context has clip control (and it is allowed, which tests turn off to draw as
    // other contexts do); the shadow pass and everything else keep GL's default.
    bool reversedDepthAllowed = true;
    bool reversedDepth = false;

    // Scene caches.
    std::map<std::string, GpuMesh> meshes;
    uint32_t nextMeshOrder = 1;
    GpuMesh* primitiveMeshes[4] = {};  // the "prim:" entries of the four shapes, once made
    // Entries of `meshes` found without building their keys: the "mesh:" ones by MeshId, the
    // "rbox:" ones by the exact bits of the size (their keys round it).
    std::unordered_map<std::string, GpuMesh*> meshesById;
    std::map<std::array<uint64_t, 3>, GpuMesh*> roundedBoxes;
    std::unordered_map<std::string, GlHandle> textures;  // empty handle: remembered failure
    std::unordered_map<std::string, std::shared_ptr<TextureFetch>> pendingTextures;
    std::vector<DrawItem> opaqueItems;
    std::vector<DrawItem> transparentItems;
    FrameConstants frameConstants{};
    bool frameShadows = false;  // the shadow pass runs this frame

    // Overlay.
    GlHandle uiVertexArray;
    GlHandle uiVertexBuffer;
    size_t uiVertexCapacity = 0;
    GlHandle atlasTexture;
    uint64_t atlasVersion = 0;
    std::unordered_map<const UiImage*, std::pair<std::weak_ptr<const UiImage>, GlHandle>> imageTextures;

    RenderSettings settings;
    int width = 0;
    int height = 0;
    int samples = 1;
    bool softwareRasteriser = false; // llvmpipe and the like
    bool headless = false;           // its own EGL context
    bool offscreen = false;          // the scene resolves into frameTexture, not a back buffer
    bool started = false;            // the last start succeeded
    bool reportedNotStarted = false; // the failed start was logged by a frame
    std::string startError;
    RenderStats stats;
    std::string adapterName;

    Impl();
    ~Impl();

    bool start(bool headlessMode, bool offscreenFrame, void* nativeWindow, int w, int h, const RenderSettings& s,
               std::string& error);
    // Context, sample count, adapter name and pipelines.
    bool createDevice(void* nativeWindow, std::string& error);
    // Everything that exists once per context: programs, states, the shadow map.
    bool createPipeline(std::string& error);
    bool createUiPipeline(std::string& error);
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
    // Empties the mesh and texture caches (pending fetches are dropped when they finish).
    void releaseCaches();

    // Binds a target (draw buffer GL_NONE for depth only) with a full viewport and the states;
    // `reversed`: the pass draws reversed depth (only when reversedDepth).
    void beginPass(unsigned int framebuffer, unsigned int drawBuffer, int w, int h, RasterState raster,
                   DepthState depth, BlendState blend, bool reversed) const;
    // Pipeline states.
    void applyRaster(RasterState state) const;
    void applyDepth(DepthState state, bool reversed) const;
    // The 0..1 clip range of reversed depth, or GL's default; nothing without clip control.
    void applyClipRange(bool reversed) const;
    void applyBlend(BlendState state) const;

    // The CPU side of a scene frame: stats reset, camera size written back, frame constants,
    // the sorted part lists. False when there is nothing to draw into or nothing to draw.
    bool prepareFrame(DataModel& dataModel, MeshCache& meshCache);
    // One scene frame (the caller made sure the renderer is ready).
    void render(DataModel& dataModel, MeshCache& meshCache, AssetStore& assets);
    // The cached GPU mesh of a part, loading or building it on first use; null to skip it.
    GpuMesh* meshFor(BasePart& part, MeshCache& meshCache);
    // Uploads a mesh under the key, replacing an older entry; null when it cannot.
    GpuMesh* uploadMesh(const std::string& key, const MeshData& mesh);
    // The texture of a content id, or 0 while it is being fetched or when it failed. Fetching
    // and decoding run off the frame; a failure is logged once and remembered.
    unsigned int textureFor(const std::string& contentId, AssetStore& assets);
    // Takes in the textures whose fetch finished.
    void collectFinishedTextures();
    void drawItem(const DrawItem& item, bool textured);
    void drawParts(const std::vector<DrawItem>& items, AssetStore& assets);

    // The 2-D overlay over the back buffer; nothing in the offscreen modes.
    void renderOverlay(const UiDrawList& list);
};

}  // namespace brivel
