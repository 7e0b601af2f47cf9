// Textures of mesh parts: fetched and decoded off the frame by the asset workers, uploaded with
// mipmaps once they arrive, failures logged once and remembered.
#include <epoxy/gl.h>

#include <string>
#include <utility>

#include "core/Format.h"
#include "core/Log.h"
#include "gui/ImageDecode.h"
#include "platform/AssetStore.h"
#include "render/RendererImpl.h"

namespace brivel {

namespace {

constexpr int kMaxTextureEdge = 8192;

// Decodes one texture's bytes; runs on an asset worker thread.
void decodeTexture(bool loaded, const std::string& bytes, std::string error, TextureFetch& fetch) {
    if (loaded) {
        DecodedImage image;
        if (decodeImage(bytes, kMaxTextureEdge, image) == ImageDecodeResult::Ok) {
            fetch.rgba = std::move(image.rgba);
            fetch.width = image.width;
            fetch.height = image.height;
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
