#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Value.h"

namespace brivel {

class Instance;
class Signal;
struct EnumType;

using PropertyGetter = std::function<Value(const Instance&)>;
using PropertySetter = std::function<void(Instance&, const Value&)>;
using InstanceFactory = std::function<std::shared_ptr<Instance>()>;

// One registered property of a class.
struct PropertyInfo {
    std::string name;
    ValueType type = ValueType::Nil;
    const EnumType* enumType = nullptr;  // for EnumItem properties, else null
    PropertyGetter getter;               // always set
    PropertySetter setter;               // empty: read-only
    bool scriptReadOnly = false;         // scripts may not assign it; engine code may
    bool isView = false;                 // a view of other properties' state; cloning skips it
};

// One registered event: the signal of an instance that the name stands for.
struct EventInfo {
    std::string name;
    std::function<Signal&(Instance&)> accessor;
};

// The catalogue record of one class. Records never move and live until process exit. Once the
// registration has finished the record is sealed: adding a property or event throws.
class ClassInfo {
public:
    std::string name;
    ClassInfo* base = nullptr;  // null for Instance itself
    InstanceFactory factory;    // empty for classes that cannot be created by name
    bool isService = false;
    std::vector<PropertyInfo> properties;  // own properties, in registration order
    std::vector<EventInfo> events;         // own events, in registration order

    // The first property of that exact name, searching this class then each base; or null.
    const PropertyInfo* findProperty(std::string_view name) const;
    // The first event of that exact name, searching this class then each base; or null.
    const EventInfo* findEvent(std::string_view name) const;
    // True when this class or one of its bases has exactly that name.
    bool isA(std::string_view className) const;
    // Appends the properties of the whole chain, the root class's first.
    void collectProperties(std::vector<const PropertyInfo*>& out) const;

    // Registers a property with hand-written accessors of class T (Instance or derived from it).
    // An empty setter makes it read-only; `enumName` names the enum type of an EnumItem property.
    template <class T>
    ClassInfo& prop(const char* propertyName, ValueType type, std::function<Value(const T&)> getter,
                    std::function<void(T&, const Value&)> setter = {}, const char* enumName = nullptr) {
        checkOpen(propertyName);
        PropertyInfo info;
        info.name = propertyName;
        info.type = type;
        info.enumType = enumName ? findEnumType(enumName) : nullptr;
        info.getter = [get = std::move(getter)](const Instance& instance) {
            return get(static_cast<const T&>(instance));
        };
        if (setter) {
            info.setter = [set = std::move(setter)](Instance& instance, const Value& value) {
                set(static_cast<T&>(instance), value);
            };
        }
        properties.push_back(std::move(info));
        return *this;
    }

    // Registers an event standing for the signal member `member` of class T.
    template <class T>
    ClassInfo& event(const char* eventName, Signal T::*member) {
        checkOpen(eventName);
        EventInfo info;
        info.name = eventName;
        info.accessor = [member](Instance& instance) -> Signal& { return static_cast<T&>(instance).*member; };
        events.push_back(std::move(info));
        return *this;
    }

private:
    friend class ClassCatalogue;
    static const EnumType* findEnumType(const char* name);
    // Throws std::logic_error "Class catalogue is sealed: <class>.<member>" once sealed.
    void checkOpen(const char* memberName) const;
    // Builds the by-name property index over the whole chain (first match wins) and seals.
    void buildIndex();

    // Points into `properties` of this class and its bases, which is why they are sealed.
    std::unordered_map<std::string_view, const PropertyInfo*> propertyIndex_;
    bool indexed_ = false;
};

// A catalogue of class records filled once by a registration function. The process-wide one
// sits behind ClassRegistry; separate catalogues serve tests.
class ClassCatalogue {
public:
    explicit ClassCatalogue(std::function<void()> registration);
    ClassCatalogue(const ClassCatalogue&) = delete;
    ClassCatalogue& operator=(const ClassCatalogue&) = delete;

    // Defines (or redefines, keeping its properties and events) a class; for the registration
    // only. Throws std::logic_error "Base class not registered: <base>" when `baseName` is not
    // empty and not defined (the class then stays without a base), and "Class catalogue is
    // sealed: <name>" once the registration has finished.
    ClassInfo& define(const std::string& name, const std::string& baseName, InstanceFactory factory,
                      bool isService);

    // Runs the registration once, then seals the catalogue. Concurrent first callers wait for it.
    // A registration that throws passes the exception on, leaves the catalogue empty and runs
    // again on the next call. A lookup made by the registration itself sees the classes defined
    // so far. Without a registration, does nothing.
    void ensureRegistered();
    // Sets the registration when none has run yet. Setting the one already set does nothing;
    // replacing one that has run throws std::logic_error.
    void setRegistration(void (*registration)());

    // The class of exactly that name, or null.
    ClassInfo* find(std::string_view name);
    // A new instance of that class; null when there is no such class or it has no factory.
    std::shared_ptr<Instance> create(std::string_view name);
    // Every class, by byte-wise name order.
    std::vector<ClassInfo*> all();

private:
    std::function<void()> registration_;
    void (*installed_)() = nullptr;  // the registration set by setRegistration
    std::map<std::string, std::unique_ptr<ClassInfo>, std::less<>> classes_;
    std::recursive_mutex mutex_;
    std::atomic<bool> done_{false};
    bool running_ = false;
};

// The process-wide class catalogue, filled on first use by the registration that the program
// (or test) installs at start; the classes library's registerAllClasses installs the engine's.
// Until one is installed the catalogue is empty and every lookup finds nothing.
class ClassRegistry {
public:
    // See ClassCatalogue::setRegistration.
    static void install(void (*registration)());
    // For use by the registration only.
    static ClassInfo& define(const std::string& name, const std::string& baseName, InstanceFactory factory,
                             bool isService);
    static void ensureRegistered();
    static ClassInfo* find(std::string_view name);
    static std::shared_ptr<Instance> create(std::string_view name);
    static std::vector<ClassInfo*> all();

private:
    static ClassCatalogue& catalogue();
};

}  // namespace brivel
