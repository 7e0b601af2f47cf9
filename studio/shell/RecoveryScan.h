#pragma once
// The recovery copies a studio that did not end cleanly left behind.

#include <filesystem>
#include <string>
#include <vector>

#include "studio/projects/RecoveryTake.h"

namespace studio {

// One recovery copy: a package and its sidecar of the same stem, or a package alone.
struct RecoveryItem {
    std::filesystem::path packagePath;  // "<stem>.bvpk"
    std::string name;                   // the sidecar's "name", "Untitled" when missing
    std::string originalPath;           // the sidecar's "originalPath", empty when missing
    std::string savedAt;                // the sidecar's "savedAt", empty when missing
    // The file the copy was made from, byte for byte; empty when it had none, or when it cannot be
    // known exactly (a path that was not UTF-8, written without its bytes), so that the restored
    // project is saved only where the user says.
    std::filesystem::path originalFile;
    std::string projectId;  // the sidecar's "projectId", else the id the package is named after
    // What the copy takes unchanged from its project's saved package, and which of those files
    // that package (or its backups) no longer holds by path and size: a copy with any is never
    // offered as whole. Its digests are checked when it is restored.
    RecoveryTake take;
};

// The "Recovery" folder of the studio data folder, created when missing.
std::filesystem::path recoveryFolder();

// A file of the recovery folder changed less than this long ago may be one a running studio is
// still making; neither the scan nor the tidy takes it.
inline constexpr int kRecoverySettleSeconds = 5;

// Every sidecar ("<stem>.json", extension compared exactly) of `folder` that is a JSON object whose
// "name", "originalPath" and "savedAt" are strings where present, and whose "<stem>.bvpk" exists,
// in the folder's order; then every package without its sidecar (a write cut short between the
// two) that opens, as "name" the project's name, and its original path and "savedAt" from the
// record the package carries (ProjectIO::writeRecovery), or for a package without one (written
// before packages carried it) the time of the file and no original path; each with what it takes
// from its saved package (ProjectIO::checkRecoveryTake). A copy named by a studio's session
// ("<projectId>-<16 hex digits>") is offered only when no running studio holds it
// (ProjectIO::recoveryCopyLock), never when its lock cannot tell; a copy of any other name only
// with `noOtherStudio`. A copy whose lock cannot tell, or a package without
// its sidecar that was written moments ago or that does not open, is not offered, and `notes`
// (when given) says why; anything else is skipped without a word. A missing or unreadable folder
// gives nothing.
std::vector<RecoveryItem> scanRecoveryFolder(const std::filesystem::path& folder, bool noOtherStudio = true,
                                             std::vector<std::string>* notes = nullptr);

// Tidies what killed studios left in `folder`, touching only files named as recovery copies and
// their temporary files are ("<projectId>[-<session>].bvpk" or ".json", with ".tmp" or
// ".<12 hex digits>.tmp" after it), of studios that ended (as scanRecoveryFolder tells them; a
// copy whose lock cannot tell is left alone), that are regular files no writer holds and that
// have settled (kRecoverySettleSeconds): a temporary file holding a whole package, or a whole
// sidecar, takes the name it was written for unless a newer file has it; one cut short (empty, or
// the beginning of a package of this version, or of a sidecar as it is written) is deleted, as is
// a sidecar whose package is gone. A sidecar is whole only as its writer writes it: a JSON object
// with "projectId" (the id its name says), "name", "originalPath" and "savedAt" as strings, and
// "session", where it has one, the session its name says. A package is never deleted, nor a file
// whose content is not a recovery copy's; `notes` (when given) says what was kept and why.
void tidyRecoveryFolder(const std::filesystem::path& folder, bool noOtherStudio = true,
                        std::vector<std::string>* notes = nullptr);

}  // namespace studio
