#pragma once

// What the address checker of the sanitizer build changes for tests that measure time or memory.

namespace brivel::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressChecker = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressChecker = true;
#else
inline constexpr bool kAddressChecker = false;
#endif
#else
inline constexpr bool kAddressChecker = false;
#endif

// At most how many times longer memory-heavy work takes under the checker (it poisons what it
// frees and copies through its own allocator), with other tests running at once.
inline constexpr double kCheckerSlowdown = kAddressChecker ? 10.0 : 1.0;

}  // namespace brivel::test
