// Everything the renderer makes once per context: programs (through the program cache),
// uniform buffers, samplers, the white texture, the pipeline states and the shadow map.
#include <epoxy/gl.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <string>

#include "render/RendererImpl.h"
#include "render/ShaderCache.h"
#include "render/Shaders.h"

namespace brivel {

namespace {

// Uniform buffer binding points.
constexpr GLuint kFrameBinding = 0;
constexpr GLuint kObjectBinding = 1;
constexpr GLuint kUiBinding = 2;

// Binds the program's blocks and samplers to their fixed slots (also needed after a cached
// binary is loaded, since those bindings are not part of every driver's binary).
void bindSlots(GLuint program) {
    auto block = [&](const char* name, GLuint binding) {
        GLuint index = glGetUniformBlockIndex(program, name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
    };
    block("Frame", kFrameBinding);
    block("Object", kObjectBinding);
    block("Ui", kUiBinding);
    glUseProgram(program);
    auto unit = [&](const char* name, GLint slot) {
        GLint location = glGetUniformLocation(program, name);
        if (location >= 0) glUniform1i(location, slot);
    };
    unit("shadowMap", 0);
    unit("albedoTex", 1);
    unit("uiTexture", 0);
    glUseProgram(0);
}

GlHandle makeUniformBuffer(GLsizeiptr size) {
    GlHandle buffer = GlHandle::buffer();
    if (!buffer) return {};
    glBindBuffer(GL_UNIFORM_BUFFER, buffer.id());
    glBufferData(GL_UNIFORM_BUFFER, (size + 15) / 16 * 16, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return {};
    return buffer;
}

}  // namespace

bool Renderer::Impl::createPipeline(std::string& error) {
    shaderCacheFolder = settings.shaderCache ? ShaderCache::defaultFolder() : std::filesystem::path();
    ShaderCache cache(shaderCacheFolder);
    reversedDepth = reversedDepthAllowed && (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
    // The scene and sky programs draw the scene pass, with its depth reversed where it is.
    auto build = [&](const char* name, const char* body, const char* vertexEntry, const char* pixelEntry,
                     bool scenePass, GlHandle& program) {
        const std::string common =
            std::string(scenePass && reversedDepth ? shaders::kReversedDepth : "") + shaders::kCommon;
        ProgramSource source{name, common, body, vertexEntry, pixelEntry};
        program = cache.build(source, error);
        if (!program) return false;
        bindSlots(program.id());
        return true;
    };
    bool built = build("scene", shaders::kScene, "VSMain", "PSMain", true, sceneProgram) &&
                 build("shadow", shaders::kShadow, "VSShadow", "", false, shadowProgram) &&
                 build("sky", shaders::kSky, "VSSky", "PSSky", true, skyProgram);
    programsCompiled = cache.compiled;
    programsLoaded = cache.loaded;
    if (!built) return false;

    while (glGetError() != GL_NO_ERROR) {
    }
    frameBlock = makeUniformBuffer(sizeof(FrameConstants));
    objectBlock = makeUniformBuffer(sizeof(ObjectConstants));
    if (!frameBlock || !objectBlock) {
        error = "constant buffer creation failed";
        return false;
    }

    shadowSampler = GlHandle::sampler();
    glSamplerParameteri(shadowSampler.id(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(shadowSampler.id(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(shadowSampler.id(), axis, GL_CLAMP_TO_BORDER);
    const float white[4] = {1, 1, 1, 1};
    glSamplerParameterfv(shadowSampler.id(), GL_TEXTURE_BORDER_COLOR, white);
    glSamplerParameteri(shadowSampler.id(), GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(shadowSampler.id(), GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glSamplerParameterf(shadowSampler.id(), GL_TEXTURE_MIN_LOD, 0);
    glSamplerParameterf(shadowSampler.id(), GL_TEXTURE_MAX_LOD, 0);

    linearSampler = GlHandle::sampler();
    glSamplerParameteri(linearSampler.id(), GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(linearSampler.id(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(linearSampler.id(), axis, GL_REPEAT);
    glSamplerParameterf(linearSampler.id(), GL_TEXTURE_MIN_LOD, 0);
    glSamplerParameterf(linearSampler.id(), GL_TEXTURE_MAX_LOD, FLT_MAX);
    // A software rasteriser samples anisotropically at a cost that grows with the coordinates
    // perspective extrapolates outside a triangle: one face seen at a grazing angle can hold a
    // tile for seconds. It filters across mip levels only.
    if (!softwareRasteriser &&
        (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_gl_version() >= 46))
        glSamplerParameterf(linearSampler.id(), GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.0f);
    polygonOffsetClamp = epoxy_has_gl_extension("GL_EXT_polygon_offset_clamp") ||
                         epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp") || epoxy_gl_version() >= 46;

    const uint8_t whitePixel[4] = {255, 255, 255, 255};
    whiteTexture = createTexture(whitePixel, 1, 1, false);
    emptyVertexArray = GlHandle::vertexArray();
    while (glGetError() != GL_NO_ERROR) {
    }

    if (!createUiPipeline(error)) return false;
    return createShadowMap(error);
}

bool Renderer::Impl::createUiPipeline(std::string& error) {
    ShaderCache cache(shaderCacheFolder);
    ProgramSource source{"interface", "", shaders::kUi, "VSUi", "PSUi"};
    uiProgram = cache.build(source, error);
    programsCompiled += cache.compiled;
    programsLoaded += cache.loaded;
    if (!uiProgram) return false;
    bindSlots(uiProgram.id());
    uiBlock = makeUniformBuffer(16);
    uiSampler = GlHandle::sampler();
    glSamplerParameteri(uiSampler.id(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(uiSampler.id(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(uiSampler.id(), axis, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(uiSampler.id(), GL_TEXTURE_MIN_LOD, 0);
    glSamplerParameterf(uiSampler.id(), GL_TEXTURE_MAX_LOD, FLT_MAX);
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

void Renderer::Impl::beginPass(unsigned int framebuffer, unsigned int drawBuffer, int w, int h, RasterState raster,
                               DepthState depth, BlendState blend, bool reversed) const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glDrawBuffer(drawBuffer);
    glViewport(0, 0, w, h);
    glDepthRange(0, 1);
    applyClipRange(reversed);
    applyRaster(raster);
    applyDepth(depth, reversed);
    applyBlend(blend);
}

void Renderer::Impl::applyClipRange(bool reversed) const {
    if (reversedDepth) glClipControl(GL_LOWER_LEFT, reversed ? GL_ZERO_TO_ONE : GL_NEGATIVE_ONE_TO_ONE);
}

void Renderer::Impl::applyRaster(RasterState state) const {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    glDisable(GL_DEPTH_CLAMP);
    glDisable(GL_SCISSOR_TEST);
    if (state == RasterState::Main || state == RasterState::Shadow) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if ((state == RasterState::Main || state == RasterState::NoCull) && samples > 1) {
        glEnable(GL_MULTISAMPLE);
    } else {
        glDisable(GL_MULTISAMPLE);
    }
    if (state == RasterState::Shadow) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        if (polygonOffsetClamp) {
            glPolygonOffsetClampEXT(2.0f, 1000.0f, 0.01f);
        } else {
            glPolygonOffset(2.0f, 1000.0f);
        }
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void Renderer::Impl::applyDepth(DepthState state, bool reversed) const {
    if (state == DepthState::Off) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    if (reversed && reversedDepth) {
        glDepthFunc(state == DepthState::Sky ? GL_GEQUAL : GL_GREATER);
    } else {
        glDepthFunc(state == DepthState::Sky ? GL_LEQUAL : GL_LESS);
    }
    glDepthMask(state == DepthState::Write ? GL_TRUE : GL_FALSE);
    glDisable(GL_STENCIL_TEST);
}

void Renderer::Impl::applyBlend(BlendState state) const {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (state == BlendState::Opaque) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void Renderer::Impl::releaseCaches() {
    meshes.clear();
    std::fill(std::begin(primitiveMeshes), std::end(primitiveMeshes), nullptr);
    meshesById.clear();
    roundedBoxes.clear();
    textures.clear();
    // Fetches still running finish on their own; their results are dropped with them.
    pendingTextures.clear();
}

}  // namespace brivel
