// The GUI frame: choice of screen GUIs, layout of their trees and the deferred write-back.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <utility>

#include "classes/Containers.h"
#include "classes/GuiBase.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/ScrollingFrame.h"
#include "classes/TextProps.h"
#include "classes/UIComponents.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "gui/GuiSystemImpl.h"

namespace brivel {

namespace {

// Deeper objects are not shown: layout and drawing recurse once per level.
constexpr int kMaxDepth = 1000;

Vec2 max(const Vec2& a, const Vec2& b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }

Vec2 declaredSize(const GuiObject& object, const Vec2& parentSize) {
    return {std::max(object.Size.x.scale * parentSize.x + object.Size.x.offset, 0.0),
            std::max(object.Size.y.scale * parentSize.y + object.Size.y.offset, 0.0)};
}

double& axis(Vec2& v, bool x) { return x ? v.x : v.y; }
double axis(const Vec2& v, bool x) { return x ? v.x : v.y; }

// HorizontalAlignment (Center 0, Left 1, Right 2) and VerticalAlignment (Center 0, Top 1,
// Bottom 2) as the fraction of the free space placed before the children.
double alignmentFactor(int32_t value) {
    return value == 1 ? 0.0 : value == 2 ? 1.0 : 0.5;
}

}  // namespace

void GuiSystem::Impl::build(int width, int height, double dt, UiDrawList& frameList) {
    time += dt;
    frameList.atlasPixels = atlas->pixels.data();
    frameList.atlasWidth = atlas->width;
    frameList.atlasHeight = atlas->height;
    hits.clear();
    modalVisible = false;
    if (width < 1 || height < 1) return;

    list = &frameList;
    drawBase.reset();
    drawAtlas = atlas.get();
    if (std::shared_ptr<const UiImage> page; sizedFaces) {
        const ui::Atlas* pageSize = nullptr;
        if (sizedFaces->page(*atlas, page, pageSize)) {
            list->useTexture(page);
            drawBase = std::move(page);
            drawAtlas = pageSize;
        }
    }
    measures.clear();
    measuredObjects.clear();
    measureCount = 0;
    float inset = 56;
    if (auto service = std::dynamic_pointer_cast<GuiService>(model.findService("GuiService"))) {
        inset = static_cast<float>(service->topInset);
    }
    for (const auto& screenGui : screenGuis()) {
        const float top = screenGui->IgnoreGuiInset ? 0.0f : inset;
        const Vec2 size{static_cast<double>(width), std::max(static_cast<double>(height) - top, 0.0)};
        writeAbs(screenGui, Vec2{0, top}, size, 0);
        Node root;
        root.size = size;
        placeChildren(root, *screenGui, size, 0, true);
        for (Node& child : root.children) drawNode(child, 0, top, nullptr, 0);
    }
    if (drawBase) list->useTexture(nullptr);  // the atlas again, for whoever draws next
    drawBase.reset();
    list = nullptr;
    // The measures hold no instance; dropping them keeps a frame's text from lingering.
    measures.clear();
    measuredObjects.clear();

    std::vector<std::function<void()>> writes = std::move(deferred);
    deferred.clear();
    for (auto& write : writes) write();
    writes.clear();

    if (source == Source::PlayerGui) updateHover();
}

std::vector<std::shared_ptr<ScreenGui>> GuiSystem::Impl::screenGuis() const {
    std::shared_ptr<Instance> container;
    if (source == Source::StarterGui) {
        container = model.findService("StarterGui");
    } else if (auto players = std::dynamic_pointer_cast<Players>(model.findService("Players"))) {
        if (auto player = players->LocalPlayer.lock()) container = firstChildOf<PlayerGui>(*player);
    }
    std::vector<std::shared_ptr<ScreenGui>> guis;
    if (!container) return guis;
    for (const auto& child : container->children()) {
        auto screenGui = std::dynamic_pointer_cast<ScreenGui>(child);
        if (screenGui && screenGui->Enabled) guis.push_back(std::move(screenGui));
    }
    std::stable_sort(guis.begin(), guis.end(),
                     [](const auto& a, const auto& b) { return a->DisplayOrder < b->DisplayOrder; });
    return guis;
}

size_t GuiSystem::Impl::MeasureKeyHash::operator()(const MeasureKey& key) const {
    const size_t h = std::hash<const void*>()(key.object);
    return h ^ (std::hash<uint64_t>()(key.x) + 0x9e3779b97f4a7c15ULL + (h << 6)) ^ (std::hash<uint64_t>()(key.y) << 1);
}

GuiSystem::Impl::Measure& GuiSystem::Impl::measure(GuiObject& object, const Vec2& declared, int depth) {
    const MeasureKey key{&object, std::bit_cast<uint64_t>(declared.x), std::bit_cast<uint64_t>(declared.y)};
    if (auto found = measures.find(key); found != measures.end()) return *found->second;
    measuredObjects.insert(&object);
    ++measureCount;
    // A tree whose sizes keep changing with every pass could need exponentially many measures:
    // past a budget proportional to its objects, automatic sizes take a single pass.
    const bool secondPassAllowed = measureCount <= 8 * measuredObjects.size() + 4096;

    auto result = std::make_unique<Measure>();
    Measure& m = *result;
    auto* scrolling = dynamic_cast<ScrollingFrame*>(&object);
    auto* textProps = dynamic_cast<TextProps*>(&object);
    const auto padding = firstChildOf<UIPadding>(object);
    const int32_t automatic = object.AutomaticSize;
    Vec2 size = declared;
    Node scratchNode;
    for (int pass = 0; pass < 2; ++pass) {
        float left = 0, top = 0, right = 0, bottom = 0;
        if (padding) {
            left = static_cast<float>(padding->PaddingLeft.scale * size.x + padding->PaddingLeft.offset);
            right = static_cast<float>(padding->PaddingRight.scale * size.x + padding->PaddingRight.offset);
            top = static_cast<float>(padding->PaddingTop.scale * size.y + padding->PaddingTop.offset);
            bottom = static_cast<float>(padding->PaddingBottom.scale * size.y + padding->PaddingBottom.offset);
        }
        m.padding = {left, top, right, bottom};
        const Vec2 inner{size.x - (left + right), size.y - (top + bottom)};
        const Vec2 innerClamped = max(inner, Vec2{0, 0});
        if (textProps) {
            const bool allowWrap = !((automatic == 1 || automatic == 3) && inner.x <= 0);
            m.text = layoutText(*textProps, displayText(object, *textProps, nullptr), static_cast<float>(innerClamped.x),
                                static_cast<float>(innerClamped.y), allowWrap);
        }
        Vec2 extent;
        if (scrolling) {
            Vec2 canvas{scrolling->CanvasSize.x.scale * innerClamped.x + scrolling->CanvasSize.x.offset,
                        scrolling->CanvasSize.y.scale * innerClamped.y + scrolling->CanvasSize.y.offset};
            m.childArea = canvas;
            extent = placeChildren(scratchNode, object, canvas, depth, false);
            const int32_t canvasAutomatic = scrolling->AutomaticCanvasSize;
            if (canvasAutomatic == 1 || canvasAutomatic == 3) canvas.x = std::max(canvas.x, extent.x);
            if (canvasAutomatic == 2 || canvasAutomatic == 3) canvas.y = std::max(canvas.y, extent.y);
            m.contentSize = canvas;
        } else {
            m.childArea = innerClamped;
            extent = placeChildren(scratchNode, object, innerClamped, depth, false);
            m.contentSize = innerClamped;
        }
        m.size = size;

        if (automatic != 1 && automatic != 2 && automatic != 3) break;
        Vec2 content = extent;
        if (textProps) content = max(content, m.text.size);
        const double width = automatic == 1 || automatic == 3 ? std::max(left + content.x + right, declared.x) : size.x;
        const double height = automatic == 2 || automatic == 3 ? std::max(top + content.y + bottom, declared.y) : size.y;
        if (Vec2{width, height} == size) break;
        size = {width, height};
        // After the second pass the new size stands; its children stay as that pass laid them out.
        if (pass == 1 || !secondPassAllowed) {
            m.size = size;
            break;
        }
    }
    return *measures.emplace(key, std::move(result)).first->second;
}

Vec2 GuiSystem::Impl::placeChildren(Node& node, const Instance& parent, const Vec2& size, int depth, bool arrange) {
    node.children.clear();
    if (depth >= kMaxDepth) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            Log::write(LogLevel::Warn, "Gui", "GUI objects nested deeper than 1000 levels are not shown");
        }
        return {};
    }
    // One walk finds the visible GUI objects and the first list layout.
    std::shared_ptr<UIListLayout> listLayout;
    node.children.reserve(parent.children().size());
    for (const auto& child : parent.children()) {
        auto* object = dynamic_cast<GuiObject*>(child.get());
        if (!object) {
            if (!listLayout) listLayout = std::dynamic_pointer_cast<UIListLayout>(child);
            continue;
        }
        if (!object->Visible) continue;
        Node& added = node.children.emplace_back();
        added.object = std::static_pointer_cast<GuiObject>(child);
        if (arrange) {
            layoutNode(added, size, depth + 1);
        } else {
            added.size = measure(*object, declaredSize(*object, size), depth + 1).size;
        }
    }

    Vec2 extent;
    if (listLayout) {
        std::vector<Node*> order;
        for (Node& child : node.children) order.push_back(&child);
        if (listLayout->SortOrder == 0) {
            std::stable_sort(order.begin(), order.end(), [](Node* a, Node* b) { return a->object->Name < b->object->Name; });
        } else if (listLayout->SortOrder == 2) {
            std::stable_sort(order.begin(), order.end(),
                             [](Node* a, Node* b) { return a->object->LayoutOrder < b->object->LayoutOrder; });
        }
        const bool horizontal = listLayout->FillDirection == 0;
        const bool main = horizontal;  // the main axis is x for a horizontal fill
        const double gap = listLayout->Padding.scale * axis(size, main) + listLayout->Padding.offset;
        double total = 0, crossMax = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            total += axis(order[i]->size, main) + (i > 0 ? gap : 0.0);
            crossMax = std::max(crossMax, axis(order[i]->size, !main));
        }
        const double mainFactor = horizontal ? alignmentFactor(listLayout->HorizontalAlignment)
                                             : alignmentFactor(listLayout->VerticalAlignment);
        const double crossFactor = horizontal ? alignmentFactor(listLayout->VerticalAlignment)
                                              : alignmentFactor(listLayout->HorizontalAlignment);
        double cursor = std::max(axis(size, main) - total, 0.0) * mainFactor;
        for (Node* child : order) {
            axis(child->position, main) = cursor;
            axis(child->position, !main) = (axis(size, !main) - axis(child->size, !main)) * crossFactor;
            cursor += axis(child->size, main) + gap;
        }
        extent = horizontal ? Vec2{total, crossMax} : Vec2{crossMax, total};
        if (arrange && source == Source::PlayerGui) deferAbs(listLayout, extent);
    } else {
        for (Node& child : node.children) {
            const GuiObject& object = *child.object;
            child.position = {object.Position.x.scale * size.x + object.Position.x.offset - object.AnchorPoint.x * child.size.x,
                              object.Position.y.scale * size.y + object.Position.y.offset - object.AnchorPoint.y * child.size.y};
            extent = max(extent, child.position + child.size);
        }
    }
    if (!arrange) return extent;

    const auto byZIndex = [](const Node& a, const Node& b) { return a.object->ZIndex < b.object->ZIndex; };
    if (!std::is_sorted(node.children.begin(), node.children.end(), byZIndex)) {
        std::stable_sort(node.children.begin(), node.children.end(), byZIndex);
    }
    return extent;
}

void GuiSystem::Impl::layoutNode(Node& node, const Vec2& parentSize, int depth) {
    GuiObject& object = *node.object;
    Measure& m = measure(object, declaredSize(object, parentSize), depth);
    node.size = m.size;
    node.padding = m.padding;
    node.contentSize = m.contentSize;
    node.scrolling = dynamic_cast<ScrollingFrame*>(&object);
    node.textProps = dynamic_cast<TextProps*>(&object);
    node.hasText = node.textProps != nullptr;
    // Each object is laid out once a frame, so its measure's text can be handed over.
    node.text = std::move(m.text);
    if (node.textProps && source == Source::PlayerGui) {
        deferred.push_back([weak = std::weak_ptr<GuiObject>(node.object), bounds = node.text.size] {
            auto held = weak.lock();
            auto* props = dynamic_cast<TextProps*>(held.get());
            if (!props || props->TextBounds == bounds) return;
            props->TextBounds = bounds;
            held->firePropertyChanged("TextBounds");
        });
    }
    placeChildren(node, object, m.childArea, depth, true);

    if (node.scrolling && source == Source::PlayerGui) {
        deferred.push_back([weak = std::weak_ptr<GuiObject>(node.object), canvas = node.contentSize, window = node.size] {
            auto held = std::dynamic_pointer_cast<ScrollingFrame>(weak.lock());
            if (!held) return;
            if (held->AbsoluteCanvasSize != canvas) {
                held->AbsoluteCanvasSize = canvas;
                held->firePropertyChanged("AbsoluteCanvasSize");
            }
            if (held->AbsoluteWindowSize != window) {
                held->AbsoluteWindowSize = window;
                held->firePropertyChanged("AbsoluteWindowSize");
            }
            const Vec2 range = max(held->AbsoluteCanvasSize - held->AbsoluteWindowSize, Vec2{0, 0});
            const Vec2 clamped{std::clamp(held->CanvasPosition.x, 0.0, range.x), std::clamp(held->CanvasPosition.y, 0.0, range.y)};
            if (clamped != held->CanvasPosition) held->setProperty("CanvasPosition", Value(clamped));
        });
    }
}

void GuiSystem::Impl::writeAbs(const std::shared_ptr<GuiBase2d>& object, Vec2 position, Vec2 size, double rotation) {
    if (source != Source::PlayerGui) return;
    deferred.push_back([object, position, size, rotation] {
        if (object->AbsolutePosition != position) {
            object->AbsolutePosition = position;
            object->firePropertyChanged("AbsolutePosition");
        }
        if (object->AbsoluteSize != size) {
            object->AbsoluteSize = size;
            object->firePropertyChanged("AbsoluteSize");
        }
        if (object->AbsoluteRotation != rotation) {
            object->AbsoluteRotation = rotation;
            object->firePropertyChanged("AbsoluteRotation");
        }
    });
}

void GuiSystem::Impl::deferAbs(const std::shared_ptr<UIListLayout>& layout, Vec2 contentSize) {
    deferred.push_back([layout, contentSize] {
        if (layout->AbsoluteContentSize == contentSize) return;
        layout->AbsoluteContentSize = contentSize;
        layout->firePropertyChanged("AbsoluteContentSize");
    });
}

}  // namespace brivel
