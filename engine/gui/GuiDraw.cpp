// Drawing the laid-out GUI trees into the frame's draw list.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "classes/GuiBase.h"
#include "classes/GuiImage.h"
#include "classes/GuiText.h"
#include "classes/ImageProps.h"
#include "classes/ScrollingFrame.h"
#include "classes/TextProps.h"
#include "classes/UIComponents.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "gui/GuiSystemImpl.h"
#include "gui/ImageDecode.h"
#include "gui/Painter.h"
#include "gui/SizedFaces.h"
#include "platform/AssetStore.h"

namespace brivel {

namespace {

// Images larger than this on either side are refused before decoding.
constexpr int kMaxImageSide = 8192;

uint32_t colorByte(double c) {
    if (!(c > 0)) return 0;  // negative and NaN
    return static_cast<uint32_t>(std::lround(std::min(c, 1.0) * 255));
}

// A colour and an opacity as RGBA8, red in the low byte.
uint32_t packColor(const Color3& color, double opacity) {
    return colorByte(color.r) | colorByte(color.g) << 8 | colorByte(color.b) << 16 | colorByte(opacity) << 24;
}

// The RGBA pixels of an image file, or null with the log line that says why. Runs on any thread.
std::shared_ptr<const UiImage> decodeUiImage(const std::string& contentId, const std::string& bytes,
                                             std::string& problem) {
    DecodedImage pixels;
    const ImageDecodeResult result = decodeImage(bytes, kMaxImageSide, pixels);
    if (result == ImageDecodeResult::TooLarge) {
        problem = format("Image %s is too large (%dx%d)", contentId.c_str(), pixels.width, pixels.height);
        return nullptr;
    }
    if (result != ImageDecodeResult::Ok) {
        problem = format("Image %s is not a PNG, JPEG, BMP or TGA image", contentId.c_str());
        return nullptr;
    }
    auto image = std::make_shared<UiImage>();
    image->width = pixels.width;
    image->height = pixels.height;
    image->pixels = std::move(pixels.rgba);
    return image;
}

double clamp01(double value) { return value > 0 ? std::min(value, 1.0) : 0.0; }

using Rect = GuiSystem::Impl::Rect;

Rect intersect(const Rect& clip, float x, float y, float w, float h) {
    const float left = std::max(clip.x, x), top = std::max(clip.y, y);
    float width = std::min(clip.x + clip.w, x + w) - left;
    float height = std::min(clip.y + clip.h, y + h) - top;
    if (!(width > 0)) width = 0;
    if (!(height > 0)) height = 0;
    return {left, top, width, height};
}

UiVertex lerp(const UiVertex& a, const UiVertex& b, float t) {
    UiVertex out;
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.u = a.u + (b.u - a.u) * t;
    out.v = a.v + (b.v - a.v) * t;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a.color >> shift) & 0xff);
        const float cb = static_cast<float>((b.color >> shift) & 0xff);
        const auto c = static_cast<uint32_t>(std::lround(ca + (cb - ca) * t));
        out.color |= std::min(c, 255u) << shift;
    }
    return out;
}

}  // namespace

void GuiSystem::Impl::drawNode(Node& node, float originX, float originY, const Rect* clip, double parentRotation) {
    GuiObject& object = *node.object;
    const float x = originX + static_cast<float>(node.position.x);
    const float y = originY + static_cast<float>(node.position.y);
    const float w = static_cast<float>(node.size.x), h = static_cast<float>(node.size.y);
    const double rotation = parentRotation + object.Rotation;
    writeAbs(node.object, Vec2{x, y}, Vec2{w, h}, rotation);
    const size_t first = list->vertices.size();

    const Rect own{x, y, w, h};
    hits.push_back({node.object, clip ? intersect(*clip, x, y, w, h) : own});
    auto* button = dynamic_cast<GuiButton*>(&object);
    if (button && button->Modal) modalVisible = true;

    // Unclipped shapes would be copied unchanged by flush, so they go straight to the frame's list.
    UiDrawList& target = clip ? scratch : *list;
    ui::Painter painter{&target, drawAtlas};
    const auto corner = firstChildOf<UICorner>(object);
    const auto stroke = firstChildOf<UIStroke>(object);
    float radius = 0;
    if (corner) {
        radius = std::max(std::min(w, h) * static_cast<float>(corner->CornerRadius.scale) +
                              static_cast<float>(corner->CornerRadius.offset), 0.0f);
    }
    radius = std::min({radius, w / 2, h / 2});

    // Background and border.
    Color3 background = object.BackgroundColor3;
    if (source == Source::PlayerGui && button && button->AutoButtonColor && hoverSet.count(&object) > 0) {
        const double factor = pressed[0].lock().get() == &object ? 0.75 : 0.88;
        background = {background.r * factor, background.g * factor, background.b * factor};
    }
    const double alpha = 1 - clamp01(object.BackgroundTransparency);
    if (alpha > 0) {
        const uint32_t fill = packColor(background, alpha);
        if (radius > 0.5f) {
            painter.roundRect(x, y, w, h, radius, fill);
        } else if (w > 0 && h > 0) {
            painter.rect(x, y, x + w, y + h, fill);
        }
        const double border = std::isfinite(object.BorderSizePixel) ? std::round(object.BorderSizePixel) : 0.0;
        if (radius <= 0.5f && border > 0) {
            const float b = static_cast<float>(border);
            const uint32_t color = packColor(object.BorderColor3, alpha);
            if (w + 2 * b > 0) {
                painter.rect(x - b, y - b, x + w + b, y, color);
                painter.rect(x - b, y + h, x + w + b, y + h + b, color);
            }
            if (h > 0) {
                painter.rect(x - b, y, x, y + h, color);
                painter.rect(x + w, y, x + w + b, y + h, color);
            }
        }
    }
    if (stroke && stroke->Enabled && stroke->Thickness > 0 && !(node.hasText && stroke->ApplyStrokeMode == 0)) {
        const float t = static_cast<float>(stroke->Thickness);
        painter.roundRectOutline(x - t, y - t, w + 2 * t, h + 2 * t, radius > 0 ? radius + t : 0, t,
                                 packColor(stroke->Color, 1 - clamp01(stroke->Transparency)));
    }
    flush(clip);

    // Image.
    if (auto* image = dynamic_cast<ImageProps*>(&object)) {
        std::shared_ptr<const UiImage> picture = loadImage(image->Image);
        if (picture && image->ImageTransparency < 1) {
            float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
            const float iw = static_cast<float>(picture->width), ih = static_cast<float>(picture->height);
            if (image->ImageRectSize.x > 0 && image->ImageRectSize.y > 0) {
                u0 = static_cast<float>(image->ImageRectOffset.x) / iw;
                v0 = static_cast<float>(image->ImageRectOffset.y) / ih;
                u1 = static_cast<float>(image->ImageRectOffset.x + image->ImageRectSize.x) / iw;
                v1 = static_cast<float>(image->ImageRectOffset.y + image->ImageRectSize.y) / ih;
            }
            float dx = x, dy = y, dw = w, dh = h;
            const float sourceW = iw * (u1 - u0), sourceH = ih * (v1 - v0);
            if (sourceW > 0 && sourceH > 0 && w > 0 && h > 0) {
                const float sa = sourceW / sourceH, da = w / h;
                if (image->ScaleType == 3) {  // Fit
                    if (sa > da) {
                        dy = y + (h - w / sa) / 2, dh = w / sa;
                    } else {
                        dx = x + (w - h * sa) / 2, dw = h * sa;
                    }
                } else if (image->ScaleType == 4) {  // Crop
                    if (sa > da) {
                        const float cut = (u1 - u0) * (1 - da / sa) / 2;
                        u0 += cut, u1 -= cut;
                    } else {
                        const float cut = (v1 - v0) * (1 - sa / da) / 2;
                        v0 += cut, v1 -= cut;
                    }
                }
            }
            const uint32_t color = packColor(image->ImageColor3, 1 - image->ImageTransparency);
            list->useTexture(picture);
            auto& out = target.vertices;
            out.push_back({dx, dy, u0, v0, color});
            out.push_back({dx + dw, dy, u1, v0, color});
            out.push_back({dx + dw, dy + dh, u1, v1, color});
            out.push_back({dx, dy, u0, v0, color});
            out.push_back({dx + dw, dy + dh, u1, v1, color});
            out.push_back({dx, dy + dh, u0, v1, color});
            flush(clip);
            list->useTexture(drawBase);
        }
    }

    // Text.
    const auto [padLeft, padTop, padRight, padBottom] = node.padding;
    TextProps* props = node.textProps;
    if (props && node.text.face) {
        const TextLayout& text = node.text;
        const bool placeholder = showsPlaceholder(object);
        auto* box = dynamic_cast<TextBox*>(&object);
        const uint32_t color = packColor(box && placeholder ? box->PlaceholderColor3 : props->TextColor3,
                                         1 - props->TextTransparency);
        const float left = x + padLeft;
        const float innerWidth = w - padLeft - padRight;
        const size_t lines = text.lines.size();
        const float free = h - padTop - padBottom - static_cast<float>(lines) * text.lineHeight;
        const float top = props->TextYAlignment == 0 ? y + padTop
                        : props->TextYAlignment == 2 ? y + padTop + free
                                                     : y + padTop + free / 2;
        bool outlined = false;
        uint32_t outlineColor = 0;
        float t = 1;
        if (stroke && stroke->Enabled && stroke->ApplyStrokeMode == 0) {
            outlined = true;
            outlineColor = packColor(stroke->Color, (1 - props->TextTransparency) * (1 - stroke->Transparency));
            t = static_cast<float>(std::max(stroke->Thickness, 1.0));
        } else if (props->TextStrokeTransparency < 1) {
            outlined = true;
            outlineColor = packColor(props->TextStrokeColor3, (1 - props->TextStrokeTransparency) * (1 - props->TextTransparency));
        }
        auto lineLeft = [&](float width) {
            return props->TextXAlignment == 0 ? left
                 : props->TextXAlignment == 1 ? left + innerWidth - width
                                              : left + (innerWidth - width) / 2;
        };
        // A size the atlas does not bake is drawn from the page that holds its glyphs below a copy
        // of the atlas; from then on the frame draws from that page.
        bool glyphsReady = !text.pageFace;
        if (text.pageFace && sizedFaces && sizedFaces->makeGlyphs(*text.face, *atlas)) {
            std::shared_ptr<const UiImage> page;
            const ui::Atlas* pageSize = nullptr;
            if (sizedFaces->page(*atlas, page, pageSize)) {
                glyphsReady = true;
                if (page != drawBase) {
                    flush(clip);
                    list->useTexture(page);
                    drawBase = std::move(page);
                    drawAtlas = pageSize;
                }
            }
        }
        ui::Painter textPainter{&target, drawAtlas};
        float caretX = 0, caretY = 0;
        for (size_t i = 0; i < lines; ++i) {
            const float lx = std::floor(lineLeft(text.lineWidths[i]));
            const float ly = std::floor(top + static_cast<float>(i) * text.lineHeight);
            if (!glyphsReady) break;  // no glyphs to draw with
            if (outlined) {
                for (const float dx : {-t, 0.0f, t}) {
                    for (const float dy : {-t, 0.0f, t}) {
                        if (dx == 0 && dy == 0) continue;
                        textPainter.textScaled(*text.face, lx + dx, ly + dy, text.lines[i], outlineColor, text.scale);
                    }
                }
            }
            textPainter.textScaled(*text.face, lx, ly, text.lines[i], color, text.scale);
            caretX = lx + text.lineWidths[i];
            caretY = ly;
        }
        if (box && source == Source::PlayerGui && std::fmod(time, 1.0) < 0.55 && focusedBox().get() == box) {
            if (placeholder || lines == 0) {
                caretX = props->TextXAlignment == 0 ? left
                       : props->TextXAlignment == 1 ? left + innerWidth
                                                    : left + innerWidth / 2;
                caretY = top;
            }
            const float cx = std::floor(caretX) + 1, cy = caretY + 2;
            painter.atlas = drawAtlas;
            painter.rect(cx, cy, cx + 1.5f, cy + std::max(text.lineHeight - 4, 4.0f), color);
        }
        flush(clip);
    }

    // Children.
    Rect childClipRect{};
    const Rect* childClip = clip;
    if (object.ClipsDescendants) {
        childClipRect = clip ? intersect(*clip, x, y, w, h) : own;
        childClip = &childClipRect;
    }
    ScrollingFrame* scrolling = node.scrolling;
    float childX = x + padLeft, childY = y + padTop;
    if (scrolling) {
        childX -= static_cast<float>(scrolling->CanvasPosition.x);
        childY -= static_cast<float>(scrolling->CanvasPosition.y);
    }
    for (Node& child : node.children) drawNode(child, childX, childY, childClip, rotation);

    // Scroll bars, clipped like the frame itself.
    if (scrolling && scrolling->ScrollBarThickness > 0 && scrolling->ScrollBarImageTransparency < 1) {
        const float t = static_cast<float>(scrolling->ScrollBarThickness);
        const uint32_t color = packColor(scrolling->ScrollBarImageColor3, 1 - scrolling->ScrollBarImageTransparency);
        const Vec2 canvas = node.contentSize;
        painter.atlas = drawAtlas;  // the children may have moved the frame to the glyph page
        if (canvas.y > node.size.y + 0.5) {
            const float length = static_cast<float>(h * h / canvas.y);
            const float f = static_cast<float>(scrolling->CanvasPosition.y / std::max(canvas.y - node.size.y, 1.0));
            painter.roundRect(x + w - t, y + (h - length) * f, t, length, t / 2, color);
        }
        if (canvas.x > node.size.x + 0.5) {
            const float length = static_cast<float>(w * w / canvas.x);
            const float f = static_cast<float>(scrolling->CanvasPosition.x / std::max(canvas.x - node.size.x, 1.0));
            painter.roundRect(x + (w - length) * f, y + h - t, length, t, t / 2, color);
        }
        flush(clip);
    }

    // Rotation turns the object's whole subtree about its centre.
    if (object.Rotation != 0 && std::isfinite(object.Rotation)) {
        const double angle = object.Rotation * std::numbers::pi / 180.0;
        const float cosA = static_cast<float>(std::cos(angle)), sinA = static_cast<float>(std::sin(angle));
        const float cx = x + w / 2, cy = y + h / 2;
        for (size_t i = first; i < list->vertices.size(); ++i) {
            UiVertex& v = list->vertices[i];
            const float vx = v.x - cx, vy = v.y - cy;
            v.x = cx + vx * cosA - vy * sinA;
            v.y = cy + vx * sinA + vy * cosA;
        }
    }
}

void GuiSystem::Impl::flush(const Rect* clip) {
    std::vector<UiVertex>& in = scratch.vertices;
    std::vector<UiVertex>& out = list->vertices;
    if (!clip) {
        out.insert(out.end(), in.begin(), in.end());
        in.clear();
        return;
    }
    const float x0 = clip->x, x1 = clip->x + clip->w, y0 = clip->y, y1 = clip->y + clip->h;
    auto inside = [&](const UiVertex& v) { return v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1; };
    const size_t complete = in.size() - in.size() % 3;
    for (size_t i = 0; i < complete; i += 3) {
        if (inside(in[i]) && inside(in[i + 1]) && inside(in[i + 2])) {
            out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(i + 3));
            continue;
        }
        // Sutherland-Hodgman against x >= x0, x <= x1, y >= y0, y <= y1.
        UiVertex polygon[12], next[12];
        int count = 3;
        std::copy(in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(i + 3), polygon);
        for (int plane = 0; plane < 4 && count > 0; ++plane) {
            auto distance = [&](const UiVertex& v) {
                switch (plane) {
                case 0: return v.x - x0;
                case 1: return x1 - v.x;
                case 2: return v.y - y0;
                default: return y1 - v.y;
                }
            };
            int kept = 0;
            for (int k = 0; k < count; ++k) {
                const UiVertex& a = polygon[k];
                const UiVertex& b = polygon[(k + 1) % count];
                const float da = distance(a), db = distance(b);
                if (da >= 0 && kept < 12) next[kept++] = a;
                if ((da >= 0) != (db >= 0) && kept < 12) next[kept++] = lerp(a, b, da / (da - db));
            }
            count = kept;
            std::copy(next, next + kept, polygon);
        }
        for (int k = 1; k + 1 < count; ++k) {
            out.push_back(polygon[0]);
            out.push_back(polygon[k]);
            out.push_back(polygon[k + 1]);
        }
    }
    in.clear();
}

std::shared_ptr<const UiImage> GuiSystem::Impl::loadImage(const std::string& contentId) {
    if (contentId.empty() || failedImages.count(contentId) > 0) return nullptr;
    if (auto found = images.find(contentId); found != images.end()) return found->second;
    auto fail = [&](const std::string& message) -> std::shared_ptr<const UiImage> {
        Log::write(LogLevel::Warn, "Gui", message);
        failedImages.insert(contentId);
        return nullptr;
    };
    // An image from the web is fetched and decoded on the asset workers; the object is drawn
    // without it until it arrives.
    if (auto pending = pendingImages.find(contentId); pending != pendingImages.end()) {
        const std::shared_ptr<ImageFetch> fetch = pending->second;
        if (!fetch->done.load(std::memory_order_acquire)) return nullptr;
        pendingImages.erase(pending);
        if (!fetch->image) return fail(fetch->problem);
        images.emplace(contentId, fetch->image);
        return fetch->image;
    }
    if (model.assetStore && AssetStore::isRemote(contentId)) {
        auto fetch = std::make_shared<ImageFetch>();
        pendingImages.emplace(contentId, fetch);
        model.assetStore->loadInBackground(contentId, [fetch, contentId](bool ok, std::string& bytes, std::string& error) {
            if (ok) {
                fetch->image = decodeUiImage(contentId, bytes, fetch->problem);
            } else {
                fetch->problem = format("Image %s could not be loaded: %s", contentId.c_str(), error.c_str());
            }
            fetch->done.store(true, std::memory_order_release);
        });
        return nullptr;
    }
    std::string bytes, error = "no asset store";
    if (!model.assetStore || !model.assetStore->load(contentId, bytes, error)) {
        return fail(format("Image %s could not be loaded: %s", contentId.c_str(), error.c_str()));
    }
    std::string problem;
    std::shared_ptr<const UiImage> image = decodeUiImage(contentId, bytes, problem);
    if (!image) return fail(problem);
    images.emplace(contentId, image);
    return image;
}

}  // namespace brivel
