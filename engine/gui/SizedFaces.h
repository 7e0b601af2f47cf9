#pragma once

#include <memory>

#include "gui/Atlas.h"

namespace brivel {

struct UiImage;

namespace ui {

// The GUI's text faces at sizes the atlas does not bake, made from the interface fonts when first
// used: the metrics at once, the glyphs rasterised at that very size (so the text is drawn at one
// texel per pixel) when first drawn. The glyphs go below a copy of the atlas in one page image, so
// that a frame draws shapes, baked text and these faces from one texture. Main thread only.
class SizedFaces {
public:
    // Largest size made; larger text is drawn from this size scaled.
    static constexpr int kMaxSize = 100;

    SizedFaces();
    ~SizedFaces();
    SizedFaces(const SizedFaces&) = delete;
    SizedFaces& operator=(const SizedFaces&) = delete;

    // The regular or bold face at `pixelSize` (1..kMaxSize), with its glyph metrics; the pointer
    // stays valid for the object's life. Null when the fonts cannot be read.
    const FontFace* face(bool bold, int pixelSize);

    // Rasterises the face's glyphs into the page on first use. False when they do not fit.
    bool makeGlyphs(const FontFace& face, const Atlas& atlas);
    // The page made over `atlas`: its image and an atlas record of its size (no pixels) for
    // painters; false while no face has been drawn over that atlas. A page changes (a new image)
    // whenever a face is added to it.
    bool page(const Atlas& atlas, std::shared_ptr<const UiImage>& image, const Atlas*& pageSize) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
}  // namespace brivel
