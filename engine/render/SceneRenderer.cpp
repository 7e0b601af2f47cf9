// One scene frame: frame constants, the shadow pass, opaque parts, the sky, transparent parts
// and the resolve into the output.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/DataModel.h"
#include "classes/Lighting.h"
#include "core/Workspace.h"
#include "render/MeshCache.h"
#include "render/RendererImpl.h"

namespace brivel {

namespace {

constexpr GLuint kFrameBinding = 0;
constexpr GLuint kObjectBinding = 1;
// The depth bias of terrain chunks towards the camera. Its slope-scaled part, in depth steps per
// pixel of the face's depth slope, covers the rounding of depths interpolated over the large
// triangles of a face the terrain lies on, which grows with the face's size on screen; the
// constant part, in steps of the depth buffer, covers faces seen straight on. Both stay far
// below the depth of a part 0.2 studs thick lying on the terrain. GL's default depth rounds far
// more coarsely away from the camera, and needs a larger slope-scaled part.
struct DepthBias {
    GLfloat slope;
    GLfloat units;
};
constexpr DepthBias kTerrainBiasReversed{0.05f, 4.0f};
constexpr DepthBias kTerrainBias{0.25f, 4.0f};

void upload(GLuint buffer, const void* data, size_t size) {
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    // Orphaning keeps the driver from waiting on draws that still read the old content.
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr((size + 15) / 16 * 16), nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(size), data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

bool hasTexture(const BasePart& part) {
    const auto* meshPart = dynamic_cast<const MeshPart*>(&part);
    return meshPart && !meshPart->TextureID.empty();
}

}  // namespace

void Renderer::Impl::drawItem(const DrawItem& item, bool textured) {
    ObjectConstants object;
    fillObjectConstants(object, *item.part, item.alpha, textured);
    upload(objectBlock.id(), &object, sizeof object);
    glBindVertexArray(item.mesh->vertexArray.id());
    glDrawElements(GL_TRIANGLES, GLsizei(item.mesh->indexCount), GL_UNSIGNED_INT, nullptr);
}

void Renderer::Impl::drawParts(const std::vector<DrawItem>& items, AssetStore& assets) {
    // Terrain chunks often lie exactly on a part's face (terrain generated on a baseplate): a
    // small bias towards the camera makes the terrain win instead of both flickering in stripes.
    bool biased = false;
    for (const DrawItem& item : items) {
        if (item.mesh->terrain != biased) {
            biased = item.mesh->terrain;
            if (biased) {
                // Towards the camera is up in reversed depth.
                const DepthBias bias = reversedDepth ? kTerrainBiasReversed : kTerrainBias;
                const GLfloat towards = reversedDepth ? 1.0f : -1.0f;
                glEnable(GL_POLYGON_OFFSET_FILL);
                glPolygonOffset(towards * bias.slope, towards * bias.units);
            } else {
                glDisable(GL_POLYGON_OFFSET_FILL);
            }
        }
        GLuint texture = whiteTexture.id();
        bool textured = false;
        if (hasTexture(*item.part)) {
            if (GLuint fetched = textureFor(static_cast<const MeshPart*>(item.part)->TextureID, assets)) {
                texture = fetched;
                textured = true;
            }
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, texture);
        drawItem(item, textured);
        ++stats.drawCalls;
        ++stats.partsDrawn;
    }
    if (biased) glDisable(GL_POLYGON_OFFSET_FILL);
}

bool Renderer::Impl::prepareFrame(DataModel& dataModel, MeshCache& meshCache) {
    stats = RenderStats{};
    Workspace* workspace = dataModel.workspace();
    Lighting* lighting = dataModel.lighting();
    if (!workspace || !lighting || width < 1 || height < 1 || !sceneFramebuffer) return false;

    std::shared_ptr<Camera> camera = workspace->camera();
    camera->ViewportSize = Vec2{double(width), double(height)};
    const CFrame cameraFrame = camera->CFrame;
    const Mat4 viewProj = cameraViewProj(cameraFrame, camera->FieldOfView, width, height, reversedDepth);
    const Vec3 sun = lighting->sunDirection();
    const ShadowCamera shadow = computeShadowCamera(cameraFrame, camera->Focus.position, sun, settings.shadowMapSize);
    fillFrameConstants(frameConstants, viewProj, cameraFrame.position, shadow, sun, *lighting, *workspace);
    frameShadows = lighting->GlobalShadows;

    // Meshes that arrived from the web: their parts were drawn without them and their bodies
    // were built without them, so the physics world builds those again.
    if (const std::vector<std::string> arrived = meshCache.collectArrived(); !arrived.empty()) {
        const std::set<std::string> ids(arrived.begin(), arrived.end());
        for (BasePart* part : workspace->parts()) {
            const auto* meshPart = dynamic_cast<const MeshPart*>(part);
            if (meshPart && ids.count(meshPart->MeshId)) part->changeMarks |= ChangeShape;
        }
    }

    opaqueItems.clear();
    transparentItems.clear();
    auto unit = [](double v) { return v == v ? std::clamp(v, 0.0, 1.0) : 0.0; };
    for (BasePart* part : workspace->parts()) {
        const double t = 1 - (1 - unit(part->Transparency)) * (1 - unit(part->LocalTransparencyModifier));
        if (t >= 0.999) continue;
        GpuMesh* mesh = meshFor(*part, meshCache);
        if (!mesh || mesh->indexCount == 0) continue;
        DrawItem item{part, mesh, mesh->order, 1 - t, (part->drawnFrame().position - cameraFrame.position).lengthSquared()};
        (t > 0.001 ? transparentItems : opaqueItems).push_back(item);
    }
    sortOpaque(opaqueItems);
    sortTransparent(transparentItems);
    return true;
}

void Renderer::Impl::render(DataModel& dataModel, MeshCache& meshCache, AssetStore& assets) {
    collectFinishedTextures();
    if (!prepareFrame(dataModel, meshCache)) return;
    upload(frameBlock.id(), &frameConstants, sizeof frameConstants);

    // Common bindings.
    glBindBufferBase(GL_UNIFORM_BUFFER, kFrameBinding, frameBlock.id());
    glBindBufferBase(GL_UNIFORM_BUFFER, kObjectBinding, objectBlock.id());
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    const bool shadows = frameShadows && shadowFramebuffer;
    if (shadows) {
        beginPass(shadowFramebuffer.id(), GL_NONE, shadowMapSize, shadowMapSize, RasterState::Shadow,
                  DepthState::Write, BlendState::Opaque, false);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glClearDepth(1);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUseProgram(shadowProgram.id());
        for (const auto* list : {&opaqueItems, &transparentItems}) {
            for (const DrawItem& item : *list) {
                if (!item.part->CastShadow || item.alpha < 0.5) continue;
                drawItem(item, false);
                ++stats.drawCalls;
                ++stats.shadowCasters;
            }
        }
    }

    // Main targets.
    beginPass(sceneFramebuffer.id(), GL_COLOR_ATTACHMENT0, width, height, RasterState::Main, DepthState::Write,
              BlendState::Opaque, reversedDepth);
    glClearColor(0, 0, 0, 1);
    glClearDepth(reversedDepth ? 0 : 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindSampler(0, shadowSampler.id());
    glBindSampler(1, linearSampler.id());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadows ? shadowMap.id() : 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, whiteTexture.id());
    glUseProgram(sceneProgram.id());
    drawParts(opaqueItems, assets);

    // The sky fills what no opaque part covered.
    applyRaster(RasterState::NoCull);
    applyDepth(DepthState::Sky, reversedDepth);
    glUseProgram(skyProgram.id());
    glBindVertexArray(emptyVertexArray.id());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;

    applyRaster(RasterState::Main);
    applyBlend(BlendState::Alpha);
    applyDepth(DepthState::ReadOnly, reversedDepth);
    glUseProgram(sceneProgram.id());
    drawParts(transparentItems, assets);

    resolveScene();
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    applyDepth(DepthState::Write, false);
    applyClipRange(false);
    applyBlend(BlendState::Opaque);
}

}  // namespace brivel
