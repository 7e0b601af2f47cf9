#pragma once
// The client's per-user folder and whole-file reader, shared by the start-up, the package cache
// and the self-diagnosis.

#include <filesystem>
#include <string>

namespace brivel {

// userDataBase() joined with "Brivel": the "logs" and "cache" folders go below it. Creates nothing.
std::filesystem::path localAppData();

// Reads the whole file in binary mode; false only when it cannot be opened or read (an empty file
// gives true and an empty `out`).
bool readFile(const std::filesystem::path& path, std::string& out);

}  // namespace brivel
