#include "studio/projects/play/OverlayTextures.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "gui/UiDrawList.h"

namespace studio::ui {
namespace {

// A texture of RGBA8 pixels (rows top to bottom, width x 4 bytes each), one level, sampled
// nearest and clamped as the engine's own overlay samples it; 0 when it cannot be made. The
// texture binding and unpack state of the context are left as they were.
GLuint createTexture(const std::uint8_t* pixels, int width, int height) {
    GLint boundTexture = 0;
    GLint alignment = 0;
    GLint rowLength = 0;
    GLint unpackBuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    while (glGetError() != GL_NO_ERROR) {
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    const bool failed = texture == 0 || glGetError() != GL_NO_ERROR;

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    if (failed) {
        if (texture != 0) glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

void deleteTexture(unsigned int& texture) {
    if (texture != 0) glDeleteTextures(1, &texture);
    texture = 0;
}

ImTextureID textureId(unsigned int texture) {
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
}

// Appends `count` vertices from `first` as triangles of their own (no vertex is shared), in chunks
// that each fit one 16-bit index range.
void emit(ImDrawList& target, const std::vector<brivel::UiVertex>& vertices, std::uint32_t first, std::uint32_t count,
          float x, float y) {
    std::uint32_t offset = 0;
    while (offset < count) {
        std::uint32_t chunk = std::min(count - offset, OverlayTextures::kMaxChunkVertices);
        chunk -= chunk % 3;
        if (chunk == 0) break;
        target.PrimReserve(static_cast<int>(chunk), static_cast<int>(chunk));
        for (std::uint32_t i = 0; i < chunk; ++i) {
            const brivel::UiVertex& vertex = vertices[first + offset + i];
            target.PrimWriteIdx(static_cast<ImDrawIdx>(target._VtxCurrentIdx));
            target.PrimWriteVtx(ImVec2(vertex.x + x, vertex.y + y), ImVec2(vertex.u, vertex.v), vertex.color);
        }
        offset += chunk;
    }
}

}  // namespace

OverlayTextures::~OverlayTextures() { release(); }

void OverlayTextures::draw(ImDrawList* target, const brivel::UiDrawList& list, float x, float y, float width,
                           float height, void* device) {
    if (target == nullptr || list.vertices.empty() || list.atlasPixels == nullptr) return;
    std::vector<brivel::UiBatch> batches = list.batches;
    if (batches.empty()) {
        brivel::UiBatch all;
        all.firstVertex = 0;
        all.vertexCount = static_cast<std::uint32_t>(std::min<std::size_t>(list.vertices.size(), UINT32_MAX));
        batches.push_back(all);
    }
    target->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
    const std::size_t vertexCount = list.vertices.size();
    for (const brivel::UiBatch& batch : batches) {
        if (batch.vertexCount == 0 || std::size_t(batch.firstVertex) + batch.vertexCount > vertexCount) continue;
        const unsigned int texture = batch.image ? image(batch.image, device) : atlas(list, device);
        if (texture == 0) continue;
        target->PushTextureID(textureId(texture));
        emit(*target, list.vertices, batch.firstVertex, batch.vertexCount, x, y);
        target->PopTextureID();
    }
    target->PopClipRect();
}

unsigned int OverlayTextures::atlas(const brivel::UiDrawList& list, void* device) {
    if (atlasTexture_ != 0 && atlasVersion_ == list.atlasVersion && atlasPixels_ == list.atlasPixels) {
        return atlasTexture_;
    }
    deleteTexture(atlasTexture_);
    if (list.atlasWidth > 0 && list.atlasHeight > 0 && list.atlasPixels != nullptr && device != nullptr) {
        atlasTexture_ = createTexture(list.atlasPixels, list.atlasWidth, list.atlasHeight);
    }
    atlasVersion_ = list.atlasVersion;
    atlasPixels_ = list.atlasPixels;
    return atlasTexture_;
}

unsigned int OverlayTextures::image(const std::shared_ptr<const brivel::UiImage>& picture, void* device) {
    for (auto it = images_.begin(); it != images_.end();) {
        if (it->second.first.expired()) {
            deleteTexture(it->second.second);
            it = images_.erase(it);
        } else {
            ++it;
        }
    }
    if (!picture) return 0;
    auto& entry = images_[picture.get()];
    if (entry.second != 0) return entry.second;
    entry.first = picture;
    const brivel::UiImage& source = *picture;
    // The pixels must cover the stated size: a short buffer is never read past its end.
    if (source.width > 0 && source.height > 0 && device != nullptr &&
        source.pixels.size() >= std::size_t(source.width) * std::size_t(source.height) * 4) {
        entry.second = createTexture(source.pixels.data(), source.width, source.height);
    }
    return entry.second;
}

void OverlayTextures::release() {
    deleteTexture(atlasTexture_);
    atlasVersion_ = 0;
    atlasPixels_ = nullptr;
    for (auto& [address, entry] : images_) deleteTexture(entry.second);
    images_.clear();
}

}  // namespace studio::ui
