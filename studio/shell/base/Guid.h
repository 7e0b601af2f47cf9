#pragma once

#include <string>

namespace studio {

// 32 lower-case hexadecimal digits of 16 random bytes from the system's generator; when that
// fails, of bytes made from the monotonic clock instead, so it never fails.
std::string newGuid();

}  // namespace studio
