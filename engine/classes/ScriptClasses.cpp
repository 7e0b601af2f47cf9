// Catalogue entries of the script, remote, bindable and value classes, and the value objects'
// own behaviour.
#include <cmath>
#include <functional>
#include <string>

#include "classes/Registration.h"
#include "classes/Remotes.h"
#include "classes/Scripts.h"
#include "classes/ValueObjects.h"

namespace brivel {

brivel::Value ValueBase::current() const {
    if (!holdsWeakly_) return value;
    if (std::shared_ptr<Instance> target = weakReference_.lock()) return Value(std::move(target));
    return Value();
}

void ValueBase::setValue(const brivel::Value& v) {
    if (v == current()) return;
    value = v;
    holdsWeakly_ = false;
    weakReference_.reset();
    settle();
    firePropertyChanged("Value");
}

void ValueBase::fireChangedSignal(const std::string& name) {
    if (name == "Value") Changed.fire({current()});
}

ObjectValue::ObjectValue() : ValueBase("ObjectValue") {
    // A destroyed value keeps nothing alive; the slot lives and dies with this instance.
    Destroying.add([this](const std::vector<Value>&) { release(); });
}

void ObjectValue::release() {
    released_ = true;
    settle();
}

void ObjectValue::settle() {
    // The instance may be all that keeps this one alive (an ancestor held by nobody else).
    if (!holdsWeakly_ && value.type() != ValueType::Instance) return;
    const std::shared_ptr<Instance> self = weak_from_this().lock();
    std::shared_ptr<Instance> target = holdsWeakly_ ? weakReference_.lock() : value.asInstance();
    const bool weak = released_ || (target && (target.get() == this || isDescendantOf(target.get())));
    if (!target || weak) {
        weakReference_ = target;
        holdsWeakly_ = target != nullptr;
        value = Value();
    } else if (holdsWeakly_) {
        value = Value(target);
        weakReference_.reset();
        holdsWeakly_ = false;
    }
}

void registerScriptClasses() {
    ClassInfo& source = ClassRegistry::define("LuaSourceContainer", "Instance", {}, false);
    roField<LuaSourceContainer>(source, "Source", ValueType::String, &LuaSourceContainer::Source);

    ClassInfo& base = ClassRegistry::define("BaseScript", "LuaSourceContainer", {}, false);
    field<BaseScript>(base, "Enabled", ValueType::Boolean, &BaseScript::Enabled);
    base.prop<BaseScript>(
        "Disabled", ValueType::Boolean, [](const BaseScript& s) { return Value(!s.Enabled); },
        [](BaseScript& s, const Value& v) {
            bool enabled = !v.get<bool>();
            if (s.Enabled == enabled) return;
            s.Enabled = enabled;
            s.firePropertyChanged("Enabled");
            s.firePropertyChanged("Disabled");
        });
    base.properties.back().isView = true;
    field<BaseScript>(base, "RunContext", ValueType::EnumItem, &BaseScript::RunContext, "RunContext");

    ClassRegistry::define("Script", "BaseScript", factory<Script>(), false);
    ClassRegistry::define("LocalScript", "BaseScript", factory<LocalScript>(), false);
    ClassRegistry::define("ModuleScript", "LuaSourceContainer", factory<ModuleScript>(), false);

    ClassRegistry::define("RemoteEvent", "Instance", factory<RemoteEvent>(), false)
        .event<RemoteEvent>("OnServerEvent", &RemoteEvent::OnServerEvent)
        .event<RemoteEvent>("OnClientEvent", &RemoteEvent::OnClientEvent);
    ClassRegistry::define("UnreliableRemoteEvent", "RemoteEvent", factory<UnreliableRemoteEvent>(), false);
    ClassRegistry::define("RemoteFunction", "Instance", factory<RemoteFunction>(), false);
    ClassRegistry::define("BindableEvent", "Instance", factory<BindableEvent>(), false)
        .event<BindableEvent>("Event", &BindableEvent::Event);
    ClassRegistry::define("BindableFunction", "Instance", factory<BindableFunction>(), false);

    ClassRegistry::define("ValueBase", "Instance", {}, false);

    struct ValueClass {
        const char* name;
        ValueType type;
        InstanceFactory make;
    };
    const ValueClass valueClasses[] = {
        {"StringValue", ValueType::String, factory<StringValue>()},
        {"NumberValue", ValueType::Number, factory<NumberValue>()},
        {"IntValue", ValueType::Number, factory<IntValue>()},
        {"BoolValue", ValueType::Boolean, factory<BoolValue>()},
        {"ObjectValue", ValueType::Instance, factory<ObjectValue>()},
        {"Vector3Value", ValueType::Vector3, factory<Vector3Value>()},
        {"CFrameValue", ValueType::CFrame, factory<CFrameValue>()},
        {"Color3Value", ValueType::Color3, factory<Color3Value>()},
    };
    for (const ValueClass& row : valueClasses) {
        const bool truncate = std::string_view(row.name) == "IntValue";
        ClassRegistry::define(row.name, "ValueBase", row.make, false)
            .prop<ValueBase>(
                "Value", row.type, [](const ValueBase& object) { return object.current(); },
                [truncate](ValueBase& object, const Value& v) {
                    if (truncate && v.type() == ValueType::Number) {
                        object.setValue(std::trunc(v.get<double>()));
                    } else {
                        object.setValue(v);
                    }
                });
    }
}

}  // namespace brivel
