#pragma once

#include <cstdint>
#include <string>

namespace brivel {

// The signed-in user of the web API client.
struct ApiSession {
    std::string sessionToken;  // bearer token; empty: not signed in
    std::int64_t userId = 0;   // at least 1 once signed in
    std::string displayName;   // may be empty
};

}  // namespace brivel
