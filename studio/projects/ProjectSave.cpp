// Saving: the project assembled into its package file map, the package built and checked as the
// client reads it, dated backups, and the atomic write.
#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DataModel.h"
#include "platform/Crypto.h"
#include "platform/Package.h"
#include "platform/PlaceLoader.h"
#include "platform/Prefault.h"
#include "platform/TrustedKeyStore.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Background.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/BvpkLayout.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/projects/ProjectJson.h"
#include "studio/shell/base/Base64.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScriptsFolder = "scripts";

// A copy of a file's bytes, mapped in before the copy: large fresh buffers otherwise fault in a page
// at a time.
std::string copyOf(const std::string& bytes) {
    std::string copy;
    copy.reserve(bytes.size());
    brivel::prefaultForWriting(copy.data(), bytes.size());
    copy.assign(bytes);
    return copy;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view kBackupExtension = ".bvpk";
constexpr std::size_t kStampLength = 1 + 8 + 1 + 6;  // "-YYYYMMDD-HHMMSS"
constexpr int kMaxBackupNumber = 9999;

// The order of a backup of the project `stem`: its time stamp, then its number (1 for a name
// without one, "-2" and on for later backups of the same second). Empty for a file that is not
// "<stem>-<8 digits>-<6 digits>[-<number>].bvpk", so the backups of "Game-2" are not those of
// "Game".
std::optional<std::pair<std::string, int>> backupOrder(const std::string& fileName, const std::string& stem) {
    const std::string_view name = fileName;
    if (name.size() < stem.size() + kStampLength + kBackupExtension.size()) return std::nullopt;
    if (name.substr(0, stem.size()) != stem || !name.ends_with(kBackupExtension)) return std::nullopt;
    const std::string_view stamp = name.substr(stem.size(), kStampLength);
    if (stamp[0] != '-' || stamp[9] != '-' || !allDigits(stamp.substr(1, 8)) || !allDigits(stamp.substr(10, 6))) {
        return std::nullopt;
    }
    // A time a save could have written: month, day, hour, minute and second in their ranges.
    const auto field = [&](std::size_t at) { return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0'); };
    if (field(5) < 1 || field(5) > 12 || field(7) < 1 || field(7) > 31 || field(10) > 23 || field(12) > 59 ||
        field(14) > 60) {
        return std::nullopt;
    }
    const std::string_view rest =
        name.substr(stem.size() + kStampLength, name.size() - stem.size() - kStampLength - kBackupExtension.size());
    if (rest.empty()) return std::make_pair(std::string(stamp), 1);
    const std::string_view digits = rest.substr(1);
    if (rest[0] != '-' || !allDigits(digits) || digits.size() > 4 || digits[0] == '0') return std::nullopt;
    return std::make_pair(std::string(stamp), std::stoi(std::string(digits)));
}

// The copy of the file about to be replaced, kept in ".backups" beside it until the save ends.
struct Backup {
    fs::path file;           // the copy; empty when none was made
    bool madeFolder = false;  // ".backups" did not exist before
    int failure = 0;          // the errno of a copy that could not be made
};

// Copies a regular file about to be replaced into ".backups" beside it under a name no other
// backup has, through a temporary file, so that a backup is whole or absent. A copy that fails
// leaves nothing and is not tried again under another name: a backup never stops a save.
Backup makeBackup(const fs::path& path, int keep) {
    Backup backup;
    std::error_code ignored;
    if (keep <= 0 || !fs::is_regular_file(path, ignored)) return backup;
    const fs::path folder = path.parent_path() / ".backups";
    backup.madeFolder = !fs::exists(folder, ignored);
    fs::create_directories(folder, ignored);
    const std::string stem = path.stem().string();
    // Copies of this project that a killed save left half-made.
    removeLeftoverTemporaryFiles(folder, false, [&stem](const LeftoverFile& file) {
        return backupOrder(file.target, stem).has_value() && Bvpk::beginsLikePackage(file.head);
    });
    const std::string base = stem + "-" + timestampForFile();
    for (int number = 1; number <= kMaxBackupNumber; ++number) {
        const fs::path name =
            folder / (base + (number == 1 ? std::string() : "-" + std::to_string(number)) + std::string(kBackupExtension));
        // Never over an existing backup: two saves within one second keep both.
        const CopyResult result = copyFileExclusive(path, name, backup.failure);
        if (result == CopyResult::Copied) {
            backup.file = name;
            return backup;
        }
        if (result == CopyResult::Failed) break;
    }
    if (backup.madeFolder) fs::remove(folder, ignored);
    return backup;
}

// After a failed write: the backup goes again, and ".backups" when this save made it.
void dropBackup(const Backup& backup) {
    std::error_code ignored;
    if (backup.file.empty()) return;
    fs::remove(backup.file, ignored);
    if (backup.madeFolder) fs::remove(backup.file.parent_path(), ignored);
}

bool diskFull(int code) { return code == ENOSPC || code == EDQUOT; }

}  // namespace

std::vector<fs::path> backupsOf(const fs::path& path) {
    std::error_code ignored;
    const fs::path folder = path.parent_path() / ".backups";
    const std::string stem = path.stem().string();
    std::vector<std::pair<std::pair<std::string, int>, fs::path>> backups;
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
        if (auto order = backupOrder(it->path().filename().string(), stem)) backups.emplace_back(*order, it->path());
    }
    std::sort(backups.begin(), backups.end());
    std::vector<fs::path> names;
    names.reserve(backups.size());
    for (auto& backup : backups) names.push_back(std::move(backup.second));
    return names;
}

namespace {

// Prunes the project's oldest backups down to `keep`.
void pruneBackups(const fs::path& path, int keep) {
    std::error_code ignored;
    const std::vector<fs::path> backups = backupsOf(path);
    const std::size_t excess = backups.size() > static_cast<std::size_t>(keep) ? backups.size() - keep : 0;
    for (std::size_t i = 0; i < excess; ++i) fs::remove(backups[i], ignored);
}

// The signed package verified under the key alone, as the client's debug mode would.
bool verifySavedPackage(const std::string& bytes, const DevSigningKey& key, std::string& error) {
    brivel::TrustedKeyStore store;
    store.keys.push_back({key.keyId, std::vector<std::uint8_t>(key.publicKey.begin(), key.publicKey.end())});
    std::string keyId;
    std::string failure;
    if (brivel::Package::verify(bytes, store, keyId, failure)) return true;
    error = "internal error: the saved package does not verify: " + failure;
    return false;
}

// The package read, then its place loaded into a data model of its own with the script files it
// names, which the writer always puts in "scripts"; the other files (the assets, most of the
// bytes) are not copied for it, since the loader never reads them.
bool loadSavedPlace(std::string_view bytes, std::string& error) {
    BvpkLayout layout;
    std::string failure;
    if (!readLayout(bytes, layout, failure)) {
        error = "internal error: the saved package does not parse: " + failure;
        return false;
    }
    const std::string scripts = std::string(kScriptsFolder) + "/";
    PackageFiles files;
    for (const BvpkEntry& entry : layout.entries) {
        if (entry.path == kPlaceFile || entry.path.starts_with(scripts)) files.emplace(entry.path, entry.data);
    }
    const auto place = files.find(std::string(kPlaceFile));
    const std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    brivel::PlaceInfo info;
    if (place == files.end()) {
        failure = "the package has no place.json";
    } else if (brivel::PlaceLoader::load(*model, place->second, files, info, failure)) {
        return true;
    }
    error = "internal error: the saved place does not load in the client loader: " + failure;
    return false;
}

bool assemble(Project& project, PackageFiles& files, std::vector<std::string>& warnings, std::string& error,
              FileDigests* fileDigests);

// The file map of the project as an unsigned package body, with room kept for a signature; what
// the place leaves out or lacks goes to `warnings` when it is given, and the digests of the
// project's files it holds to `fileDigests`.
bool buildBody(Project& project, std::string& body, std::string& error, std::vector<std::string>* warnings = nullptr,
               FileDigests* fileDigests = nullptr) {
    PackageFiles files;
    std::vector<std::string> found;
    if (!assemble(project, files, found, error, fileDigests)) return false;
    if (warnings) warnMissingMeshFiles(*project.dataModel, files, found);
    if (!Bvpk::buildBody(files, body, error)) return false;
    if (warnings) *warnings = std::move(found);
    return true;
}

// True when the leftover holds a package that reads whole: a copy of the user's, or one a write
// finished, never what a killed write left. One that cannot be read counts as whole.
bool holdsWholePackage(const LeftoverFile& leftover) {
    std::string bytes;
    if (!readOpenFile(leftover.fd, bytes)) return true;
    BvpkLayout layout;
    std::string failure;
    return readLayout(bytes, layout, failure);
}

// Removes the temporary files of the project's own that killed saves left beside `file`: nothing,
// or a package cut short. A whole package under such a name may be someone's work: it stays where
// it is, and `notes` (when given) says so. The user's other files of such names stay too.
void removeOwnLeftovers(const fs::path& file, std::vector<std::string>* notes) {
    const fs::path folder = file.parent_path();
    const std::string fileName = file.filename().string();
    removeLeftoverTemporaryFiles(folder, true, [&](const LeftoverFile& leftover) {
        if (leftover.target != fileName || !Bvpk::beginsLikePackage(leftover.head)) return false;
        if (leftover.head.empty() || !holdsWholePackage(leftover)) return true;
        if (notes) {
            notes->push_back("left " + pathToUtf8(folder / leftover.name) +
                             " as it is: it holds a whole package, which may be someone's work; a save removes "
                             "only empty or cut-short temporary files");
        }
        return false;
    });
}

}  // namespace

bool checkSavedPackage(const std::string& bytes, const DevSigningKey& key, std::string& error) {
    if (key.loaded && !verifySavedPackage(bytes, key, error)) return false;
    return loadSavedPlace(bytes, error);
}

namespace {

// assembleFiles, also giving the digests of the project's files the map holds.
bool assemble(Project& project, PackageFiles& files, std::vector<std::string>& warnings, std::string& error,
              FileDigests* fileDigests) {
    try {
        brivel::DataModel& model = *project.dataModel;
        // Chunk files nothing shows stay out of the package, but stay in the project: a step of
        // the history may show them again.
        const std::set<std::string, std::less<>> unshown = TerrainBaker::unshownFiles(model, *project.files);
        model.setName(project.meta.name);

        // The project's files are copied and their digests taken beside the place writer, which
        // never reads them: for a project of large assets the two take about as long.
        struct CopiedFiles {
            PackageFiles files;
            FileDigests digests;
        };
        const PackageFiles& held = *project.files;
        std::future<CopiedFiles> copying = runBeside([&held, &unshown] {
            CopiedFiles copied;
            for (const auto& [path, bytes] : held) {
                if (path == kPlaceFile || path == kProjectFile || path == kTerrainFile) continue;
                if (unshown.contains(path)) continue;
                copied.files.emplace_hint(copied.files.end(), path, copyOf(bytes));
                copied.digests.emplace_hint(copied.digests.end(), path, brivel::Package::sha512Hex(bytes));
            }
            return copied;
        });

        PlaceWriteOptions options;
        options.inlineSources = false;
        options.scriptsFolder = std::string(kScriptsFolder);
        PlaceWriteResult written;
        if (!PlaceWriter::write(model, project.ids, project.meta.name, options, written, error)) return false;
        warnings = std::move(written.warnings);

        CopiedFiles copied = copying.get();
        files = std::move(copied.files);
        for (auto& [path, source] : written.scriptFiles) {
            if (!files.try_emplace(path, std::move(source)).second) {
                error = "script path collides with an asset: " + path;
                return false;
            }
        }
        files[std::string(kPlaceFile)] = std::move(written.placeJson);
        if (project.terrain.exists) files[std::string(kTerrainFile)] = project.terrain.toJson().dump();
        files[std::string(kProjectFile)] = projectDocumentText(project.meta, files, copied.digests);
        if (fileDigests) *fileDigests = std::move(copied.digests);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace

bool ProjectIO::assembleFiles(Project& project, PackageFiles& files, std::vector<std::string>& warnings,
                              std::string& error) {
    return assemble(project, files, warnings, error, nullptr);
}

namespace {

// The recovery record among the project's metadata for as long as it lives.
class RecordInMetadata {
public:
    RecordInMetadata(ProjectMeta& meta, const nlohmann::json& record) : meta_(meta) {
        // Keys that are not an object are written as none in any case.
        if (!meta_.extra.is_object()) meta_.extra = nlohmann::json::object();
        meta_.extra[std::string(kRecoveryRecordKey)] = record;
    }
    ~RecordInMetadata() { meta_.extra.erase(std::string(kRecoveryRecordKey)); }
    RecordInMetadata(const RecordInMetadata&) = delete;
    RecordInMetadata& operator=(const RecordInMetadata&) = delete;

private:
    ProjectMeta& meta_;
};

}  // namespace

bool buildRecoveryPackage(Project& project, const DevSigningKey* key, nlohmann::json& record, std::string& bytes,
                          std::string& error) {
    if (key && !key->loaded) {
        error = "the development signing key is not available";
        return false;
    }
    try {
        brivel::DataModel& model = *project.dataModel;
        const std::set<std::string, std::less<>> unshown = TerrainBaker::unshownFiles(model, *project.files);
        // The data model is not renamed here, as a save renames it: a rename runs the handlers of
        // its change, which a forked copy must not (the opener names the model after the project).
        PlaceWriteOptions options;
        options.inlineSources = false;
        options.scriptsFolder = std::string(kScriptsFolder);
        PlaceWriteResult written;
        if (!PlaceWriter::write(model, project.ids, project.meta.name, options, written, error)) return false;

        // The files held, as views of the project's own bytes: each is copied once, into the body.
        std::map<std::string, std::string_view> held;
        std::map<std::string, SavedFile> manifest;
        nlohmann::json taken = nlohmann::json::array();
        const bool savedCurrent = project.savedPackageCurrent();
        for (const auto& [path, data] : *project.files) {
            if (path == kPlaceFile || path == kProjectFile || path == kTerrainFile || unshown.contains(path)) continue;
            if (savedCurrent) {
                const auto saved = project.saved.files.find(path);
                if (saved != project.saved.files.end() && saved->second.size == data.size()) {
                    taken.push_back({{"path", path}, {"sha512", saved->second.sha512}, {"size", saved->second.size}});
                    manifest.emplace(path, saved->second);
                    continue;
                }
            }
            held.emplace(path, data);
            manifest.emplace(path, SavedFile{data.size(), brivel::Package::sha512Hex(data)});
        }
        const auto hold = [&](const std::string& path, const std::string& data) {
            held[path] = data;
            manifest[path] = SavedFile{data.size(), brivel::Package::sha512Hex(data)};
        };
        for (const auto& [path, source] : written.scriptFiles) {
            if (manifest.contains(path)) {
                error = "script path collides with an asset: " + path;
                return false;
            }
            hold(path, source);
        }
        hold(std::string(kPlaceFile), written.placeJson);
        std::string terrainText;
        if (project.terrain.exists) {
            terrainText = project.terrain.toJson().dump();
            hold(std::string(kTerrainFile), terrainText);
        }
        if (!taken.empty()) {
            nlohmann::json from = {{"files", std::move(taken)}, {"package", pathToUtf8(project.saved.file)}};
            // A path that is not UTF-8 is kept byte for byte too.
            const std::string& native = project.saved.file.native();
            if (!isValidUtf8(native)) from["packageBytes"] = base64Encode(native);
            record[std::string(kTakenFromKey)] = std::move(from);
        }
        std::string document;
        {
            const RecordInMetadata carried(project.meta, record);
            document = projectDocumentText(project.meta, manifest);
        }
        held[std::string(kProjectFile)] = document;
        std::string body;
        if (!buildBodyOfViews(held, body, error)) return false;
        if (key) Bvpk::appendSignature(body, key->keyId, key->secretKey);
        bytes = std::move(body);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

bool ProjectIO::buildPackage(Project& project, const DevSigningKey* key, std::string& bytes, std::string& error) {
    if (key && !key->loaded) {
        error = "the development signing key is not available";
        return false;
    }
    try {
        std::string body;
        if (!buildBody(project, body, error)) return false;
        if (key) Bvpk::appendSignature(body, key->keyId, key->secretKey);
        bytes = std::move(body);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

fs::path newestBackup(const fs::path& file) {
    const std::vector<fs::path> backups = backupsOf(file);
    std::error_code ignored;
    // A link is not a backup a save made, whatever it points to.
    for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
        if (fs::is_regular_file(fs::symlink_status(*backup, ignored))) return *backup;
    }
    return {};
}

bool ProjectIO::save(Project& project, const fs::path& path, const DevSigningKey& key, int keepBackups,
                     std::string& error, std::vector<std::string>* warnings) {
    std::string backupWarning;
    return save(project, path, key, keepBackups, error, backupWarning, warnings);
}

bool ProjectIO::save(Project& project, const fs::path& path, const DevSigningKey& key, int keepBackups,
                     std::string& error, std::string& warning, std::vector<std::string>* warnings) {
    const std::string previousModifiedAt = project.meta.modifiedAt;
    project.meta.modifiedAt = nowIso8601();
    std::string bytes;
    bool built = false;
    FileDigests digests;
    try {
        built = buildBody(project, bytes, error, warnings, &digests);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!built) {
        project.meta.modifiedAt = previousModifiedAt;
        return false;
    }
    try {
        if (key.loaded) {
            // The saved place loads beside the signing and the verification of the signed bytes.
            // The body keeps room for its signature block, so appending it never moves the bytes
            // the loading reads.
            const std::size_t signedSize =
                bytes.size() + 5 + key.keyId.size() + std::tuple_size_v<brivel::crypto::Ed25519Signature>;
            if (bytes.capacity() < signedSize) bytes.reserve(signedSize);
            const std::string_view body(bytes);
            struct PlaceCheck {
                bool loads = false;
                std::string error;
            };
            std::future<PlaceCheck> loading = runBeside([body] {
                PlaceCheck check;
                check.loads = loadSavedPlace(body, check.error);
                return check;
            });
            appendSignatureBlock(bytes, key.keyId, brivel::crypto::ed25519Sign(body.data(), body.size(), key.secretKey));
            const bool verified = verifySavedPackage(bytes, key, error);
            const PlaceCheck place = loading.get();
            if (!verified) return false;
            if (!place.loads) {
                error = place.error;
                return false;
            }
        } else if (!loadSavedPlace(bytes, error)) {
            return false;
        }
    } catch (const std::exception& failure) {
        error = std::string("internal error: the saved place does not load in the client loader: ") + failure.what();
        return false;
    }
    // Through a link to the file it names: that file gets the backups and the temporary files.
    int code = 0;
    const fs::path file = fileBehindLinks(path, code);
    if (file.empty()) {
        error = unfollowedLinkError(path, code);
        return false;
    }
    removeOwnLeftovers(file, warnings);
    Backup backup = makeBackup(file, keepBackups);
    bool written = writeFileAtomic(file, bytes, error, code);
    if (!written && !backup.file.empty() && diskFull(code)) {
        // Room for the project but not for its backup as well: the project comes first.
        dropBackup(backup);
        backup = Backup{{}, false, code};
        written = writeFileAtomic(file, bytes, error, code);
    }
    if (!written) {
        dropBackup(backup);
        return false;
    }
    if (!backup.file.empty()) pruneBackups(file, keepBackups);
    if (backup.failure != 0) {
        warning = "no backup of the previous file was kept (" +
                  std::string(diskFull(backup.failure) ? "no room for it" : fileErrorText(backup.failure)) + ")";
    }
    project.path = path;
    project.dirty = false;
    // The package now holds the project's files as they are: a recovery copy names them.
    std::error_code unplaced;
    project.saved.file = std::filesystem::absolute(path, unplaced);
    if (unplaced) project.saved.file = path;
    project.saved.files.clear();
    for (auto& [name, digest] : digests) {
        const auto held = project.files->find(name);
        if (held != project.files->end()) project.saved.files.emplace(name, SavedFile{held->second.size(), std::move(digest)});
    }
    project.saved.filesRevision = project.filesRevision;
    discardOwnRecovery(project);
    return true;
}

}  // namespace studio
