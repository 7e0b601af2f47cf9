#include "client/PackageCache.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <cstdint>
#include <cstdlib>

#include "core/Format.h"
#include "core/Log.h"
#include "platform/BrivelApi.h"
#include "platform/ClientConfig.h"
#include "platform/FileBytes.h"
#include "platform/GameVersionInfo.h"
#include "platform/Package.h"
#include "platform/PackageContents.h"
#include "platform/Prefault.h"

namespace fs = std::filesystem;

namespace brivel {
namespace {

// A buffer of `size` bytes about to be filled once by read().
void prepareLargeBuffer(std::string& buffer, std::size_t size) {
    buffer.clear();
    buffer.reserve(size);
    prefaultForWriting(buffer.data(), size);
    buffer.resize(size);
}

// The cache file's bytes when it is a regular file of exactly the published size; a file of
// another size cannot carry the published digest and is not read at all.
bool readCacheFile(const fs::path& file, std::uint64_t size, std::string& bytes) {
    // A link there is not ours to follow: with a shared fallback folder another user could plant it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<std::uint64_t>(status.st_size) == size;
    if (ok) {
        prepareLargeBuffer(bytes, static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                ok = false;  // shrank or failed while being read
            else
                done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return ok;
}

// The process id in a temporary file's name "<name>.bvpk.<pid>.<count>.tmp" (as
// writeFileAtomically names them), or 0 when the name is not one.
pid_t writerOf(const std::string& name) {
    static constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - kSuffix.size());
    const size_t countDot = stem.rfind('.');
    if (countDot == std::string::npos || countDot == 0) return 0;
    const size_t pidDot = stem.rfind('.', countDot - 1);
    if (pidDot == std::string::npos) return 0;
    const std::string count = stem.substr(countDot + 1), pid = stem.substr(pidDot + 1, countDot - pidDot - 1);
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(count) || !digits(pid) || !stem.substr(0, pidDot).ends_with(".bvpk")) return 0;
    return static_cast<pid_t>(std::stol(pid));
}

}  // namespace

int removeStaleCacheFiles(const fs::path& root) {
    constexpr auto kMaxAge = std::chrono::hours(24);
    int removed = 0;
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator game(root / "packages", error), end; !error && game != end; game.increment(error)) {
        std::error_code listError;
        for (fs::directory_iterator file(game->path(), listError); !listError && file != end;
             file.increment(listError)) {
            const pid_t writer = writerOf(file->path().filename().string());
            if (writer <= 0) continue;
            std::error_code timeError;
            const auto written = fs::last_write_time(file->path(), timeError);
            const bool old = !timeError && now - written > kMaxAge;
            const bool writerGone = ::kill(writer, 0) != 0 && errno == ESRCH;
            std::error_code removeError;
            if ((old || writerGone) && fs::remove(file->path(), removeError)) ++removed;
        }
    }
    return removed;
}

fs::path packageCacheRoot(const ClientConfig& config, const fs::path& appData) {
    if (!config.cacheDirectory.empty()) return fs::path(config.cacheDirectory);
    return appData.empty() ? fs::path() : appData / "cache";
}

fs::path packageCacheFile(const fs::path& root, std::int64_t gameId, std::int32_t version) {
    return root / "packages" / std::to_string(gameId) / (std::to_string(version) + ".bvpk");
}

bool obtainPackage(BrivelApi& api, const ClientConfig& config, const TrustedKeyStore& keys,
                   const fs::path& appData, std::int64_t gameId, std::int32_t version,
                   PackageContents& contents, std::string& error) {
    GameVersionInfo info;
    if (!api.getGameVersion(gameId, version, info, error)) return false;

    const fs::path cacheRoot = packageCacheRoot(config, appData);
    const fs::path cacheFile = cacheRoot.empty() ? fs::path() : packageCacheFile(cacheRoot, gameId, version);
    if (!cacheRoot.empty()) removeStaleCacheFiles(cacheRoot);
    std::string bytes;
    PackageContents opened;
    bool verified = false;
    // The reader computes the digest before anything else, so one pass over the cached bytes both
    // decides whether they are the published package and verifies them. A cached file with the
    // published digest is never downloaded again, even when it fails verification (for example
    // after the trusted keys changed).
    if (!cacheFile.empty() && readCacheFile(cacheFile, info.packageSize, bytes)) {
        std::string cacheError;
        verified = Package::open(bytes, keys, info.sha512, opened, cacheError);
        if (opened.sha512 == info.sha512) {
            Log::write(LogLevel::Info, "Client", format("Using cached package %s", cacheFile.string()));
            if (!verified) {
                error = cacheFile.string() + ": " + cacheError;
                return false;
            }
        }
    }
    if (!verified) {
        bytes.clear();
        Log::write(LogLevel::Info, "Client",
                   format("Downloading game package (%llu bytes)", static_cast<unsigned long long>(info.packageSize)));
        std::int32_t lastPercent = -1;
        // Of the published size, whatever length the server announces: a shorter answer is not
        // a whole package.
        const std::uint64_t whole = info.packageSize;
        const auto progress = [&lastPercent, whole](std::uint64_t received, std::uint64_t total) {
            const std::uint64_t of = whole != 0 ? whole : total;
            const auto percent =
                static_cast<std::int32_t>(total == 0 || of == 0 ? 0 : std::min<std::uint64_t>(received, of) * 100 / of);
            if (percent / 10 != lastPercent / 10) Log::write(LogLevel::Info, "Client", format("Download %d%%", percent));
            lastPercent = percent;
        };
        if (!api.downloadPackage(info, bytes, error, progress)) return false;
        if (!Package::open(bytes, keys, info.sha512, opened, error)) return false;
    }

    // Owner-only, through a unique temporary: concurrent clients each rename a complete file. No
    // fsync: a file torn by a crash fails the digest test and is downloaded again.
    if (!cacheFile.empty() && !writeFileAtomically(cacheFile, bytes, fs::perms::owner_read | fs::perms::owner_write))
        Log::write(LogLevel::Warn, "Client", format("Could not cache the package at %s", cacheFile.string()));

    Log::write(LogLevel::Info, "Client",
               format("Package verified (key '%s', %zu files)", opened.signingKeyId, opened.files->size()));
    contents = std::move(opened);
    return true;
}

}  // namespace brivel
