#include "gui/SizedFaces.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "gui/FontRaster.h"
#include "gui/UiDrawList.h"

namespace brivel::ui {

namespace {

constexpr int kPageSize = 1024;

}  // namespace

struct SizedFaces::Impl {
    // A glyph page: coverage kept to remake the image when more faces arrive. Each new face makes
    // a new image (a renderer keeps one texture per image), the last one drawn being current.
    struct Page {
        std::vector<uint8_t> coverage = std::vector<uint8_t>(size_t(kPageSize) * kPageSize, 0);
        Packer packer;
        std::shared_ptr<const UiImage> image;
        Atlas size;  // width and height only, for painters
    };
    struct Entry {
        FontFace face;
        bool bold = false;
        int size = 0;
        int page = -1;  // -1: glyphs not made yet
        bool failed = false;
    };

    FT_Library library = nullptr;
    std::unique_ptr<FontSource> regular, bold;
    bool opened = false;
    bool unavailable = false;
    std::map<std::pair<bool, int>, Entry> faces;
    std::map<const FontFace*, Entry*> byFace;
    std::vector<std::unique_ptr<Page>> pages;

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

    static void makeImage(Page& page) {
        auto image = std::make_shared<UiImage>();
        image->width = kPageSize;
        image->height = kPageSize;
        image->pixels.resize(page.coverage.size() * 4);
        coverageToTexels(page.coverage.data(), page.coverage.size(), image->pixels.data());
        page.image = std::move(image);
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

bool SizedFaces::glyphs(const FontFace& face, std::shared_ptr<const UiImage>& page, const Atlas*& pageSize) {
    Impl& d = *impl_;
    auto found = d.byFace.find(&face);
    if (found == d.byFace.end()) return false;
    Impl::Entry& entry = *found->second;
    if (entry.page < 0 && !entry.failed) {
        const int size = entry.size;
        const FontSource& font = entry.bold ? *d.bold : *d.regular;
        for (int attempt = 0; attempt < 2 && entry.page < 0; ++attempt) {
            if (attempt == 1 || d.pages.empty()) {
                auto added = std::make_unique<Impl::Page>();
                added->size.width = kPageSize;
                added->size.height = kPageSize;
                d.pages.push_back(std::move(added));
            }
            Impl::Page& target = *d.pages.back();
            Packer packer = target.packer;
            FontFace made;
            bakeFace(font, size, GlyphTarget{kPageSize, kPageSize, &target.coverage, kPageSize, kPageSize}, packer, made);
            if (packer.overflow) continue;  // a fresh page next
            target.packer = packer;
            entry.face = made;
            entry.page = static_cast<int>(d.pages.size()) - 1;
            Impl::makeImage(target);
        }
        if (entry.page < 0) {
            entry.failed = true;
            Log::write(LogLevel::Warn, "Gui", "Text of size " + std::to_string(size) + " does not fit a glyph page");
        }
    }
    if (entry.page < 0) return false;
    page = d.pages[static_cast<size_t>(entry.page)]->image;
    pageSize = &d.pages[static_cast<size_t>(entry.page)]->size;
    return true;
}

int SizedFaces::pageCount() const { return static_cast<int>(impl_->pages.size()); }

}  // namespace brivel::ui
