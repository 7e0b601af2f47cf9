// Recovery copies: the project as a package with a small sidecar, in the studio data folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>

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

// The locks this process holds on the files of the pairs it wrote or adopted, by stem (UI thread,
// and the crash path's forked copy). While a studio holds them, no other offers the pair.
struct HeldPair {
    int package = -1;
    int sidecar = -1;
};

std::map<std::string, HeldPair>& gHeld() {
    static std::map<std::string, HeldPair> held;
    return held;
}

// The file at `path` opened and locked exclusively; -1 when it cannot be. Another studio only
// looks at the lock for a moment, so a few short tries suffice; the lock counts only on the file
// still at the path.
int lockFile(const fs::path& path) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            if (code != EWOULDBLOCK) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (stillNamed(fd, path)) return fd;
        ::close(fd);
    }
    return -1;
}

// Holds the file just written at `path` in `slot`, letting the one it replaced go.
void hold(int& slot, const fs::path& path) {
    const int fd = lockFile(path);
    if (slot >= 0) ::close(slot);
    slot = fd;
}

void letGo(const std::string& stem) {
    const auto found = gHeld().find(stem);
    if (found == gHeld().end()) return;
    if (found->second.package >= 0) ::close(found->second.package);
    if (found->second.sidecar >= 0) ::close(found->second.sidecar);
    gHeld().erase(found);
}

// Another open of the file (another studio's, or this one's) holds its lock.
bool lockedElsewhere(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// The package goes first: a pair cut short by a kill leaves only its sidecar, which is never
// offered and is tidied at the next start. The locks go once both files are gone.
void removePair(const std::string& stem) {
    std::error_code ignored;
    const fs::path package = pairPath(stem, ".bvpk");
    if (fs::remove(package, ignored)) fileStep(FileStep::Removed, package);
    const fs::path sidecar = pairPath(stem, ".json");
    if (fs::remove(sidecar, ignored)) fileStep(FileStep::Removed, sidecar);
    letGo(stem);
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
    // a kill left alone is still offered from what it holds. Each file is held from the moment it
    // is written, so no other studio offers the pair while this one runs: while one of the two is
    // being replaced, the other is held.
    if (!writeFileAtomic(fs::path(base) += ".bvpk", bytes, error)) return false;
    hold(gHeld()[stem].package, fs::path(base) += ".bvpk");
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
    hold(gHeld()[stem].sidecar, fs::path(base) += ".json");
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
    const std::string stem = pathToUtf8(package.stem());
    gOwnPairs()[id].insert(stem);
    // Held from now on, as if written here: no other studio offers it while this one has it.
    HeldPair& held = gHeld()[stem];
    hold(held.package, package);
    hold(held.sidecar, fs::path(package).replace_extension(".json"));
}

void ProjectIO::releaseRecoveryCopies() {
    while (!gHeld().empty()) letGo(gHeld().begin()->first);
    gOwnPairs().clear();
}

bool ProjectIO::recoveryCopyInUse(const fs::path& package) {
    // The sidecar first: while a studio replaces its package, it still holds the sidecar, and
    // while it replaces the sidecar, it already holds the new package.
    return lockedElsewhere(fs::path(package).replace_extension(".json")) || lockedElsewhere(package);
}

void discardOwnRecovery(const Project& project) {
    const std::string& id = project.meta.projectId;
    if (isValidProjectId(id)) removeOwnPairs(id);
}

}  // namespace studio
