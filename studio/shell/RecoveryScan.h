#pragma once
// The recovery copies a studio that did not end cleanly left behind.

#include <filesystem>
#include <string>
#include <vector>

namespace studio {

// One recovery copy: a package and its sidecar of the same stem.
struct RecoveryItem {
    std::filesystem::path packagePath;  // "<stem>.bvpk"
    std::string name;                   // the sidecar's "name", "Untitled" when missing
    std::string originalPath;           // the sidecar's "originalPath", empty when missing
    std::string savedAt;                // the sidecar's "savedAt", empty when missing
};

// The "Recovery" folder of the studio data folder, created when missing.
std::filesystem::path recoveryFolder();

// Every sidecar ("<stem>.json", extension compared exactly) of `folder` that is a JSON object whose
// "name", "originalPath" and "savedAt" are strings where present, and whose "<stem>.bvpk" exists,
// in the folder's order. Anything else is skipped without a word; a missing or unreadable folder
// gives nothing.
std::vector<RecoveryItem> scanRecoveryFolder(const std::filesystem::path& folder);

}  // namespace studio
