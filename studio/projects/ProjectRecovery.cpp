// Recovery copies: the project as a package with a small sidecar, in the studio data folder.
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectIOInternals.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/Guid.h"
#include "studio/shell/base/TextEncoding.h"
#include "studio/shell/base/TimeStamps.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The project ids whose recovery pair this process wrote (UI thread only).
std::set<std::string>& gWrittenHere() {
    static std::set<std::string> ids;
    return ids;
}

fs::path pairPath(const std::string& projectId, const char* extension) {
    return ProjectIO::recoveryDirectory() / (widen(projectId) + extension);
}

void removePair(const std::string& projectId) {
    std::error_code ignored;
    fs::remove(pairPath(projectId, ".bvpk"), ignored);
    fs::remove(pairPath(projectId, ".json"), ignored);
    gWrittenHere().erase(projectId);
}

}  // namespace

fs::path ProjectIO::recoveryDirectory() {
    fs::path folder = studioDataDir() / "Recovery";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

bool ProjectIO::writeRecovery(Project& project, const DevSigningKey& key, std::string& error) {
    // Only an id of hexadecimal digits may name a file.
    if (!isValidProjectId(project.meta.projectId)) project.meta.projectId = newGuid();
    std::string bytes;
    if (!buildPackage(project, key.loaded ? &key : nullptr, bytes, error)) return false;
    const std::string& id = project.meta.projectId;
    const fs::path base = recoveryDirectory() / widen(id);
    if (!writeFileAtomic(fs::path(base) += ".bvpk", bytes, error)) return false;
    gWrittenHere().insert(id);
    const nlohmann::json sidecar = {{"name", project.meta.name},
                                    {"originalPath", pathToUtf8(project.path)},
                                    {"projectId", id},
                                    {"savedAt", nowIso8601()}};
    return writeFileAtomic(fs::path(base) += ".json", sidecar.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                           error);
}

void ProjectIO::discardRecovery(const Project& project) {
    if (!isValidProjectId(project.meta.projectId)) return;
    removePair(project.meta.projectId);
}

void ProjectIO::discardOwnRecovery(const Project& project) { studio::discardOwnRecovery(project); }

void ProjectIO::adoptRecovery(const Project& project) {
    if (isValidProjectId(project.meta.projectId)) gWrittenHere().insert(project.meta.projectId);
}

void discardOwnRecovery(const Project& project) {
    const std::string& id = project.meta.projectId;
    if (isValidProjectId(id) && gWrittenHere().contains(id)) removePair(id);
}

}  // namespace studio
