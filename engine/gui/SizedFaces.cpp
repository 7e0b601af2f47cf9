#include "gui/SizedFaces.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "gui/FontRaster.h"
#include "gui/UiDrawList.h"

namespace brivel::ui {

namespace {

constexpr int kGlyphRowsStep = 1024;  // the page grows by this many rows when full
constexpr int kMaxPageHeight = 8192;

}  // namespace

struct SizedFaces::Impl {
    struct Entry {
        FontFace face;
        bool bold = false;
        int size = 0;
        bool made = false;
        bool failed = false;
    };

    FT_Library library = nullptr;
    std::unique_ptr<FontSource> regular, bold;
    bool opened = false;
    bool unavailable = false;
    std::map<std::pair<bool, int>, Entry> faces;
    std::map<const FontFace*, Entry*> byFace;

    // The page: the atlas it copies, the glyph rows below it (coverage) and the current image.
    const Atlas* base = nullptr;
    std::vector<uint8_t> glyphCoverage;
    int glyphRows = 0;
    Packer packer;
    std::shared_ptr<const UiImage> image;
    Atlas pageSize;

    ~Impl() {
        regular.reset();
        bold.reset();
        if (library) FT_Done_FreeType(library);
    }

    bool open() {
        if (opened) return !unavailable;
        opened = true;
        std::string error;
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            error = "FreeType could not be started";
        } else {
            regular = std::make_unique<FontSource>(library, uiFontFolder() / fontFileName(400), error);
            bold = std::make_unique<FontSource>(library, uiFontFolder() / fontFileName(700), error);
        }
        if (!error.empty()) {
            unavailable = true;
            Log::write(LogLevel::Warn, "Gui", "Text sizes beyond the baked ones are scaled: " + error);
        }
        return !unavailable;
    }

    // Starts the page over another atlas: the faces made over the old one are made again.
    void rebase(const Atlas& atlas) {
        base = &atlas;
        glyphCoverage.clear();
        glyphRows = 0;
        packer = Packer{};
        packer.x = 0;
        packer.rowHeight = 0;
        image.reset();
        for (auto& [key, entry] : faces) entry.made = entry.failed = false;
    }

    // A new image: the atlas, then the glyph rows.
    void makeImage() {
        auto made = std::make_shared<UiImage>();
        made->width = base->width;
        made->height = base->height + glyphRows;
        made->pixels.resize(static_cast<size_t>(made->width) * static_cast<size_t>(made->height) * 4);
        std::copy(base->pixels.begin(), base->pixels.end(), made->pixels.begin());
        coverageToTexels(glyphCoverage.data(), glyphCoverage.size(), made->pixels.data() + base->pixels.size());
        pageSize.width = made->width;
        pageSize.height = made->height;
        pageSize.whiteUv[0] = 2.0f / static_cast<float>(made->width);
        pageSize.whiteUv[1] = 2.0f / static_cast<float>(made->height);
        image = std::move(made);
    }
};

SizedFaces::SizedFaces() : impl_(std::make_unique<Impl>()) {}

SizedFaces::~SizedFaces() = default;

const FontFace* SizedFaces::face(bool bold, int pixelSize) {
    Impl& d = *impl_;
    if (pixelSize < 1 || pixelSize > kMaxSize) return nullptr;
    if (auto found = d.faces.find({bold, pixelSize}); found != d.faces.end()) return &found->second.face;
    if (!d.open()) return nullptr;
    Impl::Entry& entry = d.faces[{bold, pixelSize}];
    entry.bold = bold;
    entry.size = pixelSize;
    Packer metricsOnly;
    bakeFace(bold ? *d.bold : *d.regular, pixelSize, GlyphTarget{}, metricsOnly, entry.face);
    d.byFace[&entry.face] = &entry;
    return &entry.face;
}

bool SizedFaces::makeGlyphs(const FontFace& face, const Atlas& atlas) {
    Impl& d = *impl_;
    auto found = d.byFace.find(&face);
    if (found == d.byFace.end()) return false;
    if (d.base != &atlas) d.rebase(atlas);
    Impl::Entry& entry = *found->second;
    if (entry.made) return true;
    if (entry.failed || atlas.width <= 0) return false;
    const FontSource& font = entry.bold ? *d.bold : *d.regular;
    while (!entry.made) {
        Packer packer = d.packer;
        FontFace made;
        std::vector<uint8_t> coverage = d.glyphCoverage;
        const int width = atlas.width;
        bakeFace(font, entry.size, GlyphTarget{width, d.glyphRows, &d.glyphCoverage, d.glyphRows, width}, packer, made);
        if (!packer.overflow) {
            // Glyph rows lie below the atlas in the page.
            for (Glyph& glyph : made.glyphs) glyph.y += atlas.height;
            entry.face = made;
            entry.made = true;
            d.packer = packer;
            d.makeImage();
            break;
        }
        d.glyphCoverage = std::move(coverage);  // drop what the failed attempt drew
        if (atlas.height + d.glyphRows + kGlyphRowsStep > kMaxPageHeight) {
            entry.failed = true;
            Log::write(LogLevel::Warn, "Gui",
                       "Text of size " + std::to_string(entry.size) + " is not drawn: the glyph page is full");
            return false;
        }
        d.glyphRows += kGlyphRowsStep;
        d.glyphCoverage.resize(static_cast<size_t>(width) * static_cast<size_t>(d.glyphRows), 0);
    }
    return true;
}

bool SizedFaces::page(const Atlas& atlas, std::shared_ptr<const UiImage>& image, const Atlas*& pageSize) const {
    const Impl& d = *impl_;
    if (d.base != &atlas || !d.image) return false;
    image = d.image;
    pageSize = &d.pageSize;
    return true;
}

}  // namespace brivel::ui
