// Recovery copies: the project as a package with a small sidecar, in the studio data folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Crypto.h"
#include "platform/ForkedCopy.h"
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

// Opens the file at `path` and locks it exclusively: 0 with `fd` holding the lock (-1 when there is
// no such file), else the lock's errno with `fd` -1: EWOULDBLOCK while a running studio holds it,
// another when it cannot be locked. Another studio only looks at the lock for a moment, so a few
// short tries pass that by; the lock counts only on the file still at the path.
int lockCopyFile(const fs::path& path, int& fd) {
    fd = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int opened = openForLocking(path);
        if (opened < 0) return errno == ENOENT ? 0 : errno;
        const int code = lockOpenFile(opened, LOCK_EX | LOCK_NB, path);
        if (code == 0 && stillNamed(opened, path)) {
            fd = opened;
            return 0;
        }
        ::close(opened);
        if (code != 0 && code != EWOULDBLOCK) return code;
        // Held, or replaced since it was opened: the file at the name is tried again.
        if (code == EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return EWOULDBLOCK;
}

// Holds the file just written at `path` in `slot`, letting the one it replaced go.
void hold(int& slot, const fs::path& path) {
    int fd = -1;
    lockCopyFile(path, fd);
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

// What the lock of the file at `path` tells: 0 when no open of it holds one (or there is no such
// file), EWOULDBLOCK when another open does (another studio's, or this one's), another errno when
// it cannot be looked at.
int lockAnswer(const fs::path& path) {
    const int fd = openForLocking(path);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    const int code = lockOpenFile(fd, LOCK_SH | LOCK_NB, path);
    ::close(fd);
    return code;
}

// Deletes the pair's package, then its sidecar, each only while this process holds its lock:
// `own`'s (the locks kept for the pair) where it is still on the file at the name, else one taken
// now. 0, or the answer of a lock that could not be taken, with both files kept.
int removeHolding(const fs::path& package, const HeldPair& own) {
    const fs::path files[2] = {package, fs::path(package).replace_extension(".json")};
    const int kept[2] = {own.package, own.sidecar};
    int taken[2] = {-1, -1};
    int locked[2] = {-1, -1};
    int code = 0;
    for (int file = 0; file < 2 && code == 0; ++file) {
        if (kept[file] >= 0 && stillNamed(kept[file], files[file])) {
            locked[file] = kept[file];
        } else {
            code = lockCopyFile(files[file], taken[file]);
            locked[file] = taken[file];
        }
    }
    // The package goes first: a pair cut short by a kill leaves only its sidecar, which is never
    // offered and is tidied at the next start.
    for (int file = 0; file < 2 && code == 0; ++file) {
        if (locked[file] >= 0 && ::unlink(files[file].c_str()) == 0) fileStep(FileStep::Removed, files[file]);
    }
    for (const int fd : taken) {
        if (fd >= 0) ::close(fd);
    }
    return code;
}

// Removes the pair `stem` as removeHolding does; this process's locks on it go once its files are
// gone, or kept because another studio holds them or they cannot be locked.
void removePair(const std::string& stem) {
    const auto found = gHeld().find(stem);
    removeHolding(pairPath(stem, ".bvpk"), found != gHeld().end() ? found->second : HeldPair());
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

// The recovery folder as the process last found it. A forked copy takes it from here rather than
// choose it again (the data folder is chosen under a lock, from the environment). Each one is
// published whole and never freed, so a copy forked at any moment sees one whole path.
std::atomic<const fs::path*> gPreparedFolder{nullptr};

}  // namespace

fs::path ProjectIO::recoveryDirectory() {
    std::error_code ignored;
    if (brivel::inForkedCopy()) {
        if (const fs::path* prepared = gPreparedFolder.load()) {
            fs::create_directories(*prepared, ignored);
            return *prepared;
        }
    }
    fs::path folder = studioDataDir() / "Recovery";
    fs::create_directories(folder, ignored);
    const fs::path* prepared = gPreparedFolder.load();
    if (prepared == nullptr || *prepared != folder) gPreparedFolder.store(new fs::path(folder));
    return folder;
}

void ProjectIO::prepareRecoveryCopies() {
    sessionId();
    recoveryDirectory();
    brivel::crypto::sha512(nullptr, 0);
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
    const std::string& id = project.meta.projectId;
    nlohmann::json record = {{"name", project.meta.name},
                             {"originalPath", pathToUtf8(project.path)},
                             {"projectId", id},
                             {"savedAt", nowIso8601()},
                             {"session", sessionId()}};
    // A path that is not UTF-8 is kept byte for byte too; "originalPath" shows it.
    const std::string& native = project.path.native();
    if (!isValidUtf8(native)) record["originalPathBytes"] = base64Encode(native);
    // The package carries its record too, so that one whose sidecar never came is still offered as
    // what it is, its path included. Opening takes it out again: no save writes it. The files the
    // saved package still holds are named in the record, not held.
    std::string bytes;
    if (!buildRecoveryPackage(project, key.loaded ? &key : nullptr, record, bytes, error)) return false;
    const std::string stem = ownStem(id);
    const fs::path base = recoveryDirectory() / widen(stem);
    // The package before its sidecar: a pair is offered once its sidecar is there, and a package
    // a kill left alone is still offered from what it holds. Each file is held from the moment it
    // is written, so no other studio offers the pair while this one runs: while one of the two is
    // being replaced, the other is held.
    if (!writeFileAtomic(fs::path(base) += ".bvpk", bytes, error)) return false;
    // A forked copy that keeps the work tells the process what it wrote, file by file.
    brivel::forkedCopyWrote(brivel::kCopyWroteWork);
    hold(gHeld()[stem].package, fs::path(base) += ".bvpk");
    gOwnPairs()[id].insert(stem);
    if (!writeFileAtomic(fs::path(base) += ".json",
                         record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), error)) {
        return false;
    }
    brivel::forkedCopyWrote(brivel::kCopyWroteRecord);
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

int ProjectIO::recoveryCopyLock(const fs::path& package) {
    // The sidecar first: while a studio replaces its package, it still holds the sidecar, and
    // while it replaces the sidecar, it already holds the new package.
    const int sidecar = lockAnswer(fs::path(package).replace_extension(".json"));
    if (sidecar == EWOULDBLOCK) return sidecar;
    const int packageAnswer = lockAnswer(package);
    return packageAnswer != 0 ? packageAnswer : sidecar;
}

bool ProjectIO::recoveryCopyInUse(const fs::path& package) { return recoveryCopyLock(package) != 0; }

int ProjectIO::discardRecoveryCopy(const fs::path& package) { return removeHolding(package, HeldPair()); }

void discardOwnRecovery(const Project& project) {
    const std::string& id = project.meta.projectId;
    if (isValidProjectId(id)) removeOwnPairs(id);
}

}  // namespace studio
