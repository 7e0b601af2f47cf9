#pragma once
// The folders the programs find their files in: the running program's own folder, and the base
// folder under which they keep their per-user files, with the environment variables it is read from.

#include <filesystem>
#include <string>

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

// Creates the folder and every missing folder above it with access for their owner only (0700),
// so that logs and caches below stay private. Folders that exist are left as they are. False when
// the folder is not a folder afterwards.
bool createPrivateFolders(const std::filesystem::path& folder);

// Whether the folder is this user's alone: a folder itself (not a link to one), owned by the
// effective user and writable by no one else. False with a sentence saying why otherwise.
bool isPrivateFolder(const std::filesystem::path& folder, std::string& reason);

// The folder of the running program, or the working folder when it cannot be found.
std::filesystem::path programFolder();

}  // namespace brivel
