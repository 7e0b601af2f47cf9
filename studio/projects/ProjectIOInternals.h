#pragma once
// The steps of ProjectIO that take their folders and key files from outside, so that they can be
// used with others than those beside the program. Not for the shell: it uses ProjectIO.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brivel {
class DataModel;
struct PlaceInfo;
}

namespace studio {

// The package files a save writes beside the scripts and assets.
inline constexpr std::string_view kPlaceFile = "place.json";
inline constexpr std::string_view kProjectFile = "project.json";
inline constexpr std::string_view kTerrainFile = "terrain/terrain.json";
// The key of "project.json" under which a recovery copy carries its record (its sidecar's
// fields); no other package has it.
inline constexpr std::string_view kRecoveryRecordKey = "recoveryCopy";
// The key of a recovery record naming the saved package whose files the copy takes unchanged:
// {"package": its path, "packageBytes": the path's bytes in Base64 where it is not UTF-8,
//  "files": [{"path", "size", "sha512"}, ...]}.
inline constexpr std::string_view kTakenFromKey = "takenFrom";

struct DevSigningKey;
struct OpenReport;
struct Project;

// Adds to a recovery copy's own files the files its record names in its saved package
// (kTakenFromKey: the object given), as far as they can be taken, with their SHA-512s (128
// lower-case hexadecimal digits) in `digests`.
using TakeRecoveryFiles = std::function<void(const nlohmann::json& takenFrom, std::map<std::string, std::string>& files,
                                             std::map<std::string, std::string>& digests)>;

// loadFromBytes against the given texts of "trusted_keys.json" and "dev_keys.json". A recovery copy
// that names files of its saved package (its record has kTakenFromKey) opens only with `take`,
// which brings those files in before anything reads the package's files; without it the open
// fails with "this recovery copy holds only what changed since <package> was saved; restore it
// from the start-up screen's recovery list". The project's saved package (Project::saved) names
// no file, and stands for each of its files by its digest.
bool openPackage(const std::string& bytes, const std::string& trustedKeysJson, const std::string& devKeysJson,
                 Project& project, OpenReport& report, std::string& error, const TakeRecoveryFiles* take = nullptr);

// PlaceLoader::load into the project's data model. Its current camera, the edit view's own that
// saves leave out, stays current even when the place names one of its own cameras.
bool loadPlace(Project& project, const std::string& text, const std::map<std::string, std::string>& files,
               brivel::PlaceInfo& info, std::string& error);

// Adds the package paths that the script entries of a place document name with "source"
// (instances of script classes, found through "services" and "children" only).
void collectSources(const nlohmann::json& place, std::set<std::string>& sources);

// The saved bytes read back as the client reads them: the package (verified under the key alone
// when it is loaded, else only parsed), then its place loaded into a data model of its own. False
// with "internal error: the saved package does not verify: ", "... does not parse: " or "internal
// error: the saved place does not load in the client loader: " and the detail.
bool checkSavedPackage(const std::string& bytes, const DevSigningKey& key, std::string& error);

// Adds a warning for each MeshPart the place writer writes whose mesh is a package file that
// `files` lacks: "<full name>: mesh file '<path>' is missing from the package".
void warnMissingMeshFiles(brivel::DataModel& model, const std::map<std::string, std::string>& files,
                          std::vector<std::string>& warnings);

// The newest of the backups that saves of `file` keep in ".backups" beside it (the last that
// pruning would keep), a regular file; empty when there is none.
std::filesystem::path newestBackup(const std::filesystem::path& file);

// The names of the backups that saves of `file` keep in ".backups" beside it, oldest first: by
// time stamp, then by number within one second. Any file of such a name, a link too.
std::vector<std::filesystem::path> backupsOf(const std::filesystem::path& file);

// The package of a recovery copy that carries `record` in its "project.json": every file a save
// writes, except the project's files its saved package still holds (Project::saved while it is
// current, each file of the same size still), which `record` names under kTakenFromKey by path,
// size and SHA-512 instead of the package holding them. Unsigned with a null key, signed with a
// loaded one. It hashes only the files it holds, starts no thread and takes no lock another thread
// may hold, so a forked copy of the process runs it. False with "the development signing key is
// not available", the place writer's message, "script path collides with an asset: <path>" or a
// build error; `record` may then hold kTakenFromKey.
bool buildRecoveryPackage(Project& project, const DevSigningKey* key, nlohmann::json& record, std::string& bytes,
                          std::string& error);

// Deletes the project's recovery pair only when this process wrote it: a copy left by another
// studio, or one the user put off deciding about, outlives a save of the same project.
void discardOwnRecovery(const Project& project);

// templateNames for the templates in `folder`.
std::vector<std::string> templateNamesIn(const std::filesystem::path& folder);

// createFromTemplate with the template file `file`.
bool createFromTemplateFile(const std::filesystem::path& file, Project& project, std::string& error);

}  // namespace studio
