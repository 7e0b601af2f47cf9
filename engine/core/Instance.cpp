#include "core/Instance.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/ClassRegistry.h"
#include "core/InstanceSearch.h"
#include "core/ScriptError.h"

namespace brivel {

namespace {

// A shared reference to an instance seen through a parent link; null when it is not (or no
// longer) owned by a shared_ptr.
std::shared_ptr<Instance> share(Instance* instance) {
    return instance ? instance->weak_from_this().lock() : nullptr;
}

// `start` and every instance above it, as shared references, so that handlers freeing part of
// the chain cannot leave the caller walking freed memory.
std::vector<std::shared_ptr<Instance>> chainFrom(Instance* start) {
    std::vector<std::shared_ptr<Instance>> chain;
    for (Instance* a = start; a; a = a->parentRaw()) {
        std::shared_ptr<Instance> held = share(a);
        if (!held) break;
        chain.push_back(std::move(held));
    }
    return chain;
}

// The instance and its descendants, pre-order with children in order, as shared references.
std::vector<std::shared_ptr<Instance>> subtreeOf(const std::shared_ptr<Instance>& root) {
    std::vector<std::shared_ptr<Instance>> out;
    std::vector<const std::shared_ptr<Instance>*> stack{&root};
    while (!stack.empty()) {
        const std::shared_ptr<Instance>& node = *stack.back();
        stack.pop_back();
        out.push_back(node);
        auto kids = node->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&*it);
    }
    return out;
}

// Grows whenever an instance is attached under a parent: ancestors are gained only then.
std::atomic<uint64_t> attachments{0};

// Changes whenever an instance may have gained an ancestor or a signal a slot.
uint64_t watchStamp() { return Signal::additions() + attachments.load(std::memory_order_relaxed) + 1; }

// True when some instance from `start` up has a slot on its `signal`.
bool chainHasSlots(const Instance* start, Signal Instance::*signal) {
    for (const Instance* a = start; a; a = a->parentRaw()) {
        if (!(a->*signal).empty()) return true;
    }
    return false;
}

void fireOne(Signal& signal, Value argument) {
    if (signal.empty()) return;
    signal.fire({std::move(argument)});
}

}  // namespace

Instance::Instance(const char* className) : Name(className) {
    classInfo_ = ClassRegistry::find(className);
    if (!classInfo_) throw std::logic_error(std::string("Class not registered: ") + className);
}

Instance::~Instance() {
    // Release the subtree iteratively: a child about to die with this instance hands its own
    // children to the work list first, so no destructor recurses into the next level.
    std::vector<std::shared_ptr<Instance>> pending;
    auto adopt = [&pending](Instance& from) {
        for (size_t i = from.childBegin_; i < from.children_.size(); ++i) {
            auto& child = from.children_[i];
            if (child->parentRaw_ == &from) child->parentRaw_ = nullptr;
            pending.push_back(std::move(child));
        }
        from.children_.clear();
        from.childBegin_ = 0;
    };
    adopt(*this);
    while (!pending.empty()) {
        std::shared_ptr<Instance> child = std::move(pending.back());
        pending.pop_back();
        if (child.use_count() == 1) adopt(*child);
    }
}

const std::string& Instance::className() const { return classInfo_->name; }

std::shared_ptr<Instance> Instance::parent() const { return share(parentRaw_); }

bool Instance::isGameRoot() const { return classInfo_->name == "DataModel"; }

void Instance::setName(const std::string& name) {
    if (name == Name) return;
    Name = name;
    firePropertyChanged("Name");
}

void Instance::checkNewParent(const Instance* target) const {
    if (!target) return;
    for (const Instance* a = target->parentRaw_; a; a = a->parentRaw_) {
        if (a == this) {
            throw ScriptError("Attempt to set parent of " + getFullName() + " to " + target->getFullName() +
                              " would result in circular reference");
        }
    }
    if (target->destroyed_) throw ScriptError("The Parent property of " + getFullName() + " is locked");
}

void Instance::setParent(const std::shared_ptr<Instance>& newParent) {
    Instance* target = newParent.get();
    if (target == parentRaw_) return;
    // An instance being destroyed is locked from the start: a handler putting it back would
    // leave a destroyed instance in the tree.
    if (destroyed_ || destroying_ || parentLocked) {
        throw ScriptError("The Parent property of " + getFullName() + " is locked, current parent: " +
                          (parentRaw_ ? parentRaw_->Name : std::string("NULL")) + ", new parent " +
                          (target ? target->Name : std::string("NULL")));
    }
    if (target == this) throw ScriptError("Attempt to set " + getFullName() + " as its own parent");
    checkNewParent(target);
    changeParent(newParent);
}

void Instance::changeParent(const std::shared_ptr<Instance>& newParent) {
    Instance* const target = newParent.get();
    std::shared_ptr<Instance> self = shared_from_this();
    std::shared_ptr<Instance> parentHeld = newParent;  // the caller's pointer may change under handlers
    std::vector<std::shared_ptr<Instance>> subtree = subtreeOf(self);

    Instance* const oldParentRaw = parentRaw_;
    std::shared_ptr<Instance> oldParent = share(oldParentRaw);
    if (oldParent && !oldParent->removalUnwatched()) {
        for (const auto& ancestor : chainFrom(oldParent.get())) {
            // With no slot at the start of this ancestor's turn no handler can run before its
            // turn ends, so skipping it is exact.
            if (ancestor->DescendantRemoving.empty()) continue;
            for (const auto& d : subtree) {
                if (d == self || !d->destroyed_) fireOne(ancestor->DescendantRemoving, Value(d));
            }
        }
    }
    // A DescendantRemoving handler that moved or destroyed this instance has already done a
    // complete move of its own; carrying on would leave it in two child lists, or put a
    // destroyed instance back into the tree.
    if (parentRaw_ != oldParentRaw) return;
    // Those handlers may also have destroyed the new parent or moved it below this instance;
    // nothing has changed yet, so the move is refused as it would have been at the start.
    checkNewParent(target);
    if (oldParent) oldParent->removeChild(this);

    parentRaw_ = target;
    if (target) {
        target->children_.push_back(self);
        attachments.fetch_add(1, std::memory_order_relaxed);
    }

    std::vector<Value> ancestryArgs;  // built on first use
    for (const auto& d : subtree) {
        d->onAncestryChanged();
        if (!d->AncestryChanged.empty()) {
            if (ancestryArgs.empty()) ancestryArgs = {Value(self), target ? Value(parentHeld) : Value()};
            d->AncestryChanged.fire(ancestryArgs);
        }
    }

    if (oldParent) fireOne(oldParent->ChildRemoved, Value(self));

    if (target) {
        fireOne(parentHeld->ChildAdded, Value(self));
        const bool watched = chainHasSlots(parentHeld.get(), &Instance::DescendantAdded);
        for (const auto& ancestor : watched ? chainFrom(parentHeld.get()) : std::vector<std::shared_ptr<Instance>>{}) {
            if (ancestor->DescendantAdded.empty()) continue;
            for (const auto& d : subtree) {
                // A descendant that a handler took out of the tree meanwhile is left out.
                if (d == self || d->parentRaw_) fireOne(ancestor->DescendantAdded, Value(d));
            }
        }
    }

    firePropertyChanged("Parent");
}

// True when neither this instance nor any above it has a DescendantRemoving slot. The answer is
// remembered along the chain until a slot is added anywhere or an instance is attached
// anywhere, so that taking the leaves of a deep tree out one by one does not walk the whole
// chain each time.
bool Instance::removalUnwatched() {
    const uint64_t now = watchStamp();
    for (const Instance* a = this; a; a = a->parentRaw_) {
        if (a->removalUnwatchedAt_ == now) break;
        if (!a->DescendantRemoving.empty()) return false;
    }
    for (Instance* a = this; a && a->removalUnwatchedAt_ != now; a = a->parentRaw_) a->removalUnwatchedAt_ = now;
    return true;
}

void Instance::removeChild(const Instance* child) {
    if (childBegin_ == children_.size()) return;
    if (children_[childBegin_].get() == child) {
        children_[childBegin_].reset();
        ++childBegin_;
        if (childBegin_ == children_.size()) {
            children_.clear();
            childBegin_ = 0;
        } else if (childBegin_ >= 16 && childBegin_ * 2 >= children_.size()) {
            // Compact once the vacated front outweighs the rest: amortised O(1) per removal.
            children_.erase(children_.begin(), children_.begin() + static_cast<std::ptrdiff_t>(childBegin_));
            childBegin_ = 0;
        }
        return;
    }
    if (children_.back().get() == child) {
        children_.pop_back();
        return;
    }
    auto first = children_.begin() + static_cast<std::ptrdiff_t>(childBegin_);
    auto it = std::find_if(first, children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it != children_.end()) children_.erase(it);
}

std::string Instance::getFullName() const {
    std::vector<const Instance*> chain;
    for (const Instance* a = this; a && !a->isGameRoot(); a = a->parentRaw_) chain.push_back(a);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out += '.';
        out += (*it)->Name;
    }
    return out;
}

bool Instance::isDescendantOf(const Instance* ancestor) const {
    if (!ancestor) return false;
    for (const Instance* a = parentRaw_; a; a = a->parentRaw_) {
        if (a == ancestor) return true;
    }
    return false;
}

std::shared_ptr<Instance> Instance::findFirstChild(std::string_view name, bool recursive) const {
    return searchChildren(*this, recursive, nameMatches(name));
}

std::shared_ptr<Instance> Instance::findFirstChildOfClass(std::string_view className) const {
    return searchChildren(*this, false, classMatches(className));
}

std::shared_ptr<Instance> Instance::findFirstChildWhichIsA(std::string_view className, bool recursive) const {
    return searchChildren(*this, recursive,
                          baseMatches(className));
}

std::shared_ptr<Instance> Instance::findFirstAncestor(std::string_view name) const {
    return searchAncestors(*this, nameMatches(name));
}

std::shared_ptr<Instance> Instance::findFirstAncestorOfClass(std::string_view className) const {
    return searchAncestors(*this, classMatches(className));
}

std::shared_ptr<Instance> Instance::findFirstAncestorWhichIsA(std::string_view className) const {
    return searchAncestors(*this, baseMatches(className));
}

std::vector<std::shared_ptr<Instance>> Instance::getDescendants() const {
    std::vector<std::shared_ptr<Instance>> result;
    std::vector<const Instance*> stack{this};
    while (!stack.empty()) {
        const Instance* node = stack.back();
        stack.pop_back();
        auto kids = node->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) result.push_back(*it);
        for (const auto& child : kids) stack.push_back(child.get());
    }
    return result;
}

void Instance::collectSubtree(std::vector<Instance*>& out) {
    std::vector<Instance*> stack{this};
    while (!stack.empty()) {
        Instance* node = stack.back();
        stack.pop_back();
        out.push_back(node);
        auto kids = node->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->get());
    }
}

void Instance::destroy() {
    if (destroyed_ || destroying_) return;
    // The recursive order, kept on an explicit stack: Destroying fires on the way down, each
    // instance leaves its parent on the way up, after all its children.
    struct Frame {
        std::shared_ptr<Instance> node;
        std::vector<std::shared_ptr<Instance>> children;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    std::shared_ptr<Instance> finishing;  // off the stack while it leaves its parent
    auto enter = [&stack](std::shared_ptr<Instance> node) {
        if (node->destroyed_ || node->destroying_) return;
        node->destroying_ = true;
        stack.push_back({node, {}, 0});
        if (!node->Destroying.empty()) node->Destroying.fire({});
        // The children as they are once Destroying has run; only this loop pushes to `stack`.
        auto kids = node->children();
        stack.back().children.assign(kids.begin(), kids.end());
    };
    try {
        enter(shared_from_this());
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.children.size()) {
                std::shared_ptr<Instance> child = top.children[top.next++];
                enter(std::move(child));
                continue;
            }
            finishing = std::move(top.node);
            stack.pop_back();
            finishing->finishDestroy();
            finishing.reset();
        }
    } catch (...) {
        // A handler threw: what is not finished can be destroyed again later.
        if (finishing) finishing->destroying_ = false;
        for (Frame& frame : stack) {
            if (frame.node) frame.node->destroying_ = false;
        }
        throw;
    }
}

void Instance::finishDestroy() {
    // Leaves the parent past the lock; the handlers of the move still find it locked.
    if (parentRaw_) changeParent(nullptr);
    parentLocked = true;
    destroyed_ = true;
    destroying_ = false;
    disconnectAllSignals();
}

void Instance::disconnectAllSignals() {
    for (Signal* signal : {&Changed, &ChildAdded, &ChildRemoved, &DescendantAdded, &DescendantRemoving,
                           &AncestryChanged, &Destroying, &AttributeChanged}) {
        signal->disconnectAll();
    }
    for (auto& entry : propertySignals_) entry.second.disconnectAll();
    for (auto& entry : attributeSignals_) entry.second.disconnectAll();
    // The events each class adds (Died, Touched, ...) go silent too; Instance's own are above.
    for (const ClassInfo* info = classInfo_; info && info->base; info = info->base) {
        for (const EventInfo& event : info->events) event.accessor(*this).disconnectAll();
    }
}

void Instance::clearAllChildren() {
    auto kids = children();
    std::vector<std::shared_ptr<Instance>> copy(kids.begin(), kids.end());
    for (const auto& child : copy) child->destroy();
}

void Instance::firePropertyChanged(const std::string& name) {
    if (destroyed_) return;
    if (!propertySignals_.empty()) {
        auto it = propertySignals_.find(name);
        if (it != propertySignals_.end()) it->second.fire({});
    }
    fireChangedSignal(name);
}

void Instance::fireChangedSignal(const std::string& name) {
    // Checked before the name is copied into a value, so an unwatched change allocates nothing.
    if (!Changed.empty()) Changed.fire({Value(name)});
}

Signal* Instance::propertyChangedSignal(const std::string& name) {
    return &propertySignals_.try_emplace(name).first->second;
}

}  // namespace brivel
