#pragma once

#include <cstdint>
#include <string>

// Validators of the ids the client passes around; no web code, so the command line can use them.
namespace brivel {

// A new job key: 32 bytes from the system's random generator as 64 lower-case hex digits.
// Throws std::runtime_error("system random number generator unavailable") when that fails.
std::string generateJobKey();

// Exactly 64 characters of "0"-"9" and "a"-"f".
bool isValidJobKey(const std::string& text);

// 8 to 64 characters of digits, ASCII letters and "-".
bool isValidJobId(const std::string& text);

// 1 to 18 decimal digits with a value of at least 1; id is written only on true.
bool parseGameId(const std::string& text, std::int64_t& id);

}  // namespace brivel
