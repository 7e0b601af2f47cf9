#pragma once
// Helpers shared by the tests of the user-interface classes and attachments.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/Signal.h"
#include "core/Value.h"

namespace brivel::guitest {

// A new instance of a creatable class, as its own type.
template <class T = Instance>
std::shared_ptr<T> create(const char* className) {
    auto instance = std::dynamic_pointer_cast<T>(ClassRegistry::create(className));
    if (!instance) throw std::logic_error(std::string("cannot create ") + className);
    return instance;
}

// The item of an enum type as a value; throws when the catalogue has no such item.
inline Value item(const char* enumName, const char* itemName) {
    const EnumType* type = Enums::find(enumName);
    if (!type) throw std::logic_error(std::string("no enum ") + enumName);
    const EnumItemInfo* info = type->byName(itemName);
    if (!info) throw std::logic_error(std::string("no item ") + itemName);
    return Value(EnumValue{type, info->value});
}

// Records the names that Changed fires with, in order.
class ChangeLog {
public:
    explicit ChangeLog(Instance& instance)
        : connection_(instance.Changed.add(
              [this](const std::vector<Value>& args) { names.push_back(args.at(0).get<std::string>()); })) {}
    ~ChangeLog() { connection_.disconnect(); }
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    std::vector<std::string> take() { return std::exchange(names, {}); }

    std::vector<std::string> names;

private:
    Connection connection_;
};

}  // namespace brivel::guitest
