#pragma once
// Whole numbers read from JSON numbers.

#include <concepts>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/NumberConversion.h"

namespace brivel {

// The number `value` holds as a T: a fraction is cut toward zero, and a number beyond T's range
// gives its nearest bound (NaN gives 0). `value` must hold a number.
template <std::integral T>
T jsonInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return saturatingCast<T>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return saturatingCast<T>(value.get<std::int64_t>());
    return saturatingTruncate<T>(value.get<double>());
}

}  // namespace brivel
