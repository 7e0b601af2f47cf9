#include "gui/Painter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace brivel::ui {

namespace {

float advanceOf(const FontFace& face, unsigned char byte) {
    const Glyph* glyph = glyphFor(face, byte);
    return glyph ? static_cast<float>(glyph->advance) : 0.0f;
}

float widthOf(const FontFace& face, const char* begin, const char* end) {
    float width = 0;
    for (const char* p = begin; p != end; ++p) width += advanceOf(face, static_cast<unsigned char>(*p));
    return width;
}

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

float textWidth(const FontFace& face, const std::string& text) {
    return widthOf(face, text.data(), text.data() + text.size());
}

void Painter::tri(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color) {
    const float u = atlas->whiteUv[0], v = atlas->whiteUv[1];
    const UiVertex corners[3] = {{x1, y1, u, v, color}, {x2, y2, u, v, color}, {x3, y3, u, v, color}};
    list->vertices.insert(list->vertices.end(), std::begin(corners), std::end(corners));
}

void Painter::rect(float x0, float y0, float x1, float y1, uint32_t color) {
    tri(x0, y0, x1, y0, x1, y1, color);
    tri(x0, y0, x1, y1, x0, y1, color);
}

void Painter::fillPath(Path& path, float x, float y, float w, float h, float r) {
    const float centres[4][2] = {{x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}, {x + w - r, y + r}};
    constexpr double kDegree = std::numbers::pi / 180.0;
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 7; ++j) {
            const double angle = (90.0 * k + 15.0 * j) * kDegree;
            path[static_cast<size_t>(k * 7 + j)] = {centres[k][0] + r * static_cast<float>(std::cos(angle)),
                                                    centres[k][1] + r * static_cast<float>(std::sin(angle))};
        }
    }
}

std::vector<std::pair<float, float>> Painter::roundRectPath(float x, float y, float w, float h, float radius) const {
    Path path;
    fillPath(path, x, y, w, h, radius);
    return {path.begin(), path.end()};
}

void Painter::roundRect(float x, float y, float w, float h, float radius, uint32_t color) {
    if (!(w > 0) || !(h > 0)) return;
    radius = std::min({radius, w / 2, h / 2});
    if (!(radius >= 0.5f)) {
        tri(x, y, x + w, y, x + w, y + h, color);
        tri(x, y, x + w, y + h, x, y + h, color);
        return;
    }
    Path path;
    fillPath(path, x, y, w, h, radius);
    const float cx = x + w / 2, cy = y + h / 2;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto& a = path[i];
        const auto& b = path[(i + 1) % path.size()];
        tri(cx, cy, a.first, a.second, b.first, b.second, color);
    }
}

void Painter::roundRectOutline(float x, float y, float w, float h, float radius, float t, uint32_t color) {
    if (!(2 * t < w) || !(2 * t < h)) return;
    const float r = std::min({radius, w / 2, h / 2});
    Path outer, inner;
    fillPath(outer, x, y, w, h, std::max(t, r));
    fillPath(inner, x + t, y + t, w - 2 * t, h - 2 * t, std::max(0.0f, r - t));
    for (size_t i = 0; i < outer.size(); ++i) {
        const size_t j = (i + 1) % outer.size();
        tri(outer[i].first, outer[i].second, outer[j].first, outer[j].second, inner[j].first, inner[j].second, color);
        tri(outer[i].first, outer[i].second, inner[j].first, inner[j].second, inner[i].first, inner[i].second, color);
    }
}

void Painter::quad(const Glyph& glyph, float left, float top, float right, float bottom, uint32_t color) {
    const float aw = static_cast<float>(atlas->width), ah = static_cast<float>(atlas->height);
    const float u0 = static_cast<float>(glyph.x) / aw, u1 = static_cast<float>(glyph.x + glyph.w) / aw;
    const float v0 = static_cast<float>(glyph.y) / ah, v1 = static_cast<float>(glyph.y + glyph.h) / ah;
    const UiVertex corners[6] = {{left, top, u0, v0, color},  {right, top, u1, v0, color},
                                 {right, bottom, u1, v1, color}, {left, top, u0, v0, color},
                                 {right, bottom, u1, v1, color}, {left, bottom, u0, v1, color}};
    list->vertices.insert(list->vertices.end(), std::begin(corners), std::end(corners));
}

float Painter::text(const FontFace& face, float x, float y, const std::string& text, uint32_t color) {
    float penX = std::floor(x);
    const float penY = std::floor(y);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const Glyph* glyph = glyphFor(face, byte);
        if (!glyph) continue;
        if (byte != ' ') {
            const float left = penX + static_cast<float>(glyph->xOffset);
            quad(*glyph, left, penY, left + static_cast<float>(glyph->w), penY + static_cast<float>(glyph->h), color);
        }
        penX += static_cast<float>(glyph->advance);
    }
    return penX - x;
}

float Painter::textOutlined(const FontFace& face, float x, float y, const std::string& text, uint32_t color,
                            uint32_t outlineColor) {
    static constexpr float kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& offset : kOffsets) this->text(face, x + offset[0], y + offset[1], text, outlineColor);
    return this->text(face, x, y, text, color);
}

float Painter::textScaled(const FontFace& face, float x, float y, const std::string& text, uint32_t color,
                          float scale) {
    float penX = x;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const Glyph* glyph = glyphFor(face, byte);
        if (!glyph) continue;
        if (byte != ' ') {
            const float left = penX + static_cast<float>(glyph->xOffset) * scale;
            quad(*glyph, left, y, left + static_cast<float>(glyph->w) * scale, y + static_cast<float>(glyph->h) * scale,
                 color);
        }
        penX += static_cast<float>(glyph->advance) * scale;
    }
    return penX - x;
}

std::string Painter::ellipsize(const FontFace& face, const std::string& text, float maxWidth) const {
    float width = textWidth(face, text);
    if (width <= maxWidth) return text;
    const float dots = 3 * advanceOf(face, '.');
    // Shorten from the end one character at a time, keeping the prefix width up to date.
    size_t length = text.size();
    while (length > 0) {
        if (width + dots <= maxWidth) return text.substr(0, length) + "...";
        --length;
        width -= advanceOf(face, static_cast<unsigned char>(text[length]));
        while (length > 0 && isContinuation(static_cast<unsigned char>(text[length - 1]))) --length;
    }
    return "...";
}

std::vector<std::string> wrapText([[maybe_unused]] const Painter& painter, const FontFace& face,
                                  const std::string& text, float firstWidth, float otherWidth) {
    std::vector<std::string> lines;
    std::string line;
    float lineWidth = 0;
    const auto limit = [&] { return lines.empty() ? firstWidth : otherWidth; };
    const char* const data = text.data();
    size_t position = 0;
    while (position < text.size()) {
        const size_t space = text.find(' ', position);
        const size_t wordEnd = space == std::string::npos ? text.size() : space + 1;
        size_t wordStart = position;
        float wordWidth = widthOf(face, data + wordStart, data + wordEnd);
        position = wordEnd;
        if (lineWidth + wordWidth <= limit()) {
            line.append(data + wordStart, wordEnd - wordStart);
            lineWidth += wordWidth;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
            line.clear();
            lineWidth = 0;
        }
        // A word wider than the line: cut off its longest fitting prefixes (widths only grow
        // with length, so one forward scan finds each).
        while (wordWidth > limit() && wordEnd - wordStart > 1) {
            const float max = limit();
            size_t end = wordStart;
            float prefixWidth = 0;
            while (end < wordEnd) {
                const float advance = advanceOf(face, static_cast<unsigned char>(data[end]));
                if (prefixWidth + advance > max) break;
                prefixWidth += advance;
                ++end;
            }
            if (end - wordStart < 2) {
                end = wordStart + 1;
                prefixWidth = advanceOf(face, static_cast<unsigned char>(data[wordStart]));
            }
            lines.emplace_back(data + wordStart, end - wordStart);
            wordStart = end;
            wordWidth -= prefixWidth;
        }
        line.assign(data + wordStart, wordEnd - wordStart);
        lineWidth = wordWidth;
    }
    if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace brivel::ui
