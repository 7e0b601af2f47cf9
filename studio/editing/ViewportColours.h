#pragma once
// Colours of the viewport's own drawing: Dear ImGui's packed colours, red in the lowest byte and
// alpha in the highest.

#include <cstdint>

namespace studio {

// X red, Y green, Z blue: the axis indicator and the gizmos.
inline constexpr std::uint32_t kAxis[3] = {0xff4646ebu, 0xff5ad25au, 0xfff58246u};
inline constexpr std::uint32_t kHandleHighlight = 0xff3cdcffu;  // a hovered or dragged handle
inline constexpr std::uint32_t kAxisDiscColour = 0x961c1614u;
inline constexpr std::uint32_t kGridMajorColour = 0x2dffffffu;
inline constexpr std::uint32_t kGridMinorColour = 0x16ffffffu;
inline constexpr std::uint32_t kHoverBoxColour = 0xaaffcd8cu;
inline constexpr std::uint32_t kSelectionBoxColour = 0xffffa200u;
inline constexpr std::uint32_t kModelBoxColour = 0x78ffa200u;
inline constexpr std::uint32_t kStatusColour = 0xaaffffffu;

}  // namespace studio
