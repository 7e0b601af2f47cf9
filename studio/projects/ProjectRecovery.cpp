// Recovery copies: the project as a package with a small sidecar, in the studio data folder.
#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/shell/base/Base64.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/Guid.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The recovery pairs (by stem) this process wrote or adopted, by project id (UI thread only).
std::map<std::string, std::set<std::string>>& gOwnPairs() {
    static std::map<std::string, std::set<std::string>> pairs;
    return pairs;
}

// This studio's part of its copies' names, the same for its whole life (and for its crash path's
// forked copy), so that no other studio writes or deletes them.
const std::string& sessionId() {
    static const std::string id = newGuid().substr(0, 16);
    return id;
}

std::string ownStem(const std::string& projectId) { return projectId + "-" + sessionId(); }

fs::path pairPath(const std::string& stem, const char* extension) {
    return ProjectIO::recoveryDirectory() / (widen(stem) + extension);
}

// The package goes first: a pair cut short by a kill leaves only its sidecar, which is never
// offered and is tidied at the next start.
void removePair(const std::string& stem) {
    std::error_code ignored;
    const fs::path package = pairPath(stem, ".bvpk");
    if (fs::remove(package, ignored)) fileStep(FileStep::Removed, package);
    const fs::path sidecar = pairPath(stem, ".json");
    if (fs::remove(sidecar, ignored)) fileStep(FileStep::Removed, sidecar);
}

// Removes the project's pairs of this process, except `keep`.
void removeOwnPairs(const std::string& projectId, const std::string& keep = {}) {
    const auto found = gOwnPairs().find(projectId);
    if (found == gOwnPairs().end()) return;
    for (auto stem = found->second.begin(); stem != found->second.end();) {
        if (*stem == keep) {
            ++stem;
            continue;
        }
        removePair(*stem);
        stem = found->second.erase(stem);
    }
    if (found->second.empty()) gOwnPairs().erase(found);
}

}  // namespace

fs::path ProjectIO::recoveryDirectory() {
    fs::path folder = studioDataDir() / "Recovery";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

fs::path ProjectIO::recoveryCopyPath(const Project& project) {
    return pairPath(ownStem(project.meta.projectId), ".bvpk");
}

std::string ProjectIO::recoveryCopyProjectId(const fs::path& package) {
    const std::string stem = pathToUtf8(package.stem());
    const std::string id = stem.substr(0, 32);
    if (!isValidProjectId(id) || (stem.size() > 32 && stem[32] != '-')) return {};
    return id;
}

bool ProjectIO::writeRecovery(Project& project, const DevSigningKey& key, std::string& error) {
    // Only an id of hexadecimal digits may name a file.
    if (!isValidProjectId(project.meta.projectId)) project.meta.projectId = newGuid();
    std::string bytes;
    if (!buildPackage(project, key.loaded ? &key : nullptr, bytes, error)) return false;
    const std::string& id = project.meta.projectId;
    const std::string stem = ownStem(id);
    const fs::path base = recoveryDirectory() / widen(stem);
    // The package before its sidecar: a pair is offered once its sidecar is there, and a package
    // a kill left alone is still offered from what it holds.
    if (!writeFileAtomic(fs::path(base) += ".bvpk", bytes, error)) return false;
    gOwnPairs()[id].insert(stem);
    nlohmann::json sidecar = {{"name", project.meta.name},
                              {"originalPath", pathToUtf8(project.path)},
                              {"projectId", id},
                              {"savedAt", nowIso8601()}};
    // A path that is not UTF-8 is kept byte for byte too; "originalPath" shows it.
    const std::string& native = project.path.native();
    if (!isValidUtf8(native)) sidecar["originalPathBytes"] = base64Encode(native);
    if (!writeFileAtomic(fs::path(base) += ".json",
                         sidecar.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), error)) {
        return false;
    }
    // A copy this studio adopted is replaced by its own.
    removeOwnPairs(id, stem);
    return true;
}

void ProjectIO::discardRecovery(const Project& project) {
    const std::string& id = project.meta.projectId;
    if (!isValidProjectId(id)) return;
    removeOwnPairs(id);
    removePair(ownStem(id));
    // A copy named by the id alone, as earlier versions named them.
    removePair(id);
}

void ProjectIO::discardOwnRecovery(const Project& project) { studio::discardOwnRecovery(project); }

void ProjectIO::adoptRecovery(const Project& project, const fs::path& package) {
    const std::string& id = project.meta.projectId;
    if (!isValidProjectId(id) || recoveryCopyProjectId(package) != id) return;
    gOwnPairs()[id].insert(pathToUtf8(package.stem()));
}

void discardOwnRecovery(const Project& project) {
    const std::string& id = project.meta.projectId;
    if (isValidProjectId(id)) removeOwnPairs(id);
}

}  // namespace studio
