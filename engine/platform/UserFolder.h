#pragma once
// The base folder under which the programs keep their per-user files, and the environment
// variables it is read from.

#include <filesystem>

namespace brivel {

// The variable's value when it is set, not empty and shorter than 4096 bytes (too long to be a
// path); otherwise null.
const char* environmentValue(const char* name);

// LOCALAPPDATA when set, else XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
// Empty variables, and values of 4096 bytes or more, count as unset. Empty when none of them
// gives a folder, so that each program can choose its own last resort. Creates nothing.
std::filesystem::path userDataBaseFromEnvironment();

// userDataBaseFromEnvironment(), else the system's temporary folder. Creates nothing.
std::filesystem::path userDataBase();

}  // namespace brivel
