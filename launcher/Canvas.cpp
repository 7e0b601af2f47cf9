#include "launcher/Canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "gui/GlyphCoverage.h"

namespace brivel::launcher {
namespace {

// The library handle is shared by every font; faces are used by one thread at a time.
FT_Library library() {
    static FT_Library handle = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) created = nullptr;
        return created;
    }();
    return handle;
}

// Reads the code point at text[i] and moves i past it; a malformed byte stands for itself.
char32_t nextCodePoint(const std::string& text, size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 && c < 0xf0 ? 2 : c >= 0xc0 && c < 0xe0 ? 1 : 0;
    char32_t value = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0fu : extra == 1 ? c & 0x1fu : c;
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
            ++i;
            return c;
        }
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
    }
    i += static_cast<size_t>(extra) + 1;
    return value;
}

bool isDrawn(char32_t code) { return code >= 0x20 && code != 0x7f; }

}  // namespace

struct Font::Impl {
    FT_Face face = nullptr;
    int ascent = 0;
    mutable std::mutex mutex;
    mutable std::unordered_map<char32_t, int> advances;  // under mutex

    ~Impl() {
        if (face) FT_Done_Face(face);
    }

    // Advance in pixels of one code point, with its bitmap rendered into the glyph slot.
    int load(char32_t code, bool render) const {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, index, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) return 0;
        return static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }

    // The advance alone, measured on first use.
    int advance(char32_t code) const {
        const auto [it, added] = advances.try_emplace(code, 0);
        if (added) it->second = load(code, false);
        return it->second;
    }
};

Font::Font(const std::string& path, int pixelSize) : impl_(std::make_unique<Impl>()) {
    FT_Library lib = library();
    if (!lib || FT_New_Face(lib, path.c_str(), 0, &impl_->face) != 0) {
        impl_->face = nullptr;
        return;
    }
    FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(std::max(1, pixelSize)));
    // The line's top lies the font's Windows ascent above the baseline.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(impl_->face, FT_SFNT_OS2));
    const double units = impl_->face->units_per_EM ? impl_->face->units_per_EM : 1000;
    const double ascent = os2 ? os2->usWinAscent : impl_->face->ascender;
    impl_->ascent = static_cast<int>(std::lround(ascent * pixelSize / units));
}

Font::~Font() = default;

bool Font::loaded() const { return impl_->face != nullptr; }

int Font::ascent() const { return impl_->ascent; }

int Font::width(const std::string& utf8) const {
    if (!impl_->face) return 0;
    std::lock_guard lock(impl_->mutex);
    int total = 0;
    for (size_t i = 0; i < utf8.size();)
        if (const char32_t code = nextCodePoint(utf8, i); isDrawn(code)) total += impl_->advance(code);
    return total;
}

FittedText Font::fit(const std::string& utf8, int available) const {
    FittedText fitted;
    if (!impl_->face || available <= 0) return fitted;
    std::lock_guard lock(impl_->mutex);
    const Impl& face = *impl_;
    const int ellipsis = 3 * face.advance('.');
    // Characters that still leave room for the ellipsis, then those that may fit without it.
    int kept = 0;          // width of codes[0, keptCount)
    size_t keptCount = 0;  // the prefix that fits in front of an ellipsis
    for (size_t i = 0; i < utf8.size();) {
        const char32_t code = nextCodePoint(utf8, i);
        if (!isDrawn(code)) continue;
        const int advance = face.advance(code);
        if (fitted.width + advance > available) {
            // Too wide: keep what fits in front of the ellipsis.
            fitted.codes.resize(keptCount);
            fitted.codes.append(3, U'.');
            fitted.width = kept + ellipsis;
            return fitted;
        }
        fitted.codes.push_back(code);
        fitted.width += advance;
        if (fitted.width + ellipsis <= available) {
            kept = fitted.width;
            keptCount = fitted.codes.size();
        }
    }
    return fitted;
}

Canvas::Canvas(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0) {}

Rgb Canvas::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2]};
}

void Canvas::clear(Rgb colour) {
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = colour.r;
        pixels_[i + 1] = colour.g;
        pixels_[i + 2] = colour.b;
        pixels_[i + 3] = 255;
    }
}

void Canvas::blend(int x, int y, Rgb colour, float coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    coverage = std::min(coverage, 1.0f);
    std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
        return static_cast<std::uint8_t>(std::lround(under + (over - under) * coverage));
    };
    p[0] = mix(p[0], colour.r);
    p[1] = mix(p[1], colour.g);
    p[2] = mix(p[2], colour.b);
    p[3] = 255;
}

void Canvas::fillRound(int x, int y, int w, int h, int corner, Rgb colour) {
    if (w <= 0 || h <= 0) return;
    const float radius = static_cast<float>(std::min(corner, h)) / 2.0f;
    const float left = static_cast<float>(x), top = static_cast<float>(y);
    const float right = left + static_cast<float>(w), bottom = top + static_cast<float>(h);
    for (int py = std::max(0, y); py < std::min(height_, y + h); ++py) {
        for (int px = std::max(0, x); px < std::min(width_, x + w); ++px) {
            // Distance of the pixel centre into the nearest corner's circle.
            const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
            const float dx = std::max({left + radius - cx, cx - (right - radius), 0.0f});
            const float dy = std::max({top + radius - cy, cy - (bottom - radius), 0.0f});
            float coverage = 1.0f;
            if (dx > 0 && dy > 0) coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            blend(px, py, colour, coverage);
        }
    }
}

std::vector<PixelRow> roundedRows(int x, int y, int w, int h, int corner) {
    std::vector<PixelRow> rows;
    if (w <= 0 || h <= 0) return rows;
    const float radius = static_cast<float>(std::min(corner, h)) / 2.0f;
    const float left = static_cast<float>(x), top = static_cast<float>(y);
    const float right = left + static_cast<float>(w), bottom = top + static_cast<float>(h);
    for (int py = y; py < y + h; ++py) {
        const float cy = static_cast<float>(py) + 0.5f;
        const float dy = std::max({top + radius - cy, cy - (bottom - radius), 0.0f});
        // Half coverage or more is the pixel centre inside the corner's circle (fillRound's rule).
        int first = x, last = x + w;
        if (dy > 0) {
            if (dy > radius) continue;
            const float reach = std::sqrt(radius * radius - dy * dy);
            while (first < last && left + radius - (static_cast<float>(first) + 0.5f) > reach) ++first;
            while (last > first && (static_cast<float>(last - 1) + 0.5f) - (right - radius) > reach) --last;
        }
        if (first < last) rows.push_back({py, first, last});
    }
    return rows;
}

void Canvas::line(float x0, float y0, float x1, float y1, float width, Rgb colour) {
    const float half = std::max(width, 1.0f) / 2.0f;
    const int minX = static_cast<int>(std::floor(std::min(x0, x1) - half - 1));
    const int maxX = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1));
    const int minY = static_cast<int>(std::floor(std::min(y0, y1) - half - 1));
    const int maxY = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1));
    const float vx = x1 - x0, vy = y1 - y0;
    const float length2 = vx * vx + vy * vy;
    for (int py = minY; py <= maxY; ++py) {
        for (int px = minX; px <= maxX; ++px) {
            const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
            const float t = length2 > 0 ? std::clamp(((cx - x0) * vx + (cy - y0) * vy) / length2, 0.0f, 1.0f) : 0.0f;
            const float dx = cx - (x0 + t * vx), dy = cy - (y0 + t * vy);
            blend(px, py, colour, std::clamp(half - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f));
        }
    }
}

void Canvas::text(const Font& font, const std::string& utf8, int left, int top, int right, int bottom, Rgb colour,
                  Align align) {
    text(font, font.fit(utf8, right - left), left, top, right, bottom, colour, align);
}

void Canvas::text(const Font& font, const FittedText& fitted, int left, int top, int right, int bottom, Rgb colour,
                  Align align) {
    if (!font.impl_->face || right <= left) return;
    std::lock_guard lock(font.impl_->mutex);
    const Font::Impl& face = *font.impl_;
    int penX = align == Align::Right ? right - fitted.width : left;
    const int baseline = top + face.ascent;
    for (char32_t code : fitted.codes) {
        const int advance = face.load(code, true);
        const FT_GlyphSlot slot = face.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; slot->format == FT_GLYPH_FORMAT_BITMAP && row < bitmap.rows; ++row) {
            const int py = baseline - slot->bitmap_top + static_cast<int>(row);
            if (py < top || py >= bottom) continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int px = penX + slot->bitmap_left + static_cast<int>(column);
                if (px < left || px >= right) continue;
                blend(px, py, colour, static_cast<float>(ui::glyphCoverage(bitmap, column, row)) / 255.0f);
            }
        }
        penX += advance;
    }
}

}  // namespace brivel::launcher
