#pragma once
// The package format's limits, checked before the toolbox adds a file to the project's package,
// so a project never becomes one that cannot be saved.

#include <cstdint>
#include <string>

namespace studio {

struct Project;

// The most files a package holds, and the largest entry.
inline constexpr std::uint64_t kMaxPackageFiles = 100000;
inline constexpr std::uint64_t kMaxPackageEntryBytes = 4294967295ull;

// True when an entry of `size` bytes fits a package; false with the reason otherwise.
bool packageEntryFits(std::uint64_t size, std::string& reason);

// True when the saved package could hold one more file: the project's files, the place, the
// project document, terrain.json and one file per script, plus the new one. False with the
// reason otherwise.
bool packageHasRoomForFile(const Project& project, std::string& reason);

}  // namespace studio
