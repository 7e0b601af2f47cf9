#include "client/ErrorWindow.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/Atlas.h"
#include "gui/InputCodes.h"
#include "gui/Painter.h"
#include "gui/UiDrawList.h"
#include "platform/Display.h"
#include "render/Renderer.h"
#include "render/Window.h"

namespace brivel {
namespace {

constexpr int kWidth = 480;
constexpr int kPadding = 20;
constexpr int kLineHeight = 22;
constexpr float kButtonWidth = 96;
constexpr float kButtonHeight = 32;

constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | b << 16 | 0xFFu << 24; }
constexpr uint32_t kBackground = rgba(32, 34, 38);
constexpr uint32_t kText = rgba(235, 235, 235);
constexpr uint32_t kIcon = rgba(210, 60, 60);
constexpr uint32_t kButton = rgba(58, 110, 200);
constexpr uint32_t kButtonHover = rgba(80, 135, 225);

// The message's lines, each wrapped to the text column.
std::vector<std::string> layoutLines(const ui::Painter& painter, const ui::FontFace& face, const std::string& message,
                                     float width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= message.size()) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        for (std::string& line : ui::wrapText(painter, face, message.substr(start, end - start), width, width))
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool showErrorWindow(const std::string& title, const std::string& message) {
    if (!hasDisplay()) return false;
    ui::Atlas atlas;
    atlas.width = 2048;
    atlas.height = 1024;
    std::string error;
    if (!ui::bakeAtlas(atlas, error)) return false;
    const ui::FontFace& face = atlas.guiFaces[1];  // 16 px
    UiDrawList list;
    list.atlasPixels = atlas.pixels.data();
    list.atlasWidth = atlas.width;
    list.atlasHeight = atlas.height;
    list.atlasVersion = 1;
    ui::Painter painter{&list, &atlas};

    const float textLeft = kPadding + 28;
    const std::vector<std::string> lines = layoutLines(painter, face, message, kWidth - textLeft - kPadding);
    const int height = kPadding * 3 + int(kButtonHeight) + kLineHeight * int(std::max<std::size_t>(lines.size(), 1));

    Window window;
    if (!window.create(kWidth, height, title, false, error)) return false;
    Renderer renderer;
    RenderSettings settings;
    settings.msaa = 1;
    int fbWidth = 0, fbHeight = 0;
    window.framebufferSize(fbWidth, fbHeight);
    if (!renderer.initWindow(window.nativeHandle(), fbWidth, fbHeight, settings, error)) return false;

    bool done = false;
    double mouseX = -1, mouseY = -1;
    auto overButton = [&](double x, double y) {
        const float left = kWidth - kPadding - kButtonWidth, top = float(height - kPadding) - kButtonHeight;
        return x >= left && x < left + kButtonWidth && y >= top && y < top + kButtonHeight;
    };
    window.uiHooks.onKey = [&](int key, int action, int) {
        if (action == 1 && (key == input::kKeyEscape || key == input::kKeyEnter || key == input::kKeyKeypadEnter)) done = true;
        return true;
    };
    window.uiHooks.onMouseMove = [&](double x, double y) {
        mouseX = x;
        mouseY = y;
        return true;
    };
    window.uiHooks.onMouseButton = [&](int button, bool down, double x, double y) {
        if (button == 0 && !down && overButton(x, y)) done = true;
        return true;
    };

    while (!done && !window.shouldClose()) {
        window.poll();
        window.framebufferSize(fbWidth, fbHeight);
        if (fbWidth > 0 && fbHeight > 0) renderer.resize(fbWidth, fbHeight);
        list.clear();
        painter.roundRect(0, 0, float(std::max(fbWidth, kWidth)), float(std::max(fbHeight, height)), 0, kBackground);
        painter.roundRect(kPadding, kPadding + 3, 16, 16, 8, kIcon);
        for (std::size_t i = 0; i < lines.size(); ++i)
            painter.text(face, textLeft, float(kPadding + kLineHeight * int(i)), lines[i], kText);
        const float left = kWidth - kPadding - kButtonWidth, top = float(height - kPadding) - kButtonHeight;
        painter.roundRect(left, top, kButtonWidth, kButtonHeight, 6, overButton(mouseX, mouseY) ? kButtonHover : kButton);
        const float okWidth = ui::textWidth(face, "OK");
        painter.text(face, left + (kButtonWidth - okWidth) / 2, top + (kButtonHeight - float(face.cellHeight)) / 2,
                     "OK", kText);
        list.closeBatch();
        renderer.renderOverlay(list);
        renderer.present();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    window.uiHooks = {};
    return true;
}

}  // namespace brivel
