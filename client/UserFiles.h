#pragma once
// The client's per-user folder, shared by the start-up, the package cache and the self-diagnosis.
// The client's logs, keys, package cache and signals: docs/client-and-launcher.md.

#include <filesystem>
#include <string>

namespace brivel {

// userDataBase() joined with "Brivel": the "logs" and "cache" folders go below it. Creates nothing.
std::filesystem::path localAppData();

// localAppData() when it may hold the client's files. A folder from the environment always may.
// The shared temporary folder's "Brivel" (the fallback when the environment names no folder) is
// created for this user alone when missing, and refused when it is a link, another user's, or
// writable by others, since another user could then plant links where the log or the cache is to
// be written. Empty, with a sentence in refusal, when refused.
std::filesystem::path usableAppData(std::string& refusal);

}  // namespace brivel
