#pragma once

#include <string>

namespace studio {

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string nowIso8601();

// The current local time as "%Y%m%d-%H%M%S", for file names.
std::string timestampForFile();

}  // namespace studio
