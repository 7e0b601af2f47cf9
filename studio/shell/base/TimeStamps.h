#pragma once

#include <cstdint>
#include <string>

namespace studio {

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ". Takes no lock (the time zone's included), so a
// forked copy of the process may call it whatever other threads held at the fork.
std::string nowIso8601();

// `secondsSinceEpoch` (UTC) as "%Y-%m-%dT%H:%M:%SZ", by plain arithmetic on the proleptic
// Gregorian calendar; years outside 0 to 9999 are written with as many digits as they take.
std::string utcIso8601(std::int64_t secondsSinceEpoch);

// The current local time as "%Y%m%d-%H%M%S", for file names.
std::string timestampForFile();

}  // namespace studio
