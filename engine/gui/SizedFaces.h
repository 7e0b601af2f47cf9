#pragma once

#include <memory>

#include "gui/Atlas.h"

namespace brivel {

struct UiImage;

namespace ui {

// The GUI's text faces at sizes the atlas does not bake, made from the interface fonts when first
// used: the metrics at once, the glyphs rasterised at that very size (so the text is drawn at one
// texel per pixel) when first drawn, into glyph pages of their own. Main thread only.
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

    // Where a face's glyphs are drawn from: the page image, and an atlas record of the page's
    // size (no pixels) for a painter. Rasterises the glyphs on first use; false when they cannot
    // be made.
    bool glyphs(const FontFace& face, std::shared_ptr<const UiImage>& page, const Atlas*& pageSize);

    // Pages made so far (tests).
    int pageCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
}  // namespace brivel
