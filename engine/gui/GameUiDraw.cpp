// The HUD's drawing: top bar, chat, leaderboard, Esc menu and dialog.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/ValueObjects.h"
#include "core/DataModel.h"
#include "gui/GameUiImpl.h"
#include "gui/UiDrawList.h"

namespace brivel {

namespace {

constexpr uint32_t kText = rgba(240, 242, 246, 255);
constexpr uint32_t kMuted = rgba(165, 170, 182, 255);
constexpr uint32_t kPlaceholder = rgba(120, 124, 134, 255);
constexpr uint32_t kInk = rgba(20, 22, 28, 255);
constexpr uint32_t kAccent = rgba(0, 132, 255, 255);
constexpr uint32_t kButton = rgba(18, 20, 26, 165);
constexpr uint32_t kButtonHover = rgba(40, 44, 54, 220);
constexpr uint32_t kShadow = rgba(0, 0, 0, 200);
constexpr uint32_t kIconDot = rgba(30, 32, 40, 255);
constexpr uint32_t kOutline = rgba(255, 255, 255, 38);
constexpr uint32_t kMenuPanel = rgba(24, 26, 33, 245);
constexpr uint32_t kDialogPanel = rgba(26, 28, 36, 252);
constexpr uint32_t kNeutral = rgba(255, 255, 255, 26), kNeutralHover = rgba(255, 255, 255, 48);
constexpr uint32_t kPrimary = rgba(0, 132, 255, 255), kPrimaryHover = rgba(40, 152, 255, 255);
constexpr uint32_t kDanger = rgba(214, 58, 58, 255), kDangerHover = rgba(232, 80, 80, 255);
constexpr uint32_t kWarning = rgba(224, 142, 58, 255);

void darken(ui::Painter& painter, int width, int height, uint32_t color) {
    if (width > 0 && height > 0) painter.rect(0, 0, static_cast<float>(width), static_cast<float>(height), color);
}

void textCentred(ui::Painter& painter, const ui::FontFace& face, float cx, float cy, const std::string& text,
                 uint32_t color) {
    painter.text(face, cx - ui::textWidth(face, text) / 2, cy - static_cast<float>(face.cellHeight) / 2, text, color);
}

void textRight(ui::Painter& painter, const ui::FontFace& face, float right, float y, const std::string& text,
               uint32_t color) {
    painter.text(face, right - ui::textWidth(face, text), y, text, color);
}

// The leaderboard's sort key: missing, non-numeric and NaN values sort after every number.
double sortKey(const Value& value) {
    const double number = value.asNumber(-1e300);
    return std::isnan(number) ? -1e300 : number;
}

}  // namespace

std::string leaderboardCell(const Value& value) {
    switch (value.type()) {
        case ValueType::Nil: return "-";
        case ValueType::Boolean: return value.get<bool>() ? "Yes" : "No";
        case ValueType::Number: {
            const double x = value.get<double>();
            const double r = std::round(x);
            if (std::fabs(x - r) < 1e-9 && std::fabs(x) < 1e15) {
                const std::string digits = std::to_string(static_cast<long long>(std::fabs(r)));
                std::string out = r < 0 ? "-" : "";
                for (size_t i = 0; i < digits.size(); ++i) {
                    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
                    out += digits[i];
                }
                return out;
            }
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.2f", x);
            return buffer;
        }
        default: return value.asString();
    }
}

void GameUi::Impl::drawTopBar(ui::Painter& painter) {
    const bool on[3] = {menuOpen, chatVisible, leaderboardVisible};
    for (int i = 0; i < 3; ++i) {
        const int id = i + 1;
        const float x = 12.0f + 46.0f * static_cast<float>(i);
        painter.roundRect(x, 10, 40, 36, 9, hovered(id) ? kButtonHover : kButton);
        if (on[i]) painter.roundRect(x + 12, 42, 16, 2, 1, kAccent);
        addHit(x, 10, 40, 36, id);
        const float cx = x + 20, cy = 28;
        if (id == 1) {
            for (const float d : {-6.0f, 0.0f, 6.0f}) painter.roundRect(cx - 9, cy + d - 1.25f, 18, 2.5f, 1.25f, kText);
        } else if (id == 2) {
            painter.roundRect(cx - 9, cy - 8, 18, 13, 4, kText);
            painter.tri(cx - 5, cy + 4, cx + 1, cy + 4, cx - 6, cy + 9, kText);
            for (const float d : {-4.5f, 0.0f, 4.5f}) painter.roundRect(cx + d - 1.3f, cy - 2.8f, 2.6f, 2.6f, 1.3f, kIconDot);
        } else {
            painter.rect(cx - 9, cy - 2, cx - 4, cy + 8, kText);
            painter.rect(cx - 2.5f, cy - 8, cx + 2.5f, cy + 8, kText);
            painter.rect(cx + 4, cy + 1, cx + 9, cy + 8, kText);
        }
    }
    if (showFps) {
        const ui::FontFace& bold = atlas.hudFaces[1];
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d FPS", static_cast<int>(fps + 0.5));
        const float w = ui::textWidth(bold, buffer) + 20;
        painter.roundRect(150, 10, w, 36, 9, kButton);
        painter.text(bold, 160, 28 - static_cast<float>(bold.cellHeight) / 2, buffer, kText);
    }
}

void GameUi::Impl::drawChat(ui::Painter& painter, int width, int height) {
    if (!chatVisible) return;
    const ui::FontFace& body = atlas.hudFaces[0];
    const ui::FontFace& bold = atlas.hudFaces[1];
    const float panelW = std::clamp(0.36f * static_cast<float>(width), 260.0f, 420.0f);
    const int lineH = body.cellHeight + 1;
    const int nLines = std::clamp(static_cast<int>(0.32 * height / lineH), 4, 10);
    const float panelH = static_cast<float>(nLines * lineH + 16);

    const bool pointerIn = 12 <= mouseX && mouseX < 12 + panelW && 56 <= mouseY && mouseY < 56 + panelH + 38;
    const bool strong = chatInputOpen || pointerIn;
    painter.roundRect(12, 56, panelW, panelH, 10, strong ? rgba(18, 20, 26, 200) : rgba(18, 20, 26, 140));
    painter.roundRectOutline(12, 56, panelW, panelH, 10, 1.5f, strong ? rgba(255, 255, 255, 70) : kOutline);
    addHit(12, 56, panelW, panelH, 5);

    struct VLine {
        std::string prefix;
        uint32_t prefixColor = 0;
        std::string line;
        uint32_t lineColor = 0;
    };
    // Built newest first, each message's lines in reverse; reversed once at the end.
    std::vector<VLine> reversed;
    const float textW = panelW - 16;
    const size_t wanted = static_cast<size_t>(nLines + chatScroll);
    for (auto it = messages.rbegin(); it != messages.rend() && reversed.size() <= wanted; ++it) {
        if (it->system) {
            const auto lines = ui::wrapText(painter, body, it->text, textW, textW);
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed.push_back({"", 0, *line, kMuted});
            continue;
        }
        const std::string prefix = it->name + ": ";
        const float pw = ui::textWidth(bold, prefix);
        const auto lines = ui::wrapText(painter, body, it->text, textW - std::min(textW / 2, pw), textW);
        for (size_t i = lines.size(); i-- > 0;) {
            if (i == 0) reversed.push_back({painter.ellipsize(bold, prefix, textW / 2), it->nameColor, lines[i], kText});
            else reversed.push_back({"", it->nameColor, lines[i], kText});
        }
    }
    const std::vector<VLine> built(reversed.rbegin(), reversed.rend());
    const int count = static_cast<int>(built.size());
    chatScroll = std::clamp(chatScroll, 0, std::max(0, count - nLines));
    const int first = std::max(0, count - chatScroll - nLines);
    const int last = count - chatScroll;
    float y = static_cast<float>(64 + (nLines - (last - first)) * lineH);
    for (int i = first; i < last; ++i, y += static_cast<float>(lineH)) {
        const VLine& line = built[static_cast<size_t>(i)];
        float x = 20;
        if (!line.prefix.empty()) x = 20 + painter.textOutlined(bold, 20, y, line.prefix, line.prefixColor, kShadow);
        painter.textOutlined(body, x, y, line.line, line.lineColor, kShadow);
    }
    if (messages.empty()) painter.text(body, 20, 56 + panelH - 8 - static_cast<float>(lineH), "No messages yet.", kMuted);

    const float y0 = 56 + panelH + 6;
    painter.roundRect(12, y0, panelW, 32, 9,
                      chatInputOpen ? rgba(255, 255, 255, 235) : hovered(4) ? kButtonHover : kButton);
    painter.roundRectOutline(12, y0, panelW, 32, 9, 1.5f, chatInputOpen ? kAccent : kOutline);
    addHit(12, y0, panelW, 32, 4);
    const float ty = y0 + static_cast<float>(32 - body.cellHeight) / 2;
    if (chatInputOpen) {
        size_t start = 0;
        float shown = ui::textWidth(body, chatInput);
        while (shown > panelW - 28 && start < chatInput.size()) {
            const ui::Glyph* glyph = ui::glyphFor(body, static_cast<unsigned char>(chatInput[start++]));
            if (glyph) shown -= static_cast<float>(glyph->advance);
        }
        const float w = painter.text(body, 24, ty, chatInput.substr(start), kInk);
        if (std::fmod(caretTime, 1.0) < 0.55 && body.cellHeight - 4 > 0)
            painter.rect(25 + w, ty + 2, 26.5f + w, ty + static_cast<float>(body.cellHeight) - 2, kInk);
        if (chatInput.empty()) painter.text(body, 30, ty, "Type a message and press Enter", kPlaceholder);
    } else {
        painter.text(body, 24, ty, chatInput.empty() ? "Press / to chat" : chatInput, kMuted);
    }
}

void GameUi::Impl::drawLeaderboard(ui::Painter& painter, int width, int height) {
    const Players* service = dataModel.players();
    if (!leaderboardVisible || !service) return;
    const ui::FontFace& body = atlas.hudFaces[0];
    const ui::FontFace& bold = atlas.hudFaces[1];
    auto players = service->getPlayers();
    const auto local = service->LocalPlayer.lock();

    std::vector<std::string> columns;
    for (const auto& player : players) {
        const auto stats = player->findFirstChild("leaderstats");
        if (!stats) continue;
        for (const auto& child : stats->children()) {
            if (columns.size() >= 4) break;
            if (dynamic_cast<const ValueBase*>(child.get()) &&
                std::find(columns.begin(), columns.end(), child->Name) == columns.end())
                columns.push_back(child->Name);
        }
    }
    auto valueOf = [](const Player& player, const std::string& column) -> Value {
        const auto stats = player.findFirstChild("leaderstats");
        if (!stats) return {};
        const auto* stat = dynamic_cast<const ValueBase*>(stats->findFirstChild(column).get());
        return stat ? stat->current() : Value();
    };
    std::vector<std::vector<Value>> values(players.size());
    for (size_t i = 0; i < players.size(); ++i)
        for (const auto& column : columns) values[i].push_back(valueOf(*players[i], column));
    std::vector<size_t> order(players.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (!columns.empty()) {
            const double va = sortKey(values[a][0]), vb = sortKey(values[b][0]);
            if (va != vb) return va > vb;
        }
        return players[a]->Name < players[b]->Name;
    });

    const float panelW = 76.0f * static_cast<float>(columns.size()) + 194;
    const float panelX = static_cast<float>(width) - 12 - panelW;
    int rows = 0;
    if (!leaderboardCollapsed)
        rows = std::min(std::max(1, static_cast<int>((0.6 * height - 34) / 28)), static_cast<int>(players.size()));
    const float panelH = 34.0f + 28.0f * static_cast<float>(rows) + (rows > 0 ? 6.0f : 0.0f);

    painter.roundRect(panelX, 10, panelW, panelH, 10, rgba(18, 20, 26, 200));
    painter.roundRectOutline(panelX, 10, panelW, panelH, 10, 1.5f, kOutline);
    addHit(panelX, 10, panelW, 34, 6);
    if (rows > 0) addHit(panelX, 44, panelW, panelH - 34, 7);
    if (hovered(6)) painter.roundRect(panelX, 10, panelW, 34, 10, rgba(255, 255, 255, 14));

    const float titleY = 10 + static_cast<float>(34 - bold.cellHeight) / 2;
    char title[48];
    std::snprintf(title, sizeof title, "Players (%zu)", players.size());
    painter.text(bold, panelX + 12, titleY, title, kText);
    const float colBase = panelX + 182;
    for (size_t j = 0; j < columns.size(); ++j)
        textRight(painter, bold, colBase + 76.0f * static_cast<float>(j + 1), titleY,
                  painter.ellipsize(bold, columns[j], 70), kMuted);

    const float cx = columns.empty() ? panelX + panelW - 18 : colBase - 10;
    if (leaderboardCollapsed) painter.tri(cx - 5, 24, cx + 5, 24, cx, 30, kMuted);
    else painter.tri(cx - 5, 30, cx + 5, 30, cx, 24, kMuted);

    if (rows > 0 && panelW - 24 > 0) painter.rect(panelX + 12, 43, panelX + panelW - 12, 44, rgba(255, 255, 255, 30));
    for (int i = 0; i < rows; ++i) {
        const size_t index = order[static_cast<size_t>(i)];
        const Player& player = *players[index];
        const float rowY = 47.0f + 28.0f * static_cast<float>(i);
        const bool isLocal = local.get() == &player;
        if (isLocal) painter.roundRect(panelX + 4, rowY, panelW - 8, 28, 7, rgba(0, 132, 255, 60));
        painter.roundRect(panelX + 13, rowY + 10, 8, 8, 4, nameColor(player.Name));
        const std::string& name = player.DisplayName.empty() ? player.Name : player.DisplayName;
        const ui::FontFace& face = isLocal ? bold : body;
        const float nameY = rowY + static_cast<float>(28 - body.cellHeight) / 2;
        painter.text(face, panelX + 28, nameY, painter.ellipsize(face, name, 148), kText);
        for (size_t j = 0; j < columns.size(); ++j)
            textRight(painter, body, colBase + 76.0f * static_cast<float>(j + 1), nameY,
                      painter.ellipsize(body, leaderboardCell(values[index][j]), 70), kText);
    }
}

void GameUi::Impl::drawMenu(ui::Painter& painter, int width, int height) {
    if (!menuOpen) return;
    const ui::FontFace& body = atlas.hudFaces[0];
    const ui::FontFace& bold = atlas.hudFaces[1];
    const ui::FontFace& titleFace = atlas.hudFaces[2];
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    darken(painter, width, height, rgba(0, 0, 0, 120));
    addHit(0, 0, W, H, 8);
    const float panelW = std::min(W - 32, 400.0f);

    auto button = [&](float x, float y, float w, float h, float radius, uint32_t normal, uint32_t hover, int id) {
        painter.roundRect(x, y, w, h, radius, hovered(id) ? hover : normal);
        addHit(x, y, w, h, id);
    };

    if (menuConfirmLeave) {
        const float px = std::floor((W - panelW) / 2), py = std::floor((H - 170) / 2);
        painter.roundRect(px, py, panelW, 170, 14, kMenuPanel);
        addHit(px, py, panelW, 170, 9);
        painter.text(titleFace, px + 24, py + 24, "Leave game?", kText);
        painter.text(body, px + 24, py + 24 + static_cast<float>(titleFace.cellHeight) + 6,
                     "You will be disconnected from this game.", kMuted);
        const float bw = (panelW - 58) / 2, by = py + 104;
        const struct {
            float x;
            const char* label;
            int id;
            uint32_t normal, hover;
        } buttons[2] = {{px + 24, "Cancel", 19, kNeutral, kNeutralHover}, {px + 34 + bw, "Leave", 18, kDanger, kDangerHover}};
        for (const auto& b : buttons) {
            button(b.x, by, bw, 42, 9, b.normal, b.hover, b.id);
            textCentred(painter, bold, b.x + bw / 2, by + 21, b.label, kText);
        }
        return;
    }

    const float panelH =
        static_cast<float>(titleFace.cellHeight + 2 * body.cellHeight + bold.cellHeight + 380);
    const float px = std::floor((W - panelW) / 2), py = std::floor(std::max((H - panelH) / 2, 16.0f));
    painter.roundRect(px, py, panelW, panelH, 14, kMenuPanel);
    addHit(px, py, panelW, panelH, 9);
    painter.text(titleFace, px + 24, py + 24, "Game Menu", kText);
    button(px + panelW - 52, py + 22, 28, 28, 7, kNeutral, kNeutralHover, 10);
    textCentred(painter, bold, px + panelW - 38, py + 36, "x", kText);

    float y = py + 24 + static_cast<float>(titleFace.cellHeight) + 4;
    const std::string& gameName = dataModel.gameName.empty() ? std::string("Brivel") : dataModel.gameName;
    painter.text(body, px + 24, y, painter.ellipsize(body, gameName, panelW - 48), kMuted);
    y += static_cast<float>(body.cellHeight) + 18;

    const struct {
        const char* label;
        int id;
        const char* hint;
        uint32_t normal, hover;
    } actionsRows[3] = {{"Resume", 11, "Esc", kPrimary, kPrimaryHover},
                        {"Reset Character", 12, "R", kNeutral, kNeutralHover},
                        {"Leave Game", 13, "L", kDanger, kDangerHover}};
    for (const auto& row : actionsRows) {
        button(px + 24, y, panelW - 48, 42, 9, row.normal, row.hover, row.id);
        textCentred(painter, bold, px + panelW / 2, y + 21, row.label, kText);
        textRight(painter, body, px + panelW - 38, y + static_cast<float>(42 - body.cellHeight) / 2, row.hint,
                  rgba(255, 255, 255, 120));
        y += 52;
    }
    y += 4;
    if (panelW - 48 > 0) painter.rect(px + 24, y, px + panelW - 24, y + 1, rgba(255, 255, 255, 28));
    y += 10;
    painter.text(bold, px + 24, y, "Settings", kText);
    y += static_cast<float>(bold.cellHeight) + 8;

    auto label = [&](const char* text) {
        painter.text(body, px + 24, y + static_cast<float>(40 - body.cellHeight) / 2, text, kText);
    };
    auto smallButton = [&](float x, float top, const char* text, int id) {
        button(x, top, 32, 28, 7, kNeutral, kNeutralHover, id);
        textCentred(painter, bold, x + 16, top + 14, text, kText);
    };
    label("Volume");
    smallButton(px + panelW - 56, y + 6, "+", 15);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(volume * 100 + 0.5));
    textRight(painter, bold, px + panelW - 64, y + static_cast<float>(40 - bold.cellHeight) / 2, percent, kText);
    const float bx = px + panelW - 198;
    painter.roundRect(bx, y + 17, 90, 6, 3, rgba(255, 255, 255, 40));
    painter.roundRect(bx, y + 17, std::max(static_cast<float>(volume) * 90, 6.0f), 6, 3, kAccent);
    smallButton(bx - 40, y + 6, "-", 14);
    y += 40;

    auto toggle = [&](const char* text, int id, bool on) {
        label(text);
        const float sx = px + panelW - 70;
        const bool hover = hovered(id);
        const uint32_t track = on ? (hover ? rgba(40, 152, 255, 255) : rgba(0, 132, 255, 255))
                                  : (hover ? rgba(255, 255, 255, 48) : rgba(255, 255, 255, 40));
        painter.roundRect(sx, y + 8, 46, 24, 12, track);
        const float kx = on ? sx + 34 : sx + 12;
        painter.roundRect(kx - 9, y + 11, 18, 18, 9, kText);
        addHit(px + 24, y, panelW - 48, 40, id);
    };
    toggle("Fullscreen (F11)", 16, actions.isFullscreen && actions.isFullscreen());
    y += 40;
    toggle("Show FPS", 17, showFps);
    y += 52;
    const std::string help = "/ chat  -  Tab leaderboard  -  F11 fullscreen";
    painter.text(body, px + panelW / 2 - ui::textWidth(body, help) / 2, y, help, kMuted);
}

void GameUi::Impl::drawDialog(ui::Painter& painter, int width, int height) {
    if (!dialogOpen) return;
    const ui::FontFace& body = atlas.hudFaces[0];
    const ui::FontFace& bold = atlas.hudFaces[1];
    const ui::FontFace& titleFace = atlas.hudFaces[2];
    const float W = static_cast<float>(width), H = static_cast<float>(height);

    const char* glyph = "i";
    uint32_t accent = kAccent;
    const char* kindLabel = "Notice";
    switch (dialogKind) {
        case 1: glyph = "!", accent = kDanger, kindLabel = "Error"; break;
        case 2: glyph = "!", accent = kWarning, kindLabel = "Kicked"; break;
        case 3: glyph = "x", accent = kDanger, kindLabel = "Banned"; break;
        case 4: glyph = "!", accent = kAccent, kindLabel = "Shutting down"; break;
        case 5: glyph = "!", accent = kWarning, kindLabel = "Disconnected"; break;
        default: break;
    }

    darken(painter, width, height, rgba(0, 0, 0, 170));
    addHit(0, 0, W, H, 21);
    const float panelW = std::min(W - 32, 460.0f);
    const float textW = panelW - 52;
    const auto lines = ui::wrapText(painter, body, dialogText, textW, textW);
    const int n = std::max(static_cast<int>(lines.size()), 1);
    const float panelH = static_cast<float>(titleFace.cellHeight + n * (body.cellHeight + 3) + 186);
    const float px = std::floor((W - panelW) / 2), py = std::floor(std::max((H - panelH) / 2, 16.0f));

    painter.roundRect(px, py, panelW, panelH, 16, kDialogPanel);
    painter.roundRectOutline(px, py, panelW, panelH, 16, 1.5f, kOutline);
    painter.roundRect(px, py, panelW, 6, 3, accent);

    const float cx = px + 53, cy = py + 46;
    painter.roundRect(cx - 27, cy - 27, 54, 54, 27, (accent & 0x00ffffffu) | 48u << 24);
    painter.roundRect(cx - 20, cy - 20, 40, 40, 20, accent);
    painter.text(titleFace, cx - ui::textWidth(titleFace, glyph) / 2,
                 cy - 1 - static_cast<float>(titleFace.cellHeight) / 2, glyph, kText);

    painter.text(titleFace, px + 92, py + 30, painter.ellipsize(titleFace, dialogTitle, panelW - 118), kText);
    painter.text(body, px + 92, py + 32 + static_cast<float>(titleFace.cellHeight), kindLabel, accent);
    float y = py + 100;
    for (const auto& line : lines) {
        painter.text(body, px + 26, y, line, kMuted);
        y += static_cast<float>(body.cellHeight + 3);
    }

    const float bw = std::min(200.0f, textW);
    const float bx = px + panelW - 26 - bw, by = py + panelH - 64;
    uint32_t color = dialogLeaves ? accent : kPrimary;
    if (hovered(20)) {
        uint32_t lifted = 0xffu << 24;
        for (int shift = 0; shift < 24; shift += 8)
            lifted |= std::min((color >> shift & 0xffu) + 28u, 255u) << shift;
        color = lifted;
    }
    painter.roundRect(bx, by, bw, 44, 10, color);
    textCentred(painter, bold, bx + bw / 2, by + 22, dialogButton, kText);
    addHit(bx, by, bw, 44, 20);
}

}  // namespace brivel
