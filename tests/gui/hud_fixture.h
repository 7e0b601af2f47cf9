#pragma once
// A game with a local player, a HUD over it that records its callbacks, and readers that turn
// the HUD's draw list back into shapes and texts.

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classes/Player.h"
#include "classes/Players.h"
#include "core/DataModel.h"
#include "gui/GameUi.h"
#include "gui/GameUiImpl.h"
#include "gui/UiDrawList.h"
#include "gui_fixture.h"
#include "gui_test_atlas.h"

namespace brivel::test {

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A run of consecutive flat triangles of one colour, as its bounding box.
struct Shape {
    float x0, y0, x1, y1;
    uint32_t color;
};

// A run of glyphs of one face and colour on one row; x is the pen position before the first glyph.
struct DrawnText {
    std::string text;
    float x, y;
    uint32_t color;
    int face;  // 0..2 the HUD faces, 3 and above the GUI faces
    std::vector<float> xs;  // the pen position before each byte of text
};

struct DrawnFrame {
    std::vector<Shape> shapes;
    std::vector<DrawnText> texts;

    // A text drawn in that colour: a whole run, or a part of one set off by spaces (texts on one
    // row whose gap is a whole number of spaces read as one run).
    const DrawnText* find(const std::string& text, uint32_t color) const {
        for (const auto& t : texts) {
            if (t.color != color) continue;
            for (size_t at = t.text.find(text); at != std::string::npos; at = t.text.find(text, at + 1)) {
                const size_t end = at + text.size();
                if ((at > 0 && t.text[at - 1] != ' ') || (end < t.text.size() && t.text[end] != ' ')) continue;
                if (at == 0 && end == t.text.size()) return &t;
                matches.push_back({text, t.xs[at], t.y, t.color, t.face, {}});
                return &matches.back();
            }
        }
        return nullptr;
    }
    // The text drawn in that colour with its pen starting at (x, y).
    bool hasTextAt(const std::string& text, uint32_t color, float x, float y) const {
        for (const auto& t : texts) {
            if (t.color != color || t.y != y) continue;
            for (size_t at = t.text.find(text); at != std::string::npos; at = t.text.find(text, at + 1)) {
                const size_t end = at + text.size();
                if ((at > 0 && t.text[at - 1] != ' ') || (end < t.text.size() && t.text[end] != ' ')) continue;
                if (std::fabs(t.xs[at] - x) < 0.01f) return true;
            }
        }
        return false;
    }
    bool hasText(const std::string& text) const {
        for (const auto& t : texts)
            if (find(text, t.color)) return true;
        return false;
    }
    mutable std::deque<DrawnText> matches;
    // A shape of that colour whose box is (x, y, w, h) within a tenth of a pixel.
    bool hasRect(float x, float y, float w, float h, uint32_t color) const {
        for (const auto& s : shapes)
            if (s.color == color && std::fabs(s.x0 - x) < 0.1f && std::fabs(s.y0 - y) < 0.1f &&
                std::fabs(s.x1 - (x + w)) < 0.1f && std::fabs(s.y1 - (y + h)) < 0.1f)
                return true;
        return false;
    }
    size_t countColor(uint32_t color) const {
        size_t n = 0;
        for (const auto& s : shapes) n += s.color == color;
        return n;
    }
};

inline DrawnFrame readFrame(const UiDrawList& list, const ui::Atlas& atlas) {
    struct Cell {
        int face;
        const ui::FontFace* font;
        int index;
    };
    std::map<std::pair<int, int>, Cell> cells;
    std::vector<const ui::FontFace*> faces;
    for (const auto& f : atlas.hudFaces) faces.push_back(&f);
    for (size_t i = 0; i < atlas.guiFaces.size(); ++i) faces.push_back(&atlas.guiFaces[i]), faces.push_back(&atlas.guiBoldFaces[i]);
    for (size_t f = 0; f < faces.size(); ++f)
        for (int g = 1; g < 95; ++g)  // the space draws nothing
            cells[{faces[f]->glyphs[g].x, faces[f]->glyphs[g].y}] = {static_cast<int>(f), faces[f], g};

    DrawnFrame frame;
    const auto& v = list.vertices;
    float pen = 0, advance = 0;
    bool lastWasShape = false;  // a glyph between two shapes of one colour separates them
    for (size_t i = 0; i + 2 < v.size();) {
        if (v[i].u == atlas.whiteUv[0] && v[i].v == atlas.whiteUv[1]) {
            Shape* last = frame.shapes.empty() ? nullptr : &frame.shapes.back();
            if (!last || !lastWasShape || last->color != v[i].color) {
                frame.shapes.push_back({1e9f, 1e9f, -1e9f, -1e9f, v[i].color});
                last = &frame.shapes.back();
            }
            for (size_t k = i; k < i + 3; ++k) {
                last->x0 = std::min(last->x0, v[k].x), last->x1 = std::max(last->x1, v[k].x);
                last->y0 = std::min(last->y0, v[k].y), last->y1 = std::max(last->y1, v[k].y);
            }
            i += 3;
            lastWasShape = true;
            continue;
        }
        lastWasShape = false;
        const int cx = static_cast<int>(std::lround(v[i].u * static_cast<float>(atlas.width)));
        const int cy = static_cast<int>(std::lround(v[i].v * static_cast<float>(atlas.height)));
        const auto it = cells.find({cx, cy});
        if (it == cells.end() || i + 5 >= v.size()) {
            i += 6;
            continue;
        }
        const Cell& cell = it->second;
        const ui::Glyph& glyph = cell.font->glyphs[cell.index];
        const float glyphPen = v[i].x - static_cast<float>(glyph.xOffset);
        DrawnText* run = frame.texts.empty() ? nullptr : &frame.texts.back();
        int spaces = -1;
        if (run && run->face == cell.face && run->color == v[i].color && run->y == v[i].y) {
            const float gap = glyphPen - (pen + advance);
            const float space = static_cast<float>(cell.font->glyphs[0].advance);
            const float k = std::round(gap / space);
            if (gap > -0.01f && std::fabs(gap - k * space) < 0.01f) spaces = static_cast<int>(k);
        }
        if (spaces < 0) {
            frame.texts.push_back({"", glyphPen, v[i].y, v[i].color, cell.face, {}});
            run = &frame.texts.back();
            spaces = 0;
        }
        for (int k = 0; k < spaces; ++k) {
            run->text += ' ';
            run->xs.push_back(pen + advance + static_cast<float>(k * cell.font->glyphs[0].advance));
        }
        run->text += static_cast<char>(32 + cell.index);
        run->xs.push_back(glyphPen);
        pen = glyphPen;
        advance = static_cast<float>(glyph.advance);
        i += 6;
    }
    return frame;
}

struct HudFixture {
    std::shared_ptr<DataModel> model = DataModel::create();
    std::shared_ptr<Player> player;
    int leaves = 0, resets = 0, toggles = 0;
    bool fullscreen = false;
    std::vector<double> volumes;
    std::vector<std::string> sent;
    std::unique_ptr<GameUi> hud;
    UiDrawList list;

    explicit HudFixture(double volume = 0.5, bool withGui = true) {
        model->getService("GuiService");
        player = make<Player>("Player", model->getService("Players"));
        player->setName("Ana");
        model->players()->setLocalPlayer(player);
        make("PlayerGui", player);
        GameUiActions actions;
        actions.leave = [this] { ++leaves; };
        actions.resetCharacter = [this] { ++resets; };
        actions.setVolume = [this](double v) { volumes.push_back(v); };
        actions.toggleFullscreen = [this] { ++toggles; };
        actions.isFullscreen = [this] { return fullscreen; };
        actions.sendChat = [this](const std::string& text) { sent.push_back(text); };
        hud = std::make_unique<GameUi>(*model, std::move(actions), volume);
        // The test atlas is baked once per program; the HUD gets a copy instead of its own bake.
        GameUi::Impl& s = state();
        s.atlas = bakedAtlas();
        if (withGui) {
            s.guiSystem = std::make_unique<GuiSystem>(*model, GuiSystem::Source::PlayerGui);
            s.guiSystem->shareAtlas(std::shared_ptr<const ui::Atlas>(&s.atlas, [](const ui::Atlas*) {}));
        }
    }

    GameUi::Impl& state() { return hud->impl(); }
    const ui::FontFace& body() { return state().atlas.hudFaces[0]; }
    const ui::FontFace& bold() { return state().atlas.hudFaces[1]; }
    const ui::FontFace& title() { return state().atlas.hudFaces[2]; }

    DrawnFrame frame(int width = 1280, int height = 720, double dt = 0) {
        hud->build(width, height, dt, list);
        return readFrame(list, state().atlas);
    }
    bool press(int key, int mods = 0) { return hud->onKey(key, 1, mods); }
    bool release(int key) { return hud->onKey(key, 0, 0); }
    void type(const std::string& text) {
        for (const char c : text) hud->onChar(static_cast<unsigned char>(c));
    }
    // A left click (press and release) at a point; returns whether the press was consumed.
    bool click(double x, double y, int button = 0) {
        const bool consumed = hud->onMouseButton(button, true, x, y);
        hud->onMouseButton(button, false, x, y);
        return consumed;
    }
    // The centre of the last frame's area with that id.
    std::pair<double, double> centreOf(int id) {
        for (const auto& hit : state().hits)
            if (hit.id == id) return {hit.x + hit.w / 2, hit.y + hit.h / 2};
        ADD_FAILURE() << "no area " << id;
        return {-100, -100};
    }
    bool clickId(int id) {
        const auto [x, y] = centreOf(id);
        return click(x, y);
    }
};

}  // namespace brivel::test
