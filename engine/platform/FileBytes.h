#pragma once
// Reading a whole file into memory.

#include <filesystem>
#include <string>

namespace brivel {

// Reads the whole regular file at `path` into `bytes`. Returns false when it cannot be opened or
// read, and for a folder, which is never a file the engine asked for.
bool readFileBytes(const std::filesystem::path& path, std::string& bytes);

}  // namespace brivel
