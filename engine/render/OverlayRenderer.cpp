// The 2-D interface over the window's back buffer: one vertex upload, one draw per batch.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>

#include "gui/UiDrawList.h"
#include "render/RendererImpl.h"

namespace brivel {

namespace {

constexpr GLuint kUiBinding = 2;

}  // namespace

void Renderer::Impl::renderOverlay(const UiDrawList& list) {
    if (offscreen || list.vertices.empty() || !list.atlasPixels || list.atlasWidth <= 0 || list.atlasHeight <= 0)
        return;
    if (!atlasTexture || atlasVersion != list.atlasVersion) {
        atlasTexture = createTexture(list.atlasPixels, list.atlasWidth, list.atlasHeight, false);
        atlasVersion = list.atlasVersion;
    }
    if (!atlasTexture) return;

    const size_t n = list.vertices.size();
    if (!uiVertexArray) uiVertexArray = GlHandle::vertexArray();
    if (uiVertexCapacity < n) {
        uiVertexBuffer.reset();
        uiVertexCapacity = 0;
        const size_t capacity = std::max<size_t>(4096, n + n / 2);
        while (glGetError() != GL_NO_ERROR) {
        }
        GlHandle buffer = GlHandle::buffer();
        glBindVertexArray(uiVertexArray.id());
        glBindBuffer(GL_ARRAY_BUFFER, buffer.id());
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity * sizeof(UiVertex)), nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(offsetof(UiVertex, x)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(offsetof(UiVertex, u)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                              reinterpret_cast<const void*>(offsetof(UiVertex, color)));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (!buffer || glGetError() != GL_NO_ERROR) return;
        uiVertexBuffer = std::move(buffer);
        uiVertexCapacity = capacity;
    }
    glBindBuffer(GL_ARRAY_BUFFER, uiVertexBuffer.id());
    // Orphaned before the upload, as a discarding map would.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(uiVertexCapacity * sizeof(UiVertex)), nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n * sizeof(UiVertex)), list.vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    const float screen[4] = {float(width), float(height), 1.0f / float(width), 1.0f / float(height)};
    glBindBuffer(GL_UNIFORM_BUFFER, uiBlock.id());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof screen, screen);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    beginPass(0, GL_BACK, width, height, RasterState::Interface, DepthState::Off, BlendState::Alpha, false);
    glBindVertexArray(uiVertexArray.id());
    glUseProgram(uiProgram.id());
    glBindBufferBase(GL_UNIFORM_BUFFER, kUiBinding, uiBlock.id());
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, uiSampler.id());

    if (list.batches.empty()) {
        glBindTexture(GL_TEXTURE_2D, atlasTexture.id());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(n));
        ++stats.drawCalls;
    } else {
        // Textures of freed images go first, so that a new image at a reused address is not
        // drawn with the old one's texture.
        for (auto it = imageTextures.begin(); it != imageTextures.end();) {
            it = it->second.first.expired() ? imageTextures.erase(it) : std::next(it);
        }
        for (const UiBatch& batch : list.batches) {
            if (batch.vertexCount == 0 || size_t(batch.firstVertex) + batch.vertexCount > n) continue;
            GLuint texture = atlasTexture.id();
            if (batch.image) {
                auto& entry = imageTextures[batch.image.get()];
                if (!entry.second) {
                    const UiImage& image = *batch.image;
                    if (image.width <= 0 || image.height <= 0 ||
                        image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
                        continue;
                    entry.first = batch.image;
                    entry.second = createTexture(image.pixels.data(), image.width, image.height, false);
                    if (!entry.second) continue;
                }
                texture = entry.second.id();
            }
            glBindTexture(GL_TEXTURE_2D, texture);
            glDrawArrays(GL_TRIANGLES, GLint(batch.firstVertex), GLsizei(batch.vertexCount));
            ++stats.drawCalls;
        }
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    applyBlend(BlendState::Opaque);
}

}  // namespace brivel
