#pragma once
// Draws the engine's 2D interface lists (game GUIs and the in-game HUD) inside Dear ImGui windows.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

struct ImDrawList;

namespace brivel {
struct UiDrawList;
struct UiImage;
}  // namespace brivel

namespace studio::ui {

// Turns a `brivel::UiDrawList` into Dear ImGui draw commands and keeps the OpenGL textures its
// batches sample: one for the glyph atlas (per atlas version) and one per live image. Textures
// are made in the OpenGL context current on the calling thread, which must be the one Dear
// ImGui renders with. UI thread only, between Dear ImGui's new frame and its render. Each user
// owns one; call release() while that context is still current.
class OverlayTextures {
public:
    // Batches are emitted in chunks of at most this many vertices, so that one reservation always
    // fits Dear ImGui's 16-bit indices.
    static constexpr std::uint32_t kMaxChunkVertices = 30000;

    OverlayTextures() = default;
    // As release().
    ~OverlayTextures();
    OverlayTextures(const OverlayTextures&) = delete;
    OverlayTextures& operator=(const OverlayTextures&) = delete;

    // Appends the list's triangles to `target`, moved by (x, y) and clipped to the rectangle from
    // (x, y) to (x + width, y + height). The list is drawn at its own pixel size, so build it for
    // a surface of width x height. `device` is the renderer's device handle; without one no
    // texture is made and nothing is drawn. Batches outside the vertex array, and batches whose
    // texture cannot be made, are skipped.
    void draw(ImDrawList* target, const brivel::UiDrawList& list, float x, float y, float width, float height,
              void* device);
    // The atlas texture (an OpenGL texture name), made again when the list's atlas version or
    // pixel pointer changed; 0 when there is no atlas, no device or it cannot be made.
    unsigned int atlas(const brivel::UiDrawList& list, void* device);
    // The image's texture, made once per live image; textures of images that died are freed
    // first, so an image at a dead one's address never gets its texture. 0 on failure (tried
    // again on the next call).
    unsigned int image(const std::shared_ptr<const brivel::UiImage>& image, void* device);
    // Frees every texture and empties the cache; the object stays usable.
    void release();

    // How many image textures are held (tests).
    std::size_t imageCount() const { return images_.size(); }

private:
    unsigned int atlasTexture_ = 0;
    std::uint64_t atlasVersion_ = 0;
    const std::uint8_t* atlasPixels_ = nullptr;
    // Image address -> (the image, its texture; 0 after a failed creation).
    std::map<const brivel::UiImage*, std::pair<std::weak_ptr<const brivel::UiImage>, unsigned int>> images_;
};

}  // namespace studio::ui
