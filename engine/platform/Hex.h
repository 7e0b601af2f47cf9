#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brivel {

// Two lower-case hex digits per byte, high nibble first.
std::string toHex(const void* data, std::size_t size);

// Decodes hex digits of either case. Odd-length text fails and leaves bytes as they were;
// otherwise bytes is cleared first and, on a bad character, holds what was decoded before it.
bool fromHex(const std::string& text, std::vector<std::uint8_t>& bytes);

}  // namespace brivel
