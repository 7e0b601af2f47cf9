#pragma once
// The searches of the instance tree, for Instance's find methods and for callers that count the
// instances a search looks at: `matches` is called once for each, in order.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Instance.h"

namespace brivel {

// What the find methods match: the name, the exact class, the class or one of its bases.
inline auto nameMatches(std::string_view name) {
    return [name](const Instance& i) { return i.Name == name; };
}
inline auto classMatches(std::string_view className) {
    return [className](const Instance& i) { return i.className() == className; };
}
inline auto baseMatches(std::string_view className) {
    return [className](const Instance& i) { return i.classInfo().isA(className); };
}

// First match of `matches` among the direct children of `root`; with `recursive`, then each
// child's search in order (each level scanned whole before descending), without recursion.
template <class Match>
std::shared_ptr<Instance> searchChildren(const Instance& root, bool recursive, const Match& matches) {
    for (const auto& child : root.children()) {
        if (matches(*child)) return child;
    }
    if (!recursive) return nullptr;
    struct Frame {
        const Instance* node;
        std::size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto kids = frame.node->children();
        if (frame.next >= kids.size()) {
            stack.pop_back();
            continue;
        }
        const Instance* child = kids[frame.next++].get();
        for (const auto& grandchild : child->children()) {
            if (matches(*grandchild)) return grandchild;
        }
        stack.push_back({child, 0});
    }
    return nullptr;
}

// The nearest ancestor (not `start` itself) that `matches`.
template <class Match>
std::shared_ptr<Instance> searchAncestors(const Instance& start, const Match& matches) {
    for (Instance* a = start.parentRaw(); a; a = a->parentRaw()) {
        if (matches(*a)) return a->shared_from_this();
    }
    return nullptr;
}

}  // namespace brivel
