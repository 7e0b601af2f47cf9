#pragma once
// The project's file operations: opening packages, assembling and saving them with backups,
// recovery copies, templates and the key files beside the program.
// How saves, backups and recovery copies are kept safe: docs/studio.md.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "studio/projects/RecoveryTake.h"
#include "studio/shell/base/PackageFiles.h"

namespace studio {

struct DevSigningKey;
struct OpenReport;
struct Project;

// Static operations; UI thread only. They return false with a sentence in `error` and never
// throw. A failed open or template creation leaves the caller's project untouched.
class ProjectIO {
public:
    ProjectIO() = delete;

    // ---- Opening ----

    // Reads the file and opens it with loadFromBytes, then sets the project's path, and the file
    // from the root as its saved package (Project::saved), unless it is a recovery copy. False with
    // "cannot read <path>" when the file cannot be read. When it is read but refused for anything
    // but a newer project format, and ".backups" beside the file (behind its links) holds a backup
    // of it, the error ends in "; the newest backup of this project is <absolute path>". A recovery
    // copy that names files of its saved package is refused (openRecoveryCopy opens it).
    static bool openFile(const std::filesystem::path& path, Project& project, OpenReport& report, std::string& error);

    // Opens package bytes (a studio project, a plain game package or a recovery copy, in any
    // signature state; the key files are those beside the program) into `project`, whose path
    // stays empty. `report` is reset, then filled as far as the open got. False with the reason on
    // a malformed package, no "place.json", a newer project format or a place that does not load.
    static bool loadFromBytes(const std::string& bytes, Project& project, OpenReport& report, std::string& error);

    // ---- Saving ----

    // The package's file map: the project's files, one script file per script under "scripts",
    // "place.json", "terrain/terrain.json" (when there is terrain) and "project.json" with its
    // manifest. Prunes unreferenced terrain chunk files, names the data model after the project and
    // gives instances without ids their ids; `warnings` receives the place writer's, one for each
    // thing the place leaves out. False with the place writer's message or "script path collides
    // with an asset: <path>".
    static bool assembleFiles(Project& project, PackageFiles& files, std::vector<std::string>& warnings,
                              std::string& error);

    // The package: unsigned with a null key, signed with a loaded one; false with "the development
    // signing key is not available" for a key that is not loaded, or an assembly or build error.
    static bool buildPackage(Project& project, const DevSigningKey* key, std::string& bytes, std::string& error);

    // Saves to `path`: stamps modifiedAt, builds the package (signed when `key` is loaded), checks
    // it as the client reads it, removes temporary files of that path that killed saves left
    // (empty, or holding a package cut short), keeps up to `keepBackups` dated copies of the
    // replaced file in ".backups" beside it (a number after the time stamp keeps two of one second
    // apart; pruning only that project's own backups), writes atomically, then sets the path,
    // clears `dirty` and drops the recovery pair this process wrote for it. A backup never stops a save: one that cannot be made, or
    // that leaves no room for the project, is left out, and `backupWarning` says so (else it is
    // left alone). A failure changes no file (a failed write takes back its backup, and
    // ".backups" when it made it); the project keeps its path and stays dirty. `warnings`, when
    // given, receives what the saved place leaves out (assembleFiles's warnings), one line for
    // each MeshPart whose mesh file the package lacks, and one for each file under a temporary
    // name of that path that holds a whole package, which stays where it is.
    static bool save(Project& project, const std::filesystem::path& path, const DevSigningKey& key, int keepBackups,
                     std::string& error, std::string& backupWarning, std::vector<std::string>* warnings = nullptr);
    // The same, without the backup's warning.
    static bool save(Project& project, const std::filesystem::path& path, const DevSigningKey& key, int keepBackups,
                     std::string& error, std::vector<std::string>* warnings = nullptr);

    // ---- Recovery copies ----

    // "Recovery" in the studio data folder, created when missing (a failure is ignored). In a
    // forked copy keeping unsaved work, the folder the process last found (platform/ForkedCopy.h).
    static std::filesystem::path recoveryDirectory();

    // Makes ready what a forked copy writing a recovery copy takes from the process instead of
    // looking it up itself, where it could wait for ever on a lock another thread held at the
    // fork: this studio's session, the recovery folder, the digest routines. Main thread, before
    // a copy may be forked; recoveryDirectory keeps the folder current afterwards.
    static void prepareRecoveryCopies();

    // Writes the project's recovery pair of this studio, "<projectId>-<session>.bvpk" (signed
    // when `key` is loaded), then its sidecar "<projectId>-<session>.json", into the recovery
    // folder; the session part is this studio's own for its whole life, so two studios never
    // write or delete each other's copies. A pair of the project this studio adopted is replaced
    // by it. A project without a valid id is given a fresh one first. Leaves `dirty`,
    // `modifiedAt` and `path` alone. A path that is not UTF-8 is kept exactly in the sidecar's
    // "originalPathBytes" (Base64 of its bytes) beside "originalPath"; "session" names the
    // session part, so that the sidecar tells the name it was written under. The package carries
    // the same record in its "project.json" (OpenReport::recoveryRecord), so that a package whose
    // sidecar never came still tells its path. The files the package the project was saved to or
    // opened from still holds are not written: the record names them ("takenFrom": that package,
    // and each file's path, size and SHA-512), and openRecoveryCopy takes them from it. So what a
    // copy writes and hashes grows with what changed since, not with the project. In a forked copy
    // keeping unsaved work, each file written is reported (platform/ForkedCopy.h).
    static bool writeRecovery(Project& project, const DevSigningKey& key, std::string& error);

    // Opens the recovery copy `copy` as openFile opens a package, with its record in
    // `report.recoveryRecord`. The files it names in its saved package (writeRecovery) are taken
    // from that package, else from the newest of that package's backups holding them, each only
    // where its size and SHA-512 are those the copy names; `take` tells the package and the files
    // that could not be taken, which the project then lacks (a copy that names none: nothing).
    // The project's saved package is that package, standing for the files taken from it; its path
    // stays empty. The package's signature is not checked: the digests the copy, written and
    // signed by a studio, names tell the bytes exactly. With `readTaken` false, the files are
    // looked for by path and size and not read: the copy's name and record are all that is wanted.
    // False with "cannot read <path>" or openFile's reasons.
    static bool openRecoveryCopy(const std::filesystem::path& copy, Project& project, OpenReport& report,
                                 RecoveryTake& take, std::string& error, bool readTaken = true);

    // What the recovery copy whose record is `record` (its sidecar, or the record its package
    // carries) takes from its saved package, and which of those files neither that package nor
    // its backups hold any more by path and size. Only entry headers are read; nothing is hashed.
    static RecoveryTake checkRecoveryTake(const nlohmann::json& record);

    // The package of the project's recovery pair of this studio.
    static std::filesystem::path recoveryCopyPath(const Project& project);

    // The project id a recovery package is named after ("<id>" or "<id>-<session>"); empty when
    // the name holds none.
    static std::string recoveryCopyProjectId(const std::filesystem::path& package);

    // Deletes the project's recovery pairs of this studio and the one named by its id alone
    // (package first); nothing for a project without a valid id. A file is deleted only while
    // this process holds its lock, so a pair another running studio holds, or whose lock fails,
    // stays. Errors are ignored.
    static void discardRecovery(const Project& project);

    // Deletes the project's pairs this process wrote or adopted, as discardRecovery deletes: a
    // copy left by another studio, or one the user put off deciding about, stays.
    static void discardOwnRecovery(const Project& project);

    // Makes the recovery pair of `package` (a copy of this project) this process's own, as if it
    // had written it: a copy restored here goes when the project is saved, replaced or left
    // unsaved, or when this studio writes its own copy of the project.
    static void adoptRecovery(const Project& project, const std::filesystem::path& package);

    // A studio holds a lock on both files of each pair it wrote or adopted for as long as it has
    // them. Lets go of every one of this process: they become copies of a studio that ended, for
    // the next start to offer, and are no longer this process's own. For a studio that ends.
    static void releaseRecoveryCopies();

    // What the locks of the pair of `package` tell: 0 when no running studio holds it (a file that
    // is not there is held by none); EWOULDBLOCK when one does (this one included): its package or
    // its sidecar ("<stem>.json") is locked by the studio that wrote or adopted it; another errno
    // when a lock fails otherwise, and whether a studio holds the pair cannot be told.
    static int recoveryCopyLock(const std::filesystem::path& package);

    // Whether a running studio holds the pair of `package`, or that cannot be told
    // (recoveryCopyLock is not 0).
    static bool recoveryCopyInUse(const std::filesystem::path& package);

    // Deletes the pair of `package`, the package first, while holding the lock of each of its
    // files, as a copy offered at start-up is discarded: 0 then, also when its files are gone.
    // EWOULDBLOCK when a running studio holds one of them, another errno when a lock cannot be
    // taken otherwise; both files are then kept.
    static int discardRecoveryCopy(const std::filesystem::path& package);

    // ---- Templates ----

    // "studio/templates" beside the program.
    static std::filesystem::path templatesDirectory();

    // The names of the ".json" files there without the extension: "Baseplate", "Flat Terrain",
    // then the rest in byte order. Empty when the folder cannot be read.
    static std::vector<std::string> templateNames();

    // Replaces `project` with a new, clean, unnamed ("Untitled") project from the template, with
    // a fresh id and no path. False with "template not found: <path>", "template is not valid JSON:
    // <text>" or the place loader's message.
    static bool createFromTemplate(const std::string& name, Project& project, std::string& error);

    // ---- Configuration ----

    // The bytes of "config/<name>" beside the program; empty when it cannot be read.
    static std::string clientConfigFile(const std::string& name);
};

}  // namespace studio
