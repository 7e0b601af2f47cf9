#pragma once

// Numbers as scripts see them as text: the shortest digits that read back to the same number.

#include <cstddef>
#include <string>

struct lua_State;

namespace brivel::vm {

// Room enough for any number's text.
inline constexpr size_t kNumberTextSize = 48;

// Writes the text of `value` at `out` (not terminated) and returns its end: decimal notation for
// decimal exponents from -6 to 20 ("0.1", "1e+15" is "1000000000000000"), otherwise exponent form with
// a sign and at least two digits ("1e+21", "1e-07"); "nan", "inf", "-inf"; "-0" for negative zero.
char* formatNumber(char* out, double value);
std::string numberText(double value);
// Pushes the text of `value` as a string.
void pushNumberText(lua_State* L, double value);

}  // namespace brivel::vm
