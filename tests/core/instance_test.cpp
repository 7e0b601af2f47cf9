#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ClassRegistry.h"
#include "classes/Folder.h"
#include "classes/Humanoid.h"
#include "core/BasePart.h"
#include "core/Instance.h"
#include "core/Model.h"
#include "core/ScriptError.h"

namespace brivel {
namespace {

using Args = std::vector<Value>;

std::shared_ptr<Instance> folder(const std::string& name, const std::shared_ptr<Instance>& parent = nullptr) {
    auto f = std::make_shared<Folder>();
    f->Name = name;
    if (parent) f->setParent(parent);
    return f;
}

std::string describe(const Args& args) {
    std::string out;
    for (const Value& v : args) out += (out.empty() ? "" : ",") + v.debugString();
    return out;
}

// Records the events of several instances into one list, as "<instance>.<event>(<args>)".
struct EventLog {
    std::vector<std::string> lines;
    std::vector<Connection> connections;

    void watch(Instance& instance) {
        const std::string name = instance.Name;
        auto on = [&](Signal& signal, const char* event) {
            connections.push_back(signal.add(
                [this, name, event](const Args& a) { lines.push_back(name + "." + event + "(" + describe(a) + ")"); }));
        };
        on(instance.Changed, "Changed");
        on(instance.ChildAdded, "ChildAdded");
        on(instance.ChildRemoved, "ChildRemoved");
        on(instance.DescendantAdded, "DescendantAdded");
        on(instance.DescendantRemoving, "DescendantRemoving");
        on(instance.AncestryChanged, "AncestryChanged");
        on(instance.Destroying, "Destroying");
        on(*instance.propertyChangedSignal("Parent"), "ParentChanged");
    }
};

std::string setParentError(Instance& child, const std::shared_ptr<Instance>& parent) {
    try {
        child.setParent(parent);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "";
}

std::vector<std::string> names(const std::vector<std::shared_ptr<Instance>>& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i->Name);
    return out;
}

TEST(Instance, ConstructionAndNames) {
    auto f = std::make_shared<Folder>();
    EXPECT_EQ(f->Name, "Folder");
    EXPECT_EQ(f->className(), "Folder");
    EXPECT_TRUE(f->classInfo().isA("Instance"));
    EXPECT_THROW(Instance("NoSuchClass"), std::logic_error);

    EventLog log;
    log.watch(*f);
    f->setName("Folder");  // unchanged: nothing fires
    f->setName("Box");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Folder.Changed(Name)"}));
    EXPECT_EQ(f->className(), "Folder");

    auto top = folder("Top");
    auto unnamed = folder("", top);
    auto leaf = folder("Leaf", unnamed);
    EXPECT_EQ(leaf->getFullName(), "Top..Leaf");
    auto anonymousTop = folder("");
    EXPECT_EQ(folder("Leaf", anonymousTop)->getFullName(), "Leaf");
}

TEST(Instance, ReparentEventOrder) {
    auto r = folder("R");
    auto a = folder("A", r);
    auto b = folder("B", r);
    auto x = folder("X", a);
    auto y = folder("Y", x);
    EventLog log;
    for (auto* i : {r.get(), a.get(), b.get(), x.get(), y.get()}) log.watch(*i);

    x->setParent(b);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "A.DescendantRemoving(X)",
                             "A.DescendantRemoving(Y)",
                             "R.DescendantRemoving(X)",
                             "R.DescendantRemoving(Y)",
                             "X.AncestryChanged(X,B)",
                             "Y.AncestryChanged(X,B)",
                             "A.ChildRemoved(X)",
                             "B.ChildAdded(X)",
                             "B.DescendantAdded(X)",
                             "B.DescendantAdded(Y)",
                             "R.DescendantAdded(X)",
                             "R.DescendantAdded(Y)",
                             "X.ParentChanged()",
                             "X.Changed(Parent)",
                         }));
    EXPECT_EQ(x->parent(), b);
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(x->getFullName(), "R.B.X");

    log.lines.clear();
    x->setParent(b);  // the current parent again: nothing
    EXPECT_TRUE(log.lines.empty());
    x->setParent(nullptr);
    EXPECT_EQ(log.lines.back(), "X.Changed(Parent)");
    EXPECT_EQ(log.lines[4], "X.AncestryChanged(X,nil)");
}

TEST(Instance, SetParentErrors) {
    auto r = folder("R");
    auto x = folder("X", r);
    auto y = folder("Y", x);
    auto other = folder("B");
    auto dead = folder("Dead");
    dead->destroy();
    auto loose = folder("Loose");
    loose->parentLocked = true;

    struct Case {
        Instance* child;
        std::shared_ptr<Instance> parent;
        const char* message;
    };
    const Case cases[] = {
        {x.get(), other, "The Parent property of R.X is locked, current parent: R, new parent B"},
        {x.get(), nullptr, "The Parent property of R.X is locked, current parent: R, new parent NULL"},
        {loose.get(), other, "The Parent property of Loose is locked, current parent: NULL, new parent B"},
        {x.get(), x, "Attempt to set R.X as its own parent"},
        {x.get(), y, "Attempt to set parent of R.X to R.X.Y would result in circular reference"},
        {x.get(), dead, "The Parent property of R.X is locked"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        x->parentLocked = i < 2;
        EXPECT_EQ(setParentError(*c.child, c.parent), c.message);
    }
    EXPECT_EQ(x->parent(), r);
    EXPECT_EQ(r->children().size(), 1u);

    // The current parent again is no error, even when locked or destroyed.
    x->parentLocked = true;
    EXPECT_EQ(setParentError(*x, r), "");
    EXPECT_EQ(setParentError(*dead, nullptr), "");
    EXPECT_EQ(setParentError(*dead, other), "The Parent property of Dead is locked, current parent: NULL, new parent B");

    Folder onStack;
    EXPECT_THROW(onStack.setParent(r), std::bad_weak_ptr);
}

TEST(Instance, AncestryChangedHandlerThatReparents) {
    auto r = folder("R");
    auto b = folder("B", r);
    auto x = folder("X");
    auto y = folder("Y", x);
    std::vector<std::string> added;
    b->DescendantAdded.add([&](const Args& a) { added.push_back("B:" + a[0].debugString()); });
    r->DescendantAdded.add([&](const Args& a) { added.push_back("R:" + a[0].debugString()); });
    x->AncestryChanged.add([&](const Args&) { y->setParent(nullptr); }, true);

    x->setParent(b);
    EXPECT_EQ(added, (std::vector<std::string>{"B:X", "R:X"}));
    EXPECT_EQ(y->parent(), nullptr);

    // A handler that moves the moved instance on: the tree ends consistent.
    auto c = folder("C", r);
    x->AncestryChanged.add([&](const Args&) { x->setParent(c); }, true);
    x->setParent(r);
    EXPECT_EQ(x->parent(), c);
    EXPECT_TRUE(b->children().empty());
    EXPECT_EQ(r->children().size(), 2u);

    // A DescendantRemoving handler that moves or destroys the instance being moved: its own
    // move stands, and the instance is in exactly one child list (or none, once destroyed).
    auto d = folder("D", r);
    c->DescendantRemoving.add([&](const Args&) { x->setParent(d); }, true);
    x->setParent(b);
    EXPECT_EQ(x->parent(), d);
    EXPECT_TRUE(c->children().empty());
    EXPECT_TRUE(b->children().empty());
    EXPECT_EQ(d->children().size(), 1u);

    d->DescendantRemoving.add([&](const Args&) { x->destroy(); }, true);
    x->setParent(b);
    EXPECT_TRUE(x->isDestroyed());
    EXPECT_EQ(x->parent(), nullptr);
    EXPECT_TRUE(b->children().empty());
    EXPECT_TRUE(d->children().empty());
}

TEST(Instance, DescendantRemovingHandlerThatSpoilsTheNewParent) {
    // The handler destroys the new parent: the move is refused, and the instance stays put
    // instead of joining a destroyed parent.
    auto r = folder("R");
    auto a = folder("A", r);
    auto b = folder("B", r);
    auto x = folder("X", a);
    a->DescendantRemoving.add([&](const Args&) { b->destroy(); }, true);
    try {
        x->setParent(b);
        ADD_FAILURE() << "moving into a destroyed parent succeeded";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "The Parent property of R.A.X is locked");
    }
    EXPECT_EQ(x->parent(), a);
    EXPECT_TRUE(b->children().empty());

    // The handler moves the new parent below the instance: refused as a circular reference.
    auto c = folder("C", r);
    a->DescendantRemoving.add([&](const Args&) { c->setParent(x); }, true);
    try {
        x->setParent(c);
        ADD_FAILURE() << "a circular move succeeded";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Attempt to set parent of R.A.X to R.A.X.C would result in circular reference");
    }
    EXPECT_EQ(x->parent(), a);
    EXPECT_EQ(c->parent(), x);
}

TEST(Instance, DestroyOrder) {
    auto p = folder("P");
    auto x = folder("X", p);
    auto c = folder("C", x);
    auto g = folder("G", c);
    std::vector<std::string> order;
    for (auto* i : {x.get(), c.get(), g.get()}) {
        i->Destroying.add([&order, i](const Args&) { order.push_back("Destroying " + i->Name); });
    }
    for (auto* i : {p.get(), x.get(), c.get()}) {
        i->ChildRemoved.add([&order, i](const Args& a) { order.push_back(i->Name + " lost " + a[0].debugString()); });
    }
    // A handler that destroys again while the destroy runs changes nothing.
    x->Destroying.add([&](const Args&) { x->destroy(); });

    x->destroy();
    EXPECT_EQ(order, (std::vector<std::string>{"Destroying X", "Destroying C", "Destroying G", "C lost G",
                                               "X lost C", "P lost X"}));
    for (auto* i : {x.get(), c.get(), g.get()}) {
        EXPECT_TRUE(i->isDestroyed());
        EXPECT_TRUE(i->parentLocked);
        EXPECT_EQ(i->parent(), nullptr);
        EXPECT_TRUE(i->Destroying.empty());
    }
    EXPECT_TRUE(p->children().empty());

    order.clear();
    x->destroy();
    EXPECT_TRUE(order.empty());
    // Still readable and writable, but silent.
    int changes = 0;
    x->Changed.add([&](const Args&) { ++changes; });
    x->setName("Renamed");
    EXPECT_EQ(x->Name, "Renamed");
    EXPECT_EQ(changes, 0);

    // A handler that throws while an instance leaves its parent stops the destroy; a later
    // destroy finishes it.
    auto shaky = folder("Shaky", p);
    p->ChildRemoved.add([](const Args&) { throw std::runtime_error("handler failed"); }, true);
    EXPECT_THROW(shaky->destroy(), std::runtime_error);
    EXPECT_FALSE(shaky->isDestroyed());
    shaky->destroy();
    EXPECT_TRUE(shaky->isDestroyed());
    EXPECT_TRUE(shaky->parentLocked);

    // A locked instance (a service) can be destroyed.
    auto service = folder("Service", p);
    service->parentLocked = true;
    service->destroy();
    EXPECT_TRUE(service->isDestroyed());
    EXPECT_TRUE(p->children().empty());
}

TEST(Instance, DestroyDisconnectsTheEventsOfEveryClass) {
    // The events a class adds to Instance's go silent with the rest, including when something
    // still holds the destroyed instance and fires them.
    auto model = std::make_shared<Model>();
    auto humanoid = std::make_shared<Humanoid>();
    humanoid->setParent(model);
    auto part = std::make_shared<Part>();
    part->setParent(model);
    std::vector<std::string> fired;
    std::vector<Connection> connections;
    for (const char* name : {"Died", "HealthChanged", "StateChanged"}) {
        connections.push_back(humanoid->findEvent(name)->add([&fired, name](const Args&) { fired.push_back(name); }));
    }
    for (const char* name : {"Touched", "TouchEnded"}) {
        connections.push_back(part->findEvent(name)->add([&fired, name](const Args&) { fired.push_back(name); }));
    }
    model->destroy();
    for (const Connection& connection : connections) EXPECT_FALSE(connection.connected());
    humanoid->setHealth(0);
    humanoid->Died.fire({});
    part->Touched.fire({});
    EXPECT_TRUE(fired.empty());
}

TEST(Instance, HandlersCannotReparentAnInstanceBeingDestroyed) {
    auto p = folder("P");
    auto elsewhere = folder("Elsewhere");
    auto x = folder("X", p);
    auto c = folder("C", x);
    std::vector<std::string> errors;
    auto attempt = [&](Instance& moved, const std::shared_ptr<Instance>& target) {
        std::string error = setParentError(moved, target);
        if (!error.empty()) errors.push_back(moved.Name + ": " + error);
    };
    // Every stage of the destroy: its start, a child leaving, the instance itself leaving.
    x->Destroying.add([&](const Args&) { attempt(*x, elsewhere); });
    c->propertyChangedSignal("Parent")->add([&](const Args&) { attempt(*c, x); });
    c->AncestryChanged.add([&](const Args&) { attempt(*c, elsewhere); });
    p->ChildRemoved.add([&](const Args&) { attempt(*x, p); });

    x->destroy();
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "X: The Parent property of P.X is locked, current parent: P, new parent Elsewhere",
                          "C: The Parent property of C is locked, current parent: NULL, new parent Elsewhere",
                          "C: The Parent property of C is locked, current parent: NULL, new parent X",
                          "X: The Parent property of X is locked, current parent: NULL, new parent P",
                      }));
    for (auto* i : {x.get(), c.get()}) {
        EXPECT_TRUE(i->isDestroyed());
        EXPECT_EQ(i->parent(), nullptr);
    }
    EXPECT_TRUE(p->children().empty());
    EXPECT_TRUE(x->children().empty());
    EXPECT_TRUE(elsewhere->children().empty());

    // A destroy abandoned by a throwing handler leaves the instance free to move again.
    auto shaky = folder("Shaky", p);
    shaky->Destroying.add([](const Args&) { throw std::runtime_error("handler failed"); }, true);
    EXPECT_THROW(shaky->destroy(), std::runtime_error);
    shaky->setParent(elsewhere);
    EXPECT_EQ(shaky->parent(), elsewhere);
}

TEST(Instance, ClearAllChildrenKeepsTheParent) {
    auto p = folder("P");
    for (int i = 0; i < 40; ++i) folder("c" + std::to_string(i), p);
    std::vector<std::string> removed;
    p->ChildRemoved.add([&](const Args& a) { removed.push_back(a[0].debugString()); });
    // Removing from the middle and the end while the front is being vacated.
    p->ChildRemoved.add([&](const Args&) {
        if (removed.size() == 20) p->findFirstChild("c39")->setParent(nullptr);
    });
    p->clearAllChildren();
    EXPECT_TRUE(p->children().empty());
    EXPECT_FALSE(p->isDestroyed());
    ASSERT_EQ(removed.size(), 40u);
    EXPECT_EQ(removed[0], "c0");
    EXPECT_EQ(removed[20], "c39");
    EXPECT_EQ(removed[39], "c38");
}

TEST(Instance, RemovalEventsReachListenersAddedOrGainedLater) {
    auto p = folder("P");
    auto q = folder("Q", p);
    for (int i = 0; i < 4; ++i) folder("leaf" + std::to_string(i), q);
    std::vector<std::string> seen;
    q->findFirstChild("leaf0")->setParent(nullptr);  // nobody listens yet
    p->DescendantRemoving.add([&](const Args& a) { seen.push_back("P:" + a[0].debugString()); });
    q->findFirstChild("leaf1")->setParent(nullptr);
    // A watched ancestor gained by attaching the chain elsewhere.
    auto w = folder("W");
    w->DescendantRemoving.add([&](const Args& a) { seen.push_back("W:" + a[0].debugString()); });
    p->setParent(w);
    q->findFirstChild("leaf2")->setParent(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"P:leaf1", "P:leaf2", "W:leaf2"}));
}

TEST(Instance, SearchesAndDescendantOrder) {
    auto root = folder("Root");
    auto a = folder("A", root);
    auto b = std::make_shared<Model>();
    b->Name = "B";
    b->setParent(root);
    auto c = folder("C", root);
    folder("A1", a);
    auto a2 = folder("A2", a);
    folder("C1", c);
    EXPECT_EQ(names(root->getDescendants()), (std::vector<std::string>{"C", "B", "A", "C1", "A2", "A1"}));
    EXPECT_TRUE(a2->getDescendants().empty());

    // Each level is scanned whole before descending; then children are searched in order.
    auto target = folder("t", a2);
    folder("t", c);
    EXPECT_EQ(root->findFirstChild("t", true), target);
    EXPECT_EQ(root->findFirstChild("t", false), nullptr);
    auto late = folder("A2", root);
    EXPECT_EQ(root->findFirstChild("A2", true), late);
    EXPECT_EQ(root->findFirstChild("a2", true), nullptr);

    EXPECT_EQ(root->findFirstChildOfClass("Model"), b);
    EXPECT_EQ(root->findFirstChildOfClass("Instance"), nullptr);
    EXPECT_EQ(root->findFirstChildWhichIsA("Instance"), a);
    EXPECT_EQ(a->findFirstChildWhichIsA("Model", true), nullptr);

    EXPECT_EQ(target->findFirstAncestor("A"), a);
    EXPECT_EQ(target->findFirstAncestor("t"), nullptr);
    EXPECT_EQ(target->findFirstAncestorOfClass("Folder"), a2);
    EXPECT_EQ(target->findFirstAncestorWhichIsA("Instance"), a2);
    EXPECT_TRUE(target->isDescendantOf(root.get()));
    EXPECT_FALSE(target->isDescendantOf(target.get()));
    EXPECT_FALSE(root->isDescendantOf(nullptr));

    std::vector<Instance*> subtree;
    a->collectSubtree(subtree);
    ASSERT_EQ(subtree.size(), 4u);
    EXPECT_EQ(subtree[1]->Name, "A1");
    EXPECT_EQ(subtree[3], target.get());
}

TEST(Instance, ChildOutlivesItsParent) {
    auto parent = folder("Parent");
    std::shared_ptr<Instance> child = folder("Child", parent);
    auto grandchild = folder("Grandchild", child);
    std::weak_ptr<Instance> watch = parent;
    parent.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->parentRaw(), nullptr);
    EXPECT_EQ(grandchild->getFullName(), "Child.Grandchild");
    EXPECT_EQ(grandchild->findFirstAncestor("Parent"), nullptr);

    int removing = 0;
    auto home = folder("Home");
    home->DescendantRemoving.add([&](const Args&) { ++removing; });
    child->setParent(home);
    EXPECT_EQ(grandchild->getFullName(), "Home.Child.Grandchild");
    EXPECT_EQ(removing, 0);
}

TEST(Instance, HandlerThatFreesAnAncestorDuringReparent) {
    auto keep = folder("Keep");
    auto top = folder("Top");
    auto mid = folder("Mid", top);
    auto x = folder("X", mid);
    std::vector<std::string> seen;
    mid->DescendantRemoving.add([&](const Args&) { top.reset(); });  // frees Top and Mid's owner
    top->DescendantRemoving.add([&](const Args& a) { seen.push_back("Top:" + a[0].debugString()); });
    x->setParent(keep);
    EXPECT_EQ(seen, (std::vector<std::string>{"Top:X"}));
    EXPECT_EQ(x->parent(), keep);
}

// Joins chains by hanging one under the other's deepest instance, halving the work of building
// a deep tree one level at a time.
std::shared_ptr<Instance> deepChain(int depth, std::shared_ptr<Instance>& deepest) {
    struct Chain {
        std::shared_ptr<Instance> top, bottom;
    };
    std::vector<Chain> chains;
    for (int i = 0; i < depth; ++i) {
        auto f = std::make_shared<Folder>();
        chains.push_back({f, f});
    }
    while (chains.size() > 1) {
        std::vector<Chain> joined;
        for (size_t i = 0; i + 1 < chains.size(); i += 2) {
            chains[i + 1].top->setParent(chains[i].bottom);
            joined.push_back({chains[i].top, chains[i + 1].bottom});
        }
        if (chains.size() % 2) joined.push_back(chains.back());
        chains = std::move(joined);
    }
    deepest = chains[0].bottom;
    deepest->Name = "Deepest";
    return chains[0].top;
}

TEST(Instance, VeryDeepTree) {
    constexpr int kDepth = 100000;
    std::shared_ptr<Instance> deepest;
    std::shared_ptr<Instance> root = deepChain(kDepth, deepest);
    EXPECT_EQ(root->getDescendants().size(), size_t(kDepth - 1));
    EXPECT_EQ(root->findFirstChild("Deepest", true), deepest);
    EXPECT_EQ(root->findFirstChildWhichIsA("Model", true), nullptr);
    EXPECT_TRUE(deepest->isDescendantOf(root.get()));

    std::weak_ptr<Instance> watch = deepest;
    deepest.reset();
    root->destroy();
    EXPECT_TRUE(root->children().empty());
    EXPECT_TRUE(watch.expired());  // each level was freed as it left its parent

    // Released without destroy: the last reference frees the whole chain.
    std::shared_ptr<Instance> bottom;
    root = deepChain(kDepth, bottom);
    watch = bottom;
    bottom.reset();
    root.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Instance, RegisteredProperties) {
    auto r = folder("R");
    auto x = folder("X");
    const ClassInfo& info = x->classInfo();
    std::vector<std::string> changes;
    x->Changed.add([&](const Args& a) { changes.push_back(a[0].debugString()); });

    info.findProperty("Name")->setter(*x, Value("Renamed"));
    info.findProperty("Parent")->setter(*x, Value(r));
    info.findProperty("Archivable")->setter(*x, Value(false));
    EXPECT_EQ(changes, (std::vector<std::string>{"Name", "Parent"}));  // Archivable fires nothing
    EXPECT_FALSE(x->Archivable);
    EXPECT_EQ(info.findProperty("Parent")->getter(*x), Value(r));
    EXPECT_EQ(info.findProperty("Parent")->getter(*r), Value());  // nil, not an empty instance
    info.findProperty("Parent")->setter(*x, Value());
    EXPECT_EQ(x->parent(), nullptr);
    EXPECT_THROW(info.findProperty("Name")->setter(*x, Value(1)), std::bad_variant_access);
    EXPECT_EQ(info.findEvent("ChildAdded")->accessor(*x).empty(), true);
}

}  // namespace
}  // namespace brivel
