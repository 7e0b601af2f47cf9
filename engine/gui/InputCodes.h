#pragma once
// The window's key, action and modifier numbers (GLFW's) that the GUI and the HUD act on.

namespace brivel::input {

inline constexpr int kKeySpace = 32;
inline constexpr int kKeySlash = 47;
inline constexpr int kKeyL = 76;
inline constexpr int kKeyR = 82;
inline constexpr int kKeyEscape = 256;
inline constexpr int kKeyEnter = 257;
inline constexpr int kKeyTab = 258;
inline constexpr int kKeyBackspace = 259;
inline constexpr int kKeyKeypadEnter = 335;

inline constexpr int kActionRelease = 0;
inline constexpr int kActionPress = 1;
inline constexpr int kActionRepeat = 2;

inline constexpr int kModShift = 1;
inline constexpr int kModControl = 2;

}  // namespace brivel::input
