#pragma once
// The private state of the GUI system, shared by its layout, text, drawing and input parts.

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "gui/Atlas.h"
#include "gui/GuiSystem.h"
#include "gui/SizedFaces.h"
#include "gui/TextLayout.h"
#include "gui/UiDrawList.h"

namespace brivel {

class DataModel;
class GuiBase2d;
class GuiObject;
class ScreenGui;
class ScrollingFrame;
class TextBox;
class TextProps;
class UIListLayout;

// The first child of that class (or a class derived from it), or null: only the first
// UIPadding, UIListLayout, UICorner or UIStroke of an object counts.
template <typename T>
std::shared_ptr<T> firstChildOf(const Instance& parent) {
    for (const auto& child : parent.children()) {
        if (auto typed = std::dynamic_pointer_cast<T>(child)) return typed;
    }
    return nullptr;
}

struct GuiSystem::Impl {
    struct Rect {
        float x = 0, y = 0, w = 0, h = 0;
    };

    struct Hit {
        std::weak_ptr<GuiObject> object;
        Rect rect;  // the part of the object's rectangle visible inside its clip
    };

    // One visible object of the frame's layout tree.
    struct Node {
        std::shared_ptr<GuiObject> object;  // null for a screen GUI's root
        Vec2 size;
        Vec2 position;                      // relative to the parent's content origin
        std::array<float, 4> padding{};     // left, top, right, bottom
        Vec2 contentSize;
        bool hasText = false;
        TextLayout text;
        std::vector<Node> children;         // in drawing order
        TextProps* textProps = nullptr;     // the object's text block, when it has one
        ScrollingFrame* scrolling = nullptr;  // the object as a scrolling frame, when it is one
    };

    // One object's layout for one declared size (from Size and the parent's size): its final
    // size and what its last pass laid out in. Made once per object and declared size per frame.
    struct Measure {
        Vec2 size;                       // the final size
        std::array<float, 4> padding{};  // left, top, right, bottom, of the last pass
        Vec2 childArea;                  // where the children were placed: inner size or canvas
        Vec2 contentSize;                // inner size, or the (grown) canvas of a scrolling frame
        TextLayout text;
    };
    struct MeasureKey {
        const GuiObject* object;
        uint64_t x, y;  // the declared size's bits, so that equal sizes (NaN too) meet
        bool operator==(const MeasureKey&) const = default;
    };
    struct MeasureKeyHash {
        size_t operator()(const MeasureKey& key) const;
    };

    Impl(DataModel& model, Source source);

    DataModel& model;
    Source source;
    std::shared_ptr<const ui::Atlas> atlas;
    std::unique_ptr<ui::Atlas> ownAtlas;
    std::vector<Hit> hits;
    std::set<GuiObject*> hoverSet;
    std::vector<std::weak_ptr<GuiObject>> hoverList;
    std::array<std::weak_ptr<GuiObject>, 3> pressed;
    std::array<bool, 3> pressConsumed{};
    Vec2 mousePosition{-1, -1};
    bool modalVisible = false;
    double time = 0;
    std::vector<std::function<void()>> deferred;
    std::map<std::string, std::shared_ptr<const UiImage>> images;
    std::set<std::string> failedImages;
    // An image being fetched and decoded on the asset workers; `done` is set last.
    struct ImageFetch {
        std::shared_ptr<const UiImage> image;
        std::string problem;  // the warning to log when there is no image
        std::atomic<bool> done{false};
    };
    std::map<std::string, std::shared_ptr<ImageFetch>> pendingImages;
    UiDrawList* list = nullptr;
    UiDrawList scratch;
    // Text faces of the sizes the atlas does not bake, made on first use (layout is const).
    mutable std::unique_ptr<ui::SizedFaces> sizedFaces;
    // What the frame draws shapes and text from while `build` runs: the atlas (no image), or the
    // page of the sized faces, which holds a copy of the atlas.
    std::shared_ptr<const UiImage> drawBase;
    const ui::Atlas* drawAtlas = nullptr;
    // The frame's measures, and how many were made; emptied when the frame's layout begins.
    std::unordered_map<MeasureKey, std::unique_ptr<Measure>, MeasureKeyHash> measures;
    size_t measureCount = 0;
    std::unordered_set<const GuiObject*> measuredObjects;

    // Frame and layout.
    void build(int width, int height, double dt, UiDrawList& frameList);
    std::vector<std::shared_ptr<ScreenGui>> screenGuis() const;
    // The layout of one object at its declared size, from the frame's measures or made now
    // (AutomaticSize runs at most two passes; children are measured, not yet placed).
    Measure& measure(GuiObject& object, const Vec2& declared, int depth);
    // The sizes of the visible children of `parent` in `area`, placed by its list layout or
    // freely; returns their extent. Arranging (`arrange`) also lays out each child's subtree and
    // queues the write-back.
    Vec2 placeChildren(Node& node, const Instance& parent, const Vec2& area, int depth, bool arrange);
    // Lays out one object's subtree in the size it finally has.
    void layoutNode(Node& node, const Vec2& parentSize, int depth);
    void writeAbs(const std::shared_ptr<GuiBase2d>& object, Vec2 position, Vec2 size, double rotation);
    void deferAbs(const std::shared_ptr<UIListLayout>& layout, Vec2 contentSize);

    // Text.
    std::string displayText(GuiObject& object, const TextProps& props, bool* placeholder) const;
    // Whether the object is a text box showing its placeholder (displayText without the copy).
    bool showsPlaceholder(GuiObject& object) const;
    TextLayout layoutText(const TextProps& props, const std::string& text, float maxWidth, float maxHeight,
                          bool allowWrap) const;
    TextLayout measureText(const TextProps& props, const std::string& text, double textSize, float maxWidth,
                           bool allowWrap) const;

    // Drawing.
    void drawNode(Node& node, float originX, float originY, const Rect* clip, double parentRotation);
    void flush(const Rect* clip);
    std::shared_ptr<const UiImage> loadImage(const std::string& contentId);

    // Input.
    std::vector<std::shared_ptr<GuiObject>> objectsAt(double x, double y) const;
    void updateHover();
    void setText(TextBox& box, const std::string& text);
    // The focused box when this system shows the player's GUI; never creates the GuiService.
    std::shared_ptr<TextBox> focusedBox() const;
};

}  // namespace brivel
