#pragma once
// Reading a whole file into memory, and replacing one whole.

#include <filesystem>
#include <string>
#include <string_view>

namespace brivel {

// Reads the whole regular file at `path` (or what a link there leads to) into `bytes`. Returns
// false when it cannot be opened or read, and for anything that is not a regular file.
bool readFileBytes(const std::filesystem::path& path, std::string& bytes);

// How writeFileAtomically sets the written file's permission bits from its `mode`.
enum class FileMode {
    LessUmask,  // `mode` less the process's umask, as for any new file
    Exact,      // `mode` as it is, whatever the umask
};

// Replaces the file at `path` with `bytes`, making the folders above it first. The bytes go to a
// temporary file of a name unique to this call beside `path`, which is then renamed over it: a
// reader never sees half a file, and writers at once each rename a complete one. The file has
// its mode from the moment it exists. No fsync: after a power loss the file may be torn. Returns
// false, with the temporary file removed, when any step fails.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms mode = std::filesystem::perms(0666),
                         FileMode how = FileMode::LessUmask);

}  // namespace brivel
