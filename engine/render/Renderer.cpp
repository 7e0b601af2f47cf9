#include "render/Renderer.h"

#include <epoxy/gl.h>

#include "render/RendererImpl.h"

namespace brivel {

Renderer::Impl::Impl() = default;

Renderer::Impl::~Impl() {
    // GL objects are deleted by the members below, with this context current.
    if (context.valid()) context.makeCurrent();
}

Renderer::Renderer() : implementation(std::make_unique<Impl>()) {}

Renderer::~Renderer() {
    shutdown();
    implementation.reset();
}

bool Renderer::initWindow(void* nativeWindow, int width, int height, const RenderSettings& settings,
                          std::string& error) {
    return implementation->start(false, false, nativeWindow, width, height, settings, error);
}

bool Renderer::initOffscreen(void* nativeWindow, int width, int height, const RenderSettings& settings,
                             std::string& error) {
    return implementation->start(false, true, nativeWindow, width, height, settings, error);
}

bool Renderer::initHeadless(int width, int height, const RenderSettings& settings, std::string& error) {
    return implementation->start(true, true, nullptr, width, height, settings, error);
}

void Renderer::resize(int width, int height) { implementation->resize(width, height); }

void Renderer::render(DataModel& dataModel, MeshCache& meshes, AssetStore& assets) {
    if (!implementation->readyToDraw()) return;
    implementation->render(dataModel, meshes, assets);
}

void Renderer::renderOverlay(const UiDrawList& list) {
    if (!implementation->readyToDraw()) return;
    implementation->renderOverlay(list);
}

void Renderer::present() {
    Impl& impl = *implementation;
    if (impl.offscreen || !impl.started || !impl.context.makeCurrent()) return;
    impl.context.swapBuffers();
}

bool Renderer::readback(std::vector<uint8_t>& rgba, int& width, int& height) {
    return implementation->readback(rgba, width, height);
}

bool Renderer::makeCurrent() { return implementation->context.valid() && implementation->context.makeCurrent(); }

void* Renderer::nativeDevice() const { return implementation->context.nativeDisplay(); }

void* Renderer::nativeContext() const { return implementation->context.nativeContext(); }

unsigned int Renderer::frameShaderResource() const {
    return implementation->offscreen ? implementation->frameTexture.id() : 0;
}

void Renderer::releaseCachedAssets() {
    if (implementation->context.valid() && implementation->context.makeCurrent()) implementation->releaseCaches();
}

void Renderer::releaseCachedMesh(const std::string& meshId) {
    const auto known = implementation->meshesById.find(meshId);
    if (known == implementation->meshesById.end()) return;
    implementation->meshesById.erase(known);
    if (implementation->context.valid() && implementation->context.makeCurrent()) {
        implementation->meshes.erase("mesh:" + meshId);
    }
}

int Renderer::width() const { return implementation->width; }

int Renderer::height() const { return implementation->height; }

int Renderer::sampleCount() const { return implementation->samples; }

const RenderStats& Renderer::stats() const { return implementation->stats; }

std::string Renderer::adapterName() const { return implementation->adapterName; }

const std::string& Renderer::startError() const { return implementation->startError; }

void Renderer::shutdown() {
    if (!implementation || !implementation->context.valid() || !implementation->context.makeCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    implementation->releaseCaches();
}

}  // namespace brivel
