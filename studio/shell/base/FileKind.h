#pragma once
// What a path names, looked at before a file is read.

#include <filesystem>
#include <string>

namespace studio {

// Why the path is no file to read, looked at without opening it: "is a folder, not a file", "not a
// regular file" (a named pipe, a device, a socket); empty for a regular file or a path that does
// not exist (reading then fails as for any file that cannot be read).
std::string notAFileReason(const std::filesystem::path& path);

}  // namespace studio
