// Attributes: named values that any instance carries beside its properties.
#include <string>

#include "core/Instance.h"
#include "core/ScriptError.h"

namespace brivel {

Value Instance::getAttribute(const std::string& name) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? Value() : it->second;
}

void Instance::setAttribute(const std::string& name, const Value& value) {
    ValueType type = value.type();
    if (type == ValueType::Instance || type == ValueType::Table) {
        throw ScriptError(std::string("Attribute type not supported: ") + valueTypeName(type));
    }
    auto it = attributes.find(name);
    if (it != attributes.end() && it->second == value) return;
    // A removed entry is held until the end: `name` may be its own key.
    decltype(attributes)::node_type removed;
    if (!value.isNil()) {
        if (it != attributes.end()) {
            it->second = value;
        } else {
            attributes.emplace(name, value);
        }
    } else if (it != attributes.end()) {
        removed = attributes.extract(it);
    }
    // Also fired when nil is set on an attribute that did not exist.
    if (auto signal = attributeSignals_.find(name); signal != attributeSignals_.end()) signal->second.fire({});
    AttributeChanged.fire({Value(name)});
}

Signal* Instance::attributeChangedSignal(const std::string& name) {
    return &attributeSignals_.try_emplace(name).first->second;
}

}  // namespace brivel
