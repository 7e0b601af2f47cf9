#pragma once
// The folders the studio finds its files in.

#include <filesystem>

namespace studio {

// The folder of the running program (the working folder when it cannot be found).
std::filesystem::path exeDirectory();

// "BrivelStudio" under the per-user data folder, created when missing (a failure is ignored): under
// LOCALAPPDATA when set, else under XDG_DATA_HOME when it is absolute, else under ~/.local/share,
// else under the system's temporary folder. Empty values and values of 4096 bytes or more count
// as unset. The temporary folder's "BrivelStudio" is made with mode 0700 and used only while it is
// this user's own, not a link and not writable by others; otherwise the run uses a new private
// folder "BrivelStudio-XXXXXX" there (said once on standard error).
std::filesystem::path studioDataDir();

}  // namespace studio
