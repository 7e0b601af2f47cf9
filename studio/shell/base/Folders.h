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
// folder "BrivelStudio-XXXXXX" there (said on standard error). When that cannot be made either,
// the first call gives an empty path and `reason` says why: a folder that was refused is never
// given. The answer is always absolute (a relative variable is taken against the working folder
// of the first call) and stays the same while the variables do: a folder that has gone is made
// again. Only when it is lost to someone else, or cannot be made again while none other can be
// had, does a later call give another: a new private folder, or a path below which nothing can
// be made, so that nothing is written to the working folder or a refused one. Any thread.
std::filesystem::path studioDataDir(std::string& reason);

// studioDataDir(reason) without the reason: empty when no folder can be used at the start.
std::filesystem::path studioDataDir();

}  // namespace studio
