#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Signal.h"
#include "core/Value.h"

namespace brivel {

class ClassInfo;
class DataModel;

// A node of the game tree. Always owned through std::shared_ptr: a parent owns its children, a
// child refers to its parent without owning it. Game thread only; event handlers run inside the
// call that changes the tree.
class Instance : public std::enable_shared_from_this<Instance> {
public:
    // Names the instance after its class and binds the class record. Throws std::logic_error
    // "Class not registered: <name>" when the catalogue has no such class.
    explicit Instance(const char* className);
    // Disconnects the signals and releases the children without firing anything; a child held
    // elsewhere survives with no parent. Deep trees are released without deep recursion.
    virtual ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Built-in events, in registration order.
    Signal Changed;             // (property name)
    Signal ChildAdded;          // (child)
    Signal ChildRemoved;        // (child)
    Signal DescendantAdded;     // (descendant)
    Signal DescendantRemoving;  // (descendant)
    Signal AncestryChanged;     // (moved instance, its new parent or nil)
    Signal Destroying;          // ()
    Signal AttributeChanged;    // (attribute name)

    std::string Name;
    bool Archivable = true;     // only archivable instances are cloned
    bool parentLocked = false;  // while set, the parent cannot change
    uint32_t netId = 0;         // replication id; 0 for none
    std::map<std::string, Value, std::less<>> attributes;

    const ClassInfo& classInfo() const { return *classInfo_; }
    const std::string& className() const;
    // The parent, or null.
    std::shared_ptr<Instance> parent() const;
    // The parent without taking a share; null when there is none.
    Instance* parentRaw() const { return parentRaw_; }
    // The children in the order they were added. Invalidated by any change of the child list.
    std::span<const std::shared_ptr<Instance>> children() const {
        return {children_.data() + childBegin_, children_.size() - childBegin_};
    }
    bool isDestroyed() const { return destroyed_; }

    // Stores the name and fires its change when it differs.
    void setName(const std::string& name);
    // Moves this instance under `parent` (null: out of the tree), firing DescendantRemoving,
    // AncestryChanged, ChildRemoved, ChildAdded, DescendantAdded and the change of "Parent".
    // Throws ScriptError (nothing changed) for a locked, destroyed or being destroyed instance,
    // its own parent,
    // a circular reference or a destroyed parent; std::bad_weak_ptr when not owned by a
    // shared_ptr.
    void setParent(const std::shared_ptr<Instance>& parent);

    // Names from the topmost ancestor below the data model down to this one, joined by ".".
    std::string getFullName() const;
    // The root of the tree when it is a data model, else null.
    DataModel* dataModel() const;
    // True when `ancestor` is above this instance (never for itself or null).
    bool isDescendantOf(const Instance* ancestor) const;

    // The first child with that name; with `recursive`, each level is scanned whole before the
    // search descends into the children in order. Null when none.
    std::shared_ptr<Instance> findFirstChild(std::string_view name, bool recursive = false) const;
    // The first direct child whose class is exactly `className`.
    std::shared_ptr<Instance> findFirstChildOfClass(std::string_view className) const;
    // As findFirstChild, matching children whose class is or derives from `className`.
    std::shared_ptr<Instance> findFirstChildWhichIsA(std::string_view className, bool recursive = false) const;
    // The nearest ancestor (not this instance) with that name / exact class / class or base.
    std::shared_ptr<Instance> findFirstAncestor(std::string_view name) const;
    std::shared_ptr<Instance> findFirstAncestorOfClass(std::string_view className) const;
    std::shared_ptr<Instance> findFirstAncestorWhichIsA(std::string_view className) const;

    // Every descendant: each instance's children are listed last to first, and the last child's
    // subtree is visited first.
    std::vector<std::shared_ptr<Instance>> getDescendants() const;
    // Appends this instance and its descendants, pre-order, children in order.
    void collectSubtree(std::vector<Instance*>& out);

    // Fires Destroying top-down, destroys the children, leaves the parent, then marks the
    // instance destroyed and disconnects all its signals. Each instance's parent is locked from
    // the moment its destroy begins. Does nothing when already destroyed or being destroyed.
    void destroy();
    // Destroys every child, first to last.
    void clearAllChildren();
    // Disconnects every handler of every signal of this instance: the built-in events, the
    // events its class registers, and its property and attribute change signals.
    void disconnectAllSignals();

    // Fires the property's own change signal (when one was requested), then fireChangedSignal.
    // Does nothing on a destroyed instance.
    void firePropertyChanged(const std::string& name);
    // Fires Changed with the property's name.
    virtual void fireChangedSignal(const std::string& name);
    // The change signal of one property, made on first request; never null.
    Signal* propertyChangedSignal(const std::string& name);

    // The value of the property found first along the class chain. Throws ScriptError "<name>
    // is not a valid member of <class> \"<full name>\"" when there is none.
    Value getProperty(std::string_view name) const;
    // Converts `value` to the property's type and calls its setter, which decides whether
    // anything changes and fires. Throws ScriptError for an unknown property, a read-only one
    // ("Unable to assign property <name>. Property is read only", before any conversion) and a
    // value that does not convert. Does not check scriptReadOnly.
    void setProperty(std::string_view name, const Value& value);
    // The signal of the event found first along the class chain, or null.
    Signal* findEvent(std::string_view name);

    // The attribute's value, or nil when it has none.
    Value getAttribute(const std::string& name) const;
    // Stores the attribute (nil removes it), then fires its own change signal and
    // AttributeChanged(name), unless it already holds an equal value. Throws ScriptError
    // "Attribute type not supported: Instance" (or "table"), changing nothing.
    void setAttribute(const std::string& name, const Value& value);
    // The change signal of one attribute, made on first request; never null.
    Signal* attributeChangedSignal(const std::string& name);

    // Source instance to its copy, for one clone.
    using CloneMap = std::map<const Instance*, std::shared_ptr<Instance>>;
    // A parentless deep copy of the archivable subtree, with its properties and attributes;
    // references into the subtree lead to the copies. Null when this instance is not
    // archivable or its class cannot be created by name.
    std::shared_ptr<Instance> clone() const;
    // Creates the copies of the archivable subtree and records them in `map`, without
    // properties or parents. Returns this instance's copy, or null.
    std::shared_ptr<Instance> cloneInto(CloneMap& map) const;
    // Copies the properties and attributes of this instance into `copy`, then does the same for
    // each child that has a copy in `map` and parents that copy under `copy`, in child order.
    void applyClonedProperties(const CloneMap& map, const std::shared_ptr<Instance>& copy) const;

protected:
    // Called on the moved instance and each descendant after a reparenting, before its
    // AncestryChanged fires.
    virtual void onAncestryChanged() {}
    // Called by clone after the properties of `copy` (a fresh instance of the same class) are
    // set: copies state that no property carries, or that the setters cannot copy faithfully.
    virtual void copyCloneState(Instance& /*copy*/) const {}

private:
    // Throws the setParent error for a new parent that is destroyed or lies below this instance.
    void checkNewParent(const Instance* target) const;
    // The move of setParent, once its checks have passed.
    void changeParent(const std::shared_ptr<Instance>& newParent);
    void removeChild(const Instance* child);
    bool removalUnwatched();
    void finishDestroy();
    bool isGameRoot() const;

    const ClassInfo* classInfo_ = nullptr;
    Instance* parentRaw_ = nullptr;  // cleared by the parent's destructor, so never dangling
    // The children are children_[childBegin_..]; removing the first child only advances
    // childBegin_, so destroying or clearing k children costs O(k).
    std::vector<std::shared_ptr<Instance>> children_;
    size_t childBegin_ = 0;
    bool destroyed_ = false;
    bool destroying_ = false;
    // The stamp (see removalUnwatched) at which no DescendantRemoving slot was found on this
    // instance or above it.
    uint64_t removalUnwatchedAt_ = 0;

protected:
    std::map<std::string, Signal, std::less<>> propertySignals_;
    std::map<std::string, Signal, std::less<>> attributeSignals_;
};

}  // namespace brivel
