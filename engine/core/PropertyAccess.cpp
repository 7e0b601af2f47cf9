// Property access by name: Instance::getProperty, setProperty and findEvent.
#include <string>

#include "core/ClassRegistry.h"
#include "core/Coercion.h"
#include "core/Instance.h"
#include "core/ScriptError.h"

namespace brivel {

namespace {

[[noreturn]] void throwNotMember(const Instance& instance, std::string_view name) {
    std::string message(name);
    message += " is not a valid member of ";
    message += instance.className();
    message += " \"";
    message += instance.getFullName();
    message += '"';
    throw ScriptError(message);
}

}  // namespace

Value Instance::getProperty(std::string_view name) const {
    const PropertyInfo* property = classInfo().findProperty(name);
    if (!property) throwNotMember(*this, name);
    return property->getter(*this);
}

void Instance::setProperty(std::string_view name, const Value& value) {
    const PropertyInfo* property = classInfo().findProperty(name);
    if (!property) throwNotMember(*this, name);
    if (!property->setter) {
        throw ScriptError("Unable to assign property " + std::string(name) + ". Property is read only");
    }
    Value scratch;
    std::string error;
    const Value* converted = coerceForAssignment(*property, value, scratch, error);
    if (!converted) throw ScriptError(error);
    // A setter may fire several changes in a row; a handler that drops the last owner of this
    // instance must not free it under the setter.
    const std::shared_ptr<Instance> keepAlive = weak_from_this().lock();
    property->setter(*this, *converted);
}

Signal* Instance::findEvent(std::string_view name) {
    const EventInfo* event = classInfo().findEvent(name);
    return event ? &event->accessor(*this) : nullptr;
}

}  // namespace brivel
