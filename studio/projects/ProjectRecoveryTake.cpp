// Recovery copies that hold only what changed since their project was saved: the files they take
// unchanged from the saved package, found again there (or in its backups) and checked by digest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DataModel.h"
#include "core/Instance.h"

#include "platform/AssetStore.h"
#include "platform/FileBytes.h"
#include "platform/Package.h"
#include "platform/Prefault.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/BvpkLayout.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/projects/ProjectJson.h"
#include "studio/projects/RecoveryTake.h"
#include "studio/shell/base/Base64.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The most file names the text of a copy that is not whole lists.
constexpr std::size_t kNamesListed = 5;

// A file the copy names in its saved package.
struct NamedFile {
    std::uint64_t size = 0;
    std::string sha512;
};

// The record's kTakenFromKey as writeRecovery writes it.
struct TakenFrom {
    fs::path package;
    std::map<std::string, NamedFile> files;
};

bool isDigest(const std::string& text) {
    return text.size() == 128 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// False for anything writeRecovery does not write: a path that is no package path, a size that is
// no unsigned number, a digest that is not 128 lower-case hexadecimal digits.
bool readTakenFrom(const Json& takenFrom, TakenFrom& out) {
    if (!takenFrom.is_object()) return false;
    const auto package = takenFrom.find("package");
    const auto bytes = takenFrom.find("packageBytes");
    const auto files = takenFrom.find("files");
    if (package == takenFrom.end() || !package->is_string() || files == takenFrom.end() || !files->is_array()) {
        return false;
    }
    if (bytes != takenFrom.end()) {
        std::string native;
        if (!bytes->is_string() || !base64Decode(bytes->get<std::string>(), native) || native.empty()) return false;
        out.package = fs::path(native);
    } else {
        out.package = u8path(package->get<std::string>());
    }
    if (out.package.empty()) return false;
    for (const Json& file : *files) {
        if (!file.is_object()) return false;
        const auto path = file.find("path");
        const auto size = file.find("size");
        const auto sha512 = file.find("sha512");
        if (path == file.end() || !path->is_string() || size == file.end() || !size->is_number_unsigned() ||
            sha512 == file.end() || !sha512->is_string() || !isDigest(sha512->get<std::string>()) ||
            !brivel::AssetStore::isSafeRelativePath(path->get<std::string>())) {
            return false;
        }
        out.files[path->get<std::string>()] = NamedFile{size->get<std::uint64_t>(), sha512->get<std::string>()};
    }
    return true;
}

// Where the files are looked for: the package, then its backups, the newest first (a save that
// replaced the package after the copy was made kept the package the copy names as one).
std::vector<fs::path> placesOf(const fs::path& package) {
    std::vector<fs::path> places{package};
    int code = 0;
    const fs::path file = fileBehindLinks(package, code);
    if (!file.empty()) {
        const std::vector<fs::path> backups = backupsOf(file);
        places.insert(places.end(), backups.rbegin(), backups.rend());
    }
    return places;
}

// Reads `size` bytes at `offset` of the file open at `fd` into `bytes`.
bool readAt(int fd, std::uint64_t offset, std::uint64_t size, std::string& bytes) {
    bytes.clear();
    bytes.reserve(size);
    brivel::prefaultForWriting(bytes.data(), size);
    bytes.resize(size);
    for (std::uint64_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Takes what it can of `from`'s files, from the places placesOf gives in turn: a file where its
// path and size match and, with `read`, where the SHA-512 of its bytes is the one named too; its
// bytes then go to `files` and its digest to `digests`. `take` says what was named and what could
// not be taken; `fromPackage` receives the paths taken from the package itself.
void takeFiles(const TakenFrom& from, bool read, RecoveryTake& take, PackageFiles* files, FileDigests* digests,
               std::set<std::string>& fromPackage) {
    take.package = from.package;
    take.files = from.files.size();
    for (const auto& [path, file] : from.files) take.bytes += file.size;
    std::map<std::string, const NamedFile*> wanted;
    for (const auto& [path, file] : from.files) wanted.emplace(path, &file);
    bool package = true;
    for (const fs::path& place : placesOf(from.package)) {
        if (wanted.empty()) break;
        const bool first = package;
        package = false;
        const int fd = ::open(place.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (first) take.problem = errno == ENOENT ? "is gone" : "cannot be read (" + fileErrorText(errno) + ")";
            continue;
        }
        struct stat info {};
        std::map<std::string, BvpkFileEntry> entries;
        std::string failure = "it is not a file";
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            !readFileEntries(fd, static_cast<std::uint64_t>(info.st_size), entries, failure)) {
            if (first) take.problem = "is no longer a package this studio reads (" + failure + ")";
            ::close(fd);
            continue;
        }
        for (auto file = wanted.begin(); file != wanted.end();) {
            const auto entry = entries.find(file->first);
            bool found = entry != entries.end() && entry->second.size == file->second->size;
            std::string bytes;
            if (found && read) {
                found = readAt(fd, entry->second.offset, entry->second.size, bytes) &&
                        brivel::Package::sha512Hex(bytes) == file->second->sha512;
            }
            if (!found) {
                ++file;
                continue;
            }
            if (read) {
                (*digests)[file->first] = file->second->sha512;
                (*files)[file->first] = std::move(bytes);
            }
            if (first) fromPackage.insert(file->first);
            file = wanted.erase(file);
        }
        ::close(fd);
    }
    for (const auto& [path, file] : wanted) take.missing.push_back(path);
}

}  // namespace

std::string RecoveryTake::notWholeText() const {
    if (whole()) return {};
    if (recordDamaged) return "the copy's record of the files it takes from its saved package cannot be read";
    std::string text = pathToUtf8(package) + " " + (problem.empty() ? "has changed since the copy was made" : problem) +
                       "; " + std::to_string(missing.size()) + " of the " + std::to_string(files) +
                       (files == 1 ? " file" : " files") + " the copy takes from it cannot be recovered: ";
    for (std::size_t index = 0; index < missing.size() && index < kNamesListed; ++index) {
        text += (index == 0 ? "" : ", ") + missing[index];
    }
    if (missing.size() > kNamesListed) text += ", and " + std::to_string(missing.size() - kNamesListed) + " more";
    return text;
}

RecoveryTake ProjectIO::checkRecoveryTake(const nlohmann::json& record) {
    RecoveryTake take;
    if (!record.is_object()) return take;
    const auto takenFrom = record.find(std::string(kTakenFromKey));
    if (takenFrom == record.end()) return take;
    TakenFrom from;
    if (!readTakenFrom(*takenFrom, from)) {
        take.recordDamaged = true;
        return take;
    }
    std::set<std::string> fromPackage;
    takeFiles(from, false, take, nullptr, nullptr, fromPackage);
    return take;
}

bool ProjectIO::openRecoveryCopy(const fs::path& copy, Project& project, OpenReport& report, RecoveryTake& take,
                                 std::string& error, bool readTaken) {
    take = RecoveryTake();
    std::string bytes;
    if (!brivel::readFileBytes(copy, bytes)) {
        error = "cannot read " + pathToUtf8(copy);
        return false;
    }
    std::set<std::string> fromPackage;
    const TakeRecoveryFiles bringIn = [&](const Json& takenFrom, PackageFiles& files, FileDigests& digests) {
        TakenFrom from;
        if (!readTakenFrom(takenFrom, from)) {
            take.recordDamaged = true;
            return;
        }
        takeFiles(from, readTaken, take, &files, &digests, fromPackage);
    };
    Project opened;
    if (!openPackage(bytes, clientConfigFile("trusted_keys.json"), clientConfigFile("dev_keys.json"), opened, report,
                     error, &bringIn)) {
        return false;
    }
    // Chunk files that could not be taken were made again from the terrain by the open (under
    // their names or others): nothing of them is lost while no part shows one the project lacks.
    if (readTaken) {
        std::set<std::string, std::less<>> shown;
        for (const auto& instance : opened.dataModel->getDescendants()) {
            const std::string_view file = TerrainBaker::chunkFileOf(*instance);
            if (!file.empty()) shown.emplace(file);
        }
        std::erase_if(take.missing, [&shown, &opened](const std::string& path) {
            return std::string_view(path).starts_with(TerrainBaker::kChunkFolder) &&
                   (!shown.contains(path) || opened.files->contains(path));
        });
    }
    // The package the files came from is the restored project's saved package, standing for
    // those it gave, as checked; the copy's own files changed since.
    const SavedPackage fromCopy = std::move(opened.saved);
    opened.saved = SavedPackage();
    if (readTaken && !fromPackage.empty()) {
        opened.saved.file = take.package;
        for (const std::string& path : fromPackage) {
            const auto file = fromCopy.files.find(path);
            if (file != fromCopy.files.end()) opened.saved.files.insert(*file);
        }
        opened.saved.filesRevision = opened.filesRevision;
    }
    project = std::move(opened);
    return true;
}

}  // namespace studio
