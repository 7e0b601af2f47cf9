#pragma once
// The environment of a program a test starts: its own, with the test's changes.

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace brivel::test {

// This process's variables with `changes` applied (an empty value removes the variable), as
// "NAME=value" texts in name order.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
    return texts;
}

}  // namespace brivel::test
