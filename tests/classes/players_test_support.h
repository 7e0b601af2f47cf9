#pragma once
// Helpers for the tests of the player, script, value, humanoid and sound classes.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/Instance.h"
#include "core/Value.h"

namespace brivel::testing {

// A new instance of a creatable class, as its own type.
template <class T>
std::shared_ptr<T> create(const char* className) {
    auto instance = std::dynamic_pointer_cast<T>(ClassRegistry::create(className));
    if (!instance) throw std::logic_error(std::string("cannot create ") + className);
    return instance;
}

// Appends a label to a shared list of happenings, to check the order of events.
struct EventLog {
    std::vector<std::string> entries;

    void listen(Signal& signal, const std::string& label) {
        signal.add([this, label](const std::vector<Value>&) { entries.push_back(label); });
    }
    // Logs the label followed by the first argument's text.
    void listenWithArgument(Signal& signal, const std::string& label) {
        signal.add([this, label](const std::vector<Value>& args) {
            entries.push_back(label + (args.empty() ? std::string() : " " + args[0].debugString()));
        });
    }
};

}  // namespace brivel::testing
