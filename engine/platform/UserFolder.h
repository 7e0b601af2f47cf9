#pragma once
// The base folder under which the programs keep their per-user files.

#include <filesystem>

namespace brivel {

// LOCALAPPDATA when set, else XDG_DATA_HOME when it is an absolute path, else ~/.local/share,
// else the system's temporary folder. Empty variables count as unset. Creates nothing.
std::filesystem::path userDataBase();

}  // namespace brivel
