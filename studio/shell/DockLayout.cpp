#include "studio/shell/DockLayout.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <imgui.h>
#include <imgui_internal.h>

#include "studio/shell/TextWidgets.h"

namespace studio::ui {
namespace {

DockLayout* gCurrent = nullptr;

// Windows of panels the layout places: the layout moves and sizes them, the tab strip closes them.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
// The splitters and the tab strips: windows that are never brought to the front or focused.
constexpr ImGuiWindowFlags kHostFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoFocusOnAppearing;

constexpr float kSplitterWidth = 3.0f;   // the docking separator's width, before scaling
constexpr float kMinimumRegion = 48.0f;  // no region is dragged smaller, before scaling

constexpr const char* kRegionNames[kDockRegionCount] = {"Left", "Centre", "RightTop", "RightBottom", "Bottom"};

// What identifies a panel's window: the part of its name from its last "###" on when it has one
// (the label before it may change, as a script window's does on a rename), else the whole name.
std::string_view panelKey(std::string_view name) {
    const std::size_t hashes = name.rfind("###");
    return hashes == std::string_view::npos ? name : name.substr(hashes);
}

// The text a panel's tab shows: its name before the last "###", or the whole name.
std::string_view tabText(std::string_view name) {
    const std::size_t hashes = name.rfind("###");
    return hashes == std::string_view::npos ? name : name.substr(0, hashes);
}

// Whether the tab's text holds "##" (a script's name may): Dear ImGui would cut such a label, so
// the tab gets a blank label with the panel's id and the text is drawn over it.
bool tabTextDrawnWhole(std::string_view name) {
    return name.rfind("###") != std::string_view::npos && tabText(name).find("##") != std::string_view::npos;
}

// Dear ImGui's own bound on a table's columns.
constexpr long kMaxTableColumns = 64;

// Whether a line of a table entry orders a column ("Order=1") outside the entry's `columns`.
bool ordersOutside(std::string_view line, long columns) {
    for (std::size_t at = line.find("Order="); at != std::string_view::npos; at = line.find("Order=", at + 1)) {
        const std::string value(line.substr(at + 6));
        char* after = nullptr;
        errno = 0;
        const long number = std::strtol(value.c_str(), &after, 10);
        if (after != value.c_str() && (errno == ERANGE || number < 0 || number >= columns)) return true;
    }
    return false;
}

bool samePanel(std::string_view a, std::string_view b) { return panelKey(a) == panelKey(b); }

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [name](const std::string& other) { return samePanel(other, name); });
}

// How much of `total` one side of a split takes: the wanted size, kept so that both sides stay at
// least `minimum` where the room allows.
float splitSize(float wanted, float total, float gap, float minimum) {
    const float room = total - gap;
    if (room <= 2 * minimum) return std::max(0.0f, std::floor(room / 2));
    return std::clamp(std::round(wanted), minimum, room - minimum);
}

float clampRatio(float ratio) { return std::isfinite(ratio) ? std::clamp(ratio, 0.02f, 0.98f) : 0.2f; }

std::string ratioText(float ratio) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, ratio, std::chars_format::fixed, 4);
    return std::string(text, result.ptr);
}

// The settings entry "[Studio][Layout]": its reader and writer reach the layout through UserData.
void* settingsOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
    return std::string_view(name) == "Layout" ? handler->UserData : nullptr;
}

void settingsReadLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    static_cast<DockLayout*>(entry)->readSettingsLine(line);
}

void settingsWriteAll(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const std::string text = static_cast<DockLayout*>(handler->UserData)->settingsText();
    out->append("[Studio][Layout]\n");
    out->append(text.c_str(), text.c_str() + text.size());
    out->append("\n");
}

}  // namespace

std::string readableLayoutText(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    bool dropping = false;  // in a table entry that is left out
    long columns = 0;       // the column count of the table entry being read, else 0
    std::size_t at = 0;
    while (at < text.size()) {
        // Lines as Dear ImGui splits them: at each line feed or carriage return.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const std::string_view withEnd = text.substr(at, std::min(end + 1, text.size()) - at);
        at = end + 1;
        // An entry's first line, "[Type][Name]", read as Dear ImGui reads it: the type up to its
        // first "]" (and a NUL byte), the name from the next "[" to the last "]".
        const std::size_t typeEnd = line.find(']');
        const std::size_t nameStart = typeEnd == std::string_view::npos ? typeEnd : line.find('[', typeEnd + 1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' && typeEnd < line.size() - 1 &&
            nameStart < line.size() - 1) {
            std::string_view type = line.substr(1, typeEnd - 1);
            type = type.substr(0, type.find('\0'));
            const std::string name(line.substr(nameStart + 1, line.size() - 2 - nameStart));
            unsigned int id = 0;
            int count = 0;
            const bool table = type == "Table" && std::sscanf(name.c_str(), "0x%08X,%d", &id, &count) == 2;
            columns = table ? count : 0;
            dropping = table && (count < 1 || count > kMaxTableColumns);
        } else if (!dropping && columns > 0 && ordersOutside(line, columns)) {
            continue;
        }
        if (!dropping) kept.append(withEnd);
    }
    return kept;
}

bool anyPopupOpen() { return GImGui != nullptr && !GImGui->OpenPopupStack.empty(); }

DockRegion homeRegionOf(std::string_view panelName) {
    const std::string_view label = panelName.substr(0, panelName.find("##"));
    if (label == "Explorer" || label == "Brivel") return DockRegion::RightTop;
    if (label == "Properties") return DockRegion::RightBottom;
    if (label == "Toolbox" || label == "Terrain Editor") return DockRegion::Left;
    if (label == "Output" || label == "Validation") return DockRegion::Bottom;
    return DockRegion::Centre;
}

DockLayout::~DockLayout() {
    if (gCurrent == this) gCurrent = nullptr;
    if (!context_ || ImGui::GetCurrentContext() != context_) return;
    ImVector<ImGuiSettingsHandler>& handlers = context_->SettingsHandlers;
    for (int index = 0; index < handlers.Size; ++index) {
        if (handlers[index].UserData == this) {
            handlers.erase(handlers.begin() + index);
            break;
        }
    }
}

void DockLayout::attach() {
    context_ = ImGui::GetCurrentContext();
    if (!context_) return;
    ImGuiSettingsHandler handler;
    handler.TypeName = "Studio";
    handler.TypeHash = ImHashStr("Studio");
    handler.ReadOpenFn = settingsOpen;
    handler.ReadLineFn = settingsReadLine;
    handler.WriteAllFn = settingsWriteAll;
    handler.UserData = this;
    context_->SettingsHandlers.push_back(handler);
}

void DockLayout::reset() {
    ratios = DockRatios{};
    for (Region& region : regions_) {
        region.front.clear();
        region.selectFront = true;
    }
    markChanged();
}

void DockLayout::markChanged() {
    if (ImGui::GetCurrentContext()) ImGui::MarkIniSettingsDirty();
}

float DockLayout::splitterSize() const { return std::max(1.0f, std::round(kSplitterWidth * scale_)); }

float DockLayout::minimumSize() const { return std::round(kMinimumRegion * scale_); }

void DockLayout::placeRegions(const DockRect& area) {
    auto present = [this](DockRegion region) { return !regions_[static_cast<int>(region)].lastTabs.empty(); };
    for (Region& region : regions_) region.rect = DockRect{};
    const float gap = splitterSize();
    const float minimum = minimumSize();

    DockRect main = area;
    if (present(DockRegion::RightTop) || present(DockRegion::RightBottom)) {
        const float width = splitSize(ratios.right * area.width, area.width, gap, minimum);
        const DockRect column{area.x + area.width - width, area.y, width, area.height};
        main.width = area.width - width - gap;
        if (present(DockRegion::RightTop) && present(DockRegion::RightBottom)) {
            const float lower = splitSize(ratios.rightBottom * area.height, area.height, gap, minimum);
            regions_[static_cast<int>(DockRegion::RightBottom)].rect =
                DockRect{column.x, column.y + column.height - lower, width, lower};
            regions_[static_cast<int>(DockRegion::RightTop)].rect =
                DockRect{column.x, column.y, width, column.height - lower - gap};
        } else {
            regions_[static_cast<int>(present(DockRegion::RightTop) ? DockRegion::RightTop : DockRegion::RightBottom)]
                .rect = column;
        }
    }
    if (present(DockRegion::Left)) {
        const float width = splitSize(ratios.left * main.width, main.width, gap, minimum);
        regions_[static_cast<int>(DockRegion::Left)].rect = DockRect{main.x, main.y, width, main.height};
        main.x += width + gap;
        main.width -= width + gap;
    }
    if (present(DockRegion::Bottom)) {
        const float height = splitSize(ratios.bottom * main.height, main.height, gap, minimum);
        regions_[static_cast<int>(DockRegion::Bottom)].rect =
            DockRect{main.x, main.y + main.height - height, main.width, height};
        main.height -= height + gap;
    }
    regions_[static_cast<int>(DockRegion::Centre)].rect = main;
}

void DockLayout::drawSplitters(const DockRect& area) {
    const float gap = splitterSize();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const DockRect& left = regions_[static_cast<int>(DockRegion::Left)].rect;
    const DockRect& centre = regions_[static_cast<int>(DockRegion::Centre)].rect;
    const DockRect& bottom = regions_[static_cast<int>(DockRegion::Bottom)].rect;
    const DockRect& rightTop = regions_[static_cast<int>(DockRegion::RightTop)].rect;
    const DockRect& rightBottom = regions_[static_cast<int>(DockRegion::RightBottom)].rect;
    const DockRect& rightColumn = !rightTop.empty() ? rightTop : rightBottom;

    // One splitter: a window of its own over the gap (docked windows never overlap, so none can
    // cover another whatever their order), holding a button; dragging it sets the ratio from the
    // mouse.
    auto splitter = [&](const char* id, const DockRect& rect, bool vertical, auto ratioFromMouse, float& ratio) {
        if (rect.empty()) return;
        ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
        ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        ImGui::Begin(id, nullptr, kHostFlags | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        ImGui::PopStyleVar(4);
        ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
        ImGui::InvisibleButton("##drag", ImVec2(rect.width, rect.height));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
            ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        }
        if (ImGui::IsItemActive()) {
            const float wanted = clampRatio(ratioFromMouse());
            if (wanted != ratio) {
                ratio = wanted;
                markChanged();
            }
        }
        ImGui::End();
    };

    float rightEdge = area.x + area.width;
    if (!rightColumn.empty()) {
        rightEdge = rightColumn.x - gap;
        splitter("##split_right", DockRect{rightEdge, area.y, gap, area.height}, true,
                 [&] { return (area.x + area.width - mouse.x - gap / 2) / area.width; }, ratios.right);
        if (!rightTop.empty() && !rightBottom.empty()) {
            splitter("##split_rightbottom", DockRect{rightColumn.x, rightTop.y + rightTop.height, rightColumn.width, gap},
                     false, [&] { return (area.y + area.height - mouse.y - gap / 2) / area.height; },
                     ratios.rightBottom);
        }
    }
    if (!left.empty()) {
        const float mainWidth = rightEdge - area.x;
        splitter("##split_left", DockRect{left.x + left.width, area.y, gap, area.height}, true,
                 [&] { return (mouse.x - area.x - gap / 2) / mainWidth; }, ratios.left);
    }
    if (!bottom.empty()) {
        splitter("##split_bottom", DockRect{centre.x, centre.y + centre.height, centre.width, gap}, false,
                 [&] { return (area.y + area.height - mouse.y - gap / 2) / area.height; }, ratios.bottom);
    }
}

void DockLayout::begin(const DockRect& area) {
    inFrame_ = true;
    gCurrent = this;
    area_ = area;
    openPanels_.clear();
    placeRegions(area);
    if (!windowFocusRequest_.empty() && !anyPopupOpen()) {
        ImGui::SetWindowFocus(windowFocusRequest_.c_str());
        windowFocusRequest_.clear();
    }

    drawSplitters(area);
}

bool DockLayout::beginPanel(const char* name, bool* open, DockRegion regionId, int windowFlags) {
    if (!inFrame_) {
        openPanels_.push_back(OpenPanel{true});
        return ImGui::Begin(name, open, windowFlags);
    }
    Region& region = regions_[static_cast<int>(regionId)];
    if (!contains(region.tabs, name)) {
        region.tabs.emplace_back(name);
        region.openFlags.push_back(open);
    }
    // The first panel a region ever shows is its front tab until the user picks another; a panel
    // asked for before it was drawn takes the front when it first draws.
    const bool requested = !focusRequest_.empty() && samePanel(focusRequest_, name);
    if (region.front.empty() || (requested && !samePanel(region.front, name))) {
        if (!region.front.empty()) markChanged();
        region.front = name;
        region.selectFront = true;
    } else if (samePanel(region.front, name) && region.front != name) {
        region.front = name;  // relabelled
    }
    const float stripHeight = ImGui::GetFrameHeight();
    const DockRect content{region.rect.x, region.rect.y + stripHeight, region.rect.width,
                           region.rect.height - stripHeight};
    // A panel whose region was not laid out (it had no panel last frame) shows from the next frame,
    // and a request for it waits until then.
    if (!samePanel(region.front, name) || content.empty()) {
        if (requested) focusRequestFrames_ = 2;
        openPanels_.push_back(OpenPanel{false});
        return false;
    }
    ImGui::SetNextWindowPos(ImVec2(content.x, content.y));
    ImGui::SetNextWindowSize(ImVec2(content.width, content.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const bool waitForFocus = anyPopupOpen();
    const int flags = windowFlags | kPanelFlags | (waitForFocus ? ImGuiWindowFlags_NoFocusOnAppearing : 0);
    const bool visible = ImGui::Begin(name, nullptr, flags);
    ImGui::PopStyleVar();
    if (!waitForFocus && !focusRequest_.empty() && samePanel(focusRequest_, name)) {
        ImGui::SetWindowFocus();
        focusRequest_.clear();
        focusRequestFrames_ = 0;
    }
    openPanels_.push_back(OpenPanel{true});
    return visible;
}

void DockLayout::endPanel() {
    if (openPanels_.empty()) return;
    const bool begun = openPanels_.back().begun;
    openPanels_.pop_back();
    if (begun) ImGui::End();
}

void DockLayout::drawTabStrip(int index) {
    Region& region = regions_[index];
    const float height = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(ImVec2(region.rect.x, region.rect.y));
    ImGui::SetNextWindowSize(ImVec2(region.rect.width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_TitleBg));
    const std::string id = std::string("##tabs_") + kRegionNames[index];
    ImGui::Begin(id.c_str(), nullptr, kHostFlags | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);

    // The tab bar takes a selection one frame after it is asked for, so what it shows is read back
    // only in frames that did not ask.
    const bool asked = region.selectFront;
    region.selectFront = false;
    std::string shown;
    region.tabRects.assign(region.tabs.size(), DockRect{});
    if (ImGui::BeginTabBar("##regiontabs", ImGuiTabBarFlags_FittingPolicyScroll)) {
        for (std::size_t tab = 0; tab < region.tabs.size(); ++tab) {
            const std::string& name = region.tabs[tab];
            const ImGuiTabItemFlags flags = asked && samePanel(name, region.front) ? ImGuiTabItemFlags_SetSelected : 0;
            const std::string label =
                tabTextDrawnWhole(name) ? blankLabel(tabText(name), panelKey(name).substr(3)) : name;
            if (ImGui::BeginTabItem(label.c_str(), region.openFlags[tab], flags)) {
                shown = name;
                ImGui::EndTabItem();
            }
        }
        // Where the tabs went, for clicks that automation and tests make on them. The bar places its
        // tabs by the last frame's list, so a tab new in this frame has no place yet.
        ImGuiTabBar* bar = GImGui->CurrentTabBar;
        for (std::size_t tab = 0; bar && tab < region.tabs.size(); ++tab) {
            if (!contains(region.lastTabs, region.tabs[tab])) continue;
            const ImGuiTabItem* item = ImGui::TabBarFindTabByID(bar, ImGui::GetID(region.tabs[tab].c_str()));
            if (!item || item->LastFrameVisible != ImGui::GetFrameCount()) continue;
            const DockRect rect{bar->BarRect.Min.x + item->Offset - bar->ScrollingAnim, bar->BarRect.Min.y, item->Width,
                                bar->BarRect.GetHeight()};
            region.tabRects[tab] = rect;
            if (!tabTextDrawnWhole(region.tabs[tab])) continue;
            const std::string_view text = tabText(region.tabs[tab]);
            const ImGuiStyle& style = ImGui::GetStyle();
            const float closeRoom = region.openFlags[tab] ? style.ItemInnerSpacing.x + ImGui::GetFontSize() : 0.0f;
            ImGui::PushClipRect(bar->BarRect.Min, bar->BarRect.Max, true);
            ImGui::PushClipRect(ImVec2(rect.x + style.FramePadding.x, rect.y),
                                ImVec2(rect.x + rect.width - style.FramePadding.x - closeRoom, rect.y + rect.height), true);
            drawTextWhole(ImVec2(rect.x + style.FramePadding.x, rect.y + style.FramePadding.y), text);
            ImGui::PopClipRect();
            ImGui::PopClipRect();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
    if (!asked && !shown.empty() && !samePanel(shown, region.front)) {
        region.front = shown;
        focusRequest_ = shown;
        focusRequestFrames_ = 2;
        markChanged();
    }
}

void DockLayout::end() {
    for (int index = 0; index < kDockRegionCount; ++index) {
        Region& region = regions_[index];
        if (!region.tabs.empty() && !region.rect.empty()) drawTabStrip(index);
        // The front tab went away: the region's first panel takes its place, unless the shell
        // just asked for it (it shows once it is drawn).
        if (!region.tabs.empty() && !contains(region.tabs, region.front) && !samePanel(region.front, focusRequest_)) {
            region.front = region.tabs.front();
            region.selectFront = true;
        }
        if (region.tabRects.size() != region.tabs.size()) region.tabRects.assign(region.tabs.size(), DockRect{});
        region.lastTabs = std::move(region.tabs);
        region.tabs.clear();
        region.openFlags.clear();
    }
    openPanels_.clear();
    // A request whose panel is not drawn within two frames (it was closed) is dropped; frames with
    // a popup open do not count, as the request waits for it.
    if (!anyPopupOpen() && focusRequestFrames_ > 0 && --focusRequestFrames_ == 0) focusRequest_.clear();
    inFrame_ = false;
    if (gCurrent == this) gCurrent = nullptr;
}

void DockLayout::focusPanel(const char* name) {
    int found = -1;
    for (int index = 0; index < kDockRegionCount; ++index) {
        if (contains(regions_[index].lastTabs, name)) found = index;
    }
    // Not a panel the last frame drew: a window of its own, focused now or, while a popup is open,
    // in the first frame without one; or a panel shown from now on, which takes the front and the
    // focus when it first draws.
    if (found < 0) {
        if (anyPopupOpen()) {
            windowFocusRequest_ = name;
        } else if (ImGui::GetCurrentContext()) {
            ImGui::SetWindowFocus(name);
        }
        focusRequest_ = name;
        focusRequestFrames_ = 2;
        return;
    }
    Region& region = regions_[found];
    if (!samePanel(region.front, name)) {
        region.front = name;
        markChanged();
    }
    region.selectFront = true;
    focusRequest_ = name;
    focusRequestFrames_ = 2;
}

const std::string& DockLayout::frontTab(DockRegion region) const { return regions_[static_cast<int>(region)].front; }

DockRect DockLayout::regionRect(DockRegion region) const { return regions_[static_cast<int>(region)].rect; }

DockRect DockLayout::tabRect(std::string_view name) const {
    for (const Region& region : regions_) {
        for (std::size_t tab = 0; tab < region.lastTabs.size() && tab < region.tabRects.size(); ++tab) {
            if (samePanel(region.lastTabs[tab], name)) return region.tabRects[tab];
        }
    }
    return {};
}

const std::vector<std::string>& DockLayout::tabsOf(DockRegion region) const {
    return regions_[static_cast<int>(region)].lastTabs;
}

DockLayout* DockLayout::current() { return gCurrent; }

std::string DockLayout::settingsText() const {
    std::string text = "Right=" + ratioText(ratios.right) + "\nLeft=" + ratioText(ratios.left) +
                       "\nBottom=" + ratioText(ratios.bottom) + "\nRightBottom=" + ratioText(ratios.rightBottom);
    for (int index = 0; index < kDockRegionCount; ++index) {
        if (regions_[index].front.empty()) continue;
        text += std::string("\nFront") + kRegionNames[index] + "=" + regions_[index].front;
    }
    return text;
}

void DockLayout::readSettingsLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);

    auto readRatio = [value](float& ratio) {
        float number = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
        if (result.ec == std::errc() && std::isfinite(number)) ratio = clampRatio(number);
    };
    if (key == "Right") return readRatio(ratios.right);
    if (key == "Left") return readRatio(ratios.left);
    if (key == "Bottom") return readRatio(ratios.bottom);
    if (key == "RightBottom") return readRatio(ratios.rightBottom);
    for (int index = 0; index < kDockRegionCount; ++index) {
        if (key == std::string("Front") + kRegionNames[index] && !value.empty()) {
            regions_[index].front = std::string(value);
            regions_[index].selectFront = true;
        }
    }
}

bool beginPanel(const char* name, bool* open, int windowFlags) {
    return beginPanel(name, open, homeRegionOf(name), windowFlags);
}

bool beginPanel(const char* name, bool* open, DockRegion region, int windowFlags) {
    if (DockLayout* layout = DockLayout::current()) return layout->beginPanel(name, open, region, windowFlags);
    return ImGui::Begin(name, open, windowFlags);
}

void endPanel() {
    if (DockLayout* layout = DockLayout::current()) return layout->endPanel();
    ImGui::End();
}

}  // namespace studio::ui
