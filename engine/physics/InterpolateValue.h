#pragma once

#include "core/Value.h"

namespace brivel {

// The value at `alpha` between two values of one kind: numbers, vectors, colours and UDims per
// component, frames by CFrame::lerp. Other kinds, and values of different kinds, switch from
// `from` to `to` when alpha reaches 1.
Value interpolateValue(const Value& from, const Value& to, double alpha);

}  // namespace brivel
