// Deep copies of instance subtrees: a structural pass that creates the copies, then a property
// pass that fills them and links them up. Both walk with explicit stacks, so trees thousands of
// levels deep do not exhaust the call stack.
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/Instance.h"
#include "core/ScriptError.h"

namespace brivel {

std::shared_ptr<Instance> Instance::clone() const {
    CloneMap map;
    std::shared_ptr<Instance> copy = cloneInto(map);
    if (!copy) return nullptr;
    applyClonedProperties(map, copy);
    return copy;
}

namespace {

// A fresh instance of the source's class; null when the source is not archivable or its class
// cannot be created by name.
std::shared_ptr<Instance> makeCopy(const Instance& source) {
    if (!source.Archivable) return nullptr;
    const InstanceFactory& factory = source.classInfo().factory;
    if (!factory) return nullptr;
    return factory();
}

}  // namespace

std::shared_ptr<Instance> Instance::cloneInto(CloneMap& map) const {
    std::shared_ptr<Instance> root = makeCopy(*this);
    if (!root) return nullptr;
    map[this] = root;
    // Pre-order, children in order; a child that cannot be copied drops its whole subtree.
    std::vector<const Instance*> stack;
    auto pushChildren = [&stack](const Instance& parent) {
        auto kids = parent.children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->get());
    };
    pushChildren(*this);
    while (!stack.empty()) {
        const Instance* source = stack.back();
        stack.pop_back();
        std::shared_ptr<Instance> copy = makeCopy(*source);
        if (!copy) continue;
        map[source] = std::move(copy);
        pushChildren(*source);
    }
    return root;
}

namespace {

// The properties clone copies, per class: those with a setter, except Parent and the views of
// other properties' state.
class ClonedProperties {
public:
    const std::vector<const PropertyInfo*>& of(const ClassInfo& info) {
        auto [it, added] = byClass_.try_emplace(&info);
        if (added) {
            std::vector<const PropertyInfo*> all;
            info.collectProperties(all);
            for (const PropertyInfo* property : all) {
                if (property->setter && !property->isView && property->name != "Parent") {
                    it->second.push_back(property);
                }
            }
        }
        return it->second;
    }

private:
    std::unordered_map<const ClassInfo*, std::vector<const PropertyInfo*>> byClass_;
};

}  // namespace

void Instance::applyClonedProperties(const CloneMap& map, const std::shared_ptr<Instance>& copy) const {
    ClonedProperties cloned;
    auto fill = [&](const Instance& source, Instance& target) {
        for (const PropertyInfo* property : cloned.of(source.classInfo())) {
            Value value = property->getter(source);
            if (value.type() == ValueType::Instance) {
                const std::shared_ptr<Instance>& referenced = value.get<std::shared_ptr<Instance>>();
                if (referenced) {
                    auto it = map.find(referenced.get());
                    if (it != map.end()) value = it->second;
                }
            }
            try {
                property->setter(target, value);
            } catch (const ScriptError&) {
                // The copy keeps its default for a value its setter refuses.
            }
        }
        source.copyCloneState(target);
        target.attributes = source.attributes;
    };

    // One frame per instance whose children are being attached. The child list is taken when
    // the frame starts, so handlers that change the source tree cannot invalidate the walk.
    struct Frame {
        const Instance* source;
        std::shared_ptr<Instance> copy;
        std::vector<std::pair<std::shared_ptr<Instance>, std::shared_ptr<Instance>>> children;
        size_t next = 0;
    };
    auto start = [&map](const Instance& source, std::shared_ptr<Instance> target) {
        Frame frame{&source, std::move(target), {}, 0};
        for (const std::shared_ptr<Instance>& child : source.children()) {
            auto it = map.find(child.get());
            if (it != map.end()) frame.children.emplace_back(child, it->second);
        }
        return frame;
    };

    fill(*this, *copy);
    std::vector<Frame> stack;
    stack.push_back(start(*this, copy));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.children[parent.next].second->setParent(parent.copy);
                ++parent.next;
            }
            continue;
        }
        auto [childSource, childCopy] = top.children[top.next];
        fill(*childSource, *childCopy);
        stack.push_back(start(*childSource, std::move(childCopy)));
    }
}

}  // namespace brivel
