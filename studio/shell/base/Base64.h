#pragma once
// Base64 of RFC 4648, standard alphabet.

#include <string>
#include <string_view>

namespace studio {

// The bytes as Base64 with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

// Decodes `text` into `out` (cleared first), skipping line feeds, carriage returns and "="
// wherever they stand; bits of an incomplete last group are dropped. False at the first other
// byte outside the alphabet, `out` then holding what was decoded before it.
bool base64Decode(std::string_view text, std::string& out);

}  // namespace studio
