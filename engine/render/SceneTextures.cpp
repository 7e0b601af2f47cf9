// Textures of mesh parts: fetched and decoded off the frame by the asset workers, uploaded with
// mipmaps once they arrive, failures logged once and remembered.
#include <epoxy/gl.h>

#include <string>
#include <utility>

#include "core/Format.h"
#include "core/Log.h"
#include "platform/AssetStore.h"
#include "render/RendererImpl.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace brivel {

namespace {

constexpr int kMaxTextureEdge = 8192;

// Decodes one texture's bytes; runs on an asset worker thread.
void decodeTexture(bool loaded, const std::string& bytes, std::string error, TextureFetch& fetch) {
    if (loaded) {
        const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
        const int length = bytes.size() > size_t(INT32_MAX) ? 0 : int(bytes.size());
        int w = 0;
        int h = 0;
        int channels = 0;
        // The size comes from the header, before any pixel memory is taken.
        if (length > 0 && stbi_info_from_memory(data, length, &w, &h, &channels) && w > 0 && h > 0 &&
            w <= kMaxTextureEdge && h <= kMaxTextureEdge) {
            if (stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4)) {
                fetch.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
                fetch.width = w;
                fetch.height = h;
                stbi_image_free(pixels);
            }
        }
        if (fetch.rgba.empty()) error = "unsupported image";
    }
    fetch.error = fetch.rgba.empty() ? (error.empty() ? "unsupported image" : error) : std::string();
    fetch.done.store(true, std::memory_order_release);
}

}  // namespace

unsigned int Renderer::Impl::textureFor(const std::string& contentId, AssetStore& assets) {
    if (auto found = textures.find(contentId); found != textures.end()) return found->second.id();
    if (pendingTextures.count(contentId)) return 0;
    auto fetch = std::make_shared<TextureFetch>();
    pendingTextures.emplace(contentId, fetch);
    assets.loadInBackground(contentId, [fetch](bool loaded, std::string& bytes, std::string& error) {
        decodeTexture(loaded, bytes, std::move(error), *fetch);
    });
    return 0;
}

void Renderer::Impl::collectFinishedTextures() {
    for (auto it = pendingTextures.begin(); it != pendingTextures.end();) {
        TextureFetch& fetch = *it->second;
        if (!fetch.done.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        GlHandle texture;
        if (fetch.error.empty()) texture = createTexture(fetch.rgba.data(), fetch.width, fetch.height, true);
        if (!texture) {
            Log::write(LogLevel::Warn, "Render",
                       format("Texture %s unavailable: %s", it->first.c_str(), fetch.error.c_str()));
        }
        textures[it->first] = std::move(texture);
        it = pendingTextures.erase(it);
    }
}

}  // namespace brivel
