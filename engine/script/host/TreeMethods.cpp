// The tree, attribute and service methods of every instance and of the data model.

#include <string>
#include <vector>

#include <lua.hpp>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/InstanceSearch.h"
#include "core/Log.h"
#include "core/ScriptError.h"
#include "script/host/InstanceApi.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"
#include "script/vm/VmState.h"

namespace brivel {

namespace {

bool flag(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

int pushFound(lua_State* L, const std::shared_ptr<Instance>& found) {
    LuaVM::pushInstance(L, found);
    return 1;
}

// The searches of Instance, with the deadline checked as they walk: each instance looked at counts.
template <class Match>
std::shared_ptr<Instance> searchChildren(lua_State* L, const Instance& root, bool recursive, const Match& matches) {
    vm::WorkMeter meter(L);
    return brivel::searchChildren(root, recursive, [&](const Instance& i) {
        meter.add(kStepWork);
        return matches(i);
    });
}

template <class Match>
std::shared_ptr<Instance> searchAncestors(lua_State* L, const Instance& start, const Match& matches) {
    vm::WorkMeter meter(L);
    return brivel::searchAncestors(start, [&](const Instance& i) {
        meter.add(kStepWork);
        return matches(i);
    });
}

// Whether the instance descends from argument 2 (or, for `ancestor`, argument 2 from it); false
// without error when argument 2 is not an instance.
int pushRelation(lua_State* L, bool ancestor) {
    std::shared_ptr<Instance> other = LuaVM::toInstance(L, 2);
    if (!other) {
        lua_pushboolean(L, false);
        return 1;
    }
    auto instance = LuaVM::checkInstance(L, 1);
    const Instance* above = ancestor ? instance.get() : other.get();
    const Instance& below = ancestor ? *other : *instance;
    bool found = searchAncestors(L, below, [above](const Instance& i) { return &i == above; }) != nullptr;
    lua_pushboolean(L, found);
    return 1;
}

// Destroys the child, and counts its work, its parent's chain walked as it leaves: a child with
// children of its own reads the clock once it is gone, so a timeout never falls inside a destroy.
void destroyCounted(lua_State* L, Instance& child) {
    bool subtree = !child.children().empty();
    size_t work = kInstanceWork + ancestryWork(child.parentRaw());
    child.destroy();
    if (subtree) {
        vm::budgetTick(L);
    } else {
        vm::chargeWork(L, work);
    }
}

}  // namespace

std::shared_ptr<Instance> childNamed(lua_State* L, const Instance& parent, std::string_view name) {
    return searchChildren(L, parent, false, nameMatches(name));
}

int m_findFirstChild(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchChildren(L, *instance, flag(L, 3), nameMatches(argString(L, 2))));
}

int m_findFirstChildOfClass(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchChildren(L, *instance, false, classMatches(argString(L, 2))));
}

int m_findFirstChildWhichIsA(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchChildren(L, *instance, flag(L, 3), baseMatches(argString(L, 2))));
}

int m_findFirstDescendant(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchChildren(L, *instance, true, nameMatches(argString(L, 2))));
}

int m_findFirstAncestor(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchAncestors(L, *instance, nameMatches(argString(L, 2))));
}

int m_findFirstAncestorOfClass(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchAncestors(L, *instance, classMatches(argString(L, 2))));
}

int m_findFirstAncestorWhichIsA(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushFound(L, searchAncestors(L, *instance, baseMatches(argString(L, 2))));
}

int m_waitForChild(lua_State* L) {
    std::shared_ptr<Instance> instance = LuaVM::checkInstance(L, 1);
    std::string name = argString(L, 2);
    if (std::shared_ptr<Instance> child = childNamed(L, *instance, name)) return pushFound(L, child);

    LuaVM* host = LuaVM::from(L);
    std::shared_ptr<bool> hostAlive = host->alive;
    auto done = std::make_shared<bool>(false);
    auto holder = std::make_shared<Connection>();
    lua_State* thread = L;
    // Both callbacks keep the thread referenced, so its address never names another thread.
    std::shared_ptr<LuaVM::FnRef> keep = refThread(L);
    *holder = instance->ChildAdded.add(
        [host, hostAlive, done, holder, thread, name, keep](const std::vector<Value>& args) {
            std::shared_ptr<Instance> child = args.empty() ? nullptr : args[0].asInstance();
            if (!child || child->Name != name || *done) return;
            *done = true;
            Connection connection = *holder;
            connection.disconnect();
            if (*hostAlive) host->resumeWith(thread, true, {Value(child)}, "");
        });
    recordConnection(L, *holder);

    bool hasTimeout = !lua_isnoneornil(L, 3);
    double timeout = hasTimeout ? vm::checkNumber(L, 3) : 5.0;
    std::weak_ptr<Instance> watched = instance;
    host->addTimer(host->now + timeout, [host, hostAlive, done, holder, thread, name, watched, hasTimeout, keep] {
        if (*done || !*hostAlive) return;
        if (hasTimeout) {
            *done = true;
            holder->disconnect();
            host->resumeWith(thread, true, {Value()}, "");
            return;
        }
        if (std::shared_ptr<Instance> still = watched.lock()) {
            Log::write(LogLevel::Warn, "Script",
                       "Infinite yield possible on '" + still->getFullName() + ":WaitForChild(\"" + name + "\")'");
        }
    }, host->currentScript(L));
    return host->yieldForResult(L);
}

int m_getChildren(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    return pushInstanceList(L, instance->children());
}

int m_getDescendants(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    std::vector<std::shared_ptr<Instance>> list = instance->getDescendants();
    // Each one walked to, then pushed.
    vm::chargeWork(L, list.size() * kStepWork);
    return pushInstanceList(L, list);
}

int m_isA(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    lua_pushboolean(L, instance->classInfo().isA(argString(L, 2)));
    return 1;
}

int m_isDescendantOf(lua_State* L) { return pushRelation(L, false); }

int m_isAncestorOf(lua_State* L) { return pushRelation(L, true); }

int m_destroy(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    destroyCounted(L, *instance);
    return 0;
}

int m_remove(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    bool subtree = !instance->children().empty();
    const Instance* before = instance->parentRaw();
    size_t work = kMoveWork + ancestryWork(before);
    guarded(L, [&] { instance->setParent(nullptr); });
    // Every descendant moved with it.
    if (subtree) {
        vm::budgetTick(L);
    } else if (before != nullptr) {
        vm::chargeWork(L, work);
    }
    return 0;
}

int m_clone(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    bool subtree = !instance->children().empty();
    std::shared_ptr<Instance> copy = instance->clone();
    // Once the copy is whole: a timeout leaves it to be freed, parented nowhere.
    if (subtree) {
        vm::budgetTick(L);
    } else {
        vm::chargeWork(L, kMoveWork);
    }
    return pushFound(L, copy);
}

// Destroys the children first to last, as Instance::clearAllChildren does; a timeout falls only
// between two of them.
int m_clearAllChildren(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    auto kids = instance->children();
    std::vector<std::shared_ptr<Instance>> children(kids.begin(), kids.end());
    vm::chargeWork(L, children.size() * kStepWork);
    for (const auto& child : children) destroyCounted(L, *child);
    return 0;
}

int m_getFullName(lua_State* L) {
    std::string name = fullName(L, *LuaVM::checkInstance(L, 1));
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int m_getPropertyChangedSignal(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    std::string name = argString(L, 2);
    // Copied, looked up, and copied twice more for the signal's name.
    vm::chargeWork(L, name.size() * 3 * kByteWork);
    if (instance->classInfo().findProperty(name) == nullptr) raise(L, name + " is not a valid property name.");
    LuaVM::pushSignal(L, instance, instance->propertyChangedSignal(name), name + "Changed");
    return 1;
}

int m_getAttribute(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    Value value = instance->getAttribute(argString(L, 2));
    pushResultValue(L, value);
    return 1;
}

int m_setAttribute(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    std::string name = argString(L, 2);
    Value value = argumentValue(L, 3);
    guarded(L, [&] { instance->setAttribute(name, value); });
    return 0;
}

int m_getAttributes(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    LuaVM* host = LuaVM::from(L);
    lua_createtable(L, 0, static_cast<int>(instance->attributes.size()));
    size_t work = 0;
    for (const auto& [name, value] : instance->attributes) {
        lua_pushlstring(L, name.data(), name.size());
        host->pushValue(L, value);
        lua_rawset(L, -3);
        // The entry walked to, its name pushed and stored, its value pushed.
        work += 2 * kStepWork + name.size() * kByteWork + valueWork(value);
    }
    vm::chargeWork(L, work);
    return 1;
}

int m_getAttributeChangedSignal(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    std::string name = argString(L, 2);
    vm::chargeWork(L, name.size() * 3 * kByteWork);
    LuaVM::pushSignal(L, instance, instance->attributeChangedSignal(name), name + "AttributeChanged");
    return 1;
}

int m_getService(lua_State* L) {
    auto model = self<DataModel>(L, "DataModel");
    std::string name = argString(L, 2);
    // Found among the children of the data model.
    vm::chargeWork(L, model->children().size() * kStepWork);
    std::shared_ptr<Instance> service;
    guarded(L, [&] { service = model->getService(name); });
    if (!service) raise(L, "'" + name + "' is not a valid Service name");
    return pushFound(L, service);
}

int m_findService(lua_State* L) {
    auto model = self<DataModel>(L, "DataModel");
    const char* name = argString(L, 2);
    vm::chargeWork(L, model->children().size() * kStepWork);
    return pushFound(L, model->findService(name));
}

int m_isLoaded(lua_State* L) {
    lua_pushboolean(L, self<DataModel>(L, "DataModel")->loaded);
    return 1;
}

void registerTreeMethods() {
    methods("Instance", {{"FindFirstChild", m_findFirstChild},
                         {"findFirstChild", m_findFirstChild},
                         {"FindFirstChildOfClass", m_findFirstChildOfClass},
                         {"FindFirstChildWhichIsA", m_findFirstChildWhichIsA},
                         {"FindFirstDescendant", m_findFirstDescendant},
                         {"FindFirstAncestor", m_findFirstAncestor},
                         {"FindFirstAncestorOfClass", m_findFirstAncestorOfClass},
                         {"FindFirstAncestorWhichIsA", m_findFirstAncestorWhichIsA},
                         {"WaitForChild", m_waitForChild},
                         {"GetChildren", m_getChildren},
                         {"getChildren", m_getChildren},
                         {"children", m_getChildren},
                         {"GetDescendants", m_getDescendants},
                         {"IsA", m_isA},
                         {"isA", m_isA},
                         {"IsDescendantOf", m_isDescendantOf},
                         {"IsAncestorOf", m_isAncestorOf},
                         {"Destroy", m_destroy},
                         {"destroy", m_destroy},
                         {"Remove", m_remove},
                         {"remove", m_remove},
                         {"Clone", m_clone},
                         {"clone", m_clone},
                         {"ClearAllChildren", m_clearAllChildren},
                         {"GetFullName", m_getFullName},
                         {"GetPropertyChangedSignal", m_getPropertyChangedSignal},
                         {"GetAttribute", m_getAttribute},
                         {"SetAttribute", m_setAttribute},
                         {"GetAttributes", m_getAttributes},
                         {"GetAttributeChangedSignal", m_getAttributeChangedSignal}});
    methods("DataModel", {{"GetService", m_getService},
                          {"getService", m_getService},
                          {"service", m_getService},
                          {"FindService", m_findService},
                          {"IsLoaded", m_isLoaded}});
}

}  // namespace brivel
