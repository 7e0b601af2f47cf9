#pragma once
// `BrivelClient --debug` alone: checks the installation and the machine instead of playing.

#include <filesystem>

namespace brivel {

struct ClientConfig;
struct TrustedKeyStore;

// Runs every check once in throw-away engine parts and prints a header, one row per check and a
// summary on standard output. Returns 0 when no counted check failed, else 1 (the exit code).
// Makes no web request; the only change on disk is the package cache folder it creates.
// appData is the client's per-user folder (empty: none usable); programDir holds the "lua" and
// "assets" folders.
int runDiagnostics(const ClientConfig& config, const std::filesystem::path& configPath,
                   const TrustedKeyStore& keys, const std::filesystem::path& programDir,
                   const std::filesystem::path& appData);

}  // namespace brivel
