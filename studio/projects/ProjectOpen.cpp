// Opening: package bytes into a project and a report of what was found.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Camera.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "platform/FileBytes.h"
#include "platform/Package.h"
#include "platform/PlaceLoader.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Background.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/projects/ProjectJson.h"
#include "studio/projects/TerrainRoom.h"
#include "studio/projects/BvpkLayout.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Guid.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kChunkFolder = "terrain/meshes/";

// Walks instance objects (entries of "children" arrays) without recursion: documents may be
// nested a thousand levels deep.
void collectFromInstances(const Json& topLevel, std::set<std::string>& sources) {
    std::vector<const Json*> pending = {&topLevel};
    while (!pending.empty()) {
        const Json* list = pending.back();
        pending.pop_back();
        if (!list->is_array()) continue;
        for (const Json& entry : *list) {
            if (!entry.is_object()) continue;
            const auto className = entry.find("class");
            const auto source = entry.find("source");
            if (className != entry.end() && className->is_string() && source != entry.end() && source->is_string()) {
                // Only scripts read "source"; anyone else's key of that name is its own data.
                const brivel::ClassInfo* info = brivel::ClassRegistry::find(className->get_ref<const std::string&>());
                if (info && info->isA("LuaSourceContainer")) sources.insert(source->get<std::string>());
            }
            if (const auto children = entry.find("children"); children != entry.end()) pending.push_back(&*children);
        }
    }
}

// True when `name` ends in "-" and an id of the registry's form, after a stem the file-name
// sanitiser could give.
bool endsWithStemAndId(std::string_view name) {
    constexpr std::size_t kIdLength = IdRegistry::kIdLength;
    if (name.size() < kIdLength + 2 || name[name.size() - kIdLength - 1] != '-') return false;
    return IdRegistry::isWellFormed(name.substr(name.size() - kIdLength)) &&
           isSanitizedFileName(name.substr(0, name.size() - kIdLength - 1));
}

// True for a path the place writer gives script files: "scripts/<stem>-<id>.luau", with "-<n>"
// before ".luau" when the path was taken.
bool isWrittenScriptPath(std::string_view path) {
    constexpr std::string_view kFolder = "scripts/";
    constexpr std::string_view kExtension = ".luau";
    if (!path.starts_with(kFolder) || !path.ends_with(kExtension)) return false;
    std::string_view name = path.substr(kFolder.size(), path.size() - kFolder.size() - kExtension.size());
    if (endsWithStemAndId(name)) return true;
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) return false;
    const std::string_view number = name.substr(dash + 1);
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return endsWithStemAndId(name.substr(0, dash));
}

std::uint64_t highestChunkRevision(const PackageFiles& files) {
    std::uint64_t highest = 0;
    for (auto it = files.lower_bound(std::string(kChunkFolder)); it != files.end() && startsWith(it->first, kChunkFolder);
         ++it)
        highest = std::max(highest, TerrainBaker::bakeRevision(it->first));
    return highest;
}

// True when the Workspace's terrain folder is missing or one of its chunk parts shows a chunk file
// the package lacks. What the user put in the folder is not the baker's to mend.
bool chunkMeshesMissing(brivel::DataModel& model, const IdRegistry& ids, const PackageFiles& files) {
    const std::shared_ptr<brivel::Instance> folder = TerrainBaker::folder(model, false);
    if (!folder) return true;
    const ChunkPartIds owners(ids);
    for (const std::shared_ptr<brivel::Instance>& child : folder->children()) {
        if (!TerrainBaker::isChunkPart(*child, *folder, owners)) continue;
        if (!files.contains(std::string(TerrainBaker::chunkFileOf(*child)))) return true;
    }
    return false;
}

// The notes of the manifest check, only when "assets" is an array; `digests` holds those of the
// listed files that the package has.
void checkManifest(const Json& document, const PackageFiles& files, const FileDigests& digests,
                   SignatureStatus status, OpenReport& report) {
    const auto assets = document.find("assets");
    if (assets == document.end() || !assets->is_array()) return;
    bool clean = true;
    for (const Json& entry : *assets) {
        // Entries of another shape say nothing the check could use.
        if (!entry.is_object()) continue;
        const auto pathIt = entry.find("path");
        const std::string path = pathIt != entry.end() && pathIt->is_string() ? pathIt->get<std::string>() : "";
        const auto file = files.find(path);
        if (file == files.end()) {
            report.notes.push_back("Integrity: manifest entry '" + path + "' is missing from the package");
            clean = false;
            continue;
        }
        const auto recorded = entry.find("sha512");
        if (recorded == entry.end() || !recorded->is_string()) continue;
        const auto known = digests.find(path);
        const std::string digest = known != digests.end() ? known->second : brivel::Package::sha512Hex(file->second);
        if (digest != recorded->get_ref<const std::string&>()) {
            report.notes.push_back("Integrity: '" + path + "' does not match its recorded SHA-512");
            clean = false;
        }
    }
    if (clean && status != SignatureStatus::Trusted && status != SignatureStatus::Development)
        report.notes.push_back(std::string("Integrity: all manifest entries verified (the package itself is ") +
                               signatureStatusName(status) + ")");
}

// The signature's status into the report; its note goes before any other.
void reportSignature(SignatureStatus status, OpenReport& report) {
    report.signature = status;
    if (status == SignatureStatus::Invalid)
        report.notes.insert(report.notes.begin(),
                            "The package signature does not verify: the file was modified after it was signed. "
                            "Saving will re-sign it with the development key.");
}

// The project's metadata from its document, which is upgraded in place from format 0 when it is
// older. A document that cannot be read is replaced by an empty one (with a note), which then
// upgrades like any format-0 file. False, with `error`, for a newer format.
bool readMetadata(Json& document, ProjectMeta& meta, OpenReport& report, std::string& error) {
    const auto rebuild = [&](const Json::exception& failure) {
        report.notes.push_back(std::string("project.json is corrupt and was rebuilt: ") + failure.what());
        document = Json::object();
    };
    std::int32_t format = 0;
    try {
        format = projectFormat(document);
    } catch (const Json::exception& failure) {
        rebuild(failure);
    }
    // Before the types of the other keys are judged: a newer format may use other types, and
    // rebuilding its document would lose its metadata at the next save.
    if (format > 1) {
        report.fromFormat = format;
        error = "this project was saved by a newer Brivel Studio (project format " + std::to_string(format) +
                "); update Studio to open it";
        return false;
    }
    try {
        if (format != 1) migrateFromFormat0(document);
        meta = metaFromJson(document);
    } catch (const Json::exception& failure) {
        rebuild(failure);
        format = 0;
        migrateFromFormat0(document);
        meta = metaFromJson(document);
    }
    report.fromFormat = format;
    report.migrated = format != 1;
    if (report.migrated) report.notes.push_back("Project metadata migrated from format 0 to 1");
    return true;
}

// The newest backup that saves of `path` keep beside the file behind its links, named from the root
// as the system finds it (the links and ".." of its folder resolved); empty when there is none.
std::filesystem::path newestBackupFromRoot(const std::filesystem::path& path) {
    int code = 0;
    const std::filesystem::path file = fileBehindLinks(path, code);
    const std::filesystem::path backup = file.empty() ? file : newestBackup(file);
    if (backup.empty()) return backup;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(backup.parent_path(), error);
    return error ? std::filesystem::absolute(backup, error) : folder / backup.filename();
}

}  // namespace

void collectSources(const Json& place, std::set<std::string>& sources) {
    if (!place.is_object()) return;
    const auto services = place.find("services");
    if (services == place.end() || !services->is_object()) return;
    for (const auto& [name, service] : services->items()) {
        if (!service.is_object()) continue;
        if (const auto children = service.find("children"); children != service.end())
            collectFromInstances(*children, sources);
    }
}

bool loadPlace(Project& project, const std::string& text, const std::map<std::string, std::string>& files,
               brivel::PlaceInfo& info, std::string& error) {
    brivel::Workspace* world = project.dataModel->workspace();
    const std::shared_ptr<brivel::Camera> editCamera = world ? world->currentCamera.lock() : nullptr;
    if (!brivel::PlaceLoader::load(*project.dataModel, text, files, info, error)) return false;
    if (world && editCamera) world->currentCamera = editCamera;
    return true;
}

bool openPackage(const std::string& bytes, const std::string& trustedKeysJson, const std::string& devKeysJson,
                 Project& project, OpenReport& report, std::string& error, const TakeRecoveryFiles* take) {
    report = OpenReport();
    try {
        BvpkArchive archive;
        if (!Bvpk::parse(bytes, archive, error)) return false;
        report.keyId = archive.keyId;
        const auto classify = [&] { return classifySignature(bytes, archive, trustedKeysJson, devKeysJson); };

        const auto placeFile = archive.files.find(std::string(kPlaceFile));
        if (placeFile == archive.files.end()) {
            reportSignature(classify(), report);
            error = "the package has no place.json";
            return false;
        }

        Project opened;
        // Set when the open leaves out or changes something the package holds, so that the next
        // save, which writes the project as opened, is not taken for one that changes nothing.
        bool altered = false;
        Json document = Json::object();
        if (const auto metadata = archive.files.find(std::string(kProjectFile)); metadata != archive.files.end()) {
            std::string failure;
            std::vector<std::string> deep;
            if (!parseJsonKeepingWithin(metadata->second, kMetadataNesting, document, deep, failure)) {
                report.notes.push_back("project.json is corrupt and was rebuilt: " + failure);
                document = Json::object();
            } else if (!deep.empty()) {
                std::string keys;
                for (const std::string& key : deep) keys += (keys.empty() ? "'" : ", '") + key + "'";
                report.notes.push_back("project.json: " + keys + (deep.size() == 1 ? " was" : " were") +
                                       " left out, nested deeper than " + std::to_string(kMetadataNesting) +
                                       " levels");
                altered = true;
            }
        } else {
            report.notes.push_back(
                "This package has no Studio metadata (a plain BrivelClient package); it was imported.");
        }
        if (!readMetadata(document, opened.meta, report, error)) {
            reportSignature(classify(), report);
            return false;
        }
        // A recovery copy's record tells about the copy, not the project: no save writes it again.
        FileDigests takenDigests;
        if (const auto record = opened.meta.extra.find(std::string(kRecoveryRecordKey));
            record != opened.meta.extra.end()) {
            report.recoveryRecord = record->dump();
            // The files it took unchanged from its saved package come from there, before the
            // place or the terrain reads any.
            const auto takenFrom = record->is_object() ? record->find(std::string(kTakenFromKey)) : record->end();
            if (record->is_object() && takenFrom != record->end()) {
                if (take == nullptr) {
                    const auto package = takenFrom->is_object() ? takenFrom->find("package") : takenFrom->end();
                    const std::string named = takenFrom->is_object() && package != takenFrom->end() && package->is_string()
                                                  ? package->get<std::string>()
                                                  : std::string("its project");
                    error = "this recovery copy holds only what changed since " + named +
                            " was saved; restore it from the start-up screen's recovery list";
                    reportSignature(classify(), report);
                    return false;
                }
                (*take)(*takenFrom, archive.files, takenDigests);
            }
            opened.meta.extra.erase(record);
        }

        // The signature and the digests of the files are worked out beside the loading of the
        // place: for a package of large assets they take about as long. Nothing changes the
        // package's files until they are done. Every file's digest is taken (those of files taken
        // from a saved package are known): the project's saved package stands for each by it.
        struct Checks {
            SignatureStatus status = SignatureStatus::Unsigned;
            FileDigests digests;
        };
        std::future<Checks> checking = runBeside([&archive, &classify, known = std::move(takenDigests)]() mutable {
            Checks checks;
            checks.status = classify();
            checks.digests = std::move(known);
            for (const auto& [path, data] : archive.files) {
                if (!checks.digests.contains(path)) checks.digests.emplace(path, brivel::Package::sha512Hex(data));
            }
            return checks;
        });
        bool checked = false;
        FileDigests digests;
        const auto finishChecks = [&] {
            if (checked) return;
            checked = true;
            Checks checks = checking.get();
            reportSignature(checks.status, report);
            checkManifest(document, archive.files, checks.digests, report.signature, report);
            digests = std::move(checks.digests);
        };

        // The loader reads the text first: text that is no JSON fails there with the reader's own
        // words after "place.json: ", and the loader's document is gone before this one is made.
        brivel::PlaceInfo info;
        if (!loadPlace(opened, placeFile->second, archive.files, info, error)) {
            finishChecks();
            return false;
        }
        const Json place = Json::parse(placeFile->second);
        const std::size_t refusedIds = PlaceWriter::attachIds(*opened.dataModel, place, opened.ids);
        finishChecks();
        if (refusedIds > 0)
            report.notes.push_back("place.json: " + std::to_string(refusedIds) +
                                   (refusedIds == 1 ? " instance id not of the form Studio writes was replaced"
                                                    : " instance ids not of the form Studio writes were replaced"));

        ProjectMeta& meta = opened.meta;
        if (meta.name.empty() || meta.name == "Untitled") meta.name = info.name;
        opened.dataModel->setName(meta.name);
        // An id that is not 32 hexadecimal digits never names a file: it is replaced.
        if (!isValidProjectId(meta.projectId)) meta.projectId = newGuid();
        if (meta.createdAt.empty()) meta.createdAt = nowIso8601();

        if (const auto terrain = archive.files.find(std::string(kTerrainFile)); terrain != archive.files.end()) {
            Json terrainDocument;
            std::string failure;
            const bool parsed = parseJsonWithin(terrain->second, kMetadataNesting, terrainDocument, failure);
            if (!parsed) report.notes.push_back("terrain.json is corrupt: " + failure);
            std::string terrainError;
            const bool read = parsed && opened.terrain.fromJson(terrainDocument, terrainError);
            if (parsed && !read) {
                report.notes.push_back("Terrain could not be loaded: " + terrainError);
                opened.terrain.clear();
            }
            altered = altered || !read;
        }

        std::set<std::string> sources;
        collectSources(place, sources);
        PackageFiles& files = *opened.files;
        for (auto it = archive.files.begin(); it != archive.files.end();) {
            const std::string& path = it->first;
            const bool generated =
                path == kPlaceFile || path == kProjectFile || path == kTerrainFile || sources.contains(path);
            if (generated) {
                ++it;
                continue;
            }
            // A script file as the writer names them that no script refers to is left over from
            // an earlier save; kept, it could take the path a script of this place writes to.
            if (isWrittenScriptPath(path)) {
                report.notes.push_back("Dropped '" + path + "': a script file that no script refers to");
                altered = true;
                ++it;
                continue;
            }
            auto next = std::next(it);
            files.insert(archive.files.extract(it));
            it = next;
        }

        // The package holds these files as the project now does.
        for (const auto& [path, data] : files) {
            const auto digest = digests.find(path);
            if (digest != digests.end()) opened.saved.files.emplace(path, SavedFile{data.size(), digest->second});
        }

        // A terrain is kept only with chunks whose meshes the package can hold: cut anew when its
        // own chunk size cannot be baked or takes too many files, left out when no size fits.
        bool recut = false;
        if (opened.terrain.exists) {
            // A place saved before the chunk parts had their ids.
            ChunkPartIds::adopt(*opened.dataModel, opened.ids);
            const std::int32_t chunkCells = opened.terrain.chunkCells;
            std::string note;
            std::string refusal;
            if (!fitTerrainChunks(opened.terrain, terrainFileRoom(opened), note, refusal)) {
                report.notes.push_back("Terrain could not be loaded: " + refusal);
                opened.terrain.clear();
                altered = true;
            } else if (opened.terrain.chunkCells != chunkCells) {
                report.notes.push_back(note);
                recut = true;
                altered = true;
            }
        }

        // Regenerated chunk files are numbered after those already in the package.
        opened.terrainRevision = highestChunkRevision(files);
        if (opened.terrain.exists && (recut || chunkMeshesMissing(*opened.dataModel, opened.ids, files))) {
            TerrainBaker::bake(opened.terrain, *opened.dataModel, ChunkPartIds(opened.ids), files, {}, true,
                               opened.terrainRevision);
            // The meshes of the old cut are shown by nothing now.
            if (recut) TerrainBaker::pruneFiles(*opened.dataModel, files);
            forgetSavedFiles(opened.saved, TerrainBaker::kChunkFolder);
            report.notes.push_back("Terrain meshes were regenerated from terrain/terrain.json");
        }
        opened.terrainRevision = std::max(opened.terrainRevision, highestChunkRevision(files));

        opened.dirty = report.migrated || altered;
        project = std::move(opened);
        return true;
    } catch (const std::exception& failure) {
        // A value the place cannot hold, or memory running out: the open fails, nothing changed.
        error = failure.what();
        return false;
    }
}

bool ProjectIO::loadFromBytes(const std::string& bytes, Project& project, OpenReport& report, std::string& error) {
    return openPackage(bytes, clientConfigFile("trusted_keys.json"), clientConfigFile("dev_keys.json"), project,
                       report, error);
}

bool ProjectIO::openFile(const std::filesystem::path& path, Project& project, OpenReport& report,
                         std::string& error) {
    std::string bytes;
    // The engine's reader maps the buffer in before reading, which a project of hundreds of
    // megabytes needs; it reads regular files only, as readFile does.
    if (!brivel::readFileBytes(path, bytes)) {
        error = "cannot read " + pathToUtf8(path);
        return false;
    }
    if (!loadFromBytes(bytes, project, report, error)) {
        // A damaged project: the error names the newest copy that its saves kept. A newer format
        // is no damage, and its backups are most likely of that format too.
        const std::filesystem::path backup =
            report.fromFormat > 1 ? std::filesystem::path() : newestBackupFromRoot(path);
        if (!backup.empty()) error += "; the newest backup of this project is " + pathToUtf8(backup);
        return false;
    }
    project.path = path;
    // A recovery copy opened as a project is a file the studio deletes once its work is saved or
    // discarded: nothing names its files.
    if (!report.recoveryRecord.empty()) return true;
    std::error_code unplaced;
    project.saved.file = std::filesystem::absolute(path, unplaced);
    if (unplaced) project.saved.file = path;
    return true;
}

}  // namespace studio
