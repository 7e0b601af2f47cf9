#pragma once
// The recovery copies a studio that did not end cleanly left behind.

#include <filesystem>
#include <string>
#include <vector>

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
};

// The "Recovery" folder of the studio data folder, created when missing.
std::filesystem::path recoveryFolder();

// Every sidecar ("<stem>.json", extension compared exactly) of `folder` that is a JSON object whose
// "name", "originalPath" and "savedAt" are strings where present, and whose "<stem>.bvpk" exists,
// in the folder's order; then every package without its sidecar (a write cut short between the
// two) that opens, as "name" the project's name, "savedAt" the time of the file and no original
// path. Anything else is skipped without a word; a missing or unreadable folder gives nothing.
std::vector<RecoveryItem> scanRecoveryFolder(const std::filesystem::path& folder);

// Deletes what killed studios left in `folder` that can never be offered: temporary files no
// writer holds, sidecars without their package and packages without their sidecar that do not
// open. Only for a studio that found no other one running.
void tidyRecoveryFolder(const std::filesystem::path& folder);

}  // namespace studio
