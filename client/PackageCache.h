#pragma once
// Published game packages: fetched through the web API, verified, and kept in a per-user cache.

#include <cstdint>
#include <filesystem>
#include <string>

namespace brivel {

class BrivelApi;
struct ClientConfig;
struct PackageContents;
struct TrustedKeyStore;

// The cache's root folder: the configured cacheDirectory as written, else appData / "cache";
// empty (no cache) when neither is given.
std::filesystem::path packageCacheRoot(const ClientConfig& config, const std::filesystem::path& appData);

// root / "packages" / gameId / "<version>.bvpk", the numbers in plain decimal.
std::filesystem::path packageCacheFile(const std::filesystem::path& root, std::int64_t gameId, std::int32_t version);

// Removes the temporary files that writes of cache files left behind in root's "packages" folders:
// those whose writing process is gone (killed while writing) and any older than a day. Files of
// writes still running, and every other file, stay. Returns how many were removed.
int removeStaleCacheFiles(const std::filesystem::path& root);

// The verified package of one published version, from the cache when the cached bytes carry the
// published digest, else downloaded. Verified bytes are written back to the cache through a
// unique temporary file and a rename, so a reader never sees a partly written file; a cache that
// cannot be written only costs a warning. appData is the client's per-user folder (empty: none,
// so nothing is cached unless cacheDirectory is set). On false,
// error holds the web API's or the package reader's sentence (after the cache file's path when the
// cached bytes failed) and the cache file is unchanged. Stale temporary files are removed first.
// Main thread; logs under "Client".
bool obtainPackage(BrivelApi& api, const ClientConfig& config, const TrustedKeyStore& keys,
                   const std::filesystem::path& appData, std::int64_t gameId, std::int32_t version,
                   PackageContents& contents, std::string& error);

}  // namespace brivel
