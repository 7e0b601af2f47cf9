#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

namespace brivel {

// Double-to-integer conversions defined for every input: NaN gives 0, values beyond the
// target's range (infinities included) give its nearest bound.

// Truncates toward zero.
template <std::integral T>
constexpr T saturatingTruncate(double v) {
    if (v != v) return 0;
    // Both bounds are powers of two (or one less), so the comparisons are exact in double.
    constexpr double lower = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double upperExclusive = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (v <= lower) return std::numeric_limits<T>::min();
    if (v >= upperExclusive) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Rounds to the nearest integer, halves away from zero (as llround does).
template <std::integral T>
inline T saturatingRound(double v) {
    if (v != v) return 0;
    return saturatingTruncate<T>(std::round(v));
}

// Integer to integer: values beyond the target's range give its nearest bound.
template <std::integral T, std::integral U>
constexpr T saturatingCast(U v) {
    if (std::cmp_less(v, std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (std::cmp_greater(v, std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

}  // namespace brivel
