// The renderer's device side: context, sample count, scene targets, the headless frame, the
// shadow map, textures, resizing and readback.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "core/Format.h"
#include "core/Log.h"
#include "render/RendererImpl.h"

namespace brivel {

namespace {

// Drains GL's error flags; true when there were none.
bool noGlErrors() {
    bool clean = true;
    for (int i = 0; i < 16; ++i) {
        if (glGetError() == GL_NO_ERROR) break;
        clean = false;
    }
    return clean;
}

bool isSoftwareRenderer(const std::string& name) {
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
           name.find("swrast") != std::string::npos;
}

// Sample counts that both the colour and the depth format support as renderbuffers.
std::vector<int> supportedSampleCounts() {
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    std::vector<int> counts;
    if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        auto query = [](GLenum format) {
            GLint n = 0;
            glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &n);
            std::vector<GLint> values(size_t(std::clamp(n, 0, 64)));
            if (!values.empty())
                glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, GLsizei(values.size()), values.data());
            return values;
        };
        std::vector<GLint> colour = query(GL_RGBA8);
        std::vector<GLint> depth = query(GL_DEPTH_COMPONENT32F);
        for (GLint c : colour) {
            if (std::find(depth.begin(), depth.end(), c) != depth.end()) counts.push_back(c);
        }
    } else {
        for (int n = 2; n <= maxSamples; n *= 2) counts.push_back(n);
    }
    noGlErrors();
    return counts;
}

}  // namespace

int Renderer::Impl::chooseSampleCount(int requested, const std::vector<int>& supported) {
    auto has = [&](int n) { return std::find(supported.begin(), supported.end(), n) != supported.end(); };
    if (requested <= 1) return 1;
    if (has(requested)) return requested;
    if (has(4)) return 4;
    if (has(2)) return 2;
    return 1;
}

bool Renderer::Impl::start(bool headlessMode, bool offscreenFrame, void* nativeWindow, int w, int h,
                           const RenderSettings& s, std::string& error) {
    settings = s;
    width = std::max(1, w);
    height = std::max(1, h);
    headless = headlessMode;
    offscreen = headlessMode || offscreenFrame;
    started = false;
    reportedNotStarted = false;
    bool ok = createDevice(nativeWindow, error);
    if (ok && !offscreen) {
        // The window's default framebuffer is the swap chain: it must exist and be drawable.
        context.setSwapInterval(settings.vsync ? 1 : 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "Swap chain creation failed";
            ok = false;
        }
    }
    if (ok) ok = createTargets(error);
    if (ok && !offscreen) {
        Log::write(LogLevel::Info, "Render",
                   format("OpenGL renderer on %s (%dx%d, MSAA %ux)", adapterName.c_str(), width, height,
                          unsigned(samples)));
    }
    started = ok;
    startError = ok ? std::string() : error;
    return ok;
}

bool Renderer::Impl::createDevice(void* nativeWindow, std::string& error) {
    if (headless) {
        if (!context.createHeadless(error)) return false;
    } else if (!context.attachWindow(nativeWindow)) {
        error = "OpenGL 3.3 is not available";
        return false;
    }
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is not available";
        return false;
    }
    if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) adapterName = name;
    const bool software = isSoftwareRenderer(adapterName);
    softwareRasteriser = software;
    if (software) {
        Log::write(LogLevel::Warn, "Render",
                   format("Hardware device unavailable; using %s software rasteriser", adapterName.c_str()));
    }
    // Multisampling makes a software rasteriser several times slower: it takes it only when the
    // configuration asks for it.
    const int requested = software && !settings.msaaConfigured ? 1 : settings.msaa;
    samples = chooseSampleCount(requested, supportedSampleCounts());
    return createPipeline(error);
}

bool Renderer::Impl::createShadowMap(std::string& error) {
    int size = std::clamp(settings.shadowMapSize, 512, 8192);
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    noGlErrors();
    shadowMap = GlHandle::texture();
    shadowFramebuffer = GlHandle::framebuffer();
    bool ok = shadowMap && shadowFramebuffer && size <= maxTexture;
    if (ok) {
        glBindTexture(GL_TEXTURE_2D, shadowMap.id());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer.id());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap.id(), 0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = noGlErrors() && ok;
    }
    if (!ok) {
        shadowMap.reset();
        shadowFramebuffer.reset();
        error = "shadow map creation failed";
        return false;
    }
    shadowMapSize = size;
    return true;
}

bool Renderer::Impl::createTargets(std::string& error) {
    colourTarget.reset();
    depthTarget.reset();
    sceneFramebuffer.reset();
    frameTexture.reset();
    frameFramebuffer.reset();
    noGlErrors();

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    auto makeTarget = [&](GLenum format) {
        GlHandle target = GlHandle::renderbuffer();
        if (!target || width > maxSize || height > maxSize) return GlHandle();
        glBindRenderbuffer(GL_RENDERBUFFER, target.id());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? samples : 0, format, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        if (!noGlErrors()) return GlHandle();
        return target;
    };
    colourTarget = makeTarget(GL_RGBA8);
    if (!colourTarget) {
        error = "colour target creation failed";
        return false;
    }
    depthTarget = makeTarget(GL_DEPTH_COMPONENT32F);
    if (!depthTarget) {
        colourTarget.reset();
        error = "depth target creation failed";
        return false;
    }
    sceneFramebuffer = GlHandle::framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourTarget.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthTarget.id());
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        sceneFramebuffer.reset();
        colourTarget.reset();
        depthTarget.reset();
        error = "colour target creation failed";
        return false;
    }
    if (!offscreen) return true;

    frameTexture = GlHandle::texture();
    glBindTexture(GL_TEXTURE_2D, frameTexture.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    frameFramebuffer = GlHandle::framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, frameFramebuffer.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture.id(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    noGlErrors();
    return true;
}

void Renderer::Impl::resize(int w, int h) {
    if (w <= 0 || h <= 0 || (w == width && h == height) || !context.valid() || !context.makeCurrent()) return;
    width = w;
    height = h;
    // The window's back buffer follows the window by itself; only the scene targets change.
    std::string error;
    if (!createTargets(error)) Log::write(LogLevel::Error, "Render", format("%s", error.c_str()));
}

void Renderer::Impl::resolveScene() {
    if (!sceneFramebuffer) return;
    GLuint destination = offscreen ? frameFramebuffer.id() : 0;
    if (offscreen && !destination) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFramebuffer.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    if (!offscreen) glDrawBuffer(GL_BACK);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool Renderer::Impl::readback(std::vector<uint8_t>& rgba, int& w, int& h) {
    if (!offscreen || !started || !frameFramebuffer || !context.makeCurrent()) return false;
    std::vector<uint8_t> rows(size_t(width) * size_t(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frameFramebuffer.id());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (!noGlErrors()) return false;
    w = width;
    h = height;
    // GL's rows run bottom-up; callers get the top row first.
    const size_t pitch = size_t(width) * 4;
    rgba.resize(rows.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba.data() + size_t(y) * pitch, rows.data() + size_t(height - 1 - y) * pitch, pitch);
    return true;
}

bool Renderer::Impl::readyToDraw() {
    if (!started) {
        if (!reportedNotStarted && !startError.empty()) {
            Log::write(LogLevel::Error, "Render", format("Renderer not started: %s", startError.c_str()));
        }
        reportedNotStarted = true;
        return false;
    }
    return context.makeCurrent();
}

GlHandle Renderer::Impl::createTexture(const uint8_t* pixels, int w, int h, bool generateMips) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (!pixels || w <= 0 || h <= 0 || w > maxSize || h > maxSize) return {};
    noGlErrors();
    GlHandle texture = GlHandle::texture();
    if (!texture) return {};
    glBindTexture(GL_TEXTURE_2D, texture.id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (generateMips) {
        glGenerateMipmap(GL_TEXTURE_2D);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!noGlErrors()) return {};
    return texture;
}

}  // namespace brivel
