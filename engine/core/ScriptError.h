#pragma once

#include <stdexcept>

namespace brivel {

// An error that a script may provoke in the object model. The script host raises its message,
// unchanged, as a script error.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brivel
