#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace brivel {

// One vertex of the 2D interface: 20 bytes, the overlay pass's stride.
struct UiVertex {
    float x = 0, y = 0;   // window pixels, origin top-left, y down
    float u = 0, v = 0;   // texture coordinates of the batch's texture
    uint32_t color = 0;   // RGBA8, red in the low byte; straight alpha; multiplies the texel
};
static_assert(sizeof(UiVertex) == 20, "the overlay pass reads 20-byte vertices");

// A decoded picture, shared read-only by the GUI's image cache and the batches that draw it.
struct UiImage {
    std::vector<uint8_t> pixels;  // RGBA8, rows from top to bottom
    int width = 0;
    int height = 0;
};

// A run of vertices that sample one texture.
struct UiBatch {
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;                 // 0 while the batch is still open
    std::shared_ptr<const UiImage> image;     // null: the font atlas
};

// One frame of 2D interface: triangles in window pixels, cut into batches by texture. Without
// batches every vertex samples the atlas.
struct UiDrawList {
    std::vector<UiVertex> vertices;          // three per triangle, in drawing order
    const uint8_t* atlasPixels = nullptr;    // RGBA8 of the atlas; not owned
    int atlasWidth = 0;
    int atlasHeight = 0;
    uint64_t atlasVersion = 0;               // a consumer re-uploads the atlas when this changes
    std::vector<UiBatch> batches;            // contiguous, ascending, in vertex order

    // Makes the following vertices sample `image` (null: the atlas). The first call that needs a
    // batch also covers the vertices drawn so far with an atlas batch.
    void useTexture(std::shared_ptr<const UiImage> image);
    // Closes the open batch, if any; a builder calls this when its frame is complete.
    void closeBatch();
    // Empties the vertices and batches for a new frame; the atlas fields stay.
    void clear();
};

}  // namespace brivel
