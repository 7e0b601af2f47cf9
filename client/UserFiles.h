#pragma once
// The client's per-user folder, shared by the start-up, the package cache and the self-diagnosis.

#include <filesystem>

namespace brivel {

// userDataBase() joined with "Brivel": the "logs" and "cache" folders go below it. Creates nothing.
std::filesystem::path localAppData();

}  // namespace brivel
