// Which text a GUI object shows, in which face, and how it breaks into lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>

#include "classes/GuiBase.h"
#include "classes/GuiText.h"
#include "classes/TextProps.h"
#include "core/Enums.h"
#include "gui/GuiFocus.h"
#include "gui/GuiSystemImpl.h"
#include "gui/Painter.h"
#include "gui/SizedFaces.h"

namespace brivel {

bool fontIsBold(int32_t font) {
    // Item names by value, looked up once per value.
    static std::array<int8_t, 256> known = [] {
        std::array<int8_t, 256> unknown{};
        unknown.fill(-1);
        return unknown;
    }();
    const bool cacheable = font >= 0 && font < static_cast<int32_t>(known.size());
    if (cacheable && known[static_cast<size_t>(font)] >= 0) return known[static_cast<size_t>(font)] == 1;
    static const EnumType* fonts = Enums::find("Font");
    bool bold = false;
    if (const EnumItemInfo* item = fonts ? fonts->byValue(font) : nullptr) {
        const std::string_view name = item->name;
        bold = name.find("Bold") != std::string_view::npos || name.find("Black") != std::string_view::npos ||
               name.find("Heavy") != std::string_view::npos;
    }
    if (cacheable) known[static_cast<size_t>(font)] = bold ? 1 : 0;
    return bold;
}

std::shared_ptr<TextBox> GuiSystem::Impl::focusedBox() const {
    if (source != Source::PlayerGui) return nullptr;
    return guiFocusedTextBox(model);
}

bool GuiSystem::Impl::showsPlaceholder(GuiObject& object) const {
    auto* box = dynamic_cast<TextBox*>(&object);
    return box && box->Text.empty() && !box->PlaceholderText.empty() && focusedBox().get() != box;
}

std::string GuiSystem::Impl::displayText(GuiObject& object, const TextProps& props, bool* placeholder) const {
    const bool shown = showsPlaceholder(object);
    if (placeholder) *placeholder = shown;
    return shown ? dynamic_cast<TextBox&>(object).PlaceholderText : props.Text;
}

TextLayout GuiSystem::Impl::measureText(const TextProps& props, const std::string& text, double textSize,
                                        float maxWidth, bool allowWrap) const {
    const double size = textSize >= 1 ? textSize : 1.0;  // NaN too
    const bool bold = fontIsBold(props.Font);
    TextLayout layout;
    // Text is drawn at whole pixel sizes, each from a face of its own size: a baked one, or one
    // made for it. Only sizes beyond the largest made are scaled.
    const int pixels = static_cast<int>(std::lround(std::min(size, double(ui::SizedFaces::kMaxSize))));
    for (size_t i = 0; i < ui::kGuiFaceSizes.size(); ++i) {
        if (ui::kGuiFaceSizes[i] == pixels) layout.face = bold ? &atlas->guiBoldFaces[i] : &atlas->guiFaces[i];
    }
    if (!layout.face) {
        if (!sizedFaces) sizedFaces = std::make_unique<ui::SizedFaces>();
        layout.face = sizedFaces->face(bold, pixels);
        layout.pageFace = layout.face != nullptr;
    }
    if (layout.face) {
        layout.scale = static_cast<float>(size > ui::SizedFaces::kMaxSize ? size / ui::SizedFaces::kMaxSize : 1.0);
    } else {
        // Without the fonts: the smallest baked face not below the size, scaled.
        size_t index = 0;
        while (index + 1 < ui::kGuiFaceSizes.size() && size > ui::kGuiFaceSizes[index]) ++index;
        layout.face = bold ? &atlas->guiBoldFaces[index] : &atlas->guiFaces[index];
        layout.scale = static_cast<float>(size / ui::kGuiFaceSizes[index]);
    }
    const double lineHeight = props.LineHeight >= 0.1 ? props.LineHeight : 0.1;
    layout.lineHeight = static_cast<float>(lineHeight * (static_cast<float>(layout.face->cellHeight) * layout.scale));

    const bool wrap = allowWrap && props.TextWrapped && maxWidth > 0;
    const ui::Painter measurer{nullptr, atlas.get()};
    auto addLine = [&](std::string line) {
        layout.lineWidths.push_back(ui::textWidth(*layout.face, line) * layout.scale);
        layout.lines.push_back(std::move(line));
    };
    size_t start = 0;
    while (true) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string paragraph = text.substr(start, end - start);
        if (wrap) {
            const float width = maxWidth / layout.scale;
            for (std::string& line : ui::wrapText(measurer, *layout.face, paragraph, width, width)) addLine(std::move(line));
        } else {
            addLine(std::move(paragraph));
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    float widest = 0;
    for (float width : layout.lineWidths) widest = std::max(widest, width);
    layout.size = {widest, static_cast<double>(layout.lines.size()) * layout.lineHeight};
    return layout;
}

TextLayout GuiSystem::Impl::layoutText(const TextProps& props, const std::string& text, float maxWidth,
                                       float maxHeight, bool allowWrap) const {
    if (!props.TextScaled) return measureText(props, text, props.TextSize, maxWidth, allowWrap);
    // The largest size that fits, by bisection; size 1 when nothing fits.
    TextLayout best = measureText(props, text, 1, maxWidth, allowWrap);
    double low = 1;
    double high = std::min(std::max(static_cast<double>(maxHeight), 1.0), 100.0);
    for (int step = 0; step < 14; ++step) {
        const double middle = (low + high) / 2;
        TextLayout measured = measureText(props, text, middle, maxWidth, allowWrap);
        if (measured.size.x <= maxWidth + 0.5 && measured.size.y <= maxHeight + 0.5) {
            best = std::move(measured);
            low = middle;
        } else {
            high = middle;
        }
    }
    return best;
}

}  // namespace brivel
