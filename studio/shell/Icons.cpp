#include "studio/shell/Icons.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace studio::ui {

namespace {

constexpr float kPi = 3.14159265358979f;
// Fractions of the colour's alpha for tinted fills.
constexpr float kSoft = 0.28f;
constexpr int kMaxPoints = 32;

const char* const kIconNames[kIconCount] = {
    "Select", "Move", "Scale", "Rotate", "Undo", "Redo", "Play", "Pause", "Stop", "Terrain",
    "Toolbox", "Publish", "Save", "Open", "New", "Settings", "Account", "Games", "Server", "Check",
    "Warning", "Error", "Info", "Search", "Refresh", "Upload", "Download", "Magnet", "Grid", "Close",
    "Plus", "Trash", "Copy", "Link", "Logo", "Output", "Explorer", "Properties", "Rollback", "Power",
    "Keyboard", "Help", "Part", "Sphere", "Cylinder", "Wedge", "MeshPart", "Model", "Folder", "Script",
    "LocalScript", "ModuleScript", "RemoteEvent", "RemoteFunction", "Bindable", "Light", "Camera", "Sound",
    "Value", "Humanoid", "Weld", "Spawn", "Workspace", "Lighting", "Players", "Storage", "ServerStorage",
    "StarterPlayer", "StarterGui", "Service", "Generic", "Image", "Data", "File", "Animation", "Material",
    "GuiFrame", "GuiLabel", "GuiButton", "GuiTextBox", "GuiScroll", "UIModifier", "Attachment",
};

// The colour with its alpha multiplied by `fraction` (truncated).
ImU32 alphaTimes(ImU32 color, float fraction) {
    const ImU32 alpha = (color >> IM_COL32_A_SHIFT) & 0xFF;
    return (color & ~IM_COL32_A_MASK) | (static_cast<ImU32>(static_cast<float>(alpha) * fraction) << IM_COL32_A_SHIFT);
}

// Twice the signed area of a screen-space polygon: positive when it runs clockwise on screen.
float windingOf(const ImVec2* points, int count) {
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        const ImVec2& a = points[i];
        const ImVec2& b = points[(i + 1) % count];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// Anti-aliased convex fills need clockwise points; mirroring (or the order given) may reverse them.
void makeClockwise(ImVec2* points, int count) {
    if (windingOf(points, count) < 0) std::reverse(points, points + count);
}

struct Point {
    float u;
    float v;
};

// Draws in a 16 x 16 unit square mapped onto the icon's pixel square.
struct Pen {
    ImDrawList* list;
    float x;
    float y;
    float unit;
    ImU32 color;
    float width;
    bool mirror;

    ImVec2 at(float u, float v) const { return ImVec2(x + (mirror ? 16.0f - u : u) * unit, y + v * unit); }
    ImU32 pick(ImU32 c) const { return c != 0 ? c : color; }
    float stroke(float w) const { return w > 0 ? w * unit : width; }
    ImU32 soft(float fraction = kSoft) const { return alphaTimes(color, fraction); }

    int map(std::initializer_list<Point> points, ImVec2* out) const {
        int count = 0;
        for (const Point& p : points) {
            if (count == kMaxPoints) break;
            out[count++] = at(p.u, p.v);
        }
        return count;
    }

    // A filled convex polygon; colour 0 is the pen's.
    void fill(std::initializer_list<Point> points, ImU32 c = 0) const {
        ImVec2 mapped[kMaxPoints];
        const int count = map(points, mapped);
        makeClockwise(mapped, count);
        list->AddConvexPolyFilled(mapped, count, pick(c));
    }

    // A polyline; a width above 0 is in units, else the pen's.
    void poly(std::initializer_list<Point> points, bool closed, ImU32 c = 0, float w = 0) const {
        ImVec2 mapped[kMaxPoints];
        const int count = map(points, mapped);
        list->AddPolyline(mapped, count, pick(c), closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke(w));
    }

    void line(float x1, float y1, float x2, float y2, float w = 0, ImU32 c = 0) const {
        list->AddLine(at(x1, y1), at(x2, y2), pick(c), stroke(w));
    }

    // A filled arrowhead with its tip at (tx, ty) pointing along (dx, dy).
    void head(float tx, float ty, float dx, float dy, float length = 3.2f, float halfWidth = 2.4f) const {
        const float norm = std::sqrt(dx * dx + dy * dy);
        if (norm <= 0) return;
        const float ux = dx / norm;
        const float uy = dy / norm;
        const float bx = tx - ux * length;
        const float by = ty - uy * length;
        fill({{tx, ty}, {bx - uy * halfWidth, by + ux * halfWidth}, {bx + uy * halfWidth, by - ux * halfWidth}});
    }

    void box(float x1, float y1, float x2, float y2, float rounding = 0, ImU32 c = 0) const {
        const ImVec2 a = at(x1, y1);
        const ImVec2 b = at(x2, y2);
        list->AddRectFilled(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)),
                            pick(c), rounding * unit);
    }

    void rect(float x1, float y1, float x2, float y2, float rounding = 0) const {
        const ImVec2 a = at(x1, y1);
        const ImVec2 b = at(x2, y2);
        list->AddRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)), color,
                      rounding * unit, ImDrawFlags_None, width);
    }

    void disc(float cx, float cy, float r, ImU32 c = 0) const { list->AddCircleFilled(at(cx, cy), r * unit, pick(c)); }
    void circle(float cx, float cy, float r) const { list->AddCircle(at(cx, cy), r * unit, color, 0, width); }

    // An open arc from angle a0 to a1 (radians, y down).
    void arc(float cx, float cy, float r, float a0, float a1, float w = 0) const {
        if (mirror) {
            const float m0 = kPi - a1;
            a1 = kPi - a0;
            a0 = m0;
        }
        list->PathArcTo(at(cx, cy), r * unit, a0, a1);
        list->PathStroke(color, ImDrawFlags_None, stroke(w));
    }

    // Fills the draw list's current path, whichever way it runs.
    void fillPath(ImU32 c) const {
        makeClockwise(list->_Path.Data, list->_Path.Size);
        list->PathFillConvex(c);
    }

    // The filled upper half-disc above (cx, cy).
    void sector(float cx, float cy, float r, ImU32 c = 0) const {
        const ImVec2 centre = at(cx, cy);
        list->PathLineTo(centre);
        list->PathArcTo(centre, r * unit, kPi, 2 * kPi);
        fillPath(pick(c));
    }

    // A 24-point ellipse centred at (8, cy).
    void ellipse(float cy, float rx, float ry, bool filled, ImU32 c = 0) const {
        for (int i = 0; i < 24; ++i) {
            const float angle = 2 * kPi * static_cast<float>(i) / 24;
            list->PathLineTo(at(8 + rx * std::cos(angle), cy + ry * std::sin(angle)));
        }
        if (filled)
            fillPath(pick(c));
        else
            list->PathStroke(pick(c), ImDrawFlags_Closed, width);
    }

    // An arc of radius 5.6 about the centre ending in an arrowhead at a1, pointing the way the
    // angle grows.
    void arcArrow(float a0, float a1) const {
        arc(8, 8, 5.6f, a0, a1 - 0.25f);
        head(8 + 5.6f * std::cos(a1), 8 + 5.6f * std::sin(a1), -std::sin(a1), std::cos(a1), 3.2f, 2.4f);
    }
};

// A sheet with a folded corner.
void page(const Pen& pen) {
    pen.fill({{3, 1.5f}, {9.5f, 1.5f}, {13, 5}, {13, 14.5f}, {3, 14.5f}}, pen.soft(0.18f));
    pen.poly({{3, 1.5f}, {9.5f, 1.5f}, {13, 5}, {13, 14.5f}, {3, 14.5f}}, true);
    pen.poly({{9.5f, 1.5f}, {9.5f, 5}, {13, 5}}, false);
}

void bolt(const Pen& pen, ImU32 c) {
    pen.fill({{9.8f, 1.2f}, {3.3f, 9.2f}, {8.8f, 9.2f}}, c);
    pen.fill({{7.2f, 6.8f}, {12.7f, 6.8f}, {6.2f, 14.8f}}, c);
}

void person(const Pen& pen, float cx, float headY, float headR, float bodyY, float bodyR, ImU32 c) {
    pen.disc(cx, headY, headR, c);
    pen.sector(cx, bodyY, bodyR, c);
}

// Three faces of a cube in the full square, scaled by `scale` and moved by (ox, oy).
void isoCube(const Pen& pen, float ox, float oy, float scale, ImU32 c) {
    const ImU32 base = pen.pick(c);
    auto p = [&](float u, float v) { return Point{ox + u * scale, oy + v * scale}; };
    pen.fill({p(8, 1), p(14.5f, 4.5f), p(8, 8), p(1.5f, 4.5f)}, lighter(base, 0.35f));
    pen.fill({p(1.5f, 4.5f), p(8, 8), p(8, 15), p(1.5f, 11.5f)}, base);
    pen.fill({p(8, 8), p(14.5f, 4.5f), p(14.5f, 11.5f), p(8, 15)}, darker(base, 0.3f));
}

void tray(const Pen& pen) { pen.poly({{2, 10}, {2, 14}, {14, 14}, {14, 10}}, false); }

void undo(const Pen& pen) {
    pen.line(4.5f, 5.5f, 9.5f, 5.5f);
    pen.arc(9.5f, 9.25f, 3.75f, -kPi / 2, kPi / 2);
    pen.line(9.5f, 13, 5, 13);
    pen.head(1.5f, 5.5f, -1, 0);
}

void server(const Pen& pen) {
    for (float top : {2.0f, 9.0f}) {
        pen.box(2.5f, top, 13.5f, top + 5, 1, pen.soft());
        pen.rect(2.5f, top, 13.5f, top + 5, 1);
        pen.disc(5, top + 2.5f, 0.9f);
        pen.line(8, top + 2.5f, 11, top + 2.5f);
    }
}

void link(const Pen& pen) {
    pen.rect(1.5f, 5.5f, 9.5f, 10.5f, 2.5f);
    pen.rect(6.5f, 5.5f, 14.5f, 10.5f, 2.5f);
}

void roundBadge(const Pen& pen) {
    pen.disc(8, 8, 6.4f, pen.soft());
    pen.circle(8, 8, 6.4f);
}

void drawOne(const Pen& pen, Icon icon) {
    const ImU32 none = 0;
    switch (icon) {
    case Icon::Select:
        pen.fill({{3.5f, 1.5f}, {3.5f, 13}, {6.6f, 10.2f}}, pen.soft());
        pen.fill({{3.5f, 1.5f}, {6.6f, 10.2f}, {12, 9.6f}}, pen.soft());
        pen.poly({{3.5f, 1.5f}, {3.5f, 13}, {6.4f, 10.4f}, {8.4f, 14.6f}, {10.4f, 13.7f}, {8.5f, 9.7f}, {12, 9.6f}}, true);
        break;
    case Icon::Move:
        pen.line(8, 3, 8, 13);
        pen.line(3, 8, 13, 8);
        pen.head(8, 0.8f, 0, -1);
        pen.head(8, 15.2f, 0, 1);
        pen.head(0.8f, 8, -1, 0);
        pen.head(15.2f, 8, 1, 0);
        break;
    case Icon::Scale:
        pen.box(2, 7, 9, 14, 1, pen.soft());
        pen.rect(2, 7, 9, 14, 1);
        pen.line(6, 10, 12.4f, 3.6f);
        pen.head(14.2f, 1.8f, 1, -1);
        break;
    case Icon::Rotate:
        pen.arcArrow(kPi * 0.85f, kPi * 2.35f);
        break;
    case Icon::Undo:
        undo(pen);
        break;
    case Icon::Redo: {
        Pen mirrored = pen;
        mirrored.mirror = true;
        undo(mirrored);
        break;
    }
    case Icon::Play:
        pen.fill({{4.5f, 2.2f}, {13.8f, 8}, {4.5f, 13.8f}});
        break;
    case Icon::Pause:
        pen.box(3.8f, 2.8f, 6.9f, 13.2f, 1);
        pen.box(9.1f, 2.8f, 12.2f, 13.2f, 1);
        break;
    case Icon::Stop:
        pen.box(3.2f, 3.2f, 12.8f, 12.8f, 1.6f);
        break;
    case Icon::Terrain:
        pen.fill({{6.5f, 13.5f}, {11, 6.5f}, {14.6f, 13.5f}}, pen.soft(0.6f));
        pen.fill({{1.4f, 13.5f}, {6, 4}, {10.6f, 13.5f}});
        pen.fill({{6, 4}, {7.6f, 7.3f}, {4.4f, 7.3f}}, lighter(pen.color, 0.6f));
        pen.line(1.2f, 14.2f, 14.8f, 14.2f, 1.0f);
        break;
    case Icon::Toolbox:
        pen.box(1.8f, 6, 14.2f, 13.8f, 1, pen.soft());
        pen.rect(1.8f, 6, 14.2f, 13.8f, 1);
        pen.poly({{5.5f, 6}, {5.5f, 3.5f}, {10.5f, 3.5f}, {10.5f, 6}}, false);
        pen.line(1.8f, 9.3f, 14.2f, 9.3f);
        pen.box(7, 8.2f, 9, 10.6f);
        break;
    case Icon::Publish:
        pen.arc(4.8f, 9.8f, 2.6f, kPi / 2, kPi * 1.5f);
        pen.arc(8.6f, 7.4f, 3.6f, kPi * 1.05f, kPi * 1.95f);
        pen.arc(12, 10, 2.4f, -kPi / 2, kPi / 2);
        pen.line(4.8f, 12.4f, 6.6f, 12.4f);
        pen.line(10.2f, 12.4f, 12, 12.4f);
        pen.line(8.4f, 14.6f, 8.4f, 9.4f);
        pen.head(8.4f, 6.4f, 0, -1, 3.0f, 2.2f);
        break;
    case Icon::Save:
        pen.fill({{2, 2}, {11.5f, 2}, {14, 4.5f}, {14, 14}, {2, 14}}, pen.soft());
        pen.poly({{2, 2}, {11.5f, 2}, {14, 4.5f}, {14, 14}, {2, 14}}, true);
        pen.box(5, 2, 10.5f, 5.8f);
        pen.rect(4.6f, 9, 11.4f, 14);
        break;
    case Icon::Open:
        pen.poly({{1.5f, 13}, {1.5f, 3}, {6, 3}, {7.5f, 4.8f}, {13, 4.8f}, {13, 7.5f}}, false);
        pen.fill({{1.5f, 13}, {4, 7.5f}, {14.6f, 7.5f}, {12.2f, 13}}, pen.soft(0.35f));
        pen.poly({{1.5f, 13}, {4, 7.5f}, {14.6f, 7.5f}, {12.2f, 13}}, true);
        break;
    case Icon::New:
        page(pen);
        pen.line(8, 7, 8, 12.4f);
        pen.line(5.3f, 9.7f, 10.7f, 9.7f);
        break;
    case Icon::Settings:
        for (int k = 0; k < 8; ++k) {
            const float angle = static_cast<float>(k) * kPi / 4;
            auto polar = [&](float r, float a) { return Point{8 + r * std::cos(a), 8 + r * std::sin(a)}; };
            pen.fill({polar(4.4f, angle - 0.3f), polar(6.8f, angle - 0.2f), polar(6.8f, angle + 0.2f), polar(4.4f, angle + 0.3f)});
        }
        pen.arc(8, 8, 4.0f, 0, 2 * kPi, 2.4f);
        break;
    case Icon::Account:
        person(pen, 8, 5.3f, 3.0f, 14.5f, 5.5f, none);
        break;
    case Icon::Games:
        pen.box(1.5f, 4.5f, 14.5f, 12.5f, 3, pen.soft());
        pen.rect(1.5f, 4.5f, 14.5f, 12.5f, 3);
        pen.line(3.8f, 8.5f, 7.2f, 8.5f);
        pen.line(5.5f, 6.8f, 5.5f, 10.2f);
        pen.disc(12.1f, 7.6f, 0.95f);
        pen.disc(10.3f, 9.5f, 0.95f);
        break;
    case Icon::Server:
    case Icon::ServerStorage:
        server(pen);
        break;
    case Icon::Check:
        pen.poly({{2.5f, 8.5f}, {6.3f, 12.3f}, {13.5f, 4}}, false, 0, 2.0f);
        break;
    case Icon::Warning:
        pen.fill({{8, 2.2f}, {14.2f, 13.6f}, {1.8f, 13.6f}}, pen.soft());
        pen.poly({{8, 2.2f}, {14.2f, 13.6f}, {1.8f, 13.6f}}, true);
        pen.line(8, 6.2f, 8, 9.6f, 1.6f);
        pen.disc(8, 11.6f, 0.95f);
        break;
    case Icon::Error:
        roundBadge(pen);
        pen.line(5.6f, 5.6f, 10.4f, 10.4f);
        pen.line(10.4f, 5.6f, 5.6f, 10.4f);
        break;
    case Icon::Info:
        roundBadge(pen);
        pen.disc(8, 4.9f, 0.95f);
        pen.line(8, 7.2f, 8, 11.8f, 1.6f);
        break;
    case Icon::Search:
        pen.disc(6.8f, 6.8f, 4.4f, pen.soft(0.2f));
        pen.circle(6.8f, 6.8f, 4.4f);
        pen.line(10.1f, 10.1f, 14, 14, 2.0f);
        break;
    case Icon::Refresh:
        pen.arcArrow(kPi * 1.1f, kPi * 1.85f);
        pen.arcArrow(kPi * 0.1f, kPi * 0.85f);
        break;
    case Icon::Upload:
        tray(pen);
        pen.line(8, 11.5f, 8, 4.5f);
        pen.head(8, 1.5f, 0, -1);
        break;
    case Icon::Download:
        tray(pen);
        pen.line(8, 1.5f, 8, 8.5f);
        pen.head(8, 11.8f, 0, 1);
        break;
    case Icon::Magnet:
        pen.arc(8, 8, 4.5f, 0, kPi, 3.0f);
        pen.line(3.5f, 4.2f, 3.5f, 8.1f, 3.0f);
        pen.line(12.5f, 4.2f, 12.5f, 8.1f, 3.0f);
        pen.box(2, 1.8f, 5, 4.2f, 0, pen.soft(0.6f));
        pen.box(11, 1.8f, 14, 4.2f, 0, pen.soft(0.6f));
        break;
    case Icon::Grid:
        pen.rect(2, 2, 14, 14, 1);
        for (float at : {6.0f, 10.0f}) {
            pen.line(at, 2, at, 14, 1.0f);
            pen.line(2, at, 14, at, 1.0f);
        }
        break;
    case Icon::Close:
        pen.line(3.5f, 3.5f, 12.5f, 12.5f, 1.8f);
        pen.line(12.5f, 3.5f, 3.5f, 12.5f, 1.8f);
        break;
    case Icon::Plus:
        pen.line(8, 2.5f, 8, 13.5f, 1.8f);
        pen.line(2.5f, 8, 13.5f, 8, 1.8f);
        break;
    case Icon::Trash:
        pen.line(2.5f, 4, 13.5f, 4);
        pen.poly({{6, 4}, {6.5f, 2}, {9.5f, 2}, {10, 4}}, false);
        pen.fill({{3.8f, 4.6f}, {12.2f, 4.6f}, {11.3f, 14.2f}, {4.7f, 14.2f}}, pen.soft());
        pen.poly({{3.8f, 4.6f}, {12.2f, 4.6f}, {11.3f, 14.2f}, {4.7f, 14.2f}}, true);
        pen.line(6.5f, 7, 6.7f, 12, 1.0f);
        pen.line(9.5f, 7, 9.3f, 12, 1.0f);
        break;
    case Icon::Copy:
        pen.rect(5.5f, 1.8f, 14, 11, 1.2f);
        pen.box(2, 5, 10.5f, 14.2f, 1.2f, pen.soft(0.35f));
        pen.rect(2, 5, 10.5f, 14.2f, 1.2f);
        break;
    case Icon::Link:
    case Icon::Weld:
        link(pen);
        break;
    case Icon::Logo:
        pen.fill({{8, 1.2f}, {14, 4.6f}, {14, 11.4f}, {8, 14.8f}, {2, 11.4f}, {2, 4.6f}});
        pen.fill({{8, 4.5f}, {11.5f, 8}, {8, 11.5f}, {4.5f, 8}}, darker(pen.color, 0.45f));
        break;
    case Icon::Output:
        pen.box(1.5f, 2.5f, 14.5f, 13.5f, 1.5f, pen.soft());
        pen.rect(1.5f, 2.5f, 14.5f, 13.5f, 1.5f);
        pen.poly({{4.2f, 6}, {6.7f, 8}, {4.2f, 10}}, false);
        pen.line(8, 10.5f, 12, 10.5f);
        break;
    case Icon::Explorer:
        pen.box(1.8f, 1.8f, 6.2f, 4.6f, 0.8f);
        pen.poly({{4, 4.6f}, {4, 12.5f}, {7.5f, 12.5f}}, false, 0, 1.0f);
        pen.line(4, 7.5f, 7.5f, 7.5f, 1.0f);
        for (float top : {6.0f, 11.0f}) {
            pen.box(7.5f, top, 14.2f, top + 3, 0.8f, pen.soft());
            pen.rect(7.5f, top, 14.2f, top + 3, 0.8f);
        }
        break;
    case Icon::Properties:
        for (float row : {4.0f, 8.0f, 12.0f}) pen.disc(3.5f, row, 1.1f);
        pen.line(6.5f, 4, 13.5f, 4);
        pen.line(6.5f, 8, 13.5f, 8);
        pen.line(6.5f, 12, 11, 12);
        break;
    case Icon::Rollback: {
        Pen mirrored = pen;
        mirrored.mirror = true;
        mirrored.arcArrow(kPi * 0.85f, kPi * 2.35f);
        pen.line(8, 8, 8, 5.2f, 1.2f);
        pen.line(8, 8, 10, 9.4f, 1.2f);
        break;
    }
    case Icon::Power:
        pen.arc(8, 8.8f, 5.4f, -kPi / 2 + 0.7f, kPi * 1.5f - 0.7f);
        pen.line(8, 1.8f, 8, 8);
        break;
    case Icon::Keyboard:
        pen.box(1.5f, 4, 14.5f, 12, 1.5f, pen.soft());
        pen.rect(1.5f, 4, 14.5f, 12, 1.5f);
        for (int row = 0; row < 2; ++row)
            for (int key = 0; key < 5; ++key) {
                const float left = 3.2f + static_cast<float>(key) * 2.1f;
                const float top = 5.6f + static_cast<float>(row) * 2.1f;
                pen.box(left, top, left + 1.3f, top + 1.2f);
            }
        pen.line(5, 10.4f, 11, 10.4f, 1.0f);
        break;
    case Icon::Help: {
        roundBadge(pen);
        pen.arc(8, 6.2f, 2.2f, kPi, 2 * kPi + 1.0f, 1.5f);
        const float endX = 8 + 2.2f * std::cos(1.0f);
        const float endY = 6.2f + 2.2f * std::sin(1.0f);
        pen.line(endX, endY, 8, 9.4f, 1.5f);
        pen.disc(8, 11.6f, 0.95f);
        break;
    }
    case Icon::Part:
        isoCube(pen, 0, 0, 1, none);
        break;
    case Icon::Sphere:
        pen.disc(8, 8, 6.5f);
        pen.disc(6, 6, 2.2f, lighter(pen.color, 0.45f));
        break;
    case Icon::Cylinder:
        pen.ellipse(12.5f, 5.5f, 2, true, darker(pen.color, 0.3f));
        pen.box(2.5f, 3.5f, 13.5f, 12.5f);
        pen.ellipse(3.5f, 5.5f, 2, true, lighter(pen.color, 0.35f));
        break;
    case Icon::Wedge:
        pen.fill({{1.6f, 14.4f}, {11, 3.6f}, {14.4f, 1.8f}, {5, 12.6f}}, lighter(pen.color, 0.35f));
        pen.fill({{11, 14.4f}, {11, 3.6f}, {14.4f, 1.8f}, {14.4f, 12.6f}}, darker(pen.color, 0.3f));
        pen.fill({{1.6f, 14.4f}, {11, 14.4f}, {11, 3.6f}});
        break;
    case Icon::MeshPart:
        pen.fill({{8, 1.5f}, {14, 5}, {14, 11}, {8, 14.5f}, {2, 11}, {2, 5}}, pen.soft(0.35f));
        pen.poly({{8, 1.5f}, {14, 5}, {14, 11}, {8, 14.5f}, {2, 11}, {2, 5}}, true);
        pen.line(2, 5, 8, 8, 1.0f);
        pen.line(14, 5, 8, 8, 1.0f);
        pen.line(8, 8, 8, 14.5f, 1.0f);
        pen.line(2, 5, 8, 14.5f, 1.0f);
        pen.line(14, 5, 8, 14.5f, 1.0f);
        break;
    case Icon::Model:
        isoCube(pen, 4.4f, 0, 0.5f, none);
        isoCube(pen, 0.6f, 7.2f, 0.5f, none);
        isoCube(pen, 8.2f, 7.2f, 0.5f, none);
        break;
    case Icon::Folder:
        pen.box(1.5f, 3, 7, 6, 0.8f);
        pen.box(1.5f, 4.8f, 14.5f, 13.5f, 1);
        pen.box(1.5f, 6.6f, 14.5f, 13.5f, 1, lighter(pen.color, 0.25f));
        break;
    case Icon::Script:
        page(pen);
        pen.line(5, 7, 11, 7, 1.0f);
        pen.line(5, 9.5f, 9.5f, 9.5f, 1.0f);
        pen.line(5, 12, 10.5f, 12, 1.0f);
        break;
    case Icon::LocalScript:
        page(pen);
        person(pen, 8, 7.2f, 1.7f, 12.8f, 3.2f, none);
        break;
    case Icon::ModuleScript:
        page(pen);
        pen.box(5, 7, 7.6f, 9.6f, 0.4f);
        pen.box(8.4f, 7, 11, 9.6f, 0.4f, pen.soft(0.7f));
        pen.box(5, 10.4f, 7.6f, 13, 0.4f, pen.soft(0.7f));
        pen.box(8.4f, 10.4f, 11, 13, 0.4f);
        break;
    case Icon::RemoteEvent:
        bolt(pen, none);
        break;
    case Icon::RemoteFunction:
        pen.line(2.5f, 5.5f, 11.2f, 5.5f);
        pen.head(14.2f, 5.5f, 1, 0);
        pen.line(4.8f, 10.5f, 13.5f, 10.5f);
        pen.head(1.8f, 10.5f, -1, 0);
        break;
    case Icon::Bindable:
        pen.box(1.2f, 1.2f, 14.8f, 14.8f, 3, pen.soft(0.22f));
        bolt(pen, none);
        break;
    case Icon::Light:
        pen.disc(8, 6.2f, 4.6f, pen.soft(0.35f));
        pen.circle(8, 6.2f, 4.6f);
        pen.line(6.4f, 10.4f, 6.4f, 12);
        pen.line(9.6f, 10.4f, 9.6f, 12);
        pen.line(6, 12, 10, 12);
        pen.line(6.6f, 14, 9.4f, 14);
        break;
    case Icon::Camera:
        pen.box(1.5f, 4.5f, 14.5f, 13, 1.5f, pen.soft());
        pen.rect(1.5f, 4.5f, 14.5f, 13, 1.5f);
        pen.box(5, 2.5f, 9, 4.5f, 0.5f);
        pen.circle(8, 8.75f, 2.8f);
        pen.disc(8, 8.75f, 1.1f);
        break;
    case Icon::Sound:
        pen.box(1.5f, 6, 4.5f, 10);
        pen.fill({{4.5f, 6}, {8.5f, 2.5f}, {8.5f, 13.5f}, {4.5f, 10}});
        pen.arc(8.5f, 8, 3, -0.8f, 0.8f);
        pen.arc(8.5f, 8, 5.6f, -0.75f, 0.75f);
        break;
    case Icon::Value:
        pen.fill({{1.5f, 4}, {10.5f, 4}, {14.5f, 8}, {10.5f, 12}, {1.5f, 12}}, pen.soft());
        pen.poly({{1.5f, 4}, {10.5f, 4}, {14.5f, 8}, {10.5f, 12}, {1.5f, 12}}, true);
        pen.disc(10.6f, 8, 1.2f);
        pen.line(4.2f, 6.9f, 7.8f, 6.9f, 1.0f);
        pen.line(4.2f, 9.1f, 7.8f, 9.1f, 1.0f);
        break;
    case Icon::Humanoid:
        person(pen, 8, 4.2f, 2.8f, 14.5f, 5.8f, none);
        break;
    case Icon::Spawn:
        pen.ellipse(12, 6.2f, 2.4f, true, pen.soft());
        pen.ellipse(12, 6.2f, 2.4f, false);
        pen.line(8, 11.5f, 8, 4.6f);
        pen.head(8, 1.6f, 0, -1);
        break;
    case Icon::Workspace:
        pen.disc(8, 8, 6.4f, pen.soft(0.2f));
        pen.circle(8, 8, 6.4f);
        pen.ellipse(8, 2.8f, 6.4f, false);
        pen.line(1.6f, 8, 14.4f, 8);
        break;
    case Icon::Lighting:
        pen.disc(8, 8, 3.2f);
        for (int k = 0; k < 8; ++k) {
            const float angle = static_cast<float>(k) * kPi / 4;
            pen.line(8 + 4.8f * std::cos(angle), 8 + 4.8f * std::sin(angle), 8 + 6.6f * std::cos(angle),
                     8 + 6.6f * std::sin(angle));
        }
        break;
    case Icon::Players:
        person(pen, 10.5f, 4.8f, 2.4f, 13.5f, 4.4f, pen.soft(0.6f));
        person(pen, 6, 6, 2.6f, 14.5f, 4.8f, none);
        break;
    case Icon::Storage:
        pen.box(1.8f, 5, 14.2f, 14, 0.8f, pen.soft());
        pen.rect(1.8f, 5, 14.2f, 14, 0.8f);
        pen.box(1.2f, 2.4f, 14.8f, 5.4f, 0.8f);
        pen.line(6, 8.5f, 10, 8.5f);
        break;
    case Icon::StarterPlayer:
        person(pen, 7, 4.5f, 2.8f, 14, 5.4f, none);
        pen.fill({{11, 1.6f}, {14.8f, 4}, {11, 6.4f}});
        break;
    case Icon::StarterGui:
        pen.box(1.5f, 2.5f, 14.5f, 13.5f, 1.5f, pen.soft(0.2f));
        pen.rect(1.5f, 2.5f, 14.5f, 13.5f, 1.5f);
        pen.box(1.5f, 2.5f, 14.5f, 5, 1.5f);
        pen.box(4, 8, 12, 11, 1, pen.soft(0.6f));
        break;
    case Icon::Service:
        pen.fill({{8, 1.8f}, {13.4f, 4.9f}, {13.4f, 11.1f}, {8, 14.2f}, {2.6f, 11.1f}, {2.6f, 4.9f}}, pen.soft());
        pen.poly({{8, 1.8f}, {13.4f, 4.9f}, {13.4f, 11.1f}, {8, 14.2f}, {2.6f, 11.1f}, {2.6f, 4.9f}}, true);
        pen.disc(8, 8, 2);
        break;
    case Icon::Generic:
        pen.fill({{8, 1.8f}, {14.2f, 8}, {8, 14.2f}, {1.8f, 8}}, pen.soft());
        pen.poly({{8, 1.8f}, {14.2f, 8}, {8, 14.2f}, {1.8f, 8}}, true);
        break;
    case Icon::Image:
        pen.box(1.5f, 2.5f, 14.5f, 13.5f, 1.2f, pen.soft(0.2f));
        pen.rect(1.5f, 2.5f, 14.5f, 13.5f, 1.2f);
        pen.fill({{3.2f, 12}, {7, 6.8f}, {10.8f, 12}});
        pen.fill({{8.6f, 12}, {11, 8.8f}, {13, 12}}, pen.soft(0.7f));
        pen.disc(11, 5.6f, 1.4f);
        break;
    case Icon::Data:
        pen.ellipse(12, 5.5f, 2, false);
        pen.line(2.5f, 4, 2.5f, 12);
        pen.line(13.5f, 4, 13.5f, 12);
        pen.ellipse(4, 5.5f, 2, true, pen.soft());
        pen.ellipse(4, 5.5f, 2, false);
        break;
    case Icon::File:
        page(pen);
        break;
    case Icon::Animation:
        pen.disc(10.2f, 8, 4);
        pen.line(1.5f, 5.4f, 5, 5.4f);
        pen.line(1.5f, 8, 4.4f, 8);
        pen.line(1.5f, 10.6f, 5, 10.6f);
        break;
    case Icon::Material:
        pen.box(2, 2, 8, 8);
        pen.box(8, 8, 14, 14);
        pen.box(8, 2, 14, 8, 0, pen.soft(0.35f));
        pen.box(2, 8, 8, 14, 0, pen.soft(0.35f));
        break;
    case Icon::GuiFrame:
        pen.box(2, 3, 14, 13, 1.5f, pen.soft(0.2f));
        pen.rect(2, 3, 14, 13, 1.5f);
        break;
    case Icon::GuiLabel:
        pen.line(4, 3.5f, 12, 3.5f, 1.8f);
        pen.line(8, 3.5f, 8, 12, 1.8f);
        pen.line(3, 14, 13, 14, 1.0f);
        break;
    case Icon::GuiButton:
        pen.box(1.5f, 4, 14.5f, 12, 3, pen.soft());
        pen.rect(1.5f, 4, 14.5f, 12, 3);
        pen.line(5.5f, 8, 10.5f, 8);
        break;
    case Icon::GuiTextBox:
        pen.box(1.5f, 4, 14.5f, 12, 1, pen.soft(0.2f));
        pen.rect(1.5f, 4, 14.5f, 12, 1);
        pen.line(5, 6, 5, 10, 1.0f);
        pen.line(4, 6, 6, 6, 1.0f);
        pen.line(4, 10, 6, 10, 1.0f);
        break;
    case Icon::GuiScroll:
        pen.rect(1.5f, 1.8f, 11.2f, 14.2f, 1);
        pen.box(12.6f, 1.8f, 14.6f, 14.2f, 0.8f, pen.soft());
        pen.box(12.6f, 3.4f, 14.6f, 8, 0.8f);
        break;
    case Icon::UIModifier:
        pen.line(2, 4.5f, 14, 4.5f, 1.0f);
        pen.line(2, 11.5f, 14, 11.5f, 1.0f);
        pen.disc(5.5f, 4.5f, 1.8f);
        pen.disc(10.5f, 11.5f, 1.8f);
        break;
    case Icon::Attachment:
        pen.circle(8, 8, 4.6f);
        pen.disc(8, 8, 1.8f);
        pen.line(8, 1.4f, 8, 3.4f);
        pen.line(8, 12.6f, 8, 14.6f);
        pen.line(1.4f, 8, 3.4f, 8);
        pen.line(12.6f, 8, 14.6f, 8);
        break;
    }
}

}  // namespace

const char* iconName(Icon icon) {
    const auto index = static_cast<unsigned>(icon);
    return index < static_cast<unsigned>(kIconCount) ? kIconNames[index] : "?";
}

void drawIcon(ImDrawList* list, Icon icon, const ImVec2& topLeft, float size, unsigned int color) {
    if (list == nullptr || static_cast<unsigned>(icon) >= static_cast<unsigned>(kIconCount)) return;
    const Pen pen{list, topLeft.x, topLeft.y, size / 16.0f, color, std::max(1.0f, size * 1.4f / 16.0f), false};
    drawOne(pen, icon);
    list->PathClear();
}

unsigned int lighter(unsigned int color, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    unsigned int out = color & IM_COL32_A_MASK;
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
        const float c = static_cast<float>((color >> shift) & 0xFF);
        out |= static_cast<unsigned int>(c + (255.0f - c) * t) << shift;
    }
    return out;
}

unsigned int darker(unsigned int color, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    unsigned int out = color & IM_COL32_A_MASK;
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
        const float c = static_cast<float>((color >> shift) & 0xFF);
        out |= static_cast<unsigned int>(c - c * t) << shift;
    }
    return out;
}

}  // namespace studio::ui
