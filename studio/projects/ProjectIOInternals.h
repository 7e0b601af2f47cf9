#pragma once
// The steps of ProjectIO that take their folders and key files from outside, so that they can be
// used with others than those beside the program. Not for the shell: it uses ProjectIO.

#include <filesystem>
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

struct DevSigningKey;
struct OpenReport;
struct Project;

// loadFromBytes against the given texts of "trusted_keys.json" and "dev_keys.json".
bool openPackage(const std::string& bytes, const std::string& trustedKeysJson, const std::string& devKeysJson,
                 Project& project, OpenReport& report, std::string& error);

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

// Deletes the project's recovery pair only when this process wrote it: a copy left by another
// studio, or one the user put off deciding about, outlives a save of the same project.
void discardOwnRecovery(const Project& project);

// templateNames for the templates in `folder`.
std::vector<std::string> templateNamesIn(const std::filesystem::path& folder);

// createFromTemplate with the template file `file`.
bool createFromTemplateFile(const std::filesystem::path& file, Project& project, std::string& error);

}  // namespace studio
