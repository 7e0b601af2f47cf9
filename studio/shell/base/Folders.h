#pragma once
// The folders the studio finds its files in.

#include <filesystem>
#include <string>

namespace studio {

// The folder of the running program (the working folder when it cannot be found).
std::filesystem::path exeDirectory();

// "BrivelStudio" under the per-user data folder, created when missing (a failure is ignored): under
// LOCALAPPDATA when set, else under XDG_DATA_HOME when it is absolute, else under ~/.local/share,
// else under the system's temporary folder. Empty values and values of 4096 bytes or more count
// as unset. The temporary folder's "BrivelStudio" is made with mode 0700 and used only while it is
// this user's own, not a link and not writable by others; otherwise the run uses a new private
// folder "BrivelStudio-XXXXXX" there (said once on standard error). When that cannot be made
// either, the result is empty and `reason` says why: a folder that was refused is never given.
std::filesystem::path studioDataDir(std::string& reason);

// studioDataDir(reason) without the reason: empty when no folder can be used.
std::filesystem::path studioDataDir();

}  // namespace studio
