#pragma once

#include <string>

namespace studio {

// The outcome of one web API call: the value, or a finished sentence for the user.
template <typename T>
struct ApiResult {
    bool ok = false;
    T value{};          // default-constructed when ok is false, unless the route says otherwise
    std::string error;  // empty when ok is true
    int status = 0;     // HTTP status of the deciding answer; 0 when the studio found the failure
};

}  // namespace studio
