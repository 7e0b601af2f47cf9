#pragma once
// Reading a whole file into memory.

#include <filesystem>
#include <string>

namespace brivel {

// Reads the whole regular file at `path` (or what a link there leads to) into `bytes`. Returns
// false when it cannot be opened or read, and for anything that is not a regular file.
bool readFileBytes(const std::filesystem::path& path, std::string& bytes);

}  // namespace brivel
